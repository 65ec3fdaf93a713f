#include "client/core/RequestFunctions.h"
#include "client/documents/tests/SettlementFixture.h"
#include "client/purchasing/SupplierSettlements.h"
#include "client/widgets/tests/WindowSteps.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include <functional>

using namespace quendix;
using namespace quendix::test;

namespace {

const QString kNotAudited = QStringLiteral("SELECT string_agg(DJBH||':'||SFKJE::text||':'||P2, ' ' ORDER BY DJBH) AS V"
                                           " FROM BSCARGO WHERE DJLX=96");
// The payable, the advance, the opening figure and what is still open of it.
const QString kBalances =
    QStringLiteral("SELECT YFYE::text||'/'||YUFYE::text||'/'||QCYFKYE::text||'/'||USER_OPENING_OPEN(true, 0, 1)::text"
                   " AS V FROM KESH WHERE CORPNO=0 AND CUSTNO=1");

// Supplier 1 owes nothing at first but has paid 300 in advance and has an
// opening payable balance of 200, of which a posted payment S0 paid 50;
// receipts R1 (1000) and R2 (500) are posted.
class SupplierSettlementsTest : public SettlementTest
{
protected:
    void SetUp() override
    {
        SettlementTest::SetUp();
        sql(QStringLiteral("UPDATE KESH SET YFYE=0, YUFYE=300, QCYFKYE=200 WHERE CORPNO=0 AND CUSTNO=1"));
        postedSource(96, QStringLiteral("R1"), 1, QStringLiteral("1000"));
        postedSource(96, QStringLiteral("R2"), 1, QStringLiteral("500"));
        sql(QStringLiteral("INSERT INTO SFK_ORDER (CORPNO, DJLX, DJBH, STATE, CUSTNO, SUBTOTAL, YFK, QCJE)"
                           " VALUES (0, 106, 'S0', 0, 1, 0, 0, 50)"));
        DJEXEC(0, 106, QStringLiteral("S0"), 1);
    }
};

TEST_F(SupplierSettlementsTest, APaymentUsesTheAdvanceAndTheOpeningBalanceAndIsTakenBackExactly)
{
    ASSERT_EQ(value(kBalances), QStringLiteral("1500.0000/300.0000/200.0000/150.0000"));
    SettlementWindow *w = openSettlement(TFRM_JHFKClass());
    ASSERT_NE(w, nullptr) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    press(w, "ToolButton3");
    ASSERT_TRUE(w->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    const QString number = w->Header().FieldByName(u"DJBH").AsString();

    // The chooser fills every open amount; the advance pays first.
    pick(w, {QStringLiteral("R1"), QStringLiteral("R2")});
    EXPECT_EQ(lines(w), QStringLiteral("R1:1000:1000 R2:500:500")) << qPrintable(lastError());
    EXPECT_EQ(box(w, "CUSTNO"), QStringLiteral("1"));
    EXPECT_FALSE(w->findChild<QLineEdit *>(QStringLiteral("CUSTNO"))->isEnabled());
    EXPECT_EQ(box(w, "YFK"), QStringLiteral("300"));
    EXPECT_EQ(box(w, "SUBTOTAL"), QStringLiteral("1200"));

    struct Step {
        Qt::Key key;
        const char *typed;
        const char *refusal; // "" accepted
        const char *lines;
    } const steps[] = {
        {Qt::Key_F6, "400", "您输入的金额不能大于这个单位的预付款余额！", "R1:1000:1000 R2:500:500"},
        {Qt::Key_F6, "250", "", "R1:1000:1000 R2:500:450"},
        {Qt::Key_F5, "2000", "您输入的金额不能大于单据上的金额!", "R1:1000:1000 R2:500:450"},
        {Qt::Key_F5, "1000", "", "R1:1000:1000 R2:500:250"},
        // The opening part is what is still open of the opening, and it
        // lies on no line.
        {Qt::Key_F7, "150.00001", "您输入的金额不能大于这个单位的期初应付款余额！", "R1:1000:1000 R2:500:250"},
        {Qt::Key_F7, "150", "", "R1:1000:1000 R2:500:250"},
        {Qt::Key_F5, "1250", "", "R1:1000:1000 R2:500:500"},
        {Qt::Key_F5, "1000", "", "R1:1000:1000 R2:500:250"},
    };
    for (const Step &s : steps) {
        m_prompts->clear();
        command(w, s.key, QString::fromUtf8(s.typed));
        EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error), QString::fromUtf8(s.refusal)) << s.typed;
        EXPECT_EQ(lines(w), QString::fromLatin1(s.lines)) << s.typed;
        if (s.key == Qt::Key_F7) {
            EXPECT_TRUE(m_prompts->askedTexts().contains(QStringLiteral("请输入期初应付金额金额，当前余额：150")))
                << qPrintable(m_prompts->askedTexts().join(u'\n'));
        }
    }
    EXPECT_EQ(box(w, "SUBTOTAL") + u'/' + box(w, "YFK") + u'/' + box(w, "QCJE"), QStringLiteral("1000/250/150"));

    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    EXPECT_EQ(value(QStringLiteral("SELECT SUBTOTAL::text||'/'||YFK::text||'/'||QCJE::text||'/'||JQFS||'/'||P_S||'/'||"
                                   "CUSTNO AS V FROM SFK_ORDER WHERE DJLX=106 AND DJBH='")
                    + number + u'\''),
              QStringLiteral("1000.0000/250.0000/150.0000/0/1/1"));

