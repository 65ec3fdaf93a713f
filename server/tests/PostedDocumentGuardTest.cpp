// One statement that reaches the lines of several documents: refused as a
// whole when any of them is posted, let through when none is.
#include "foundation/WireMessage.h"
#include "server/tests/SessionRightsFixture.h"

#include <gtest/gtest.h>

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

} // namespace quendix::test
