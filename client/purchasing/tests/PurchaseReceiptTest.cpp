/*
 * Runs purchase receipts (type 96) and purchase returns (type 97) against a test server and checks
 * what posting does to the stock, the supplier's balances and the linked order. The fixture
 * rebuilds stores, stock and a partly received order before each test, so the expected figures can
 * be worked out from there. Tests act through the window's widgets or, where the server's own
 * checks matter, post through DJEXEC or separate client connections. Prompts are recorded and
 * cleared before a step whose messages are compared.
 */
#include "client/core/ClientTransport.h"
#include "client/core/RequestFunctions.h"
#include "client/core/ServerRequests.h"
#include "client/core/SessionValues.h"
#include "client/documents/tests/DocumentFixture.h"
#include "client/documents/TFRM_DJXZ.h"
#include "client/purchasing/PurchaseOrder.h"
#include "client/purchasing/PurchaseReceipt.h"
#include "client/purchasing/SupplierSettlements.h"
#include "client/widgets/QovFormRegistry.h"
#include "client/widgets/TCustomQovFormClass.h"
#include "client/widgets/tests/WindowSteps.h"
#include "foundation/CommandCodes.h"
#include "foundation/Exception.h"
#include "server/tests/TestServer.h"
#include "server/tests/WireTestClient.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <thread>

using namespace quendix;
using namespace quendix::test;

namespace {

// Stands in for the settlement windows, which are built elsewhere: it keeps
// the parameters it was opened with.
class FakeSettlement final : public TCustomQovFormClass
{
public:
    // The number decides which settlement window is replaced: 106 for payments, 109 for refunds
    // received.
    explicit FakeSettlement(int Module)
        : m_module(Module)
    {
    }
    int GetModuleId() const override { return m_module; }
    bool Execute(const QStringList &Params) const override
    {
        params = Params;
        return true;
    }
    // Execute is const, hence mutable. The list stays empty as long as nothing has opened the
    // window.
    mutable QStringList params;

private:
    int m_module;
};

// Reads quantity and value of A001 in store 10 at the default location, as "6|528"; the float8
// casts drop trailing zeros. "none" means that there is no stock row, which differs from "0|0", a
// row brought back to zero.
const QString kStock = QStringLiteral(
    "SELECT COALESCE((SELECT QUANTITY::float8||'|'||AMOUNT::float8 FROM CURRENTS WHERE CORPNO=0 AND STORENO=10"
    " AND HW=-1 AND ID='A001'),'none') AS V");
// Gives the supplier's two balances, first what is owed for goods and then the invoices due.
const QString kSupplier =
    QStringLiteral("SELECT YFYE::float8||'|'||YSFPYE::float8 AS V FROM KESH WHERE CORPNO=0 AND CUSTNO=1");
const QString kOrder = QStringLiteral("SELECT (SELECT string_agg(ITEMNO||':'||CRKSL::float8, ' ' ORDER BY ITEMNO)"
                                      " FROM ORDERITM WHERE DJBH='O1')||'/'||P1 AS V FROM ORDERS WHERE DJBH='O1'");

// Store 10 with location 11 for company 0, usable by user 1; supplier 1
// without balances; strictly executed order O1 of supplier 1 for 10 A001
// (4 received) and 4 B002 (all received).
class PurchaseReceiptTest : public DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        // The lines go before the headers they belong to.
        for (const char *table : {"BSCITEMS", "BSCARGO"})
            sql(QStringLiteral("DELETE FROM %1 WHERE DJLX IN (96,97)").arg(QString::fromLatin1(table)));
        sql(QStringLiteral("DELETE FROM ORDERITM WHERE DJLX=89"));
        sql(QStringLiteral("DELETE FROM ORDERS WHERE DJLX=89"));
        sql(QStringLiteral("DELETE FROM STOCK_JOURNAL WHERE CORPNO=0"));
        sql(QStringLiteral("DELETE FROM CURRENTS WHERE CORPNO=0"));
        sql(QStringLiteral("UPDATE KESH SET YFYE=0, YSFPYE=0 WHERE CORPNO=0"));
        // Inserts the company only if it is missing, so a row left by another test does not clash.
        sql(QStringLiteral("INSERT INTO CORP (CORPNO, DESCRIPTION) SELECT 0, '总公司'"
                           " WHERE NOT EXISTS (SELECT 1 FROM CORP WHERE CORPNO=0)"));
        // With FKC at 0 the stock may not go below zero; the return test switches it to 1 to see
        // the difference.
        sql(QStringLiteral("UPDATE CORP SET FKC=0 WHERE CORPNO=0"));
        sql(QStringLiteral("DELETE FROM ALLSTORE WHERE CORPNO=0 AND STORENO IN (10,11,12)"));
        // Stores 10 and 12 stand at the top with UP_NO -1, and 11 is a location below store 10.
        sql(QStringLiteral("INSERT INTO ALLSTORE (CORPNO, STORENO, DESCRIPTION, TREENO, UP_NO) VALUES"
                           " (0,10,'总仓',1,-1), (0,11,'一号货位',2,10), (0,12,'门店',1,-1)"));
        sql(QStringLiteral("DELETE FROM USER_STORE WHERE USER_ID=1"));
        // User 1 may use two stores, so a test can change the store of a receipt.
        sql(QStringLiteral("INSERT INTO USER_STORE (USER_ID, STORENO, CORPNO) VALUES (1,10,0), (1,12,0)"));
        // C003 is an article that order O1 does not hold, needed to show that goods from outside
        // the order are refused.
        sql(QStringLiteral("DELETE FROM CARGO WHERE ID='C003'"));
        sql(QStringLiteral(
            "INSERT INTO CARGO (ID, NAME, UNITNAME, UNITTAX, USESTATE) VALUES ('C003','外套','件',1,0)"));
        sql(QStringLiteral("INSERT INTO ORDERS (CORPNO, DJLX, DJBH, STATE, CUSTNO, METHOD2, MEMO, SHHEREN) VALUES"
                           " (0,89,'O1',1,1,'严格执行','春季订货',1)"));
        sql(QStringLiteral("INSERT INTO ORDERITM (CORPNO, DJLX, DJBH, ITEMNO, ID, QUANTITY, PRICE, CRKSL) VALUES"
                           " (0,89,'O1',1,'A001',10,80,4), (0,89,'O1',2,'B002',4,10,4)"));
    }

    static DocumentWindow *openWindow(const DocumentWindowClass &Class)
    {
        // Windows that were open before are skipped, so a test that opens several in turn gets the
        // new one each time.
        const QList<QWidget *> before = QApplication::topLevelWidgets();
        Class.Execute({});
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<DocumentWindow *>(w); d && !before.contains(w))
                return d;
        return nullptr;
    }

    // Chooses order Number in the open-order picker the contract edit opens.
    static void chooseOrder(DocumentWindow *w, const QString &Number)
    {
        // The picker's steps are set up before the double click that opens it. The number is
        // captured by copy, so the steps do not depend on how long the argument lives.
        RunWhenShown(QStringLiteral("TFRM_DJXZ"), [=](QWidget *shown) {
            auto *picker = static_cast<TFRM_DJXZ *>(shown);
            // An order that is not offered is not ticked, and the line count checked by the
            // callers then shows it.
            if (picker->Rows().Locate(QStringLiteral("DJBH"), Variant(Number)))
                picker->ToggleCurrent();
            picker->findChild<QPushButton *>(QStringLiteral("btOk"))->click();
            // A picker still open after Ok is rejected, so a refused choice does not block the
            // test.
            if (picker->isVisible())
                picker->reject();
        });
        QTest::mouseDClick(w->findChild<QLineEdit *>(QStringLiteral("HTBH")), Qt::LeftButton);
        // Lets events that are still waiting finish before the caller reads the lines.
        QApplication::processEvents();
    }

    // What the grid shows in a line's cell.
    static QString cell(DocumentWindow *w, int Row, const QString &Field)
    {
        // The column is found by its heading, not by position. The text comes from the grid's
        // model, so a location appears by its name and not by the stored number.
        QAbstractItemModel *model = w->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1"))->model();
        for (int c = 0; c < model->columnCount(); ++c)
            if (model->headerData(c, Qt::Horizontal).toString() == w->Lines().FieldByName(Field).DisplayLabel())
                return model->index(Row, c).data().toString();
        // This text equals no expected value, so a missing column fails the check that asked for
        // it.
        return QStringLiteral("no column");
    }

    QString messages() const { return m_prompts->askedTexts().join(u'\n'); }
};

