// The member card at checkout, driven as a cashier drives it.
#include "client/retail/tests/MemberCardFixture.h"
#include "client/retail/TFRM_LSJS_HYK.h"
#include "foundation/Exception.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace quendix;
using namespace quendix::test;

namespace {

// Text must be a valid number, since the parsed result is dereferenced unchecked.
Decimal cash(const char *Text)
{
    return *Decimal::fromString(QString::fromLatin1(Text));
}

QString label(QWidget *Dialog, const char *Name)
{
    return Dialog->findChild<QLabel *>(QString::fromLatin1(Name))->text();
}

// Types into the card box and presses Return, as a card reader that acts as a keyboard does. A
// swiped text is the number, an equals sign and the check code; without the equals sign it counts
// as typed by hand. The box is cleared first because it keeps the number of the card before, and
// new keys would be added to it.
void swipe(QWidget *Dialog, const QString &Text)
{
    auto *box = Dialog->findChild<QLineEdit *>(QStringLiteral("QOV_EDIT2"));
    box->clear();
    QTest::keyClicks(box, Text);
    QTest::keyClick(box, Qt::Key_Return);
}

void pressButton(QWidget *Dialog, const char *Button)
{
    QTest::mouseClick(Dialog->findChild<QPushButton *>(QString::fromLatin1(Button)), Qt::LeftButton);
}

// The discount starts at -1, which is also what a card without a discount is expected to give. The
// stored value starts at its default, so a -1 there must have been set by the dialog.
struct Result {
    bool confirmed = false;
    QString card;
    Decimal storedValue;
    Decimal discount = Decimal::fromInt(-1);
    Decimal pointsMoney;
};

// The dialog is modal, so the step that works it must be registered with whenShown before this is
// called, and that step has to close it with OK or cancel. The card number goes in and comes back
// through r.card.
Result run(Decimal Due, const QString &Card = QString())
{
    Result r;
    r.card = Card;
    r.confirmed = ShowMemberCardDialog(r.storedValue, r.discount, r.pointsMoney, r.card, true, Due);
    return r;
}

class MemberCardDialogTest : public MemberCardTest
{
protected:
    // The ledger row is inserted directly, so VIP_RECALC has to follow for the card's totals to
    // include it. C1 then has a balance of 80, 500 points and a spend of 2500, the figures the
    // tests below count on.
    void SetUp() override
    {
        MemberCardTest::SetUp();
        addTypes();
        addCard(QStringLiteral("C1"), 1);
        sql(QStringLiteral("UPDATE VIP SET YAJIN=2500 WHERE DJBH='C1'"));
        sql(QStringLiteral(
            "INSERT INTO VIP_ITEM (CORPNO, DJBH, ITEMNO, TYPE, XFJE, XFJF) VALUES (0, 'C1', 1, 0, 80, 500)"));
        sql(QStringLiteral("SELECT VIP_RECALC('C1')"));
    }
};

TEST_F(MemberCardDialogTest, ASwipedCardGivesItsTierTheWholeBalanceAndItsPointsMoney)
{
    Result r;
    whenShown(QStringLiteral("TFRM_LSJS_HYK"), [&](QWidget *d) {
        swipe(d, QStringLiteral("C1=123456"));
        // Spend so far 2500 and 600 due reach the second tier; the third is
        // off and the fourth out of reach.
        EXPECT_EQ(label(d, "LABEL_ZK"), QStringLiteral("折    扣：90"));
        EXPECT_EQ(label(d, "LABEL_XM"), QStringLiteral("姓    名：张三"));
        EXPECT_EQ(label(d, "LABEL_KZSX"), QStringLiteral("卡种属性：储值卡"));
        EXPECT_EQ(label(d, "LABEL_KNYE"), QStringLiteral("卡内余额：80.00"));
        EXPECT_EQ(label(d, "LABEL_XFZE"), QStringLiteral("消费总额：2500.00"));
        auto *points = d->findChild<QDoubleSpinBox *>(QStringLiteral("JFJE"));
        EXPECT_TRUE(points->isEnabled());
        EXPECT_EQ(points->maximum(), 5.0) << "500 points at 100 a unit";
        points->setValue(3);
        pressButton(d, "BTN_OK");
    });
    // The amount due decides the tier: 2500 + 600 = 3100 passes 3000 and gives 90, where 2500
    // alone would pass only 1000 and give 95.
    r = run(cash("600"));
    EXPECT_TRUE(r.confirmed);
    EXPECT_EQ(r.card, QStringLiteral("C1"));
    EXPECT_EQ(r.discount, cash("90"));
    // The balance comes back whole and is not cut by the 3 taken as points money, which is
    // returned separately.
    EXPECT_EQ(r.storedValue, cash("80"));
    EXPECT_EQ(r.pointsMoney, cash("3"));
    EXPECT_EQ(m_prompts->askedTexts(), QStringList());
}

// The four expected prompts follow the steps in order: the wrong check code, OK pressed while that
// swipe is still unresolved, the expired card and the unknown number. The good swipe at the start
// raises no prompt, and its number and labels remaining on screen must not let OK through after
// the bad one.
TEST_F(MemberCardDialogTest, ACardThatFailsIsNeverReturned)
{
    addCard(QStringLiteral("OLD"), 1);
    sql(QStringLiteral("UPDATE VIP SET END_DATE=LOCALTIMESTAMP - interval '1 minute' WHERE DJBH='OLD'"));
    whenShown(QStringLiteral("TFRM_LSJS_HYK"), [&](QWidget *d) {
        swipe(d, QStringLiteral("C1=123456"));
        swipe(d, QStringLiteral("C1=654321"));
        EXPECT_EQ(d->findChild<QLineEdit *>(QStringLiteral("QOV_EDIT2"))->text(), QStringLiteral("C1"));
        EXPECT_EQ(label(d, "LABEL_XM"), QStringLiteral("姓    名：张三")) << "the labels stay";
        pressButton(d, "BTN_OK");
        swipe(d, QStringLiteral("OLD=123456"));
        swipe(d, QStringLiteral("NONE=123456"));
        pressButton(d, "BTN_CANCEL");
    });
    EXPECT_FALSE(run(cash("10")).confirmed);
    EXPECT_EQ(
        m_prompts->askedTexts(),
        (QStringList{QStringLiteral("对不起，您的会员卡验证码不正确。原因可能是这张会员卡没有升级或者会员卡是假的"),
                     QStringLiteral("会员卡信息不正确，请重新刷卡"), QStringLiteral("对不起，您的会员卡已经过期"),
                     QStringLiteral("卡号不存在!")}));
}

TEST_F(MemberCardDialogTest, ATypedNumberNeedsItsRight)
{
    // Module 125 is granted here without item 10, the right to type a number. With item 10 added
    // below, the same input is accepted, and the missing check code only brings a notice while the
    // dialog still confirms.
    rightsOnly({{125, -1}});
    whenShown(QStringLiteral("TFRM_LSJS_HYK"), [&](QWidget *d) {
        swipe(d, QStringLiteral("C1"));
        pressButton(d, "BTN_CANCEL");
    });
    EXPECT_FALSE(run(cash("10")).confirmed);
    EXPECT_EQ(m_prompts->askedTexts(), QStringList{QStringLiteral("对不起，您没有手工输入会员卡的权限")});

    // The prompts of the first half are dropped so that the second comparison sees only its own.
    m_prompts->clear();
    rightsOnly({{125, -1}, {125, 10}});
    whenShown(QStringLiteral("TFRM_LSJS_HYK"), [&](QWidget *d) {
        swipe(d, QStringLiteral("C1"));
        pressButton(d, "BTN_OK");
    });
    EXPECT_TRUE(run(cash("10")).confirmed);
    EXPECT_EQ(m_prompts->askedTexts(),
              QStringList{QStringLiteral(
                  "读取您会员卡的验证码失败，您可能是手工输入的会员卡号，也可能是老会员卡，请尽快升级")});
}

TEST_F(MemberCardDialogTest, ADiscountCardOutsideItsDatesGivesNoDiscountAndNoStoredValue)
{
    // Two separate causes are set at once: attribute 0 makes the type a discount card, which has
    // no stored value, and the end date a minute ago rules out its discount. The card can still be
    // confirmed, with -1 for both.
    sql(QStringLiteral("UPDATE VIP_TYPE SET TYPE_ATT=0, ENDDATE=LOCALTIMESTAMP - interval '1 minute' WHERE TYPE_NO=1"));
    whenShown(QStringLiteral("TFRM_LSJS_HYK"), [&](QWidget *d) {
        swipe(d, QStringLiteral("C1=123456"));
        EXPECT_EQ(label(d, "LABEL_ZK"), QStringLiteral("折    扣：不支持"));
        EXPECT_EQ(label(d, "LABEL_KNYE"), QStringLiteral("卡内余额：不支持"));
        EXPECT_FALSE(d->findChild<QDoubleSpinBox *>(QStringLiteral("QKJE"))->isEnabled());
        pressButton(d, "BTN_OK");
    });
    const Result r = run(cash("10"));
    EXPECT_TRUE(r.confirmed);
    EXPECT_EQ(r.discount, Decimal::fromInt(-1));
    EXPECT_EQ(r.storedValue, Decimal::fromInt(-1));
}

TEST_F(MemberCardDialogTest, AnEmptyStoredValueCardWithoutDiscountsIsRefused)
{
    addCard(QStringLiteral("EMPTY"), 1);
    sql(QStringLiteral("UPDATE VIP_TYPE SET ZK=0 WHERE TYPE_NO=1"));
    Decimal none;
    Decimal discount = Decimal::fromInt(-1);
    // The number is handed in by the caller, so the card is checked without a swipe and the
    // refusal arrives as an exception. With no ledger rows and ZK at 0 the card has neither money
    // nor a discount to offer.
    QString card = QStringLiteral("EMPTY");
    try {
        ShowMemberCardDialog(none, discount, none, card, false, cash("10"));
        ADD_FAILURE() << "opened";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("对不起，您这张处置卡内金额不足。请尽快充值"));
    }
    EXPECT_EQ(card, QStringLiteral("EMPTY"));
}

