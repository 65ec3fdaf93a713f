// The card's movements on the server: top-ups, points, transfers, deletes
// and the card part of posting a retail bill.
#include "client/retail/MemberCardLedger.h"
#include "client/retail/tests/MemberCardFixture.h"
#include "foundation/CommandCodes.h"
#include "foundation/Exception.h"
#include "server/tests/TestServer.h"
#include "server/tests/WireTestClient.h"

#include <functional>
#include <thread>

using namespace quendix;
using namespace quendix::test;

namespace {

Decimal money(const char *Text)
{
    return *Decimal::fromString(QString::fromLatin1(Text));
}

// What a call was refused with; "" when it went through.
QString refusal(const std::function<void()> &Call)
{
    // An accepted call gives an empty text, which contains none of the expected messages, so a
    // movement that wrongly goes through fails its case.
    try {
        Call();
    } catch (const Exception &e) {
        return e.message();
    }
    return QString();
}

// Each row reads number:type:value:points:link, as in 3:1:100:-480:B1. The types seen in these
// tests are 0 for a top-up, -1 for a points adjustment, 1 for a bill and -2 for a transfer.
// COALESCE is needed because joining a NULL link would make the whole row NULL, and string_agg
// would silently leave it out.
const QString kLedger =
    QStringLiteral("SELECT string_agg(ITEMNO || ':' || TYPE || ':' || XFJE::float8 || ':' || XFJF::float8 || ':'"
                   " || COALESCE(LINK_DJBH, ''), ' ' ORDER BY ITEMNO) AS V FROM VIP_ITEM WHERE DJBH='%1'");
// Reads as balance|points|spend, so 400|520|200 is 400 of stored value, 520 points and 200 spent.
// The cast to float8 drops trailing zeros, which keeps the expected texts short.
const QString kCard = QStringLiteral(
    "SELECT SUBTOTAL::float8 || '|' || HYJF::float8 || '|' || YAJIN::float8 AS V FROM VIP WHERE DJBH='%1'");

// A retail bill of company Corp on Card: its total, what the card paid
// (stored value and points money) and the points money. Its one line comes
// to the total and moves no stock.
void addBill(const char *Number, const char *Total, const char *StoredValue, const char *PointsMoney,
             const char *Card = "C1", int Corp = 1)
{
    // The four-text arg call fills %1 to %4 together; the company then takes %5 and the card %6,
    // whatever their place in the text.
    SharedTestServer().ExecuteAsOwner(
        QStringLiteral("INSERT INTO LSD_ORDER (CORPNO, DJLX, DJBH, STORENO, SUBTOTAL, VIPNO, VIP_XFJE, VIP_DISCOUNT,"
                       " VIP_JFJE) VALUES (%5, 125, '%1', 1, %2, '%6', %3, 90, %4)")
            .arg(QString::fromLatin1(Number), QString::fromLatin1(Total), QString::fromLatin1(StoredValue),
                 QString::fromLatin1(PointsMoney))
            .arg(Corp)
            .arg(QString::fromLatin1(Card)));
    SharedTestServer().ExecuteAsOwner(QStringLiteral("INSERT INTO LSD_ITEM (CORPNO, DJLX, DJBH, ITEMNO, ID, QUANTITY,"
                                                     " AMOUNT) VALUES (%3, 125, '%1', 1, 'A', 0, %2)")
                                          .arg(QString::fromLatin1(Number), QString::fromLatin1(Total))
                                          .arg(Corp));
}

// Posts the bill (or takes it back) as user 1: the card part runs inside.
void post(const char *Bill, bool Reverse, int Corp = 1)
{
    // 125 must match the DJLX that addBill stores. The fourth argument is 1 to post and -1 to take
    // back. A refusal by the server reaches the caller as an Exception, which refusal() turns into
    // text.
    SharedTestServer().ExecuteAsOwner(QStringLiteral("SELECT user_execdj(%1, '%2', 125, %3, 1)")
                                          .arg(Corp)
                                          .arg(QString::fromLatin1(Bill))
                                          .arg(Reverse ? -1 : 1));
}

class MemberCardLedgerTest : public MemberCardTest
{
protected:
    void SetUp() override
    {
        MemberCardTest::SetUp();
        addTypes();
        addCard(QStringLiteral("C1"), 1);
    }
};

TEST_F(MemberCardLedgerTest, ARetailBillBooksSpendAndPointsAndTakingItBackRestoresTheCard)
{
    EXPECT_EQ(TopUpCard(QStringLiteral("C1"), money("500")), money("500"));
    EXPECT_EQ(AdjustCardPoints(QStringLiteral("C1"), money("1000")), money("1000"));
    // Taken after the top-up and the points but before the bill, so that the comparison at the end
    // covers both the totals and each ledger row.
    const QString before = value(kCard.arg(QStringLiteral("C1"))) + value(kLedger.arg(QStringLiteral("C1")));

    // The card paid 105: 100 of stored value and 5.00 points money, which
    // is 500 points (money = points / 100); the bill of 200 earns 20 points
    // (spend / 10).
    addBill("B1", "200", "105", "5");
    post("B1", false);
    // The bill's row has 105 - 5 = 100 of stored value and 20 - 500 = -480 points. The card goes
    // from 500 to 400 and from 1000 to 520 points, and its spend becomes the full 200.
    EXPECT_EQ(value(kLedger.arg(QStringLiteral("C1"))), QStringLiteral("1:0:500:0: 2:-1:0:1000: 3:1:100:-480:B1"));
    EXPECT_EQ(value(kCard.arg(QStringLiteral("C1"))), QStringLiteral("400|520|200"));

    // Another company's bill of the same number on another card is a bill
    // of its own.
    addCard(QStringLiteral("C3"), 1);
    // Only the company differs from the first B1. Its 50 earn 50 / 10 = 5 points on C3, and
    // neither posting it nor taking the first bill back may touch the other card.
    addBill("B1", "50", "0", "0", "C3", 2);
    post("B1", false, 2);
    EXPECT_EQ(value(kLedger.arg(QStringLiteral("C3"))), QStringLiteral("1:1:0:5:B1"));
    EXPECT_EQ(value(kCard.arg(QStringLiteral("C1"))), QStringLiteral("400|520|200"));

    post("B1", true);
    EXPECT_EQ(value(kCard.arg(QStringLiteral("C1"))) + value(kLedger.arg(QStringLiteral("C1"))), before);
    EXPECT_EQ(value(kCard.arg(QStringLiteral("C3"))), QStringLiteral("0|5|50"));
}

TEST_F(MemberCardLedgerTest, PointsAreEarnedOnTheWholeBillAndNeverBelowZero)
{
    // Earning 200 - 300 would take points off the card.
    sql(QStringLiteral("UPDATE VIP_TYPE SET JF_2=1, JF_3=300 WHERE TYPE_NO=1"));
    // The card needs this balance to pay its 100 of the bill. Afterwards it has 100 - 100 = 0 of
    // value, 0 points in place of 200 - 300 = -100, and a spend of 200.
    TopUpCard(QStringLiteral("C1"), money("100"));
    addBill("B2", "200", "100", "0");
    post("B2", false);
    EXPECT_EQ(value(kCard.arg(QStringLiteral("C1"))), QStringLiteral("0|0|200"));
}

TEST_F(MemberCardLedgerTest, MovementsThatWouldLoseOrMakeValueAreRefused)
{
    addCard(QStringLiteral("C2"), 2);
    addCard(QStringLiteral("C3"), 1);
    TopUpCard(QStringLiteral("C1"), money("80"));
    sql(QStringLiteral("INSERT INTO VIP_TYPE (CORPNO, TYPE_NO, TYPE_NAME, TYPE_ATT, JF, JF_5, JF_6)"
                       " VALUES (0, 3, '坏卡', 1, 1, 2, 0)"));
    addCard(QStringLiteral("C4"), 3);
    struct Case {
        const char *what;
        std::function<void()> call;
        const char *refusal;
    };
    // The cases run in order on the same cards, so what one leaves behind is there for the next.
    // C1 holds 80 and no points throughout, and the amounts go just past a limit where there is
    // one, such as 80.01 against 80.
    const Case cases[] = {
        {"top-up below nothing", [] { TopUpCard(QStringLiteral("C1"), money("-80.01")); }, "内金额不足（余额80.00"},
        {"top-up of nothing", [] { TopUpCard(QStringLiteral("C1"), money("0")); }, "对不起，充值金额不能为0"},
        {"top-up of a discount card", [] { TopUpCard(QStringLiteral("C2"), money("5")); }, "不是储值卡，不能充值"},
        {"top-up of no card", [] { TopUpCard(QStringLiteral("NONE"), money("5")); }, "会员卡“NONE”不存在"},
        {"transfer of more than the source holds",
         [] { TransferCardValue(QStringLiteral("C1"), QStringLiteral("C3"), money("80.01")); },
         "您输入的转帐金额不能大于转出卡上的金额"},
        {"transfer onto a discount card",
         [] { TransferCardValue(QStringLiteral("C1"), QStringLiteral("C2"), money("1")); },
         "您当前这张会员卡不是储值类型，不能支持转帐功能"},
        {"transfer onto itself", [] { TransferCardValue(QStringLiteral("C1"), QStringLiteral("C1"), money("1")); },
         "转出卡和转入卡不能是同一张卡"},
        {"delete of a card with value", [] { DeleteCard(QStringLiteral("C1")); }, "内还有余额"},
        {"bill paying more than the card holds",
         [] {
             addBill("B3", "100", "80.01", "0");
             post("B3", false);
         },
         "内金额不足"},
        {"bill redeeming more points than the card has",
         [] {
             // All of the 0.01 paid is points money, so no stored value is drawn. It costs 0.01 x
             // 100 = 1 point, and C1 has none.
             addBill("B4", "100", "0.01", "0.01");
             post("B4", false);
         },
         "内积分不足"},
        {"points money of a type that divides by zero",
         [] {
             // This update is not part of the refused posting, so C1 stays on type 3 for the bills
             // after it.
             SharedTestServer().ExecuteAsOwner(QStringLiteral("UPDATE VIP SET VIP_TYPE=3 WHERE DJBH='C1'"));
             addBill("B5", "100", "0", "1");
             post("B5", false);
         },
         "积分兑换规则不正确"},
        {"bill whose points money exceeds it",
         [] {
             // Points money counts as payment even when the stored value figure is 0: 30.01 is set
             // against a total of 30.
             addBill("B7", "30", "0", "30.01");
             post("B7", false);
         },
         "的会员卡付款30.01超过了单据金额30.00"},
        {"bill whose stored value and points money exceed it",
         [] {
             // The refusal names 40, not 60, because the stored value figure already includes the
             // points money.
             addBill("B8", "30", "40", "20");
             post("B8", false);
         },
         "的会员卡付款40.00超过了单据金额30.00"},
        {"bill of returns paid by the card",
         [] {
             // With a negative total nothing can be paid by card: the limit in the message is
             // 0.00, not -20.
             addBill("B9", "-20", "10", "0");
             post("B9", false);
         },
         "的会员卡付款10.00超过了单据金额0.00"},
    };
    for (const Case &c : cases) {
        // Both cards that can hold value are read before and after the call, so a transfer that
        // wrote only one of its two sides would show up too.
        const QString ledger = value(kLedger.arg(QStringLiteral("C1"))) + value(kLedger.arg(QStringLiteral("C3")));
        const QString refused = refusal(c.call);
        // Only part of the message is compared, since some messages also carry the card number or
        // further text.
        EXPECT_TRUE(refused.contains(QString::fromUtf8(c.refusal))) << c.what << ": " << qPrintable(refused);
        EXPECT_EQ(value(kLedger.arg(QStringLiteral("C1"))) + value(kLedger.arg(QStringLiteral("C3"))), ledger)
            << c.what << " wrote nothing";
    }
    EXPECT_EQ(value(kCard.arg(QStringLiteral("C1"))), QStringLiteral("80|0|0"));
}

TEST_F(MemberCardLedgerTest, DeletingACardTakesItsLedgerAndARetailBillKeepsIt)
{
    TopUpCard(QStringLiteral("C1"), money("30"));
    addCard(QStringLiteral("C3"), 1);
    // Moving the whole 30 away empties C1, which is needed because a card that still has a balance
    // cannot be deleted. Its ledger still has the rows of the top-up and the transfer.
    TransferCardValue(QStringLiteral("C1"), QStringLiteral("C3"), money("30"));
    DeleteCard(QStringLiteral("C1"));
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) AS V FROM VIP_ITEM WHERE DJBH='C1'")), QStringLiteral("0"));
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) AS V FROM VIP WHERE DJBH='C1'")), QStringLiteral("0"));

    addCard(QStringLiteral("C1"), 1);
    // The bill is only stored, never posted, and that alone must be enough to block the delete.
    addBill("B6", "10", "0", "0");
    EXPECT_EQ(refusal([] { DeleteCard(QStringLiteral("C1")); }),
              QStringLiteral("这个会员卡已经在零售单中发生业务，不能删除"));
}