// The figures come from the 6 open pieces of A001 at 88, which make 528. Stock, both balances and
// the order line move by them at the audit and move back when it is undone.
TEST_F(PurchaseReceiptTest, AReceiptOfAStrictOrderPostsStockBalancesAndOrderAndTakingBackRestoresThem)
{
    DocumentWindow *w = openWindow(TFRM_JHRKClass());
    ASSERT_NE(w, nullptr) << qPrintable(messages());
    press(w, "ToolButton3");
    ASSERT_TRUE(w->Editing()) << qPrintable(messages());
    EXPECT_EQ(w->findChild<QComboBox *>(QStringLiteral("STORENO"))->currentText(), QStringLiteral("10"));

    // The open part of A001 comes in at today's purchase price; B002 is
    // received in full and stays out.
    m_prompts->clear();
    chooseOrder(w, QStringLiteral("O1"));
    ASSERT_EQ(w->Lines().RecordCount(), 1) << qPrintable(messages());
    EXPECT_EQ(w->Lines().FieldByName(u"ID").AsString(), QStringLiteral("A001"));
    EXPECT_EQ(w->Lines().FieldByName(u"QUANTITY").AsDecimal().toString(), QStringLiteral("6"));
    EXPECT_EQ(w->Lines().FieldByName(u"PRICE").AsDecimal().toString(), QStringLiteral("88"));
    // -1 is the default location, which a line has until another is chosen.
    EXPECT_EQ(w->Lines().FieldByName(u"HW").AsInteger(), -1);
    EXPECT_EQ(w->Lines().FieldByName(u"LINK_OITEMNO").AsInteger(), 1);
    auto *partner = w->findChild<QLineEdit *>(QStringLiteral("CUSTNO"));
    EXPECT_EQ(partner->text(), QStringLiteral("1"));
    // The supplier comes from the order and is locked, so the receipt cannot drift to another
    // supplier than its order.
    EXPECT_FALSE(partner->isEnabled());
    EXPECT_EQ(w->findChild<QLineEdit *>(QStringLiteral("HTBH"))->text(), QStringLiteral("O1"));

    // Strict execution: no other quantity, no further line.
    m_prompts->clear();
    // A refused entry makes enter return false, and the line keeps its 6 pieces.
    EXPECT_FALSE(enter(w, 0, QStringLiteral("QUANTITY"), QStringLiteral("7")));
    EXPECT_TRUE(messages().contains(QStringLiteral("对不起，这张合同的类型是【严格执行】。所以不允许修改")))
        << qPrintable(messages());
    EXPECT_EQ(w->Lines().FieldByName(u"QUANTITY").AsDecimal().toString(), QStringLiteral("6"));
    m_prompts->clear();
    scan(w, QStringLiteral("A001"));
    EXPECT_EQ(w->Lines().RecordCount(), 1);
    EXPECT_TRUE(messages().contains(QStringLiteral("严格执行"))) << qPrintable(messages());

    // The location may change, and shows by its name; another store takes
    // every line back to the default location.
    ASSERT_TRUE(enter(w, 0, QStringLiteral("HW"), QStringLiteral("11"))) << qPrintable(messages());
    EXPECT_EQ(cell(w, 0, QStringLiteral("HW")), QStringLiteral("一号货位"));
    auto *store = w->findChild<QComboBox *>(QStringLiteral("STORENO"));
    // Location 11 belongs to store 10, so it cannot stay on the line when store 12 is chosen.
    store->setCurrentIndex(store->findText(QStringLiteral("12")));
    EXPECT_EQ(cell(w, 0, QStringLiteral("HW")), QStringLiteral("默认货位"));
    // Going back to store 10 does not bring location 11 back. The receipt is saved with the
    // default location, the one that kStock reads.
    store->setCurrentIndex(store->findText(QStringLiteral("10")));

    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(messages());
    EXPECT_EQ(value(QStringLiteral("SELECT STORENO||'/'||HTBH||'/'||CUSTNO||'/'||SUBTOTAL::float8 AS V FROM BSCARGO"
                                   " WHERE DJLX=96")),
              QStringLiteral("10/O1/1/528"));

    // 付款 needs an audited receipt, then the payment window.
    m_prompts->clear();
    press(w, "P2_Button");
    // The receipt is saved but not audited, so its payment button is still disabled.
    auto *settle = w->findChild<QToolButton *>(QStringLiteral("P2_Button"));
    EXPECT_FALSE(settle->isEnabled());

    m_prompts->clear();
    press(w, "ToolButton10");
    ASSERT_EQ(w->Header().FieldByName(u"STATE").AsInteger(), 1) << qPrintable(messages());
    EXPECT_EQ(value(kStock), QStringLiteral("6|528"));
    EXPECT_EQ(value(kSupplier), QStringLiteral("528|528"));
    EXPECT_EQ(value(kOrder), QStringLiteral("1:10 2:4/1"));

    EXPECT_TRUE(settle->isEnabled());
    m_prompts->clear();
    // No window is registered for module 106 at this point, so the click ends in a message that
    // names the number.
    settle->click();
    EXPECT_TRUE(messages().contains(QStringLiteral("106"))) << qPrintable(messages());
    FakeSettlement payment(106);
    RegisterFormClass(&payment);
    settle->click();
    UnregisterFormClass(&payment);
    const QString number = w->Header().FieldByName(u"DJBH").AsString();
    // The payment window is told the company, number and supplier of the receipt. Fk=1 is the
    // quickParam FK of the payment policy in other case.
    EXPECT_EQ(payment.params,
              (QStringList{QStringLiteral("CorpNo=0"), QStringLiteral("Djbh=") + number, QStringLiteral("CustNo=1"),
                           QStringLiteral("Fk=1")}));

    m_prompts->clear();
    press(w, "ToolButton11");
    ASSERT_EQ(w->Header().FieldByName(u"STATE").AsInteger(), 0) << qPrintable(messages());
    // "0|0" and not "none": the stock row stays, with nothing left in it.
    EXPECT_EQ(value(kStock), QStringLiteral("0|0"));
    EXPECT_EQ(value(kSupplier), QStringLiteral("0|0"));
    EXPECT_EQ(value(kOrder), QStringLiteral("1:4 2:4/0"));

    // A payment on the receipt keeps it posted.
    press(w, "ToolButton10");
    ASSERT_EQ(w->Header().FieldByName(u"STATE").AsInteger(), 1) << qPrintable(messages());
    // Writing SFKJE directly stands for a payment of 100 made on this receipt.
    sql(QStringLiteral("UPDATE BSCARGO SET SFKJE=100 WHERE DJLX=96"));
    m_prompts->clear();
    press(w, "ToolButton11");
    EXPECT_TRUE(messages().contains(QStringLiteral("不能反审核"))) << qPrintable(messages());
    // The refusal has to leave everything posted, the state as well as the stock of 6.
    EXPECT_EQ(value(QStringLiteral("SELECT STATE AS V FROM BSCARGO WHERE DJLX=96")), QStringLiteral("1"));
    EXPECT_EQ(value(kStock), QStringLiteral("6|528"));
}