TEST_F(MemberCardDialogTest, ATransferMovesValueFromTheSwipedSourceOntoTheCardShown)
{
    addCard(QStringLiteral("SRC"), 1);
    sql(QStringLiteral("INSERT INTO VIP_ITEM (CORPNO, DJBH, ITEMNO, TYPE, XFJE) VALUES (0, 'SRC', 1, 0, 80)"));
    sql(QStringLiteral("SELECT VIP_RECALC('SRC')"));
    // The answers are used up in order by the two presses of the transfer button. The first press
    // takes the source card and the amount 0, which is refused; the second takes the card again,
    // 50 and the confirmation.
    m_prompts->answerText(QStringLiteral("SRC=123456"))
        .answerText(QStringLiteral("0"))
        .answerText(QStringLiteral("SRC=123456"))
        .answerText(QStringLiteral("50"))
        .answer(PromptAnswer::Yes);
    whenShown(QStringLiteral("TFRM_LSJS_HYK"), [&](QWidget *d) {
        swipe(d, QStringLiteral("C1=123456"));
        pressButton(d, "BTN_TRANSFER");
        pressButton(d, "BTN_TRANSFER");
        // 80 + 50 = 130 on the card shown, which leaves 80 - 50 = 30 on the source. Cancelling the
        // dialog afterwards does not undo the transfer.
        EXPECT_EQ(label(d, "LABEL_KNYE"), QStringLiteral("卡内余额：130.00"));
        pressButton(d, "BTN_CANCEL");
    });
    run(cash("10"));
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error), QStringLiteral("您输入的转帐金额不能小于等于0"));
    // A transfer writes one row on each card, with opposite amounts, each naming the other card.
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(DJBH || ':' || XFJE::float8 || ':' || LINK_DJBH, ' '"
                                   " ORDER BY DJBH) AS V FROM VIP_ITEM WHERE TYPE=-2")),
              QStringLiteral("C1:50:SRC SRC:-50:C1"));
    EXPECT_EQ(value(QStringLiteral("SELECT SUBTOTAL::float8 AS V FROM VIP WHERE DJBH='SRC'")), QStringLiteral("30"));
    EXPECT_EQ(m_prompts->unanswered(), 0);
}

} // namespace