// Two connections transfer between the same cards in opposite directions, which would bring out a
// lost update or a deadlock between them. Neither card can run short: even if all of C1's
// transfers came first it would still have 1000 - 20 x 10 = 800.
TEST_F(MemberCardLedgerTest, TransfersBothWaysFromTwoClientsAtOnceKeepTheSum)
{
    addCard(QStringLiteral("C2"), 1);
    TopUpCard(QStringLiteral("C1"), money("1000"));
    TopUpCard(QStringLiteral("C2"), money("1000"));
    constexpr int kEach = 20;
    QString errors[2];
    // Each thread has a connection of its own and writes only its own slot of errors, so no lock
    // is needed. The slots are read after both joins.
    auto client = [&errors](const char *from, const char *to, const char *amount, int slot) {
        WireTestClient c(SharedTestServer().port());
        if (c.login(true, 1).code() != 0) {
            errors[slot] = QStringLiteral("no logon");
            return;
        }
        for (int n = 0; n < kEach; ++n) {
            MessageWriter w;
            w.reset();
            w.addByte(0);
            w.addLongText(QStringLiteral("SELECT VIP_TRANSFER('%1', '%2', %3)")
                              .arg(QString::fromLatin1(from), QString::fromLatin1(to), QString::fromLatin1(amount)));
            c.send(CMD_EXECSQL, w);
            // The reply is read before the next send, so a client has one request open at a time.
            // A failure is noted and the loop goes on, so the message lists each transfer that
            // failed.
            if (c.reply().code() != 0)
                errors[slot] += QStringLiteral("transfer %1 failed ").arg(n);
        }
    };
    std::thread a(client, "C1", "C2", "10", 0);
    std::thread b(client, "C2", "C1", "5", 1);
    a.join();
    b.join();
    EXPECT_EQ(errors[0], QString());
    EXPECT_EQ(errors[1], QString());
    // C1 gives 20 x 10 = 200 and gets 20 x 5 = 100, ending at 900; C2 ends at 1100, and the sum is
    // still 2000.
    EXPECT_EQ(value(kCard.arg(QStringLiteral("C1"))), QStringLiteral("900|0|0"));
    EXPECT_EQ(value(kCard.arg(QStringLiteral("C2"))), QStringLiteral("1100|0|0"));
    // Two clients with 20 transfers each and two rows per transfer make 80.
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) AS V FROM VIP_ITEM WHERE TYPE=-2")), QString::number(4 * kEach));
}

} // namespace