// An order not strictly executed allows changes, but goods typed in must
// still be lines of it.
TEST_F(PurchaseReceiptTest, ALooseOrderTakesChangesButOnlyItsOwnGoods)
{
    // Only the execution mode changes; the quantities of O1 stay as the fixture set them.
    sql(QStringLiteral("UPDATE ORDERS SET METHOD2='非严格执行' WHERE DJBH='O1'"));
    DocumentWindow *w = openWindow(TFRM_JHRKClass());
    ASSERT_NE(w, nullptr) << qPrintable(messages());
    press(w, "ToolButton3");
    chooseOrder(w, QStringLiteral("O1"));
    ASSERT_EQ(w->Lines().RecordCount(), 1) << qPrintable(messages());
    // 8 is more than the 6 open pieces, and an order that is not strict lets it pass.
    ASSERT_TRUE(enter(w, 0, QStringLiteral("QUANTITY"), QStringLiteral("8"))) << qPrintable(messages());
    // B002 is received in full and was therefore not brought in with the order, but it is a line
    // of O1 and may be scanned.
    scan(w, QStringLiteral("B002"));
    ASSERT_EQ(w->Lines().RecordCount(), 2) << qPrintable(messages());
    EXPECT_EQ(w->Lines().FieldByName(u"LINK_ODJBH").AsString() + u'/'
                  + w->Lines().FieldByName(u"LINK_OITEMNO").AsString(),
              QStringLiteral("O1/2"));
    m_prompts->clear();
    // C003 is known to the system but is no line of O1, so the scan adds nothing.
    scan(w, QStringLiteral("C003"));
    EXPECT_EQ(w->Lines().RecordCount(), 2);
    EXPECT_TRUE(messages().contains(QStringLiteral("您输入的商品在相关联的合同单据中不存在")))
        << qPrintable(messages());
    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(messages());
    press(w, "ToolButton10");
    ASSERT_EQ(w->Header().FieldByName(u"STATE").AsInteger(), 1) << qPrintable(messages());
    EXPECT_EQ(value(kOrder), QStringLiteral("1:12 2:5/1"));
}

// A quantity or price beyond what amounts hold is refused as it is typed,
// and a line that reaches the database otherwise is refused at posting.
TEST_F(PurchaseReceiptTest, QuantitiesAndPricesTooLargeForTheAmountsAreRefused)
{
    DocumentWindow *w = openWindow(TFRM_JHRKClass());
    ASSERT_NE(w, nullptr) << qPrintable(messages());
    press(w, "ToolButton3");
    ASSERT_TRUE(w->Editing()) << qPrintable(messages());
    w->findChild<QLineEdit *>(QStringLiteral("CUSTNO"))->setText(QStringLiteral("1"));
    scan(w, QStringLiteral("A001"));
    ASSERT_EQ(w->Lines().RecordCount(), 1) << qPrintable(messages());
    struct Case {
        const char *field;
        const char *typed;
        const char *refusal; // "" when taken
    };
    // The cases work on the same line, one after the other. The quantity is still 1 when the
    // amount of 20000000002 is typed, so the price would be as large and the price limit refuses
    // it. The limit itself is allowed: a price of 10000000000 passes and 10000000001 does not.
    const Case cases[] = {
        {"QUANTITY", "1000000001", "对不起，数量不能超过1000000000"},
        {"QUANTITY", "-1000000001", "对不起，数量不能超过1000000000"},
        {"PRICE", "10000000001", "对不起，单价不能超过10000000000"},
        {"AMOUNT", "20000000002", "对不起，单价不能超过10000000000"},
        {"PRICE", "10000000000", ""},
        {"QUANTITY", "2", ""},
    };
    for (const Case &c : cases) {
        m_prompts->clear();
        // An empty refusal text makes the expected result true, so enter has to succeed in just
        // the rows without a message.
        EXPECT_EQ(enter(w, 0, QString::fromLatin1(c.field), QString::fromLatin1(c.typed)), !*c.refusal) << c.typed;
        EXPECT_EQ(messages(), QString::fromUtf8(c.refusal)) << c.typed;
    }
    // The last two cases were taken: 10000000000 x 2.
    EXPECT_EQ(w->Lines().FieldByName(u"AMOUNT").AsDecimal().toString(), QStringLiteral("20000000000"));
    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(messages());

    // The quantity is written to the table to get past the check in the window. Amount and total
    // are set to 0, so that nothing but the quantity can be too large at posting.
    sql(QStringLiteral("UPDATE BSCITEMS SET QUANTITY=1000000001, AMOUNT=0 WHERE DJLX=96"));
    sql(QStringLiteral("UPDATE BSCARGO SET SUBTOTAL=0 WHERE DJLX=96"));
    m_prompts->clear();
    press(w, "ToolButton10");
    EXPECT_TRUE(messages().contains(QStringLiteral("对不起，数量不能超过1000000000"))) << qPrintable(messages());
    EXPECT_EQ(value(QStringLiteral("SELECT STATE AS V FROM BSCARGO WHERE DJLX=96")), QStringLiteral("0"));
    // "none" shows that the refused posting did not even create an empty stock row.
    EXPECT_EQ(value(kStock), QStringLiteral("none"));
}