    press(w, "ToolButton10");
    EXPECT_EQ(w->Header().FieldByName(u"STATE").AsInteger(), 1) << qPrintable(lastError());
    // R2 keeps 250 open: automatic closing leaves it unsettled. The opening
    // figure stays; nothing of it is open any more.
    EXPECT_EQ(value(kNotAudited), QStringLiteral("R1:1000.0000:1 R2:250.0000:0"));
    EXPECT_EQ(value(kBalances), QStringLiteral("250.0000/50.0000/200.0000/0.0000"));

    press(w, "ToolButton11");
    EXPECT_EQ(w->Header().FieldByName(u"STATE").AsInteger(), 0) << qPrintable(lastError());
    EXPECT_EQ(value(kNotAudited), QStringLiteral("R1:0.0000:0 R2:0.0000:0"));
    EXPECT_EQ(value(kBalances), QStringLiteral("1500.0000/300.0000/200.0000/150.0000"));
}

// A sorted grid is spread over top to bottom as the user sees it, also when
// it is sorted by the very amounts the spread rewrites; the line the user
// was on stays current, and each line is saved with its own amount.
TEST_F(SupplierSettlementsTest, AnAmountIsSpreadOverTheLinesInTheOrderTheGridIsSortedIn)
{
    postedSource(96, QStringLiteral("R3"), 1, QStringLiteral("200"));
    SettlementWindow *w = openSettlement(TFRM_JHFKClass());
    ASSERT_NE(w, nullptr) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    w->resize(1200, 600);
    w->show();
    press(w, "ToolButton3");
    ASSERT_TRUE(w->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    pick(w, {QStringLiteral("R1"), QStringLiteral("R2"), QStringLiteral("R3")});
    ASSERT_EQ(lines(w), QStringLiteral("R1:1000:1000 R2:500:500 R3:200:200")) << qPrintable(lastError());
    ASSERT_EQ(box(w, "YFK"), QStringLiteral("300"));

    // lines() reads them top to bottom; the advance's 300 is spread too.
    struct Step {
        const char *title;
        const char *sorted;
        const char *typed;
        const char *spread;
    } const steps[] = {
        {"付款金额", "R3:200:200 R2:500:500 R1:1000:1000", "100", "R1:1000:0 R2:500:200 R3:200:200"},
        {"未付金额", "R3:200:200 R2:500:200 R1:1000:0", "500", "R3:200:200 R2:500:500 R1:1000:100"},
    };
    for (const Step &s : steps) {
        clickTitle(w, QString::fromUtf8(s.title));
        EXPECT_EQ(lines(w), QString::fromLatin1(s.sorted)) << s.title;
        const QString current = w->Lines().FieldByName(u"LINK_ODJBH").AsString();
        m_prompts->clear();
        command(w, Qt::Key_F5, QString::fromLatin1(s.typed));
        EXPECT_EQ(lastError(), QString()) << s.title;
        EXPECT_EQ(w->Lines().FieldByName(u"LINK_ODJBH").AsString(), current) << s.title;
        EXPECT_EQ(lines(w), QString::fromLatin1(s.spread)) << s.title;
    }

    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(ITEMNO||':'||LINK_ODJBH||':'||AMOUNT::text, ' ' ORDER BY ITEMNO)"
                                   " AS V FROM SFK_ITEM WHERE DJLX=106")),
              QStringLiteral("1:R1:100.0000 2:R2:500.0000 3:R3:200.0000"));
}

