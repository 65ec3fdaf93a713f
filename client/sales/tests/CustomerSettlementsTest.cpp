#include "client/documents/tests/SettlementFixture.h"
#include "client/sales/CustomerSettlements.h"
#include "client/widgets/QovFormRegistry.h"
#include "client/widgets/TCustomQovFormClass.h"

#include <QLineEdit>
#include <QTableView>

using namespace quendix;
using namespace quendix::test;

namespace {

// Stands in for the delivery window: remembers what it was asked.
class DeliveryModule final : public TCustomQovFormClass
{
public:
    int GetModuleId() const override { return 98; }
    bool Execute(const QStringList &Params) const override
    {
        asked = Params;
        return true;
    }
    mutable QStringList asked;
};

// Customer 1 has received 300 in advance; deliveries D1 (1000) and D2 (250)
// are posted.
class CustomerSettlementsTest : public SettlementTest
{
protected:
    void SetUp() override
    {
        SettlementTest::SetUp();
        // The base fixture or an earlier test may have left a customer 1, and the insert below
        // needs that number free.
        sql(QStringLiteral("DELETE FROM CUST WHERE CORPNO=0 AND CUSTNO=1"));
        sql(QStringLiteral("INSERT INTO CUST (CORPNO, CUSTNO, COMPANY, ZJM, P_S, STATE, YSYE, YUSYE, QCYSKYE)"
                           " VALUES (0, 1, '甲客户', 'JKH', 1, 0, 0, 300, 0)"));
        postedSource(98, QStringLiteral("D1"), 1, QStringLiteral("1000"));
        postedSource(98, QStringLiteral("D2"), 1, QStringLiteral("250"));
    }

    void TearDown() override
    {
        // Runs even when a test stops at an ASSERT while its constraint is in place; otherwise
        // later saves of 500 would fail too. IF EXISTS covers the tests that never add it.
        sql(QStringLiteral("ALTER TABLE SFK_ORDER DROP CONSTRAINT IF EXISTS SFK_ORDER_TEST_FAIL"));
        SettlementTest::TearDown();
    }
};

// A receipt takes no negative amount: not from its input box, and not at
// its save, where a line typed below 0 is refused as well.
TEST_F(CustomerSettlementsTest, ANegativeReceiptIsRefusedWhereTypedAndWhereSaved)
{
    SettlementWindow *w = openSettlement(TFRM_XSSKClass());
    ASSERT_NE(w, nullptr) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    press(w, "ToolButton3");
    ASSERT_TRUE(w->Editing());
    pick(w, {QStringLiteral("D1")});
    // The 300 received in advance is used on top of the 100 entered, so D1 is settled for 400.
    command(w, Qt::Key_F5, QStringLiteral("100"));
    ASSERT_EQ(lastError(), QString());
    command(w, Qt::Key_F5, QStringLiteral("-500"));
    EXPECT_EQ(lastError(), QStringLiteral("您输入的金额不能小于0!"));
    EXPECT_EQ(box(w, "SUBTOTAL"), QStringLiteral("100"));
    EXPECT_EQ(lines(w), QStringLiteral("D1:1000:400"));

    // The box is read-only to the user, but setText still changes it. This goes round the check
    // behind F5 and reaches the one made at the save.
    w->AmountBox(QStringLiteral("SUBTOTAL"))->setText(QStringLiteral("-500"));
    press(w, "ToolButton7");
    EXPECT_EQ(lastError(), QStringLiteral("您输入的金额不能小于0!"));
    EXPECT_TRUE(w->Editing());
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) AS V FROM SFK_ORDER")), QStringLiteral("0"));
}