// Receipts and returns start in "编码" and write the mode they close in;
// the order takes the one last used.
TEST_F(PurchaseReceiptTest, EachWindowStartsInItsOwnScanMode)
{
    const std::pair<const DocumentWindowClass *, const char *> cases[] = {
        {&TFRM_JHRKClass(), "编码/编码"}, {&TFRM_JTCKClass(), "编码/编码"}, {&TFRM_JHDKPClass(), "条码/条码"}};
    for (const auto &[window, expected] : cases)
        EXPECT_EQ(scanModeRoundTrip(*window), QString::fromUtf8(expected)) << window->GetModuleId();
}

// A double click on the partner box opens the supplier picker with the
// balance columns of the window's type.
TEST_F(PurchaseReceiptTest, ThePartnerPickerShowsTheBalancesOfEachType)
{
    // The receipt also lists the two invoice columns, the payment and the refund show the three
    // money balances, and the order has no balance column at all.
    const std::pair<const DocumentWindowClass *, const char *> cases[] = {
        {&TFRM_JHRKClass(), "编号 供应商名称 期初余额 应付余额 预付余额 期初发票 应收发票余额"},
        {&TFRM_JHDKPClass(), "编号 供应商名称"},
        {&TFRM_JHFKClass(), "编号 供应商名称 期初余额 应付余额 预付余额"},
        {&TFRM_JTSKClass(), "编号 供应商名称 期初余额 应付余额 预付余额"},
    };
    for (const auto &[window, expected] : cases) {
        DocumentWindow *w = openOf(*window);
        ASSERT_NE(w, nullptr) << window->GetModuleId();
        press(w, "ToolButton3");
        ASSERT_TRUE(w->Editing()) << qPrintable(messages());
        // Filled while the picker is open. It stays empty until then, and the wait below relies on
        // that.
        QStringList shown;
        RunWhenShown(QStringLiteral("TPickCustDlg"), [&](QWidget *picker) {
            auto *grid = picker->findChild<QTableView *>(QStringLiteral("wwDBGrid1"));
            QHeaderView *titles = grid->horizontalHeader();
            // Goes through the columns as they stand on the screen and turns each position into
            // the model's index, so moved columns come in the order seen and hidden ones are left
            // out.
            for (int v = 0; v < titles->count(); ++v)
                if (const int c = titles->logicalIndex(v); !grid->isColumnHidden(c))
                    shown << grid->model()->headerData(c, Qt::Horizontal).toString();
            static_cast<QDialog *>(picker)->reject();
        });
        QTest::mouseDClick(w->findChild<QLineEdit *>(QStringLiteral("CUSTNO")), Qt::LeftButton);
        QTRY_VERIFY(!shown.isEmpty());
        EXPECT_EQ(shown.join(u' '), QString::fromUtf8(expected))
            << window->GetModuleId() << qPrintable(shown.join(u' '));
        // The answer is queued before the button that asks for it. Each round closes its window
        // before the next type is opened.
        m_prompts->answer(PromptAnswer::Yes);
        press(w, "ToolButton8");
        w->close();
    }
}

// The payment and invoice marks stand after the header's fields, not
// between the store and the contract, and say what their colours mean.
TEST_F(PurchaseReceiptTest, ThePaymentMarksFollowTheFieldsAndExplainThemselves)
{
    DocumentWindow *w = openWindow(TFRM_JHRKClass());
    ASSERT_NE(w, nullptr) << qPrintable(messages());
    auto *store = w->findChild<QWidget *>(QStringLiteral("STORENO"));
    auto *contract = w->findChild<QWidget *>(QStringLiteral("HTBH"));
    ASSERT_TRUE(store && contract);
    // The row of header fields that holds both.
    std::function<QLayout *(QLayout *)> rowOf = [&](QLayout *l) -> QLayout * {
        // indexOf finds only the direct items of a layout, so the search goes down through nested
        // layouts until one holds the store box itself. A std::function is used so that the lambda
        // can call itself.
        if (l->indexOf(store) >= 0)
            return l;
        for (int i = 0; i < l->count(); ++i)
            if (QLayout *inner = l->itemAt(i)->layout())
                if (QLayout *found = rowOf(inner))
                    return found;
        return nullptr;
    };
    QLayout *row = rowOf(store->parentWidget()->layout());
    ASSERT_NE(row, nullptr);
    for (const char *mark : {"P2_LABEL", "P3_LABEL"}) {
        auto *label = w->findChild<QLabel *>(QString::fromLatin1(mark));
        ASSERT_NE(label, nullptr) << mark;
        // A label outside this row has index -1 and fails as well, since no index is lower.
        EXPECT_GT(row->indexOf(label), row->indexOf(contract)) << mark;
        EXPECT_FALSE(label->toolTip().isEmpty()) << mark;
    }
}