// A receipt's pay button opens the window modally on one new payment of
// that receipt; manual closing marks the receipt settled though part of it
// stays open.
TEST_F(SupplierSettlementsTest, TheQuickModeFromAReceiptPaysItAndManualClosingClosesIt)
{
    sql(QStringLiteral("UPDATE KESH SET YUFYE=100 WHERE CORPNO=0 AND CUSTNO=1"));
    QString shown, number, typed;
    bool opened = false;
    RunWhenShown(QStringLiteral("TFRM_JHFK"), [&](QWidget *top) {
        auto *w = static_cast<SettlementWindow *>(top);
        opened = w->Editing();
        number = w->Header().FieldByName(u"DJBH").AsString();
        shown = lines(w) + u' ' + box(w, "YFK") + u'/' + box(w, "SUBTOTAL");
        // No source opens from the quick mode.
        w->OpenSource();
        // More places than money keeps: the box shows what is saved.
        command(w, Qt::Key_F5, QStringLiteral("200.00004"));
        typed = box(w, "SUBTOTAL");
        auto *closing = w->findChild<QComboBox *>(QStringLiteral("JQFS"));
        closing->setCurrentIndex(closing->findText(QStringLiteral("手工结清")));
        press(w, "ToolButton7");
        if (!w->Editing())
            press(w, "ToolButton10");
        if (w->Editing())
            w->Header().Cancel();
        w->close();
    });
    TFRM_JHFKClass().Execute(
        {QStringLiteral("CorpNo=0"), QStringLiteral("Djbh=R1"), QStringLiteral("CustNo=1"), QStringLiteral("Fk=1")});
    EXPECT_TRUE(opened);
    EXPECT_EQ(shown, QStringLiteral("R1:1000:1000 100/900"));
    EXPECT_EQ(typed, QStringLiteral("200"));
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error), QString());
    EXPECT_EQ(value(QStringLiteral("SELECT STATE||'/'||SUBTOTAL::text||'/'||YFK::text||'/'||JQFS AS V FROM SFK_ORDER"
                                   " WHERE DJLX=106 AND DJBH='")
                    + number + u'\''),
              QStringLiteral("1/200.0000/100.0000/1"));
    EXPECT_EQ(value(kNotAudited), QStringLiteral("R1:300.0000:1 R2:0.0000:0"));
    EXPECT_EQ(value(kBalances), QStringLiteral("1200.0000/0.0000/200.0000/150.0000"));
}

