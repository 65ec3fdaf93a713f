/*
 * Checks how values and names become SQL text. VarToSqlVar turns a variant into a literal,
 * QuoteLikePattern builds an escaped LIKE pattern, and the identifier routines accept, refuse or
 * rewrite object names. Tables pair each input with the exact text expected, down to quotes and
 * escapes; the variant kinds tested without a literal form must throw.
 */
#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace quendix;

TEST(SqlLiterals, VarToSqlVar)
{
    // This pair is dropped at the very end of a text, but stays when blanks follow it, and then
    // only the blanks go. The end is thus tested for the pair before trailing blanks are trimmed.
    const QString pair = QString(QChar(0x00A1)) + QChar(0x00A1);
    struct Case {
        Variant value;
        QString expect;
    };
    // An array gives its first element, and a zero character inside a text is left out. The date
    // 39507.5 is noon because the fraction counts part of a day.
    const Case cases[] = {
        {Variant::null(), QStringLiteral("NULL")},
        {Variant(), QStringLiteral("NULL")},
        {Variant("O'Brien"), QStringLiteral("'O''Brien'")},
        {Variant(QStringLiteral("abc") + pair), QStringLiteral("'abc'")},
        {Variant(QStringLiteral("abc") + pair + QStringLiteral("  ")), QStringLiteral("'abc") + pair + u'\''},
        {Variant(QStringLiteral("  lead")), QStringLiteral("'  lead'")},
        {Variant(QString(QChar(0x00B8))), QStringLiteral("''")},
        {Variant(12.5), QStringLiteral("12.5")},
        {Variant(Decimal::fromInt(3)), QStringLiteral("3")},
        {Variant(-42), QStringLiteral("-42")},
        {Variant(int64_t(5000000000LL)), QStringLiteral("5000000000")},
        {Variant::fromDate(39507.5), QStringLiteral("'2008-02-29 12:00:00'")},
        {VarArrayOf({Variant("x"), Variant("y")}), QStringLiteral("'x'")},
        {Variant(QString::fromUtf8("a\0b", 3)), QStringLiteral("'ab'")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VarToSqlVar(c.value, QStringLiteral("MSSQL")), c.expect) << qPrintable(c.expect);

    try {
        VarToSqlVar(Variant(true));
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("调用VarToSqlVar函数出错，数据类型不正确【11】"));
    }
    EXPECT_THROW(VarToSqlVar(Variant::fromLongWord(5)), Exception);
}

TEST(SqlLiterals, NumbersIgnoreTheLocale)
{
    const char *old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied, because a later setlocale call may overwrite the string behind the pointer.
    const std::string saved = old ? old : "C";
    // German writes a decimal comma, so a formatter that follows the locale would give 0,25.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // may be missing; then C stays
    EXPECT_EQ(VarToSqlVar(Variant(0.25)), QStringLiteral("0.25"));
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(SqlLiterals, LikePatternsAndIdentifiers)
{
    // Typed text stands for itself; only OwnPercents keeps the text's "%".
    struct Case {
        const char *text;
        LikeMatch match;
        // Holds the pattern without the ESCAPE clause, which the loop appends. For 50% with
        // Contains, the typed percent becomes \% and only the outer two act as wildcards.
        const char *sql;
    } cases[] = {
        {"a\\b'c", LikeMatch::BeginsWith, "'a\\\\b''c%'"},
        {"A_1", LikeMatch::BeginsWith, "'A\\_1%'"},
        {"50%", LikeMatch::Contains, "'%50\\%%'"},
        {"x  ", LikeMatch::Contains, "'%x%'"},
        {"%A_\\1%", LikeMatch::OwnPercents, "'%A\\_\\\\1%'"},
        {"'", LikeMatch::OwnPercents, "''''"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QuoteLikePattern(QString::fromUtf8(c.text), c.match),
                  QString::fromUtf8(c.sql) + QStringLiteral(" ESCAPE '\\'"))
            << c.text;

    for (const char *ok : {"CUST", "master.userquerys", "A_1", "_x"})
        EXPECT_TRUE(IsSqlIdentifier(QString::fromUtf8(ok))) << ok;
    // Reserved words are refused whatever their case and also after a dot, as in CUST.Where; so
    // are parts that start with a digit.
    for (const char *bad : {"", "CUST;DROP TABLE X", "a b", "a.", ".a", "a'--", "客户", "a.b.c.d", "TRUE", "1", "1A",
                            "CUST.1", "select", "CUST.Where", "Left"})
        EXPECT_FALSE(IsSqlIdentifier(QString::fromUtf8(bad))) << bad;
    // The doubled dot is accepted after master, which comes out in lower case with one dot; A..B
    // below gives an empty result.
    EXPECT_EQ(SqlNameOf(QStringLiteral("MASTER..USERDATABASE")), QStringLiteral("master.USERDATABASE"));
    EXPECT_EQ(SqlNameOf(QStringLiteral("master..x")), QStringLiteral("master.x"));
    EXPECT_EQ(SqlNameOf(QStringLiteral("CUST")), QStringLiteral("CUST"));
    for (const char *bad : {"MASTER..", "MASTER..A.B", "MASTER..TRUE", "A..B", "TRUE"})
        EXPECT_EQ(SqlNameOf(QString::fromUtf8(bad)), QString()) << bad;
    // A blank after a comma is fine, but one empty entry fails the whole list.
    EXPECT_TRUE(IsSqlIdentifierList(QStringLiteral("CORPNO, DJLX,DJBH")));
    EXPECT_FALSE(IsSqlIdentifierList(QStringLiteral("CORPNO,,DJBH")));
}