// A user without stores can neither pick goods nor save.
TEST_F(PurchaseReceiptTest, WithoutAStoreTheReceiptIsNotSaved)
{
    // Removes the stores that the fixture gave to user 1, so the store box stays empty.
    sql(QStringLiteral("DELETE FROM USER_STORE WHERE USER_ID=1"));
    DocumentWindow *w = openWindow(TFRM_JHRKClass());
    ASSERT_NE(w, nullptr) << qPrintable(messages());
    press(w, "ToolButton3");
    ASSERT_TRUE(w->Editing()) << qPrintable(messages());
    EXPECT_EQ(w->findChild<QComboBox *>(QStringLiteral("STORENO"))->count(), 0);
    w->findChild<QLineEdit *>(QStringLiteral("CUSTNO"))->setText(QStringLiteral("1"));
    m_prompts->clear();
    // Insert asks for the goods picker, which does not open without a usable store.
    QTest::keyClick(w->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1")), Qt::Key_Insert);
    EXPECT_EQ(messages(), QStringLiteral("您当前分公司下没有可用的库房"));
    // Scanning still adds a line, so the save below fails for the missing store and not for an
    // empty document.
    scan(w, QStringLiteral("A001"));
    ASSERT_EQ(w->Lines().RecordCount(), 1) << qPrintable(messages());
    m_prompts->clear();
    press(w, "ToolButton7");
    EXPECT_TRUE(w->Editing());
    // The message begins with the missing field and goes on to say where stores are granted, so
    // both parts are checked.
    EXPECT_TRUE(messages().startsWith(QStringLiteral("库房不能为空"))) << qPrintable(messages());
    EXPECT_TRUE(messages().contains(QStringLiteral("人员档案 → 库房"))) << qPrintable(messages());
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM BSCARGO WHERE DJLX=96")), QStringLiteral("0"));
}

// What the user may not do and what the document lacks is refused, and the
// window stays as it was: rights of 增加, 编辑 and 删除, an edit without a
// document, a save without a salesperson, and the line entries' refusals.
TEST_F(PurchaseReceiptTest, TheReceiptRefusesWhatItsUserMayNotDoAndWhatIsMissing)
{
    // User 8 is created only if missing. His rights are written anew in each round of the last
    // loop.
    sql(QStringLiteral("INSERT INTO USERS (USERID, NBR, CORPNO) SELECT 8, '李四', 0"
                       " WHERE NOT EXISTS (SELECT 1 FROM USERS WHERE USERID=8)"));
    sql(QStringLiteral("DELETE FROM KESH WHERE CORPNO=0 AND CUSTNO=3"));
    // Partner 3 carries salesperson 99, a number without a user behind it, so choosing this
    // partner leaves the salesperson empty.
    sql(QStringLiteral(
        "INSERT INTO KESH (CORPNO, CUSTNO, COMPANY, ZJM, P_S, STATE) VALUES (0,3,'无业务员','WYW',99,0)"));
    DocumentWindow *w = openWindow(TFRM_JHRKClass());
    ASSERT_NE(w, nullptr) << qPrintable(messages());
    auto *grid = w->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1"));

    // Nothing to edit yet.
    m_prompts->clear();
    QTest::keyClick(w, Qt::Key_E, Qt::ControlModifier);
    // The shortcut's command may still be waiting in the event queue, so pending events run before
    // the prompt is read.
    QApplication::processEvents();
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error), QStringLiteral("没有可编辑的单据!"));
    EXPECT_FALSE(w->Editing());

    // A partner whose salesperson is no user leaves the salesperson empty.
    press(w, "ToolButton3");
    ASSERT_TRUE(w->Editing()) << qPrintable(messages());
    // The store is set, so the missing salesperson is what stops the save.
    w->findChild<QComboBox *>(QStringLiteral("STORENO"))->setCurrentIndex(0);
    w->findChild<QLineEdit *>(QStringLiteral("CUSTNO"))->setText(QStringLiteral("3"));
    scan(w, QStringLiteral("A001"));
    ASSERT_EQ(w->Lines().RecordCount(), 1) << qPrintable(messages());
    m_prompts->clear();
    press(w, "ToolButton7");
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error), QStringLiteral("业务员不能为空"));
    EXPECT_TRUE(w->Editing());

    // The line entries refuse what is no number, and a location without a store.
    struct Entry {
        Qt::Key key;
        const char *typed;
        QString refusal;
    } const entries[] = {
        {Qt::Key_F2, "abc", QStringLiteral("您输入的数值不合法")},
        {Qt::Key_F6, "x", QStringLiteral("您输入的数值不正确")},
    };
    // Discount and quantity are kept as one text and compared after the loop, to show that a
    // refused entry changes neither.
    const QString before =
        w->Lines().FieldByName(u"DISCOUNT").AsString() + u'/' + w->Lines().FieldByName(u"QUANTITY").AsString();
    for (const Entry &e : entries) {
        m_prompts->clear();
        // The text is queued before the key press, because the prompt takes its answer as soon as
        // it opens.
        m_prompts->answerText(QString::fromLatin1(e.typed));
        grid->setFocus();
        QTest::keyClick(grid, e.key);
        QTRY_COMPARE(m_prompts->lastText(ScriptedPromptService::Kind::Error), e.refusal);
    }
    EXPECT_EQ(w->Lines().FieldByName(u"DISCOUNT").AsString() + u'/' + w->Lines().FieldByName(u"QUANTITY").AsString(),
              before);
    m_prompts->clear();
    // Index -1 leaves no store chosen, and a location can only be chosen within a store.
    w->findChild<QComboBox *>(QStringLiteral("STORENO"))->setCurrentIndex(-1);
    // The column is found by its heading. -1 means it is not in the grid, and the assertion stops
    // the test before an invalid cell is used.
    int location = -1;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (grid->model()->headerData(c, Qt::Horizontal).toString() == u"货位")
            location = c;
    ASSERT_GE(location, 0);
    Q_EMIT grid->doubleClicked(grid->model()->index(0, location));
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error), QStringLiteral("对不起，您选择的库房不正确"));

    // Saved with a salesperson, the receipt is refused to a user without
    // the right of each action.
    w->findChild<QComboBox *>(QStringLiteral("STORENO"))->setCurrentIndex(0);
    // Partner 1 has a valid salesperson, so the reason for the earlier refusal is gone.
    w->findChild<QLineEdit *>(QStringLiteral("CUSTNO"))->setText(QStringLiteral("1"));
    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(messages());
    w->close();
    // Each row grants two actions and leaves out the one that is tried: 1 is adding, 2 editing and
    // 3 deleting.
    struct Right {
        const char *rights; // items of module 96 besides access
        const char *button;
        QString refusal;
    } const rights[] = {
        {"2,3", "ToolButton3", QStringLiteral("对不起，您没有增加单据的权限")},
        {"1,3", "ToolButton4", QStringLiteral("对不起，您没有编辑单据的权限")},
        {"1,2", "ToolButton5", QStringLiteral("对不起，您没有删除单据的权限")},
    };
    for (const Right &r : rights) {
        sql(QStringLiteral("DELETE FROM RIGHTSITM WHERE USERID=8"));
        // unnest makes one row for each item of a list such as {-1,2,3}, where -1 is the access to
        // the module.
        sql(QStringLiteral("INSERT INTO RIGHTSITM (USERID, ID, ITEM_ID) SELECT 8, 96, unnest('{-1,%1}'::int[])")
                .arg(QLatin1String(r.rights)));
        logInAs(8);
        DocumentWindow *u = openWindow(TFRM_JHRKClass());
        ASSERT_NE(u, nullptr) << qPrintable(messages());
        m_prompts->clear();
        // A Yes is ready in case the command asks a question first; agreeing must not get round
        // the missing right.
        m_prompts->answer(PromptAnswer::Yes);
        press(u, r.button);
        EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error), r.refusal) << r.button;
        EXPECT_FALSE(u->Editing()) << r.button;
        u->close();
        // Each round ends as user 1 again, so what follows does not run with the rights of user 8.
        logInAs(1);
    }
    // One receipt is left: the refused delete removed nothing and the refused new document added
    // nothing.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM BSCARGO WHERE DJLX=96")), QStringLiteral("1"));
}