// A failed save shows why and goes back to editing with the user's input,
// as every document window does; the next save stores it.
TEST_F(CustomerSettlementsTest, AReceiptThatFailsToSaveStaysInEditingAndIsPostedAfterwards)
{
    SettlementWindow *w = openSettlement(TFRM_XSSKClass());
    ASSERT_NE(w, nullptr) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    press(w, "ToolButton3");
    ASSERT_TRUE(w->Editing());
    const QString number = w->Header().FieldByName(u"DJBH").AsString();
    // The amount box is no disabled control: it is read, and says its key.
    QLineEdit *amount = w->AmountBox(QStringLiteral("SUBTOTAL"));
    ASSERT_NE(amount, nullptr);
    EXPECT_TRUE(amount->isEnabled());
    EXPECT_TRUE(amount->isReadOnly());
    EXPECT_EQ(amount->toolTip(), QStringLiteral("按F5输入"));
    // D2 is picked first and so is filled first. Both together are 1250; less the advance of 300,
    // the box proposes 950.
    pick(w, {QStringLiteral("D2"), QStringLiteral("D1")});
    EXPECT_EQ(lines(w), QStringLiteral("D2:250:250 D1:1000:1000")) << qPrintable(lastError());
    EXPECT_EQ(box(w, "YFK") + u'/' + box(w, "SUBTOTAL"), QStringLiteral("300/950"));
    // 500 entered plus 300 advance gives 800 to spread: D2 takes its whole 250 and D1 the
    // remaining 550.
    command(w, Qt::Key_F5, QStringLiteral("500"));
    EXPECT_EQ(lines(w), QStringLiteral("D2:250:250 D1:1000:550")) << qPrintable(lastError());

    // Makes the database itself reject this one amount, so the failure comes after the window's
    // own checks have passed.
    sql(QStringLiteral("ALTER TABLE SFK_ORDER ADD CONSTRAINT SFK_ORDER_TEST_FAIL CHECK (SUBTOTAL <> 500)"));
    press(w, "ToolButton7");
    EXPECT_TRUE(lastError().startsWith(QStringLiteral("保存未成功，请重新再试。")));
    ASSERT_TRUE(w->Editing());
    EXPECT_EQ(box(w, "SUBTOTAL"), QStringLiteral("500"));
    // The count shows that the failed save left no header behind, so the second save cannot meet a
    // half-stored document.
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) AS V FROM SFK_ORDER")), QStringLiteral("0"));

    sql(QStringLiteral("ALTER TABLE SFK_ORDER DROP CONSTRAINT SFK_ORDER_TEST_FAIL"));
    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(lastError());
    press(w, "ToolButton10");
    EXPECT_EQ(w->Header().FieldByName(u"STATE").AsInteger(), 1) << qPrintable(lastError());
    EXPECT_EQ(value(QStringLiteral("SELECT SUBTOTAL::text||'/'||YFK::text||'/'||QCJE::text AS V FROM SFK_ORDER"
                                   " WHERE DJLX=107 AND DJBH='")
                    + number + u'\''),
              QStringLiteral("500.0000/300.0000/0.0000"));
    // P2 becomes 1 for D2, which is settled in full, and stays 0 for D1, where 450 of 1000 is
    // still open.
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(DJBH||':'||SFKJE::text||':'||P2, ' ' ORDER BY DJBH) AS V"
                                   " FROM BSCARGO WHERE DJLX=98")),
              QStringLiteral("D1:550.0000:0 D2:250.0000:1"));
    // The deliveries made the customer owe 1250; 500 paid and 300 from the advance leave 450, and
    // the advance is used up.
    EXPECT_EQ(value(QStringLiteral("SELECT YSYE::text||'/'||YUSYE::text AS V FROM CUST WHERE CORPNO=0 AND CUSTNO=1")),
              QStringLiteral("450.0000/0.0000"));

    m_prompts->clear();
    press(w, "ToolButton5");
    EXPECT_EQ(lastError(), QStringLiteral("单据已经审核，不能删除"));

    // A double click on a line opens its delivery.
    DeliveryModule deliveries;
    RegisterFormClass(&deliveries);
    ASSERT_EQ(FindQovForm(98), &deliveries);
    auto *grid = w->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1"));
    // The current line is moved to D1, the second one picked, to match the row index 1 in the
    // emitted signal.
    w->Lines().Last();
    Q_EMIT grid->doubleClicked(grid->model()->index(1, 0));
    UnregisterFormClass(&deliveries);
    EXPECT_EQ(deliveries.asked, (QStringList{QStringLiteral("CORPNO=0"), QStringLiteral("DJBH=D1")}));
}

