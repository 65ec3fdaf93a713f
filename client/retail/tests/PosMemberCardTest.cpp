/*
 * Sales with a member card are followed through the till window and checked in the database
 * afterwards. A card is added, applied to the bill through the card dialog or directly, goods are
 * scanned, the bill is settled and tendered, and then the bill, the card and its ledger rows are
 * compared with worked figures. The card may pay with stored value and with points, where 100
 * points are worth 1.00 and every 10.00 of the bill earns one point. Where the dialog is used, the
 * member card modules are registered before the till is opened.
 */
#include "client/retail/MemberCardModules.h"
#include "client/retail/tests/PosWindowFixture.h"
#include "client/retail/TFRM_LSKD.h"
#include "foundation/Decimal.h"

using namespace quendix;
using namespace quendix::test;

namespace {

using Kind = ScriptedPromptService::Kind;

TEST_F(PosWindow, WhatTheCardPaysIsWhatTheFiguresShowedAndNothingMore)
{
    registerMemberCardModules();
    struct Case {
        const char *card;
        const char *goods;
        const char *storedValue, *pointsMoney; // asked for in the card dialog
        const char *cardPaid, *due;
        const char *bill; // VIP_XFJE|VIP_JFJE
        const char *after; // the card: stored value|points|spend so far
    };
    // Each card holds 100 of stored value and 10000 points (100.00 of money).
    const Case cases[] = {
        {"C1", "R001", "30", "0", "30.00", "70.00", "30|0", "70|10010|100"},
        {"C2", "R001", "0", "20", "20.00", "80.00", "0|20", "100|8010|100"},
        {"C3", "R001", "30", "50", "80.00", "20.00", "80|50", "70|5010|100"},
        {"C4", "R003", "0", "50", "30.00", "0.00", "0|30", "100|7003|30"},
        {"C5", "R001", "30", "100", "100.00", "0.00", "100|70", "70|3010|100"},
    };
    // One window serves all the cases, so each also relies on the bill before it having been
    // posted and a new one opened.
    TFRM_LSKD *w = openPos();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.card);
        const QString card = QString::fromLatin1(c.card);
        addCard(card, "100", "10000");
        useCard(w, card, c.storedValue, c.pointsMoney);
        ASSERT_EQ(w->Card().number, card) << qPrintable(asked());
        scan(w, QString::fromLatin1(c.goods));
        EXPECT_EQ(figure(w, "VIP_XFJE"), QString::fromLatin1(c.cardPaid));
        EXPECT_EQ(figure(w, "SUBTOTAL"), QString::fromLatin1(c.due));
        w->RunCommand(QStringLiteral("单据结算"));
        // Messages from the card dialog and the scan are dropped here, so the check after the
        // payment sees only what posting asked.
        m_prompts->clear();
        tender(w, QString::fromLatin1(c.due));
        ASSERT_TRUE(m_prompts->askedTexts().isEmpty()) << qPrintable(asked());
        // VIP_XFJE is all that the card paid and VIP_JFJE the part of it paid in points: C3 stores
        // 80|50 for 30 of stored value and 50 of points.
        EXPECT_EQ(value(QStringLiteral("SELECT trim_scale(VIP_XFJE)||'|'||trim_scale(VIP_JFJE) AS V FROM LSD_ORDER"
                                       " WHERE VIPNO='%1' AND STATE=1")
                            .arg(card)),
                  QString::fromLatin1(c.bill));
        EXPECT_EQ(value(QStringLiteral("SELECT trim_scale(SUBTOTAL)||'|'||trim_scale(HYJF)||'|'||trim_scale(YAJIN)"
                                       " AS V FROM VIP WHERE DJBH='%1'")
                            .arg(card)),
                  QString::fromLatin1(c.after));
    }
}