// A clerk granted store 10 sees a colleague's receipt in 门店 but cannot
// post it: the server names the store and its stock stays as it was. His
// own receipt in store 10 posts.
TEST_F(PurchaseReceiptTest, AClerkPostsOnlyInTheStoresGrantedToHim)
{
    // kStock reads store 10 alone. This query lists the stores of company 0 that hold A001, as
    // "10:1", so goods posted into store 12 would show up as well.
    const QString stock = QStringLiteral("SELECT COALESCE(string_agg(STORENO||':'||QUANTITY::float8, ' ' ORDER BY"
                                         " STORENO), 'none') AS V FROM CURRENTS WHERE CORPNO=0 AND ID='A001'");
    DocumentWindow *w = openWindow(TFRM_JHRKClass());
    ASSERT_NE(w, nullptr) << qPrintable(messages());
    press(w, "ToolButton3");
    ASSERT_TRUE(w->Editing()) << qPrintable(messages());
    auto *store = w->findChild<QComboBox *>(QStringLiteral("STORENO"));
    // User 1 makes this receipt in store 12, which the clerk is not granted.
    store->setCurrentIndex(store->findText(QStringLiteral("12")));
    w->findChild<QLineEdit *>(QStringLiteral("CUSTNO"))->setText(QStringLiteral("1"));
    scan(w, QStringLiteral("A001"));
    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(messages());
    w->close();

    sql(QStringLiteral("INSERT INTO USERS (USERID, NBR, CORPNO) SELECT 8, '李四', 0"
                       " WHERE NOT EXISTS (SELECT 1 FROM USERS WHERE USERID=8)"));
    sql(QStringLiteral("DELETE FROM RIGHTSITM WHERE USERID=8"));
    // The clerk may open, add and edit, and has item 4 too, so the missing grant for store 12 is
    // what stops his posting.
    sql(QStringLiteral("INSERT INTO RIGHTSITM (USERID, ID, ITEM_ID) SELECT 8, 96, unnest('{-1,1,2,4}'::int[])"));
    sql(QStringLiteral("DELETE FROM USER_STORE WHERE USER_ID=8"));
    sql(QStringLiteral("INSERT INTO USER_STORE (USER_ID, STORENO, CORPNO) VALUES (8,10,0)"));
    // The clerk logs on: the server posts for the session's own user.
    CHANGE_PASSWORD(8, QString(), QStringLiteral("lisi8"));
    // Both sides change user together: a new server session is opened first and the client's
    // session values follow. With logInAs alone the server would go on posting for the former
    // user.
    const auto logOn = [](int User, const QString &Password) {
        DisconnectServer();
        ConnectServer(QStringLiteral("127.0.0.1"), SharedTestServer().port(), 10, 1, User, Password);
        logInAs(User);
    };
    // The destructor logs user 1 on again even when an ASSERT leaves the test early, so later
    // tests do not run as the clerk.
    struct Back {
        std::function<void()> run;
        ~Back() { run(); }
    } back{[&] { logOn(1, QString()); }};
    logOn(8, QStringLiteral("lisi8"));
    DocumentWindow *u = openWindow(TFRM_JHRKClass());
    ASSERT_NE(u, nullptr) << qPrintable(messages());
    // Opened without parameters, the window shows the colleague's receipt, which is the only one
    // there is.
    ASSERT_EQ(u->Header().FieldByName(u"STORENO").AsInteger(), 12);
    m_prompts->clear();
    press(u, "ToolButton10");
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error),
              QStringLiteral("对不起，您没有库房“门店”的使用权限"));
    EXPECT_EQ(value(QStringLiteral("SELECT STATE AS V FROM BSCARGO WHERE DJLX=96")), QStringLiteral("0"));
    // No store has received any A001, so the refused posting moved nothing.
    EXPECT_EQ(value(stock), QStringLiteral("none"));

    press(u, "ToolButton3");
    ASSERT_TRUE(u->Editing()) << qPrintable(messages());
    auto *own = u->findChild<QComboBox *>(QStringLiteral("STORENO"));
    // The clerk is offered just the one store granted to him.
    EXPECT_EQ(own->count(), 1);
    own->setCurrentIndex(own->findText(QStringLiteral("10")));
    u->findChild<QLineEdit *>(QStringLiteral("CUSTNO"))->setText(QStringLiteral("1"));
    scan(u, QStringLiteral("A001"));
    press(u, "ToolButton7");
    ASSERT_FALSE(u->Editing()) << qPrintable(messages());
    m_prompts->clear();
    press(u, "ToolButton10");
    EXPECT_EQ(u->Header().FieldByName(u"STATE").AsInteger(), 1) << qPrintable(messages());
    // The piece is in store 10, and the colleague's receipt has still put nothing into store 12.
    EXPECT_EQ(value(stock), QStringLiteral("10:1"));
    u->close();
}

// A location number is unique only within its company: 11 is 一号货位 in company 0 and 分仓货位 in company
// 1. A receipt of company 1 opened by a user of company 0 must show the second name.
TEST_F(PurchaseReceiptTest, AnotherCompanysReceiptShowsThatCompanysLocationNames)
{
    // Location 11 is a location of both companies, under other names.
    sql(QStringLiteral("DELETE FROM ALLSTORE WHERE CORPNO=1 AND STORENO IN (10,11)"));
    sql(QStringLiteral("INSERT INTO ALLSTORE (CORPNO, STORENO, DESCRIPTION, TREENO, UP_NO) VALUES"
                       " (1,10,'分仓',1,-1), (1,11,'分仓货位',2,10)"));
    sql(QStringLiteral("INSERT INTO BSCARGO (CORPNO, DJLX, DJBH, STATE, CUSTNO, STORENO, P_S, ZDR, SHHEREN) VALUES"
                       " (1,96,'R1',0,1,10,1,1,-1)"));
    sql(QStringLiteral("INSERT INTO BSCITEMS (CORPNO, DJLX, DJBH, ITEMNO, ID, QUANTITY, PRICE, AMOUNT, HW) VALUES"
                       " (1,96,'R1',1,'A001',1,88,88,11)"));
    TFRM_JHRKClass().Execute({QStringLiteral("CORPNO=1"), QStringLiteral("DJBH=R1")});
    // The window is recognised by having a document loaded. If several match, the last one is
    // taken.
    DocumentWindow *w = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<DocumentWindow *>(top); d && d->Header().Active() && !d->Header().IsEmpty())
            w = d;
    ASSERT_NE(w, nullptr) << qPrintable(messages());
    ASSERT_EQ(w->Lines().RecordCount(), 1);
    EXPECT_EQ(cell(w, 0, QStringLiteral("HW")), QStringLiteral("分仓货位"));
    // The fixture clears the stores of company 0 only, so the rows of company 1 are removed here.
    sql(QStringLiteral("DELETE FROM BSCITEMS WHERE CORPNO=1"));
    sql(QStringLiteral("DELETE FROM BSCARGO WHERE CORPNO=1"));
    sql(QStringLiteral("DELETE FROM ALLSTORE WHERE CORPNO=1 AND STORENO IN (10,11)"));
}