// Stands in for the sales return window.
class ReturnModule final : public TCustomQovFormClass
{
public:
    int GetModuleId() const override { return 99; }
    bool Execute(const QStringList &Params) const override
    {
        asked = Params;
        return true;
    }
    mutable QStringList asked;
};

// The refund paid for sales returns spreads what it pays over the returns
// picked, refuses more than they hold and an amount for no customer, posts
// on the returns and opens a return from its line.
TEST_F(CustomerSettlementsTest, ARefundPaysTheReturnsItIsSpreadOver)
{
    postedSource(99, QStringLiteral("T1"), 1, QStringLiteral("200"));
    postedSource(99, QStringLiteral("T2"), 1, QStringLiteral("300"));
    SettlementWindow *w = openSettlement(TFRM_XTFKClass());
    ASSERT_NE(w, nullptr) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    EXPECT_EQ(w->findChild<QWidget *>(QStringLiteral("YFK")), nullptr);
    press(w, "ToolButton3");
    ASSERT_TRUE(w->Editing());
    // Nothing has been picked yet, so the document has no customer and the amount is refused.
    command(w, Qt::Key_F5, QStringLiteral("100"));
    EXPECT_EQ(lastError(), QStringLiteral("您选择的客商不正确"));

    pick(w, {QStringLiteral("T1"), QStringLiteral("T2")});
    EXPECT_EQ(lines(w), QStringLiteral("T1:200:200 T2:300:300")) << qPrintable(lastError());
    EXPECT_EQ(box(w, "SUBTOTAL"), QStringLiteral("500"));
    // The returns hold 200 + 300 = 500. An amount of 600 is refused and the box keeps 500.
    command(w, Qt::Key_F5, QStringLiteral("600"));
    EXPECT_EQ(lastError(), QStringLiteral("您输入的金额不能大于单据上的金额!"));
    EXPECT_EQ(box(w, "SUBTOTAL"), QStringLiteral("500"));
    // T1 takes its full 200 and T2 the remaining 150, so after the audit just T1 carries the
    // settled mark.
    command(w, Qt::Key_F5, QStringLiteral("350"));
    EXPECT_EQ(lines(w), QStringLiteral("T1:200:200 T2:300:150")) << qPrintable(lastError());
    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(lastError());
    press(w, "ToolButton10");
    ASSERT_EQ(w->Header().FieldByName(u"STATE").AsInteger(), 1) << qPrintable(lastError());
    const QString returns = QStringLiteral("SELECT string_agg(DJBH||':'||SFKJE::text||':'||P2, ' ' ORDER BY DJBH)"
                                           " AS V FROM BSCARGO WHERE DJLX=99");
    EXPECT_EQ(value(returns), QStringLiteral("T1:200.0000:1 T2:150.0000:0"));
    // The reverse audit clears the settled amounts of both returns and the mark on T1.
    press(w, "ToolButton11");
    EXPECT_EQ(value(returns), QStringLiteral("T1:0.0000:0 T2:0.0000:0")) << qPrintable(lastError());

    ReturnModule module;
    RegisterFormClass(&module);
    auto *grid = w->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1"));
    w->Lines().Last();
    Q_EMIT grid->doubleClicked(grid->model()->index(1, 0));
    UnregisterFormClass(&module);
    EXPECT_EQ(module.asked, (QStringList{QStringLiteral("CORPNO=0"), QStringLiteral("DJBH=T2")}));
}

} // namespace