// The refund of a purchase return has no advance or opening part: the
// return's open amount is received now, and the supplier owes that much more.
TEST_F(SupplierSettlementsTest, TheRefundOfAReturnReceivesItsOpenAmount)
{
    postedSource(97, QStringLiteral("P1"), 1, QStringLiteral("80"));
    ASSERT_EQ(value(kBalances), QStringLiteral("1420.0000/300.0000/200.0000/150.0000"));
    QString shown;
    RunWhenShown(QStringLiteral("TFRM_JTSK"), [&](QWidget *top) {
        auto *w = static_cast<SettlementWindow *>(top);
        shown = lines(w) + u' ' + box(w, "SUBTOTAL") + u' ' + box(w, "YFK");
        command(w, Qt::Key_F5, QStringLiteral("50"));
        shown += u' ' + lines(w);
        press(w, "ToolButton7");
        if (!w->Editing())
            press(w, "ToolButton10");
        if (w->Editing())
            w->Header().Cancel();
        w->close();
    });
    TFRM_JTSKClass().Execute(
        {QStringLiteral("CorpNo=0"), QStringLiteral("Djbh=P1"), QStringLiteral("CustNo=1"), QStringLiteral("Sk=1")});
    EXPECT_EQ(shown, QStringLiteral("P1:80:80 80 ? P1:80:50"));
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error), QString());
    EXPECT_EQ(value(QStringLiteral("SELECT SFKJE::text||':'||P2 AS V FROM BSCARGO WHERE DJLX=97")),
              QStringLiteral("50.0000:0"));
    EXPECT_EQ(value(kBalances), QStringLiteral("1470.0000/300.0000/200.0000/150.0000"));
}

// A payment refuses an amount for no supplier and each save that lacks what
// a payment needs, and stays in editing; a user without right 1 adds none.
TEST_F(SupplierSettlementsTest, APaymentRefusesWhatItLacksAndWhatItsUserMayNotDo)
{
    SettlementWindow *w = openSettlement(TFRM_JHFKClass());
    ASSERT_NE(w, nullptr) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    struct Case {
        const char *what;
        bool pickReceipt;
        std::function<void()> before;
        std::function<void()> after;
        QString refusal;
    } const cases[] = {
        {"no lines", false, [] {}, [] {}, QStringLiteral("没有商品明细，不能保存！")},
        {"no handling person", true, [w] { w->findChild<QComboBox *>(QStringLiteral("P_S"))->setCurrentIndex(-1); },
         [] {}, QStringLiteral("经办人不能为空")},
        {"stopped supplier", true, [] { sql(QStringLiteral("UPDATE KESH SET STATE=1 WHERE CORPNO=0 AND CUSTNO=1")); },
         [] { sql(QStringLiteral("UPDATE KESH SET STATE=0 WHERE CORPNO=0 AND CUSTNO=1")); },
         QStringLiteral("对不起，这个单位已经被停用！")},
    };
    for (const Case &c : cases) {
        press(w, "ToolButton3");
        ASSERT_TRUE(w->Editing()) << c.what;
        m_prompts->clear();
        command(w, Qt::Key_F5, QStringLiteral("100"));
        EXPECT_EQ(lastError(), QStringLiteral("您选择的客商不正确")) << c.what;
        if (c.pickReceipt)
            pick(w, {QStringLiteral("R1")});
        else
            w->findChild<QLineEdit *>(QStringLiteral("CUSTNO"))->setText(QStringLiteral("1"));
        c.before();
        m_prompts->clear();
        press(w, "ToolButton7");
        EXPECT_EQ(lastError(), c.refusal) << c.what;
        EXPECT_TRUE(w->Editing()) << c.what;
        c.after();
        m_prompts->answer(PromptAnswer::Yes);
        press(w, "ToolButton8");
        ASSERT_FALSE(w->Editing()) << c.what;
    }
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM SFK_ORDER WHERE DJLX=106")), QStringLiteral("1"));
    w->close();

    sql(QStringLiteral("INSERT INTO USERS (USERID, NBR, CORPNO) SELECT 8, '李四', 0"
                       " WHERE NOT EXISTS (SELECT 1 FROM USERS WHERE USERID=8)"));
    sql(QStringLiteral("DELETE FROM RIGHTSITM WHERE USERID=8"));
    sql(QStringLiteral("INSERT INTO RIGHTSITM (USERID, ID, ITEM_ID) VALUES (8,106,-1),(8,106,2),(8,106,3)"));
    logInAs(8);
    SettlementWindow *u = openSettlement(TFRM_JHFKClass());
    ASSERT_NE(u, nullptr) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    m_prompts->clear();
    press(u, "ToolButton3");
    EXPECT_EQ(lastError(), QStringLiteral("对不起，您没有增加单据的权限"));
    EXPECT_FALSE(u->Editing());
}

} // namespace