// A sale with the card, then its goods brought back on the same card: the
// return takes back the points and the spending they earned, also when the
// points were spent meanwhile (the card is left owing them).
TEST_F(PosWindow, AReturnOnTheCardTakesBackThePointsAndTheSpendingItsGoodsEarned)
{
    registerMemberCardModules();
    TFRM_LSKD *w = openPos();
    // An assertion that fails inside this lambda leaves only the lambda, and the test body goes on
    // to its next step.
    const auto bill = [&](const char *Goods, const char *Quantity, const char *PointsMoney, const char *Tendered) {
        useCard(w, QStringLiteral("C7"), "0", PointsMoney);
        ASSERT_EQ(w->Card().number, QStringLiteral("C7")) << qPrintable(asked());
        scan(w, QString::fromLatin1(Goods));
        ASSERT_TRUE(w->SetLineField(0, QStringLiteral("QUANTITY"), QString::fromLatin1(Quantity)))
            << qPrintable(asked());
        w->RunCommand(QStringLiteral("单据结算"));
        m_prompts->clear();
        tender(w, QString::fromLatin1(Tendered));
        ASSERT_TRUE(m_prompts->askedTexts().isEmpty()) << qPrintable(asked());
    };
    const auto card = [] {
        return value(QStringLiteral("SELECT trim_scale(SUBTOTAL)||'|'||trim_scale(HYJF)||'|'||trim_scale(YAJIN)"
                                    " AS V FROM VIP WHERE DJBH='C7'"));
    };
    // Bill and ledger row of each posted bill, in order: amount|VIP_JF|ledger points.
    const auto bills = [] {
        // Each posted bill is joined to its ledger row of type 1, so points that differ between
        // bill and ledger show up as unequal second and third numbers.
        return value(QStringLiteral("SELECT string_agg(trim_scale(O.SUBTOTAL)||'|'||trim_scale(O.VIP_JF)||'|'||"
                                    "trim_scale(I.XFJF), ' ' ORDER BY I.ITEMNO) AS V FROM LSD_ORDER O"
                                    " JOIN VIP_ITEM I ON I.DJBH=O.VIPNO AND I.LINK_DJBH=O.DJBH AND I.TYPE=1"
                                    " WHERE O.STATE=1 AND O.VIPNO='C7'"));
    };
    addCard(QStringLiteral("C7"), "50", "0");
    // Two R001 make 200, which earns 20 points; the stored 50 is not touched.
    bill("R001", "2", "0", "200");
    EXPECT_EQ(card(), QStringLiteral("50|20|200"));
    // One of the two back: 10 points and 100 of spending go.
    bill("R001", "-1", "0", "0");
    EXPECT_EQ(card(), QStringLiteral("50|10|100"));
    EXPECT_EQ(bills(), QStringLiteral("200|20|20 -100|-10|-10"));
    // The ledger must add up to the points held on the card: 20 - 10 = 10.
    EXPECT_EQ(value(QStringLiteral("SELECT trim_scale(SUM(XFJF)) AS V FROM VIP_ITEM WHERE DJBH='C7'")),
              QStringLiteral("10"));

    // The 10 points spent (0.10 of money) on a bill that earns 3; then the
    // other shirt comes back and takes its 10 points back all the same.
    bill("R003", "1", "0.1", "29.9");
    // The 10 points are spent and the 30 of the bill earn 3, a net -7 on the bill. Spending rises
    // from 100 to 130 although 0.10 was paid in points.
    EXPECT_EQ(card(), QStringLiteral("50|3|130"));
    bill("R001", "-1", "0", "0");
    // 3 - 10 = -7 points and 130 - 100 = 30 of spending: the balance may fall below zero.
    EXPECT_EQ(card(), QStringLiteral("50|-7|30"));
    EXPECT_EQ(bills(), QStringLiteral("200|20|20 -100|-10|-10 30|-7|-7 -100|-10|-10"));
    // Both R001 are back, so its stock is at 10 again, while the one R003 sold stays out.
    EXPECT_EQ(stock(), QStringLiteral("R001:10:500 R002:10:200 R003:4:40"));
}

TEST_F(PosWindow, AnExpiredOrVoidedCardIsRefusedAtPostingHoweverTheBillArrives)
{
    TFRM_LSKD *w = openPos();
    struct Case {
        const char *card;
        const char *change;
        const char *refusal;
    };
    const Case cases[] = {
        {"E1", "UPDATE VIP SET END_DATE=LOCALTIMESTAMP - interval '1 minute' WHERE DJBH='E1'",
         "对不起，您的会员卡已经过期"},
        {"E2", "UPDATE VIP SET STATE=2 WHERE DJBH='E2'", "对不起，您的会员卡已经作废"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.card);
        const QString number = QString::fromLatin1(c.card);
        addCard(number, "100", "0");
        // The card passed the checkout; it lapsed before the bill was posted.
        RetailCardState card;
        // The card is applied directly, without the card dialog. It pays 20 of the 50 due for
        // R002, so 30 in cash completes the bill.
        card.number = number;
        card.type = 1;
        card.spend = Decimal::fromInt(20);
        w->ApplyCard(card);
        scan(w, QStringLiteral("R002"));
        // The card lapses after it was applied and before the settlement, so only the check made
        // at posting can refuse it.
        sql(QString::fromUtf8(c.change));
        w->RunCommand(QStringLiteral("单据结算"));
        tender(w, QStringLiteral("30"));
        EXPECT_TRUE(m_prompts->lastText(Kind::Error)
                        .startsWith(QStringLiteral("对不起,这张单据虽然已经保存.但是审核没有通过.原因:")
                                    + QString::fromUtf8(c.refusal)))
            << qPrintable(asked());
        // The stored value is still 100: a refused posting must not take the 20, although the
        // saved bill carries them.
        EXPECT_EQ(value(QStringLiteral("SELECT trim_scale(SUBTOTAL) AS V FROM VIP WHERE DJBH='%1'").arg(number)),
                  QStringLiteral("100"));
        EXPECT_EQ(value(QStringLiteral("SELECT STATE AS V FROM LSD_ORDER WHERE VIPNO='%1'").arg(number)),
                  QStringLiteral("0"));
        // The refused bill stays in the window, so the next case needs a new one started by
        // command.
        w->RunCommand(QStringLiteral("增加单据"));
        ASSERT_TRUE(w->Editing()) << qPrintable(asked());
    }
}

} // namespace