// Two receipts each taking the whole open part of a strict order: the
// second is refused at the audit and changes nothing.
TEST_F(PurchaseReceiptTest, AuditingMoreThanAStrictOrderHoldsIsRefused)
{
    // Both receipts are written while 6 pieces are still open, so each is right on its own. Only
    // the audit of the second can find that the order is used up.
    for (const char *number : {"R1", "R2"}) {
        const QString n = QString::fromLatin1(number);
        sql(QStringLiteral("INSERT INTO BSCARGO (CORPNO, DJLX, DJBH, STATE, CUSTNO, STORENO, SUBTOTAL, HTBH) VALUES"
                           " (0,96,'%1',0,1,10,528,'O1')")
                .arg(n));
        sql(QStringLiteral("INSERT INTO BSCITEMS (CORPNO, DJLX, DJBH, ITEMNO, ID, QUANTITY, AMOUNT, HW, LINK_OCORPNO,"
                           " LINK_ODJBH, LINK_ODJLX, LINK_OITEMNO) VALUES (0,96,'%1',1,'A001',6,528,-1,0,'O1',89,1)")
                .arg(n));
    }
    // The arguments are the company, the document type and the number, and the last 1 posts the
    // receipt.
    DJEXEC(0, 96, QStringLiteral("R1"), 1);
    try {
        DJEXEC(0, 96, QStringLiteral("R2"), 1);
        // Reached only when no exception came, which has to count as a failure.
        ADD_FAILURE() << "a second receipt of the whole order was posted";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("严格执行"))) << qPrintable(e.message());
    }
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(DJBH||':'||STATE, ' ' ORDER BY DJBH) AS V FROM BSCARGO"
                                   " WHERE DJLX=96")),
              QStringLiteral("R1:1 R2:0"));
    // Only the first receipt counts: 4 + 6 = 10 on the order line and 6 pieces in stock.
    EXPECT_EQ(value(kOrder), QStringLiteral("1:10 2:4/1"));
    EXPECT_EQ(value(kStock), QStringLiteral("6|528"));

    // Not strictly executed, the order may be exceeded.
    sql(QStringLiteral("UPDATE ORDERS SET METHOD2='非严格执行' WHERE DJBH='O1'"));
    DJEXEC(0, 96, QStringLiteral("R2"), 1);
    EXPECT_EQ(value(kOrder), QStringLiteral("1:16 2:4/1"));
}

TEST_F(PurchaseReceiptTest, AReturnWarnsOfShortStockAndPostsOnlyWhereNegativeStockIsAllowed)
{
    // The text is filled up to sixteen characters, so only the first switch is on. The warning
    // about short stock is tested with this setting.
    UpdateSession([](SessionValues &v) { v.PUB_Switches = QStringLiteral("1").leftJustified(16, u'0'); });
    // The stock starts with 2 pieces worth 176, which is 88 each.
    sql(QStringLiteral(
        "INSERT INTO CURRENTS (CORPNO, STORENO, HW, ID, QUANTITY, AMOUNT) VALUES (0,10,-1,'A001',2,176)"));
    DocumentWindow *w = openWindow(TFRM_JTCKClass());
    ASSERT_NE(w, nullptr) << qPrintable(messages());
    press(w, "ToolButton3");
    ASSERT_TRUE(w->Editing()) << qPrintable(messages());
    w->findChild<QLineEdit *>(QStringLiteral("CUSTNO"))->setText(QStringLiteral("1"));

    // A quantity the stock covers is quiet; more warns and is still stored.
    m_prompts->clear();
    scan(w, QStringLiteral("A001"));
    ASSERT_EQ(w->Lines().RecordCount(), 1) << qPrintable(messages());
    EXPECT_TRUE(m_prompts->askedTexts().isEmpty()) << qPrintable(messages());
    // The code again adds to its line, and the amount follows.
    scan(w, QStringLiteral("A001"));
    ASSERT_EQ(w->Lines().RecordCount(), 1) << qPrintable(messages());
    // 1 + 1 = 2 pieces at 88 make 176, which the stock of 2 still covers.
    EXPECT_EQ(w->Lines().FieldByName(u"QUANTITY").AsDecimal().toString() + u'/'
                  + w->Lines().FieldByName(u"AMOUNT").AsDecimal().toString(),
              QStringLiteral("2/176"));
    EXPECT_TRUE(m_prompts->askedTexts().isEmpty()) << qPrintable(messages());
    ASSERT_TRUE(enter(w, 0, QStringLiteral("QUANTITY"), QStringLiteral("3")));
    // The warning only informs: enter succeeds and the line keeps the 3.
    EXPECT_EQ(messages(), QStringLiteral("您输入的数量已经大于库存数量。库存数：2"));
    EXPECT_EQ(w->Lines().FieldByName(u"QUANTITY").AsDecimal().toString(), QStringLiteral("3"));
    // The amount follows from price and quantity only.
    EXPECT_FALSE(w->LineFieldEditable(w->Lines().FieldByName(u"AMOUNT").Index()));
    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(messages());

    // The command runs also while the button is disabled.
    try {
        w->Settle();
        ADD_FAILURE() << "收款 opened for a return not audited";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("只有审核后的单据才能收款"));
    }

    m_prompts->clear();
    press(w, "ToolButton10");
    // At the audit the shortage is an error, because FKC is 0 and 2 - 3 would leave -1.
    EXPECT_TRUE(messages().contains(QStringLiteral("库存不足"))) << qPrintable(messages());
    EXPECT_EQ(value(QStringLiteral("SELECT STATE AS V FROM BSCARGO WHERE DJLX=97")), QStringLiteral("0"));
    EXPECT_EQ(value(kStock), QStringLiteral("2|176"));

    // With FKC at 1 the stock may go below zero, and the same saved return posts without a change.
    sql(QStringLiteral("UPDATE CORP SET FKC=1 WHERE CORPNO=0"));
    m_prompts->clear();
    press(w, "ToolButton10");
    ASSERT_EQ(w->Header().FieldByName(u"STATE").AsInteger(), 1) << qPrintable(messages());
    // Out at the average of 88; the supplier owes the return's amount.
    EXPECT_EQ(value(kStock), QStringLiteral("-1|-88"));
    // 3 pieces at 88 make 264, taken off both balances. The stock value goes from 176 to 176 - 264
    // = -88 in the same step.
    EXPECT_EQ(value(kSupplier), QStringLiteral("-264|-264"));

    FakeSettlement refund(109);
    RegisterFormClass(&refund);
    press(w, "P2_Button");
    UnregisterFormClass(&refund);
    // Sk=1 stands in the fourth place, where a receipt sends Fk=1. value() gives an empty text if
    // the list is shorter, so a missing parameter fails the check without an invalid access.
    EXPECT_EQ(refund.params.value(3), QStringLiteral("Sk=1"));

    press(w, "ToolButton11");
    EXPECT_EQ(w->Header().FieldByName(u"STATE").AsInteger(), 0) << qPrintable(messages());
    EXPECT_EQ(value(kStock), QStringLiteral("2|176"));
    EXPECT_EQ(value(kSupplier), QStringLiteral("0|0"));
}

