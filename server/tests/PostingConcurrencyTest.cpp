// Postings, reversals and rebuilds from two sessions at once.
#include "server/tests/PostingFixture.h"

#include <chrono>
#include <memory>
#include <thread>

namespace quendix::test {
namespace {

TEST_F(PostingTest, TwoSessionsMovingTheSameGoodsAtOnceEndWithTheRightStock)
{
    // One session books 20 receipts of a piece worth 10, the other 5 issues
    // of a piece; each needs the other's row locks to value its goods.
    constexpr int kReceipts = 20;
    constexpr int kIssues = 5;
    sql("INSERT INTO bscargo (corpno, djlx, djbh, custno, storeno, subtotal)"
        " SELECT 1, 96, 'RC' || n, 5, 10, 10 FROM generate_series(0, 19) n;"
        "INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, quantity, amount)"
        " SELECT 1, 96, djbh, 1, 'A', 1, 10 FROM bscargo WHERE djbh LIKE 'RC%';"
        "INSERT INTO bscargo (corpno, djlx, djbh, storeno) SELECT 1, 120, 'OC' || n, 10 FROM generate_series(1, 5) n;"
        "INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, quantity) SELECT 1, 120, djbh, 1, 'A', 1 FROM bscargo "
        "WHERE djlx = 120");
    QString errors[2];
    auto work = [this, &errors](int djlx, const char *prefix, int count, int slot) {
        try {
            std::unique_ptr<DbConnection> c = newConnection();
            c->Open();
            for (int n = 0; n < count; ++n)
                c->Query(
                    QStringLiteral("SELECT user_execdj(1, $1, $2, 1, 3)"),
                    {Variant(QString::fromLatin1(prefix) + QString::number(djlx == 96 ? n : n + 1)), Variant(djlx)});
        } catch (const std::exception &e) {
            errors[slot] = QString::fromUtf8(e.what());
        }
    };
    std::thread a(work, 96, "RC", kReceipts, 0);
    std::thread b(work, 120, "OC", kIssues, 1);
    a.join();
    b.join();
    EXPECT_EQ(errors[0], QString());
    EXPECT_EQ(errors[1], QString());
    EXPECT_EQ(text(kStockA), QStringLiteral("23|230"));
    EXPECT_EQ(text("SELECT count(*) FROM stock_journal"), QStringLiteral("27"));
}

// A rebuild while a posting is still open waits for it: the posting's
// journal rows are not visible to it before, and its stock would be
// overwritten with the sums it cannot see.
TEST_F(PostingTest, ARebuildWaitsForAPostingStillOpen)
{
    sql("INSERT INTO bscargo (corpno, djlx, djbh, custno, storeno, subtotal) VALUES (1, 96, 'R9', 5, 10, 120);"
        "INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, quantity, amount)"
        " VALUES (1, 96, 'R9', 1, 'A', 10, 120)");
    const QString error = whileHeldOpen("SELECT user_execdj(1, 'R9', 96, 1, 3)", "SELECT User_ReCalcStoreCb(1, 10)");
    EXPECT_EQ(error, QString());
    EXPECT_EQ(text(kStockA), QStringLiteral("18|200"));
}

// Two payments of the opening balance at once: the second waits for the
// first and sees what it left open.
TEST_F(PostingTest, APaymentOfTheOpeningWaitsForOneStillOpen)
{
    sql("UPDATE kesh SET qcyfkye = 30;"
        "INSERT INTO sfk_order (corpno, djlx, djbh, custno, subtotal, qcje) VALUES (1, 106, 'S1', 5, 0, 20),"
        " (1, 106, 'S2', 5, 0, 20)");
    const QString second =
        whileHeldOpen("SELECT user_execdj(1, 'S1', 106, 1, 3)", "SELECT user_execdj(1, 'S2', 106, 1, 3)");
    EXPECT_EQ(second, QStringLiteral("对不起，往来单位“供应商”的期初余额不足（还差10）"));
    EXPECT_EQ(text("SELECT string_agg(djbh || state, ',' ORDER BY djbh) FROM sfk_order"), QStringLiteral("S11,S20"));
    EXPECT_EQ(text("SELECT qcyfkye::float8 || '|' || user_opening_open(true, 1, 5)::float8 FROM kesh"),
              QStringLiteral("30|10"));
}

// A posting of a document another session is posting or taking back waits
// for that session and acts on what it left: a document taken back
// meanwhile is posted again, one posted meanwhile is refused.
TEST_F(PostingTest, APostingWaitsForAnotherOfTheSameDocument)
{
    const struct {
        const char *name;
        const char *setUp;
        const char *held;
        const char *waiting;
        const char *refusal;
        const char *state;
    } cases[] = {
        {"taken back meanwhile", "SELECT user_execdj(1, 'R9', 96, 1, 3)", "SELECT user_execdj(1, 'R9', 96, -1, 3)",
         "SELECT user_execdj(1, 'R9', 96, 1, 3)", "", "1|18|200"},
        {"posted meanwhile", "SELECT 1", "SELECT user_execdj(1, 'R9', 96, 1, 3)",
         "SELECT user_execdj(1, 'R9', 96, 1, 3)", "对不起，单据“R9”不是未审核状态，不能审核", "1|18|200"},
        {"posted and taken back meanwhile", "SELECT user_execdj(1, 'R9', 96, 1, 3)",
         "SELECT user_execdj(1, 'R9', 96, -1, 3)", "SELECT user_execdj(1, 'R9', 96, -1, 3)",
         "对不起，单据“R9”不是已审核状态，不能反审核", "0|8|80"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sql("INSERT INTO bscargo (corpno, djlx, djbh, custno, storeno, subtotal) VALUES (1, 96, 'R9', 5, 10, 120);"
            "INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, quantity, amount)"
            " VALUES (1, 96, 'R9', 1, 'A', 10, 120)");
        text(c.setUp);
        const QString got = whileHeldOpen(c.held, c.waiting);
        EXPECT_EQ(got, QString::fromUtf8(c.refusal)) << qPrintable(got);
        const QString state = text("SELECT state FROM bscargo WHERE djbh = 'R9'");
        EXPECT_EQ(state + u'|' + text(kStockA), QString::fromUtf8(c.state));
        if (state == QStringLiteral("1"))
            ASSERT_EQ(post(96, "R9", -1), QString());
        sql("DELETE FROM bscitems WHERE djbh = 'R9'; DELETE FROM bscargo WHERE djbh = 'R9'");
    }
}

// The balance rebuild likewise: summing without the open posting, it would
// overwrite the balance that posting commits. The balance is spoilt, so
// that the rebuild has something to write.
TEST_F(PostingTest, ABalanceRebuildWaitsForAPostingStillOpen)
{
    sql("UPDATE kesh SET yfye = 1, ysfpye = 1;"
        "INSERT INTO bscargo (corpno, djlx, djbh, custno, storeno, subtotal) VALUES (1, 96, 'R9', 5, 10, 120);"
        "INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, quantity, amount)"
        " VALUES (1, 96, 'R9', 1, 'A', 10, 120)");
    const QString error = whileHeldOpen("SELECT user_execdj(1, 'R9', 96, 1, 3)", "SELECT user_recalc_yfk()");
    EXPECT_EQ(error, QString());
    EXPECT_EQ(text(kSupplier), QStringLiteral("220|0|0|220"));
}

// Two transfers between the same two stores in opposite directions, each
// posted and taken back over and over from its own session: every one
// touches the places of the other, so any two of them locking in different
// orders would deadlock.
TEST_F(PostingTest, OppositeTransfersPostedAndTakenBackAtOnceNeverDeadlock)
{
    constexpr int kRounds = 25;
    sql("INSERT INTO bscargo (corpno, djlx, djbh, custno, storeno, subtotal) VALUES (1, 96, 'R1', 5, 11, 200),"
        " (1, 96, 'R2', 5, 10, 100);"
        "INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, quantity, amount) VALUES (1, 96, 'R1', 1, 'A', 10, 100),"
        " (1, 96, 'R1', 2, 'B', 10, 100), (1, 96, 'R2', 1, 'B', 10, 100);"
        "INSERT INTO ykd_order (corpno, djlx, djbh, storeno, storeno2) VALUES (1, 105, 'M1', 10, 11),"
        " (1, 105, 'M2', 11, 10);"
        "INSERT INTO ykd_item (corpno, djlx, djbh, itemno, id, quantity) VALUES (1, 105, 'M1', 1, 'A', 1),"
        " (1, 105, 'M1', 2, 'B', 1), (1, 105, 'M2', 1, 'A', 1), (1, 105, 'M2', 2, 'B', 1)");
    ASSERT_EQ(post(96, "R1"), QString());
    ASSERT_EQ(post(96, "R2"), QString());
    const QStringList before = snapshot();
    QString errors[2];
    auto work = [this, &errors](const char *djbh, int slot) {
        try {
            std::unique_ptr<DbConnection> c = newConnection();
            c->Open();
            for (int n = 0; n < kRounds; ++n)
                for (int direction : {1, -1})
                    c->Query(QStringLiteral("SELECT user_execdj(1, $1, 105, $2, 3)"),
                             {Variant(QString::fromLatin1(djbh)), Variant(direction)});
        } catch (const std::exception &e) {
            errors[slot] = QString::fromUtf8(e.what());
        }
    };
    std::thread a(work, "M1", 0);
    std::thread b(work, "M2", 1);
    a.join();
    b.join();
    EXPECT_EQ(errors[0], QString());
    EXPECT_EQ(errors[1], QString());
    EXPECT_EQ(snapshot(), before);
}

} // namespace
} // namespace quendix::test
