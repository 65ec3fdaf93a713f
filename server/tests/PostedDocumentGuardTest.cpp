// One statement that reaches the lines of several documents: refused as a
// whole when any of them is posted, let through when none is.
#include "foundation/WireMessage.h"
#include "server/db/DbConnection.h"
#include "server/tests/SessionRightsFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quendix::test {

TEST_F(SessionRightsTest, AStatementOverSeveralDocumentsIsRefusedForThePostedOne)
{
    letUserPost();
    enterReceipt(QStringLiteral("R1"), 10);
    enterReceipt(QStringLiteral("R2"), 4);
    enterReceipt(QStringLiteral("R3"), 5);
    ASSERT_EQ(post(QStringLiteral("R1"), 1).code(), 0);
    const QString lines = QStringLiteral("SELECT string_agg(djbh || ',' || itemno || ',' || quantity::float8, ' '"
                                         " ORDER BY djbh, itemno) FROM bscitems");
    const QString before = text(lines);

    const struct {
        const char *what;
        const char *statement;
    } cases[] = {
        {"its lines and another's changed", "UPDATE BSCITEMS SET QUANTITY = QUANTITY + 1 WHERE DJBH IN ('R2', 'R1')"},
        {"another's line moved into it", "UPDATE BSCITEMS SET DJBH = 'R1', ITEMNO = 9 WHERE DJBH = 'R2'"},
        {"its line moved to another", "UPDATE BSCITEMS SET DJBH = 'R2', ITEMNO = 9 WHERE DJBH = 'R1'"},
        {"its lines and another's deleted", "DELETE FROM BSCITEMS WHERE DJBH IN ('R1', 'R2')"},
        {"lines added to it and another",
         "INSERT INTO BSCITEMS (CORPNO, DJLX, DJBH, ITEMNO, ID, QUANTITY)"
         " VALUES (1, 96, 'R2', 2, 'A', 1), (1, 96, 'R1', 2, 'A', 1)"},
    };
    for (const auto &c : cases) {
        MessageReader r = execSql(QString::fromUtf8(c.statement));
        EXPECT_NE(r.code(), 0) << c.what;
        EXPECT_EQ(errorOf(r), "对不起，单据“R1”已经审核，不能修改") << c.what;
        EXPECT_EQ(text(lines), before) << c.what;
    }

    MessageReader both =
        execSql(QStringLiteral("UPDATE BSCITEMS SET QUANTITY = QUANTITY + 1 WHERE DJBH IN ('R2', 'R3')"));
    ASSERT_EQ(both.code(), 0) << errorOf(both);
    EXPECT_EQ(text(lines), QStringLiteral("R1,1,10 R2,1,5 R3,1,6"));
}

// The guard runs on a search path of its own; on it the document number's
// = must still be the one the header's key serves, or every line saved
// reads the whole header table.
TEST_F(SessionRightsTest, TheGuardFindsAHeaderByItsKey)
{
    enterReceipt(QStringLiteral("R1"), 10);
    std::unique_ptr<DbConnection> c = newConnection();
    c->Open();
    const QString schema = c->Query(QStringLiteral("SELECT current_schema()")).text(0, 0);
    const QString path =
        c->Query(QStringLiteral("SELECT substr(cfg, 13) FROM pg_proc p CROSS JOIN unnest(p.proconfig) cfg"
                                " WHERE p.proname = 'qov_posted_lines_bscitems' AND cfg LIKE 'search_path=%'"))
            .text(0, 0);
    ASSERT_FALSE(path.isEmpty());
    c->ExecuteSql(QStringLiteral("SET search_path = ") + path);
    const DbResult plan = c->Query(
        QStringLiteral("EXPLAIN (COSTS OFF) SELECT h.state FROM %1.bscargo h WHERE h.corpno = 1 AND h.djlx = 96"
                       " AND h.djbh = (SELECT i.djbh FROM %1.bscitems i LIMIT 1) FOR SHARE")
            .arg(schema));
    QString lines;
    for (int r = 0; r < plan.rowCount(); ++r)
        lines += plan.text(r, 0) + u'\n';
    // Compared as text, the number is a condition no key can take.
    EXPECT_FALSE(lines.contains(QStringLiteral("(djbh)::text"))) << lines.toStdString();
}

} // namespace quendix::test
