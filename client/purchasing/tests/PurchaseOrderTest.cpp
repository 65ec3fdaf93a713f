/*
 * Drives the purchase order window, document type 89, through its widgets and checks the ORDERS
 * and ORDERITM tables and the recorded prompts. The first test takes one order through entry,
 * saving, reopening, audit and print. The others look at price rights, at the parameters sent to
 * the goods queries, and at commands given while there is no order. Tests that log in as user 7
 * write that user's rights first, and queries are caught by a recorder that is registered just for
 * the call.
 */
#include "client/core/SessionValues.h"
#include "client/documents/tests/DocumentFixture.h"
#include "client/purchasing/PurchaseOrder.h"
#include "client/reports/TFRM_PRINTVIEW.h"
#include "client/widgets/QovFormRegistry.h"
#include "client/widgets/TCustomQovFormClass.h"
#include "client/widgets/tests/WindowSteps.h"
#include "foundation/SettingsFile.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using namespace quendix;
using namespace quendix::test;

namespace {

class PurchaseOrderTest : public DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        // The checks read these tables by type alone, so an order left by another test would mix
        // into their results.
        sql(QStringLiteral("DELETE FROM ORDERITM WHERE DJLX=89"));
        sql(QStringLiteral("DELETE FROM ORDERS WHERE DJLX=89"));
    }

    static DocumentWindow *openOrder(const QStringList &Params = {})
    {
        // Execute returns only a bool, so the windows already open are listed first and the first
        // document window not among them is taken as the new one.
        const QList<QWidget *> before = QApplication::topLevelWidgets();
        TFRM_JHDKPClass().Execute(Params);
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<DocumentWindow *>(w); d && !before.contains(w))
                return d;
        // Null tells the caller that no window opened; the prompts then say why.
        return nullptr;
    }
};

TEST_F(PurchaseOrderTest, AnOrderIsEnteredWithItsTermsSavedReopenedAndAudited)
{
    DocumentWindow *w = openOrder();
    ASSERT_NE(w, nullptr) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    press(w, "ToolButton3");
    ASSERT_TRUE(w->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    auto *execution = w->findChild<QComboBox *>(QStringLiteral("METHOD2"));
    auto *terms = w->findChild<QComboBox *>(QStringLiteral("METHOD1"));
    ASSERT_TRUE(execution && terms);
    // These are the terms a new order starts with. Only the execution is changed below, so the
    // stored row shows one chosen value and one kept default.
    EXPECT_EQ(execution->currentText(), QStringLiteral("非严格执行"));
    EXPECT_EQ(terms->currentText(), QStringLiteral("付款发货"));
    execution->setCurrentIndex(execution->findText(QStringLiteral("严格执行")));
    // Kept to reopen the order after this window is closed and to compare with the printed number.
    const QString number = w->Header().FieldByName(u"DJBH").AsString();
    w->findChild<QLineEdit *>(QStringLiteral("CUSTNO"))->setText(QStringLiteral("1"));
    // The line break separates two codes, so one call enters two lines.
    scan(w, QStringLiteral("A001\nB002"));
    ASSERT_EQ(w->Lines().RecordCount(), 2) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    ASSERT_TRUE(enter(w, 0, QStringLiteral("QUANTITY"), QStringLiteral("3")));
    ASSERT_TRUE(enter(w, 1, QStringLiteral("QUANTITY"), QStringLiteral("4")));
    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    // The total is 3 x 88 = 264 plus 100 for B002. The quantity 7 adds the 3 and 4 as typed and
    // does not count the units in a piece.
    EXPECT_EQ(value(QStringLiteral("SELECT METHOD1||'/'||METHOD2||'/'||SUBTOTAL::text||'/'||QUANTITY::text||'/'||STATE"
                                   " AS V FROM ORDERS WHERE DJLX=89")),
              QStringLiteral("付款发货/严格执行/364.0000/7.0000/0"));
    // B002 counts two units per piece: 4 x 2 x 12.5.
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(ID||':'||QUANTITY::text||':'||AMOUNT::text, ' ' ORDER BY ITEMNO)"
                                   " AS V FROM ORDERITM WHERE DJLX=89")),
              QStringLiteral("A001:3.0000:264.0000 B002:4.0000:100.0000"));
    w->close();

    // Reopened by its number the stored terms show; the audit goes through
    // the server's posting of orders.
    w = openOrder({QStringLiteral("corpno=0"), QStringLiteral("Djbh=") + number});
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->Lines().RecordCount(), 2);
    EXPECT_EQ(w->findChild<QComboBox *>(QStringLiteral("METHOD2"))->currentText(), QStringLiteral("严格执行"));
    m_prompts->clear();
    press(w, "ToolButton10");
    // The audit sets STATE to 1 and fills SHHEREN.
    EXPECT_EQ(value(QStringLiteral("SELECT STATE||'/'||SHHEREN AS V FROM ORDERS WHERE DJLX=89")), QStringLiteral("1/1"))
        << qPrintable(m_prompts->askedTexts().join(u'\n'));
    // The open window takes over the new state without being opened again.
    EXPECT_EQ(w->Header().FieldByName(u"STATE").AsInteger(), 1);

    // Printing runs the shipped format of the order over the header and lines.
    UpdateSession([](SessionValues &s) { s.SetMainOptions(1 << 15); }); // option 1: preview
    // Stays empty if the preview never appears and becomes "none" if the field is not on the page,
    // so a failure tells the two apart.
    QString printedNumber;
    RunWhenShown(QStringLiteral("FRM_PRINTVIEW"), [&](QWidget *view) {
        const auto title = static_cast<TFRM_PRINTVIEW *>(view)->Prepared().find(0, QStringLiteral("DJBH"));
        printedNumber = title.empty() ? QStringLiteral("none") : title[0]->text;
        // Closing the preview from inside lets the button press return.
        view->findChild<QPushButton *>(QStringLiteral("CloseBtn"))->click();
    });
    press(w, "ToolButton18");
    EXPECT_EQ(printedNumber, QStringLiteral("单据编号：") + number) << qPrintable(m_prompts->askedTexts().join(u'\n'));
}

