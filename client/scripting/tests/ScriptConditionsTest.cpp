/*
 * Checks the SQL conditions built from filter values: a field name and a value text go in, and a
 * fragment starting with " AND " comes out, ready to follow an existing condition. The case tables
 * pin the exact text. An empty result means no restriction, while " AND 1<>1" matches no row.
 */
#include "client/scripting/ScriptConditions.h"

#include <gtest/gtest.h>

using namespace quendix;

TEST(ScriptConditions, NumberConditions)
{
    struct Case {
        const char *value;
        bool isNull;
        const char *subSql;
        const char *expected;
    };
    // "1-5,8" becomes a range and a single value joined by OR. One bad item, as in "1,x", refuses
    // the whole list. With a subSql the condition ends up inside its EXISTS.
    const Case cases[] = {
        {"1-5,8", false, "", " AND ( ( F >= 1 AND F <= 5 OR F = 8))"},
        {"3;4", false, "", " AND ( ( F = 3 OR F = 4))"},
        {"所有", true, "", " AND 1<>1"},
        {"所有", false, "", ""},
        {" -1 ", false, "", ""},
        {"", true, "", " AND 1<>1"},
        {"-3", false, "", " AND 1<>1"},
        {"1,x", false, "", " AND 1<>1"},
        {"1;2 OR 1=1", false, "", " AND 1<>1"},
        {"7", false, "SELECT 1 FROM T WHERE", " AND EXISTS (SELECT 1 FROM T WHERE ( F = 7))"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GET_NUBER_VALUE(QStringLiteral("F"), QString::fromUtf8(c.value), c.isNull, QLatin1String(c.subSql)),
                  QString::fromUtf8(c.expected))
            << c.value;
}

TEST(ScriptConditions, TextConditions)
{
    struct Case {
        const char *value;
        const char *expected;
    };
    // One "%" style list turns into LIKEs, a plain list into IN and a single value into "=".
    // Quotes are doubled, and a backslash is doubled within a LIKE. A bracketed text passes when
    // it is an operator with one quoted literal.
    const Case cases[] = {
        {"A%;B%", " AND ( ( F LIKE 'A%' OR F LIKE 'B%'))"},
        {"A;B", " AND ( F IN ('A','B'))"},
        {"A;B;", " AND ( F IN ('A','B'))"},
        {"A", " AND ( F = 'A')"},
        {"O'K", " AND ( F = 'O''K')"},
        {"a\\b%", " AND ( ( F LIKE 'a\\\\b%'))"},
        {"[>= '2009-01-01']", " AND ( F >= '2009-01-01')"},
        {"[= 1 OR 1=1]", " AND 1<>1"},
        {"[>= '1') OR (1=1']", " AND 1<>1"},
        {"所有", ""},
        {"  ", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GET_LIKE_VALUE(QStringLiteral("F"), QString::fromUtf8(c.value), QString()),
                  QString::fromUtf8(c.expected))
            << c.value;
}

// A field that is no name gives the condition that matches nothing, the
// query still runs.
TEST(ScriptConditions, AFieldThatIsNoNameMatchesNothing)
{
    for (const char *field : {"F;DROP TABLE USERS", "1A", ""}) {
        EXPECT_EQ(GET_NUBER_VALUE(QLatin1String(field), QStringLiteral("3"), false, QString()),
                  QStringLiteral(" AND 1<>1"))
            << field;
        EXPECT_EQ(GET_LIKE_VALUE(QLatin1String(field), QStringLiteral("A%"), QString()), QStringLiteral(" AND 1<>1"))
            << field;
    }
}