// Two clients, each with its own server session, post receipts of the same
// goods into one location at the same time.
TEST_F(PurchaseReceiptTest, TwoClientsPostingReceiptsOfTheSameGoodsAtOnceEndWithTheSum)
{
    // Each client posts 10 receipts of one piece at 88, so 20 receipts are needed.
    constexpr int kEach = 10;
    sql(QStringLiteral("INSERT INTO BSCARGO (CORPNO, DJLX, DJBH, STATE, CUSTNO, STORENO, SUBTOTAL)"
                       " SELECT 0, 96, 'C' || n, 0, 1, 10, 88 FROM generate_series(1, %1) n")
            .arg(2 * kEach));
    // Makes one line for each header of type 96. This works because the fixture has removed the
    // others, so just C1 to C20 are there.
    sql(QStringLiteral("INSERT INTO BSCITEMS (CORPNO, DJLX, DJBH, ITEMNO, ID, QUANTITY, AMOUNT, HW)"
                       " SELECT 0, 96, DJBH, 1, 'A001', 1, 88, -1 FROM BSCARGO WHERE DJLX=96"));
    // Each thread writes to its own slot, so no lock is needed, and the lists are read after both
    // threads have joined.
    QStringList errors[2];
    auto client = [&errors](int first, int slot) {
        WireTestClient c(SharedTestServer().port());
        if (c.login(true, 1).code() != 0) {
            errors[slot] << QStringLiteral("no logon");
            return;
        }
        for (int n = first; n < first + kEach; ++n) {
            // The message holds company, type and number as in the DJEXEC calls above, then two
            // ones. Nothing in it names the fields, so their order and widths have to stay as they
            // are.
            MessageWriter w;
            w.reset();
            w.addInt32(0);
            w.addInt32(96);
            w.addShortText(QStringLiteral("C%1").arg(n));
            w.addInt32(1);
            w.addInt32(1);
            c.send(CMD_DJEXEC, w);
            // The reply is read before the next receipt is sent, so each client posts one at a
            // time and the overlap comes from the two threads.
            if (c.reply().code() != 0)
                errors[slot] << QStringLiteral("C%1").arg(n);
        }
    };
    // The ranges 1 to 10 and 11 to 20 share no receipt. The clients meet only in the stock row and
    // in the supplier's balances.
    std::thread a(client, 1, 0);
    std::thread b(client, 1 + kEach, 1);
    a.join();
    b.join();
    EXPECT_EQ(errors[0].join(u' '), QString());
    EXPECT_EQ(errors[1].join(u' '), QString());
    // 20 pieces and 20 x 88 = 1760. If both clients read the same old quantity and each wrote back
    // its own sum, one posting would be lost and the figures would be lower.
    EXPECT_EQ(value(kStock), QStringLiteral("20|1760"));
    EXPECT_EQ(value(kSupplier), QStringLiteral("1760|1760"));
}

// F2 is the line discount's key: on the empty row below the lines it opens
// the code editor and changes no line; on a line it takes only a discount.
TEST_F(PurchaseReceiptTest, F2ChangesNoLineOnTheEmptyRowAndTakesOnlyADiscount)
{
    DocumentWindow *w = openWindow(TFRM_JHRKClass());
    ASSERT_NE(w, nullptr) << qPrintable(messages());
    w->activateWindow();
    // The window has to be active, because the code editor is looked for below as the widget that
    // has the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    press(w, "ToolButton3");
    w->findChild<QLineEdit *>(QStringLiteral("CUSTNO"))->setText(QStringLiteral("1"));
    scan(w, QStringLiteral("A001"));
    ASSERT_EQ(w->Lines().RecordCount(), 1) << qPrintable(messages());
    auto *grid = w->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1"));
    int code = -1;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (grid->model()->headerData(c, Qt::Horizontal).toString() == w->Lines().FieldByName(u"ID").DisplayLabel())
            code = c;
    ASSERT_GE(code, 0);
    // On a line, F2 from a cell that opens no editor of its own.
    int fixed = -1;
    // The loop runs from the right and later hits replace earlier ones, so it ends with the
    // leftmost column that cannot be edited.
    for (int c = grid->model()->columnCount() - 1; c >= 0; --c)
        if (!(grid->model()->flags(grid->model()->index(0, c)) & Qt::ItemIsEditable))
            fixed = c;
    ASSERT_GE(fixed, 0);
    // A table view takes mouse events on its viewport, and visualRect gives the cell's place
    // there.
    const auto click = [grid](int Row, int Column) {
        const QRect at = grid->visualRect(grid->model()->index(Row, Column));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at.center());
        QApplication::processEvents();
    };
    // Reads price, discount and amount of the current line. The cursor has to stand on the line to
    // be compared, which is why First() is called before it once clicks have moved the cursor.
    const auto line = [w] {
        ClientDataSet &l = w->Lines();
        return l.FieldByName(u"PRICE").AsDecimal().toString() + u'/' + l.FieldByName(u"DISCOUNT").AsDecimal().toString()
            + u'/' + l.FieldByName(u"AMOUNT").AsDecimal().toString();
    };
    const QString before = line();

    m_prompts->clear();
    // An answer is ready although no prompt should come, so a prompt opened by mistake returns and
    // is found by the checks below.
    m_prompts->answerText(QStringLiteral("8012"));
    // The single line is row 0, so row 1 is the empty row below it.
    click(1, code);
    QTest::keyClick(grid, Qt::Key_F2);
    QApplication::processEvents();
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    // A focused edit field counts only if it lies inside the grid; one in the header would not be
    // the code editor.
    EXPECT_TRUE(editor && grid->isAncestorOf(editor)) << "no code editor on the empty row";
    EXPECT_TRUE(m_prompts->asked().empty()) << qPrintable(messages());
    if (editor)
        QTest::keyClick(editor, Qt::Key_Escape);
    // Escape closes the editor, and the short wait lets the grid deal with that before the lines
    // are counted.
    QTest::qWait(50);
    EXPECT_EQ(w->Lines().RecordCount(), 1);
    w->Lines().First();
    EXPECT_EQ(line(), before);

    // A value that is no discount is refused and leaves the line as it was.
    const QString refused = QStringLiteral("对不起，折扣只能在0到100之间，请重新输入（100为不打折）");
    // nullptr marks a value that has to be refused; -1 and 100.0001 lie just outside the range of
    // 0 to 100. The 50 is taken, and price and amount of the single piece then both read 99.5.
    const std::pair<const char *, const char *> cases[] = {
        {"8012", nullptr}, {"-1", nullptr}, {"100.0001", nullptr}, {"50", "99.5/50/99.5"}};
    for (const auto &[typed, after] : cases) {
        SCOPED_TRACE(typed);
        // Taken in each round, because a refused value is compared with the line as it stood just
        // before.
        const QString was = line();
        m_prompts->clear();
        m_prompts->answerText(QString::fromLatin1(typed));
        click(0, fixed);
        QTest::keyClick(grid, Qt::Key_F2);
        // Waits about two seconds at most, 100 times 20 ms, and stops as soon as the prompt has
        // come. The assertion after it reports a key press that opened none.
        for (int i = 0; i < 100 && m_prompts->asked().empty(); ++i)
            QTest::qWait(20);
        ASSERT_FALSE(m_prompts->asked().empty()) << "no prompt on F2 at column " << fixed;
        // The click and the prompt may have moved the cursor, and line() reads the current line.
        w->Lines().First();
        EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error), after ? QString() : refused)
            << qPrintable(messages());
        EXPECT_EQ(line(), after ? QString::fromLatin1(after) : was);
    }
}

} // namespace