// The order has no price right: whoever sees prices may type them.
TEST_F(PurchaseOrderTest, PricesAreEditableWithoutAPriceRight)
{
    // The rows are deleted here as well as at the end, because a failed ASSERT leaves the test
    // early and would keep them for the next run.
    sql(QStringLiteral("DELETE FROM RIGHTSITM WHERE USERID=7 AND ID IN (89,-1)"));
    // User 7 gets access to module 89 (-1), the right to add documents (1) and one right under the
    // general ID -1. None of them is a right to change prices on the order.
    sql(QStringLiteral("INSERT INTO RIGHTSITM (USERID, ID, ITEM_ID) VALUES (7,89,-1),(7,89,1),(7,-1,1)"));
    logInAs(7);
    DocumentWindow *w = openOrder();
    ASSERT_NE(w, nullptr) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    press(w, "ToolButton3");
    ASSERT_TRUE(w->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    for (const char16_t *field : {u"PRICE", u"AMOUNT"})
        EXPECT_TRUE(w->LineFieldEditable(w->Lines().FieldByName(field).Index()))
            << qPrintable(QStringView(field).toString());
    // Drops the unsaved order, so no edit is pending when the test ends.
    w->Header().Cancel();
    sql(QStringLiteral("DELETE FROM RIGHTSITM WHERE USERID=7 AND ID IN (89,-1)"));
}

// With no orders the document commands say so before any right is
// tested; the scan mode last used in a document window comes back.
// The order's goods queries: a partner number first, the line's goods in the
// document's company, nothing for a line without goods.
TEST_F(PurchaseOrderTest, TheGoodsQueriesSendTheirPresets)
{
    DocumentWindow *w = openOrder();
    ASSERT_NE(w, nullptr) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    press(w, "ToolButton3");
    scan(w, QStringLiteral("A001"));
    // Takes the place of module 2000 and keeps the parameters a query was opened with.
    struct Recorder final : TCustomQovFormClass {
        int GetModuleId() const override { return 2000; }
        bool Execute(const QStringList &Params) const override
        {
            params = Params;
            return true;
        }
        mutable QStringList params;
    };
    // Triggers the grid action of the given caption while a fresh recorder is registered. An empty
    // result therefore means that this action opened no query, and not that an older list was
    // read.
    auto run = [&](const QString &caption) {
        Recorder queries;
        RegisterFormClass(&queries);
        for (QAction *a : w->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1"))->actions())
            if (a->text() == caption)
                a->trigger();
        // The recorder ends with this call, so it is taken out of the registry first.
        UnregisterFormClass(&queries);
        return queries.params;
    };
    m_prompts->clear();
    // There is no supplier yet, so the purchase history sends nothing and asks for one.
    EXPECT_TRUE(run(QStringLiteral("商品历史进货表")).isEmpty());
    EXPECT_EQ(m_prompts->askedTexts().join(u'\n'), QStringLiteral("对不起，请输入正确的单位编号"));
    w->findChild<QLineEdit *>(QStringLiteral("CUSTNO"))->setText(QStringLiteral("1"));
    // The name is read from the table, or taken as empty if there is no such company, so the check
    // does not rest on a fixed name.
    const QString corp =
        value(QStringLiteral("SELECT COALESCE((SELECT DESCRIPTION FROM CORP WHERE CORPNO=0),'') AS V"));
    // Both queries end with these four parameters. The lists are compared in order, so a change in
    // their sequence fails too.
    const QStringList company{QStringLiteral("CORPNO_Value.Bak_Text=0"), QStringLiteral("CORPNO_Value.Text=") + corp,
                              QStringLiteral("Show=1"), QStringLiteral("IsQuery=1")};
    EXPECT_EQ(run(QStringLiteral("商品历史进货表")),
              QStringList({QStringLiteral("QueryId=2059"), QStringLiteral("ID_Value.Text=A001"),
                           QStringLiteral("CustNo_Value.Text=1"), QStringLiteral("OrderDate=ALL")})
                  + company);
    EXPECT_EQ(run(QStringLiteral("商品库存分布情况")),
              QStringList({QStringLiteral("QueryId=2051"), QStringLiteral("ID_Value.Text=A001")}) + company);
    // The appended line has no goods yet, so the stock query may not be opened from it.
    w->Lines().Append();
    EXPECT_TRUE(run(QStringLiteral("商品库存分布情况")).isEmpty());
    // The pending line is cancelled before the header it belongs to.
    w->Lines().Cancel();
    w->Header().Cancel();
}

// User 7 has access and nothing else, so a test of rights would answer with a message about
// rights. Getting the message about the missing document shows which check comes first.
TEST_F(PurchaseOrderTest, AnEmptySetIsRefusedBeforeAnyRightTestAndTheLastScanModeIsRestored)
{
    sql(QStringLiteral("DELETE FROM RIGHTSITM WHERE USERID=7 AND ID=89"));
    sql(QStringLiteral("INSERT INTO RIGHTSITM (USERID, ID, ITEM_ID) VALUES (7,89,-1)"));
    logInAs(7);
    // Written after the login, because the key uses a session value, and before the window opens,
    // which restores the mode.
    WriteRegValue(QStringLiteral("打开条码状态"), Session().PUB_Dlfs, QStringLiteral("条码"));
    DocumentWindow *w = openOrder();
    ASSERT_NE(w, nullptr) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    EXPECT_EQ(w->findChild<QLabel *>(QStringLiteral("Edit2"))->text(), QStringLiteral("条码"));
    for (Qt::Key key : {Qt::Key_E, Qt::Key_D, Qt::Key_H, Qt::Key_J}) {
        // Each command gives the same message, so without the clear the texts would pile up and no
        // longer equal a single one.
        m_prompts->clear();
        QTest::keyClick(w, key, Qt::ControlModifier);
        QTRY_COMPARE(m_prompts->askedTexts().join(u'\n'), QStringLiteral("对不起，没有单据！"));
    }
    sql(QStringLiteral("DELETE FROM RIGHTSITM WHERE USERID=7 AND ID=89"));
}

} // namespace
