/*
 * Runs the sales order, the delivery, the sales return and the shop daily report as a user would,
 * by buttons, keys, scans and cell entries, and checks the outcome in the line set, the prompts
 * and the database. The fixture supplies one article, two stores with a location each and clean
 * tables; each test adds its customers, stock, orders or stored formula before opening a window,
 * since prices, costs and formulas are taken from there. Most tests follow one path: openType,
 * newDocument, edit, save, perhaps audit and reverse audit, with the expected amounts worked out
 * from the seeded rows.
 */
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/documents/DocumentTypes.h"
#include "client/documents/tests/DocumentFixture.h"
#include "client/documents/TFRM_DJXZ.h"
#include "client/sales/SalesDocuments.h"
#include "client/shell/ShellHooks.h"
#include "client/shell/tests/ShellServicesFixture.h"
#include "client/widgets/FormSettings.h"
#include "client/widgets/QovFormRegistry.h"
#include "client/widgets/TCustomQovFormClass.h"
#include "client/widgets/tests/WindowSteps.h"
#include "foundation/Exception.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using namespace quendix;
using namespace quendix::test;

namespace {

// The seeding SQL spells this code out again, so the two have to be changed together. Its first
// part, S100, is the ID under which group prices are stored.
const QString kGoods = QStringLiteral("S100/01/M");

// Stands in for a settlement window: records what it was opened with.
class RecordingClass final : public TCustomQovFormClass
{
public:
    explicit RecordingClass(int Id)
        : m_id(Id)
    {
    }
    int GetModuleId() const override { return m_id; }
    bool Execute(const QStringList &Params) const override
    {
        params = Params;
        return true;
    }
    // Written from the const Execute, hence mutable. A test may also fill it beforehand with a
    // marker, to tell a call with parameters from no call.
    mutable QStringList params;

private:
    int m_id;
};

// Goods S100/01/M of category 5 (wholesale 100, retail 200, purchase 60),
// store 1 with location 11, and the customers each test sets up.
class SalesDocumentsTest : public DocumentTest
{
protected:
    // Seeds what the tests share and do not change. Locations 11 and 21 hang under stores 1 and 2
    // through UP_NO, and user 1 is given both stores so that they can be chosen. Every group of
    // rows is deleted before it is inserted, which lets the suite run repeatedly on one database.
    static void SetUpTestSuite()
    {
        DocumentTest::SetUpTestSuite();
        sql(QStringLiteral("DELETE FROM CARGO WHERE ID='S100/01/M'"));
        sql(QStringLiteral("INSERT INTO CARGO (ID, NAME, UNITNAME, UNITTAX, USESTATE, CATNO, CARGOTYPE)"
                           " VALUES ('S100/01/M','衬衫','件',1,0,5,'M码')"));
        sql(QStringLiteral("DELETE FROM CARGOPRC WHERE ID='S100/01/M'"));
        sql(QStringLiteral("INSERT INTO CARGOPRC (CORPNO, ID, JHDJ1, XSDJ1, LSDJ1) VALUES (0,'S100/01/M',60,100,200)"));
        sql(QStringLiteral("DELETE FROM ALLSTORE WHERE CORPNO=0 AND STORENO IN (1,2,11,21)"));
        sql(QStringLiteral("INSERT INTO ALLSTORE (CORPNO, STORENO, DESCRIPTION, TREENO, UP_NO) VALUES"
                           " (0,1,'总仓',1,0), (0,11,'一号位',2,1), (0,2,'分仓',1,0), (0,21,'二号位',2,2)"));
        sql(QStringLiteral("DELETE FROM USER_STORE WHERE USER_ID=1"));
        sql(QStringLiteral("INSERT INTO USER_STORE (USER_ID, STORENO, CORPNO) VALUES (1,1,0), (1,2,0)"));
    }

    // Clears what a test can leave behind: documents with their lines, stock, special prices,
    // return rules and customers. Stock must start empty, because average costs are worked out
    // from it and a leftover piece would shift them. Test customers have to be numbered 20 to 49
    // to be cleaned up here.
    void SetUp() override
    {
        DocumentTest::SetUp();
        for (const char *table : {"BSCITEMS", "BSCARGO"})
            sql(QStringLiteral("DELETE FROM %1 WHERE DJLX IN (96,98,99)").arg(QLatin1String(table)));
        for (const char *table : {"ORDERITM", "ORDERS"})
            sql(QStringLiteral("DELETE FROM %1 WHERE DJLX=92").arg(QLatin1String(table)));
        sql(QStringLiteral("DELETE FROM XSRB_ITEM"));
        sql(QStringLiteral("DELETE FROM XSRB_ORDER"));
        sql(QStringLiteral("DELETE FROM STOCK_JOURNAL WHERE ID='S100/01/M'"));
        sql(QStringLiteral("DELETE FROM STOCK_JOURNAL WHERE ID='A001'"));
        sql(QStringLiteral("DELETE FROM CURRENTS WHERE ID IN ('S100/01/M','A001')"));
        for (const char *table : {"PFZK_SP", "PFZK_SPFL", "XSTH_SPZK", "XSTH_SPFLZK"})
            sql(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        sql(QStringLiteral("DELETE FROM GROUP_PRICE WHERE ID='S100'"));
        sql(QStringLiteral("DELETE FROM CUST WHERE CORPNO=0 AND CUSTNO BETWEEN 20 AND 49"));
    }

    // Extra names further CUST columns and Values gives their contents, both comma separated and
    // in the same order. The helper adds the leading comma itself: "DISCOUNT" with "90" ends the
    // value list in 1,0,90. It just inserts, so a number used twice in one test has to be deleted
    // in between. P_S is set to 1, which gives the customer a salesperson.
    static void customer(int No, const QString &Extra = {}, const QString &Values = {})
    {
        sql(QStringLiteral(
                "INSERT INTO CUST (CORPNO, CUSTNO, COMPANY, ZJM, P_S, STATE%1) VALUES (0,%2,'客户%2','KH',1,0%3)")
                .arg(Extra.isEmpty() ? QString() : u',' + Extra)
                .arg(No)
                .arg(Values.isEmpty() ? QString() : u',' + Values));
    }

    // Compares the top-level windows before and after Execute, because windows opened earlier in
    // the same test may still exist. Null means that none opened.
    static DocumentWindow *openType(const DocumentWindowClass &Class, const QStringList &Params = {})
    {
        const QList<QWidget *> before = QApplication::topLevelWidgets();
        Class.Execute(Params);
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<DocumentWindow *>(w); d && !before.contains(w))
                return d;
        return nullptr;
    }

    // A new document of the window for the customer (0: none) with the goods
    // scanned.
    void newDocument(DocumentWindow *w, int Customer, const QString &Codes = kGoods)
    {
        // The ASSERT ends this helper and not the test, which is why callers check the line count
        // or the editing state afterwards.
        press(w, "ToolButton3");
        ASSERT_TRUE(w->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
        // The store is chosen before the customer and the goods because a new line takes its
        // location and cost from the store, and its price from the customer. A window without this
        // box skips the step.
        if (auto *store = w->findChild<QComboBox *>(QStringLiteral("STORENO")))
            store->setCurrentIndex(store->findText(QStringLiteral("1")));
        if (Customer > 0)
            w->findChild<QLineEdit *>(QStringLiteral("CUSTNO"))->setText(QString::number(Customer));
        if (!Codes.isEmpty())
            scan(w, Codes);
    }

    QString failures() const { return m_prompts->askedTexts().join(u'\n'); }

    // Joins the named fields of the current line with slashes. The values go through Decimal, so
    // they compare as 90 or 42.75, unlike the ::text results from the database, which carry four
    // decimals.
    static QString line(DocumentWindow *w, const QString &Fields)
    {
        QStringList parts;
        for (const QString &f : Fields.split(u','))
            parts << w->Lines().FieldByName(f).AsDecimal().toString();
        return parts.join(u'/');
    }
};

// Every sales document refuses 编辑, 删除, 审核 and 反审核 on an empty set.
// Deliveries, returns and daily reports start in "编码" and write the mode
// they close in; the sales order takes the one last used.
TEST_F(SalesDocumentsTest, EachWindowStartsInItsOwnScanMode)
{
    // The text before the slash is the mode at opening, the one after it the mode written at
    // closing.
    const std::pair<const DocumentWindowClass *, const char *> cases[] = {{&TFRM_XSCKClass(), "编码/编码"},
                                                                          {&TFRM_XTRKClass(), "编码/编码"},
                                                                          {&TFRM_XSRBClass(), "编码/编码"},
                                                                          {&TFRM_XSDKPClass(), "条码/条码"}};
    for (const auto &[window, expected] : cases)
        EXPECT_EQ(scanModeRoundTrip(*window), QString::fromUtf8(expected)) << window->GetModuleId();
}

// With no document loaded, each command has to answer with the same message, before it looks at
// rights, state or anything else.
TEST_F(SalesDocumentsTest, AnEmptySetIsRefusedBeforeAnythingElse)
{
    for (const DocumentWindowClass *k : {&TFRM_XSDKPClass(), &TFRM_XSCKClass(), &TFRM_XTRKClass(), &TFRM_XSRBClass()}) {
        DocumentWindow *w = openType(*k);
        ASSERT_NE(w, nullptr) << qPrintable(failures());
        // By key: the buttons are off on an empty set; the daily report has
        // no audit.
        std::vector<Qt::Key> keys{Qt::Key_E, Qt::Key_D};
        // Ctrl+H and Ctrl+J join the keys just for document types that are audited, so the list
        // follows the type and not a fixed window.
        if (k->Type().audited)
            keys.insert(keys.end(), {Qt::Key_H, Qt::Key_J});
        for (Qt::Key key : keys) {
            m_prompts->clear();
            QTest::keyClick(w, key, Qt::ControlModifier);
            // Polls, because the command may run after the key event has returned. The prompts
            // were cleared for this key, so an exact match also proves that one message came and
            // no second.
            QTRY_COMPARE(failures(), QStringLiteral("对不起，没有单据！"));
        }
        w->close();
    }
}

// The pop-up queries: the settlements and invoices by the document number,
// the goods entries by the line's goods, nothing for a line without goods.
TEST_F(SalesDocumentsTest, TheDeliverysQueriesTakeTheDocumentOrTheGoods)
{
    customer(22);
    DocumentWindow *w = openType(TFRM_XSCKClass());
    ASSERT_NE(w, nullptr) << qPrintable(failures());
    newDocument(w, 22);
    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(failures());
    const QString number = w->Header().FieldByName(u"DJBH").AsString();
    // The sub-select inside COALESCE gives one row even when company 0 has no entry, so the
    // expected caption is then empty and the query does not fail.
    const QString corp =
        value(QStringLiteral("SELECT COALESCE((SELECT DESCRIPTION FROM CORP WHERE CORPNO=0),'') AS V"));
    const QStringList company{QStringLiteral("CORPNO_Value.Bak_Text=0"), QStringLiteral("CORPNO_Value.Text=") + corp,
                              QStringLiteral("Show=1"), QStringLiteral("IsQuery=1")};
    auto run = [&](const QString &caption) {
        RecordingClass queries(2000);
        queries.params = {QStringLiteral("not opened")};
        RegisterFormClass(&queries);
        for (QAction *a : w->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1"))->actions())
            if (a->text() == caption)
                a->trigger();
        UnregisterFormClass(&queries);
        return queries.params;
    };
    EXPECT_EQ(run(QStringLiteral("销售收款情况")),
              QStringList({QStringLiteral("QueryId=2012"), QStringLiteral("Link_ODjbh_Value.Text=") + number})
                  + company);
    EXPECT_EQ(run(QStringLiteral("销售开票情况")),
              QStringList({QStringLiteral("QueryId=2013"), QStringLiteral("Link_ODjbh_Value.Text=") + number})
                  + company);
    EXPECT_EQ(run(QStringLiteral("服装库存分布情况")),
              QStringList({QStringLiteral("QueryId=2051"), QStringLiteral("ID_Value.Text=") + kGoods}) + company);
    // The sales history also takes the customer and asks for all dates. These two follow the
    // company parameters, and the lists are compared in order.
    EXPECT_EQ(run(QStringLiteral("服装历史销售表")),
              QStringList({QStringLiteral("QueryId=2058"), QStringLiteral("ID_Value.Text=") + kGoods}) + company
                  + QStringList({QStringLiteral("CustNo_Value.Text=22"), QStringLiteral("OrderDate=ALL")}));
    press(w, "ToolButton4");
    // An appended line has no goods yet, so there is nothing to ask the stock query about and the
    // marker comes back unchanged.
    w->Lines().Append();
    EXPECT_EQ(run(QStringLiteral("服装库存分布情况")), QStringList{QStringLiteral("not opened")});
    w->Lines().Cancel();
    w->Header().Cancel();
}

// Each rule of the customer's price on a new delivery line: PRICE, LS_PRICE
// and DISCOUNT.
TEST_F(SalesDocumentsTest, DeliveryLinesArePricedForTheCustomer)
{
    // Level A has a price of 80 for the whole S100 group. No row is stored for level B, which one
    // of the cases depends on.
    sql(QStringLiteral("INSERT INTO GROUP_PRICE (ID, GROUP_NAME, XSDJ1) VALUES ('S100','A',80)"));
    // The cases differ in three sources of a price: the customer's own discount, a rule for the
    // goods and a rule for their category. A rule holds a level (JB), a discount or both. The
    // preset prices are 100 wholesale and 200 retail.
    struct Case {
        const char *what;
        const char *discount; // CUST.DISCOUNT
        const char *goodsLevel; // PFZK_SP JB/DISCOUNT, or null for no row
        const char *categoryLevel; // PFZK_SPFL of category 5
        // DISCOUNT is PRICE as a percentage of LS_PRICE: 90 of 200 is 45. A level price replaces
        // both prices, giving 80/80 and therefore 100; level B finds no price, so both become 0
        // and the percentage is still 100.
        const char *expected; // PRICE/LS_PRICE/DISCOUNT
    } cases[] = {
        {"preset prices", "0", nullptr, nullptr, "100/200/50"},
        {"customer discount", "90", nullptr, nullptr, "90/200/45"},
        {"a discount of 100 is none", "100", nullptr, nullptr, "100/200/50"},
        {"goods level", "0", "'A',0", nullptr, "80/80/100"},
        {"goods level without a group price", "0", "'B',0", nullptr, "0/0/100"},
        {"goods level 无 keeps the preset prices", "0", "'无',0", "'A',0", "100/200/50"},
        {"category level", "0", nullptr, "'A',0", "80/80/100"},
        {"goods level discount after the customer's", "90", "NULL,95", nullptr, "85.5/200/42.75"},
        {"goods discount 101 falls to the category's", "0", "NULL,101", "NULL,80", "80/200/40"},
        {"a level discount above 100", "0", "NULL,100.5", nullptr, "100.5/200/50.25"},
    };
    DocumentWindow *w = openType(TFRM_XSCKClass());
    ASSERT_NE(w, nullptr) << qPrintable(failures());
    int no = 20;
    for (const Case &c : cases) {
        // Every case gets a customer of its own, 21 to 30, so that rules stored for one case
        // cannot reach the next.
        ++no;
        customer(no, QStringLiteral("DISCOUNT"), QString::fromLatin1(c.discount));
        // The text holds the level and the discount as SQL values and is put into the statement as
        // it stands. A null pointer means no row at all, which differs from a row with level 无:
        // that row ends the search, so the category's level A is not used.
        if (c.goodsLevel)
            sql(QStringLiteral("INSERT INTO PFZK_SP (CORPNO, ID, CUSTNO, JB, DISCOUNT) VALUES (0,'S100/01/M',%1,%2)")
                    .arg(no)
                    .arg(QString::fromUtf8(c.goodsLevel)));
        if (c.categoryLevel)
            sql(QStringLiteral("INSERT INTO PFZK_SPFL (CORPNO, CATNO, CUSTNO, JB, DISCOUNT) VALUES (0,5,%1,%2)")
                    .arg(no)
                    .arg(QString::fromUtf8(c.categoryLevel)));
        newDocument(w, no);
        ASSERT_EQ(w->Lines().RecordCount(), 1) << c.what << qPrintable(failures());
        // Discounts multiply: a customer at 90 and goods at 95 give 100 x 0.9 x 0.95 = 85.5, which
        // is 42.75 percent of 200. A goods discount of 101 is passed over and the category's 80
        // applies, while 100.5 is still used and raises the price to 100.5.
        EXPECT_EQ(line(w, QStringLiteral("PRICE,LS_PRICE,DISCOUNT")), QString::fromLatin1(c.expected)) << c.what;
        // Cancelling drops the unsaved document but leaves the window open, so the next case can
        // start a new one in it.
        w->Header().Cancel();
    }
}

// The goods picker of a sales window shows the wholesale price, not the
// purchase price.
TEST_F(SalesDocumentsTest, TheGoodsPickerShowsTheWholesalePrice)
{
    DocumentWindow *w = openType(TFRM_XSCKClass());
    ASSERT_NE(w, nullptr) << qPrintable(failures());
    newDocument(w, 0, QString());
    QStringList shown;
    // Armed before the key is pressed, because the picker opens and closes within that key event;
    // the captions are read right after it returns.
    RunWhenShown(QStringLiteral("TPickNoForm"), [&](QWidget *picker) {
        auto *goods = picker->findChild<QTableView *>(QStringLiteral("dbgCargo"));
        // Just visible columns are collected, so the picker may still carry the purchase price in
        // a hidden one.
        for (int c = 0; c < goods->model()->columnCount(); ++c)
            if (!goods->isColumnHidden(c))
                shown << goods->model()->headerData(c, Qt::Horizontal).toString();
        QTest::keyClick(picker, Qt::Key_Escape);
    });
    QTest::keyClick(w->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1")), Qt::Key_Insert);
    EXPECT_TRUE(shown.contains(QStringLiteral("批发价"))) << qPrintable(shown.join(u','));
    EXPECT_FALSE(shown.contains(QStringLiteral("进货价"))) << qPrintable(shown.join(u','));
    w->Header().Cancel();
}

// What the customer owes counts as 150 + 800 - 50 = 900: opening balance plus receivable less
// advance. With a delivery of 100 this reaches the limit of 1000 exactly and is saved; 0.0001 more
// is refused. The pair therefore fixes the comparison as "greater than" and shows that four
// decimals are kept.
TEST_F(SalesDocumentsTest, ADeliveryOverTheCreditLimitIsRefused)
{
    struct Case {
        const char *receivable;
        bool saved;
    } cases[] = {{"800", true}, {"800.0001", false}};
    for (const Case &c : cases) {
        // The same number is used in both rounds and customer() just inserts, so the first round's
        // row has to go.
        sql(QStringLiteral("DELETE FROM CUST WHERE CUSTNO=31"));
        customer(31, QStringLiteral("CREDITLMT,QCYSKYE,YSYE,YUSYE"),
                 QStringLiteral("1000,150,%1,50").arg(QLatin1String(c.receivable)));
        DocumentWindow *w = openType(TFRM_XSCKClass());
        ASSERT_NE(w, nullptr) << qPrintable(failures());
        newDocument(w, 31);
        m_prompts->clear();
        press(w, "ToolButton7");
        EXPECT_EQ(!w->Editing(), c.saved) << c.receivable << qPrintable(failures());
        if (!c.saved) {
            // The message names the balance before this document, 900.0001, and the document's
            // amount of 100 separately.
            EXPECT_TRUE(failures().contains(QStringLiteral(
                "这个客户的欠款数太多，信用额度已经不够。信用度：1000 应收余额：900.0001 单据金额：100")))
                << qPrintable(failures());
        }
        if (w->Editing())
            w->Header().Cancel();
        w->close();
    }
}

// Stock of 20 pieces worth 1800 at store 1: the delivery of 5 leaves at the
// average 90, the customer owes its amount; the reverse audit takes both
// back; 收款 opens the customer receipt for the audited delivery.
TEST_F(SalesDocumentsTest, AuditDeliversAtTheAverageCostAndReverseAuditRestores)
{
    // Two receipts of 10 pieces, worth 800 and 1000, give 20 pieces for 1800 and so an average of
    // 90.
    sql(QStringLiteral("SELECT user_stock_move(0,96,'T1',1,0,1,-1,'S100/01/M',10,800)"));
    sql(QStringLiteral("SELECT user_stock_move(0,96,'T2',1,0,1,-1,'S100/01/M',10,1000)"));
    customer(21, QStringLiteral("YSYE,YKFPYE"), QStringLiteral("10,0"));
    DocumentWindow *w = openType(TFRM_XSCKClass());
    ASSERT_NE(w, nullptr) << qPrintable(failures());
    newDocument(w, 21);
    ASSERT_EQ(w->Lines().RecordCount(), 1) << qPrintable(failures());
    EXPECT_EQ(line(w, QStringLiteral("CB")), QStringLiteral("90"));
    ASSERT_TRUE(enter(w, 0, QStringLiteral("QUANTITY"), QStringLiteral("5")));
    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(failures());
    const QString number = w->Header().FieldByName(u"DJBH").AsString();

    auto *settle = w->findChild<QToolButton *>(QStringLiteral("P2_Button"));
    ASSERT_NE(settle, nullptr);
    EXPECT_FALSE(settle->isEnabled());
    // The disabled button is not the sole guard: calling Settle directly on a delivery that is not
    // audited throws as well.
    EXPECT_THROW(w->Settle(), Exception);

    press(w, "ToolButton10");
    ASSERT_EQ(w->Header().FieldByName(u"STATE").AsInteger(), 1) << qPrintable(failures());
    const QString stock = QStringLiteral("SELECT QUANTITY::text||'/'||AMOUNT::text AS V FROM CURRENTS"
                                         " WHERE CORPNO=0 AND STORENO=1 AND HW=-1 AND ID='S100/01/M'");
    const QString balances = QStringLiteral("SELECT YSYE::text||'/'||YKFPYE::text AS V FROM CUST WHERE CUSTNO=21");
    // Five pieces leave at 90 each: 20 - 5 = 15 pieces and 1800 - 450 = 1350 in value.
    EXPECT_EQ(value(stock), QStringLiteral("15.0000/1350.0000"));
    // The customer already owed 10 and now owes 5 x 100 more at the selling price. The amount
    // still to be invoiced rises from 0 to the same 500.
    EXPECT_EQ(value(balances), QStringLiteral("510.0000/500.0000"));
    EXPECT_EQ(value(QStringLiteral("SELECT I.CB::text||'/'||H.CBJE::text AS V FROM BSCITEMS I, BSCARGO H WHERE"
                                   " H.CORPNO=I.CORPNO AND H.DJLX=I.DJLX AND H.DJBH=I.DJBH AND H.DJLX=98")),
              QStringLiteral("90.0000/450.0000"));

    RecordingClass receipt(107);
    const bool stub = FindQovForm(107) == nullptr;
    if (stub)
        RegisterFormClass(&receipt);
    m_prompts->clear();
    EXPECT_TRUE(settle->isEnabled());
    settle->click();
    if (stub) {
        UnregisterFormClass(&receipt);
        EXPECT_EQ(receipt.params,
                  (QStringList{QStringLiteral("CorpNo=0"), QStringLiteral("Djbh=") + number,
                               QStringLiteral("CustNo=21"), QStringLiteral("Sk=1")}))
            << qPrintable(failures());
    }

    press(w, "ToolButton11");
    // The same two queries now have to give the figures from before the audit, for stock as well
    // as for both balances.
    EXPECT_EQ(w->Header().FieldByName(u"STATE").AsInteger(), 0) << qPrintable(failures());
    EXPECT_EQ(value(stock), QStringLiteral("20.0000/1800.0000"));
    EXPECT_EQ(value(balances), QStringLiteral("10.0000/0.0000"));
}

// With switch 5 a new line takes the first location of the store holding the
// goods, and its cost from there, also when the store changes; with switch 1
// more than the store holds is warned about and the line kept.
TEST_F(SalesDocumentsTest, StockSwitchesSetTheLocationAndWarnOfShortStock)
{
    // Switches are counted from 1 at the left, so this text turns on the first and the fifth. It
    // is set before the window opens.
    UpdateSession([](SessionValues &v) { v.PUB_Switches = QStringLiteral("1000100000000000"); });
    sql(QStringLiteral("SELECT user_stock_move(0,96,'T1',1,0,1,11,'S100/01/M',4,320)"));
    customer(21);
    DocumentWindow *w = openType(TFRM_XSCKClass());
    ASSERT_NE(w, nullptr) << qPrintable(failures());
    newDocument(w, 21);
    ASSERT_EQ(w->Lines().RecordCount(), 1) << qPrintable(failures());
    // Location 11 holds 4 pieces worth 320, so the line takes that location and a cost of 80.
    EXPECT_EQ(line(w, QStringLiteral("HW,CB")), QStringLiteral("11/80"));
    m_prompts->clear();
    // Five is more than the 4 in stock. The entry still succeeds and the quantity stays 5, which
    // makes this a warning and not a refusal.
    ASSERT_TRUE(enter(w, 0, QStringLiteral("QUANTITY"), QStringLiteral("5")));
    EXPECT_TRUE(failures().contains(QStringLiteral("您输入的数量已经大于库存数量。库存数：4")))
        << qPrintable(failures());
    EXPECT_EQ(line(w, QStringLiteral("QUANTITY")), QStringLiteral("5"));

    sql(QStringLiteral("SELECT user_stock_move(0,96,'T2',1,0,2,21,'S100/01/M',2,150)"));
    auto *store = w->findChild<QComboBox *>(QStringLiteral("STORENO"));
    // Changing the store has to look up the location and the cost of existing lines again:
    // location 21 holds 2 pieces for 150, which is 75 each.
    store->setCurrentIndex(store->findText(QStringLiteral("2")));
    EXPECT_EQ(line(w, QStringLiteral("HW,CB")), QStringLiteral("21/75")) << qPrintable(failures());
}

// With switch 6 a return's batch number is looked up among the deliveries:
// another customer's or an unknown batch is warned about; the line is kept.
TEST_F(SalesDocumentsTest, AReturnsBatchIsCheckedAgainstTheDeliveries)
{
    // Turns on the sixth switch alone, so no short-stock warning can mix with the messages
    // compared here.
    UpdateSession([](SessionValues &v) { v.PUB_Switches = QStringLiteral("0000010000000000"); });
    customer(21);
    customer(22);
    // D2 is not audited (STATE 0), yet its batch B22 is expected to be found, so the lookup takes
    // entered deliveries into account as well.
    sql(QStringLiteral("INSERT INTO BSCARGO (CORPNO, DJLX, DJBH, STATE, CUSTNO, STORENO) VALUES (0,98,'D1',1,21,1),"
                       " (0,98,'D2',0,22,1)"));
    sql(QStringLiteral("INSERT INTO BSCITEMS (CORPNO, DJLX, DJBH, ITEMNO, ID, QUANTITY, FJZD) VALUES"
                       " (0,98,'D1',1,'S100/01/M',1,'B21'), (0,98,'D2',1,'S100/01/M',1,'B22')"));
    struct Case {
        const char *batch;
        const char *warning; // empty: none
    } cases[] = {
        {"B21", ""}, {"B22", "您这批次的商品发货单位和本单据单位不同。"}, {"B99", "您这个批次的商品没有进行过销售"}};
    DocumentWindow *w = openType(TFRM_XTRKClass());
    ASSERT_NE(w, nullptr) << qPrintable(failures());
    newDocument(w, 21);
    ASSERT_EQ(w->Lines().RecordCount(), 1) << qPrintable(failures());
    for (const Case &c : cases) {
        m_prompts->clear();
        // The entry has to succeed for all three batches. An empty expected warning then demands
        // that no prompt came at all.
        EXPECT_TRUE(enter(w, 0, QStringLiteral("FJZD"), QString::fromLatin1(c.batch))) << c.batch;
        EXPECT_EQ(failures(), QString::fromUtf8(c.warning)) << c.batch;
        EXPECT_EQ(w->Lines().FieldByName(u"FJZD").AsString(), QString::fromLatin1(c.batch));
    }
}

// On a delivery of a strict order the order's lines come in without a
// short-stock warning each; a scan still adds to its line, with the amount
// following, while adding a line by hand is refused.
TEST_F(SalesDocumentsTest, AStrictDeliveryTakesScansButNoHandAddedLines)
{
    // The short-stock warning is on, so the empty prompt list checked after the order's lines
    // arrive means something.
    UpdateSession([](SessionValues &v) { v.PUB_Switches = QStringLiteral("1000000000000000"); });
    customer(23);
    sql(QStringLiteral("INSERT INTO ORDERS (CORPNO, DJLX, DJBH, STATE, P1, CUSTNO, METHOD2, QUANTITY) VALUES"
                       " (0,92,'SO2',1,0,23,'严格执行',7)"));
    sql(QStringLiteral("INSERT INTO ORDERITM (CORPNO, DJLX, DJBH, ITEMNO, ID, QUANTITY, CRKSL, PRICE) VALUES"
                       " (0,92,'SO2',1,'B002',5,0,20), (0,92,'SO2',2,'A001',2,0,150)"));
    DocumentWindow *w = openType(TFRM_XSCKClass());
    ASSERT_NE(w, nullptr) << qPrintable(failures());
    newDocument(w, 0, QString());
    // Set up before the double click that brings the picker on. Should OK leave the dialog open,
    // reject closes it, so the test fails at its checks instead of hanging.
    RunWhenShown(QStringLiteral("TFRM_DJXZ"), [](QWidget *d) {
        auto *picker = static_cast<TFRM_DJXZ *>(d);
        EXPECT_TRUE(picker->Rows().Locate(QStringLiteral("DJBH"), Variant(QStringLiteral("SO2"))));
        picker->ToggleCurrent();
        picker->findChild<QPushButton *>(QStringLiteral("btOk"))->click();
        if (picker->isVisible())
            picker->reject();
    });
    m_prompts->clear();
    QTest::mouseDClick(w->findChild<QLineEdit *>(QStringLiteral("HTBH")), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(w->Lines().RecordCount(), 2) << qPrintable(failures());
    EXPECT_EQ(failures(), QString());

    w->Lines().First();
    scan(w, QStringLiteral("B002"));
    ASSERT_EQ(w->Lines().RecordCount(), 2) << qPrintable(failures());
    // Looks the line up by its goods, so the check does not depend on which line is current after
    // the scan. The count is still 2 and the quantity went from 5 to 6, so the scan joined the
    // existing line.
    ASSERT_TRUE(w->Lines().Locate(QStringLiteral("ID"), Variant(QStringLiteral("B002"))));
    EXPECT_EQ(line(w, QStringLiteral("QUANTITY")), QStringLiteral("6"));
    const double price = w->Lines().FieldByName(u"PRICE").AsDecimal().toDouble();
    EXPECT_DOUBLE_EQ(w->Lines().FieldByName(u"AMOUNT").AsDecimal().toDouble(), price * 6 * 2);

    // Goods picked by hand are refused.
    RunWhenShown(QStringLiteral("TPickNoForm"), [](QWidget *picker) {
        // Searches all columns for the code, so the test does not depend on the picker's column
        // order. Ctrl+Return then takes the goods, and the window has to refuse them.
        auto *g = picker->findChild<QTableView *>(QStringLiteral("dbgCargo"));
        for (int r = 0; r < g->model()->rowCount(); ++r)
            for (int c = 0; c < g->model()->columnCount(); ++c)
                if (g->model()->index(r, c).data().toString() == QStringLiteral("B002"))
                    g->setCurrentIndex(g->model()->index(r, c));
        QTest::keyClick(g, Qt::Key_Return, Qt::ControlModifier);
    });
    m_prompts->clear();
    QTest::keyClick(w->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1")), Qt::Key_Insert);
    EXPECT_EQ(w->Lines().RecordCount(), 2);
    EXPECT_TRUE(failures().contains(QStringLiteral("对不起，这张合同的类型是【严格执行】。所以不允许修改")))
        << qPrintable(failures());
    w->Header().Cancel();
}

// A delivery linked to a strict sales order: the customer, memo and the open
// quantities come from the order, priced for the customer; a fully
// delivered order line adds nothing; the linked lines cannot be changed; the
// audit marks the order delivered.
TEST_F(SalesDocumentsTest, ADeliveryLinkedToAStrictOrderTakesItsOpenLines)
{
    customer(22, QStringLiteral("DISCOUNT"), QStringLiteral("90"));
    sql(QStringLiteral("SELECT user_stock_move(0,96,'T1',1,0,1,-1,'S100/01/M',10,800)"));
    sql(QStringLiteral("SELECT user_stock_move(0,96,'T1',2,0,1,-1,'A001',5,400)"));
    sql(QStringLiteral("INSERT INTO ORDERS (CORPNO, DJLX, DJBH, STATE, P1, CUSTNO, METHOD2, MEMO, QUANTITY) VALUES"
                       " (0,92,'SO1',1,0,22,'严格执行','加急',13)"));
    sql(QStringLiteral("INSERT INTO ORDERITM (CORPNO, DJLX, DJBH, ITEMNO, ID, QUANTITY, CRKSL, PRICE) VALUES"
                       " (0,92,'SO1',1,'S100/01/M',10,4,70), (0,92,'SO1',2,'A001',3,3,150)"));
    DocumentWindow *w = openType(TFRM_XSCKClass());
    ASSERT_NE(w, nullptr) << qPrintable(failures());
    // With no customer entered yet the picker can offer any customer's orders, and the order then
    // brings its own customer.
    newDocument(w, 0, QString()); // any customer's orders
    RunWhenShown(QStringLiteral("TFRM_DJXZ"), [](QWidget *d) {
        auto *picker = static_cast<TFRM_DJXZ *>(d);
        EXPECT_TRUE(picker->Rows().Locate(QStringLiteral("DJBH"), Variant(QStringLiteral("SO1"))));
        picker->ToggleCurrent();
        picker->findChild<QPushButton *>(QStringLiteral("btOk"))->click();
        if (picker->isVisible())
            picker->reject();
    });
    auto *contract = w->findChild<QLineEdit *>(QStringLiteral("HTBH"));
    ASSERT_NE(contract, nullptr);
    QTest::mouseDClick(contract, Qt::LeftButton);
    // The picker opens once the double click is over.
    QApplication::processEvents();
    EXPECT_EQ(contract->text(), QStringLiteral("SO1")) << qPrintable(failures());
    auto *customerEdit = w->findChild<QLineEdit *>(QStringLiteral("CUSTNO"));
    EXPECT_EQ(customerEdit->text(), QStringLiteral("22"));
    // The customer belongs to the order from now on, so the box is locked; another customer would
    // no longer match the linked lines.
    EXPECT_FALSE(customerEdit->isEnabled());
    EXPECT_EQ(w->findChild<QPlainTextEdit *>(QStringLiteral("MEMO"))->toPlainText(), QStringLiteral("加急"));
    ASSERT_EQ(w->Lines().RecordCount(), 1) << qPrintable(failures());
    // Each line remembers the order and the order line it came from.
    EXPECT_EQ(w->Lines().FieldByName(u"LINK_ODJBH").AsString() + u'/'
                  + w->Lines().FieldByName(u"LINK_OITEMNO").AsString(),
              QStringLiteral("SO1/1"));
    // The order's own price of 70 is not taken over: the line is priced anew, 100 at the
    // customer's discount of 90.
    EXPECT_EQ(line(w, QStringLiteral("QUANTITY,PRICE")), QStringLiteral("6/90"));

    m_prompts->clear();
    // Even a smaller quantity is refused on a strict order, and the line keeps its 6.
    EXPECT_FALSE(enter(w, 0, QStringLiteral("QUANTITY"), QStringLiteral("5")));
    EXPECT_TRUE(failures().contains(QStringLiteral("对不起，这张合同的类型是【严格执行】。所以不允许修改")));
    EXPECT_EQ(line(w, QStringLiteral("QUANTITY")), QStringLiteral("6"));
    m_prompts->clear();
    // An answer is prepared in case F7 asks before deleting, so that the refusal, and not a
    // declined question, is what keeps the line.
    m_prompts->answer(PromptAnswer::Ok);
    auto *grid = w->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1"));
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_F7);
    QApplication::processEvents();
    EXPECT_EQ(w->Lines().RecordCount(), 1);
    EXPECT_TRUE(failures().contains(QStringLiteral("对不起，这张合同的类型是【严格执行】。所以不允许修改")))
        << qPrintable(failures());
    // Scanning still adds goods of the order, even of a line delivered in
    // full; posting then refuses to deliver more than was ordered.
    m_prompts->clear();
    scan(w, QStringLiteral("A001"));
    ASSERT_EQ(w->Lines().RecordCount(), 2) << qPrintable(failures());
    // The scanned goods are tied to the second line of the order, although nothing was open on it.
    EXPECT_EQ(w->Lines().FieldByName(u"LINK_OITEMNO").AsInteger(), 2);

    // Saving is still allowed with the excess in it. The limit on the ordered quantity is applied
    // at the audit.
    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(failures());
    EXPECT_EQ(value(QStringLiteral("SELECT HTBH AS V FROM BSCARGO WHERE DJLX=98")), QStringLiteral("SO1"));
    m_prompts->clear();
    press(w, "ToolButton10");
    // The order line has 3 of 3 delivered, and the scanned piece would make it 4.
    EXPECT_TRUE(
        failures().contains(QStringLiteral("对不起，订单“SO1”是严格执行的，商品“A001”的发货数量4超过了订货数量3")))
        << qPrintable(failures());
    // The refusal covers the whole delivery: the 6 pieces of the other line, which were within the
    // order, are not counted as delivered either, and the order is not marked.
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(CRKSL::text, ' ' ORDER BY ITEMNO) || '/' ||"
                                   " (SELECT P1 FROM ORDERS WHERE DJLX=92 AND DJBH='SO1') AS V"
                                   " FROM ORDERITM WHERE DJLX=92 AND DJBH='SO1'")),
              QStringLiteral("4.0000 3.0000/0"))
        << qPrintable(failures());
}

// A customer who may return 30 percent of the amount bought within 30 days
// bought for 1000 and returned 200 (both audited; an entered delivery counts
// for nothing): a return of 50 is saved, one of 150 refused. A goods rule
// without sales in its period refuses the line.
TEST_F(SalesDocumentsTest, ReturnsAreCheckedAgainstTheReturnRates)
{
    // The three values are a limit by quantity, a limit by amount in percent, and a period in
    // days. The 0 leaves the quantity unlimited for this customer.
    customer(41, QStringLiteral("SLL,JEL,TS"), QStringLiteral("0,30,30"));
    customer(42);
    // Customer 42 has no limits of his own, just a rule for these goods, and no deliveries at all.
    sql(QStringLiteral("INSERT INTO XSTH_SPZK (CORPNO, CUSTNO, ID, SLL, JEL, TS) VALUES (0,42,'S100/01/M',10,0,30)"));
    // Type, number and state of each earlier document; the amounts follow in the array below by
    // the same index.
    const char *history[][3] = {{"98", "H1", "1"}, {"99", "H2", "1"}, {"98", "H3", "0"}};
    const char *amounts[] = {"1000", "200", "5000"};
    for (int i = 0; i < 3; ++i) {
        // Dated three days back, well inside the 30 days of both rules.
        sql(QStringLiteral("INSERT INTO BSCARGO (CORPNO, DJLX, DJBH, STATE, ORDERDATE, CUSTNO, STORENO, SUBTOTAL,"
                           " QUANTITY) VALUES (0,%1,'%2',%3,now() - interval '3 days',41,1,%4,10)")
                .arg(QLatin1String(history[i][0]), QLatin1String(history[i][1]), QLatin1String(history[i][2]),
                     QLatin1String(amounts[i])));
        sql(QStringLiteral("INSERT INTO BSCITEMS (CORPNO, DJLX, DJBH, ITEMNO, ID, QUANTITY, PRICE, AMOUNT, UNIT_TAX)"
                           " VALUES (0,%1,'%2',1,'S100/01/M',10,%3/10.0,%3,1)")
                .arg(QLatin1String(history[i][0]), QLatin1String(history[i][1]), QLatin1String(amounts[i])));
    }
    // For customer 41 the limit is 30 percent of 1000, which is 300. With 200 already returned, 50
    // makes 250 and passes, and 150 makes 350 and does not. Had the entered delivery of 5000
    // counted, the limit would be 1800 and the second return would pass too.
    struct Case {
        int customer;
        const char *price;
        const char *refusal; // empty: saved
    } cases[] = {
        {41, "50", ""},
        {41, "150", "检查客户退货率出错，您现在系统中已经有单据大于金额退货率"},
        {42, "50", "检查客户+商品退货率出错，这个商品\"S100/01/M\"在有效的时间内并没有发生销售不能退货"},
    };
    for (const Case &c : cases) {
        DocumentWindow *w = openType(TFRM_XTRKClass());
        ASSERT_NE(w, nullptr) << qPrintable(failures());
        // Cleared before the scan, because a refusal may come as early as the line and must not be
        // lost.
        m_prompts->clear();
        newDocument(w, c.customer);
        // The goods rule may have kept the line out, and then there is no price to enter.
        if (w->Lines().RecordCount() == 1)
            enter(w, 0, QStringLiteral("PRICE"), QString::fromLatin1(c.price));
        press(w, "ToolButton7");
        const QString refusal = QString::fromUtf8(c.refusal);
        if (refusal.isEmpty()) {
            EXPECT_FALSE(w->Editing()) << c.price << qPrintable(failures());
        } else {
            EXPECT_TRUE(failures().contains(refusal)) << c.price << qPrintable(failures());
        }
        if (w->Editing())
            w->Header().Cancel();
        w->close();
    }
}

// A saved return comes back into stock at its cost price and lowers what the
// customer owes; the reverse audit takes both back.
TEST_F(SalesDocumentsTest, AReturnComesBackAtItsCost)
{
    // Ten pieces for 700 give a cost of 70, which the return line has to show beside its selling
    // price of 100.
    sql(QStringLiteral("SELECT user_stock_move(0,96,'T1',1,0,1,-1,'S100/01/M',10,700)"));
    customer(21, QStringLiteral("YSYE"), QStringLiteral("500"));
    DocumentWindow *w = openType(TFRM_XTRKClass());
    ASSERT_NE(w, nullptr) << qPrintable(failures());
    // Settle is called while no document is loaded. It has to throw with the message that just an
    // audited document can be paid; returning quietly counts as a failure.
    try {
        w->Settle();
        ADD_FAILURE() << "no document, no refund";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("只有审核后的单据才能付款"));
    }
    newDocument(w, 21);
    ASSERT_EQ(w->Lines().RecordCount(), 1) << qPrintable(failures());
    EXPECT_EQ(line(w, QStringLiteral("CB,PRICE")), QStringLiteral("70/100"));
    // A return line counts what comes back: less than none is refused.
    m_prompts->clear();
    EXPECT_FALSE(enter(w, 0, QStringLiteral("QUANTITY"), QStringLiteral("-1")));
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error),
              QStringLiteral("对不起，退货数量不能小于0，请输入退回的数量"));
    ASSERT_TRUE(enter(w, 0, QStringLiteral("QUANTITY"), QStringLiteral("2")));
    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(failures());
    press(w, "ToolButton10");
    ASSERT_EQ(w->Header().FieldByName(u"STATE").AsInteger(), 1) << qPrintable(failures());
    const QString stock = QStringLiteral("SELECT QUANTITY::text||'/'||AMOUNT::text AS V FROM CURRENTS"
                                         " WHERE CORPNO=0 AND STORENO=1 AND HW=-1 AND ID='S100/01/M'");
    // Two pieces come back at 70: 10 + 2 = 12 pieces and 700 + 140 = 840.
    EXPECT_EQ(value(stock), QStringLiteral("12.0000/840.0000"));
    // The debt falls by the selling price and not by the cost: 500 - 2 x 100 = 300.
    EXPECT_EQ(value(QStringLiteral("SELECT YSYE::text AS V FROM CUST WHERE CUSTNO=21")), QStringLiteral("300.0000"));
    // 付款 opens the refund paid, when this program has it.
    if (!FindQovForm(108)) {
        try {
            w->Settle();
            ADD_FAILURE() << "no refund module";
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), ModuleNotAvailableText(108));
        }
    }
    press(w, "ToolButton11");
    EXPECT_EQ(value(stock), QStringLiteral("10.0000/700.0000"));
    EXPECT_EQ(value(QStringLiteral("SELECT YSYE::text AS V FROM CUST WHERE CUSTNO=21")), QStringLiteral("500.0000"));
}

// The option compares the memo of a new order with those already stored. The stored memo contains
// a quote, doubled in the SQL here, so a lookup that did not quote its text properly would fail on
// it.
TEST_F(SalesDocumentsTest, TheDuplicateMemoOptionRefusesAnotherOrdersMemo)
{
    customer(21, QStringLiteral("DISCOUNT"), QStringLiteral("90"));
    sql(QStringLiteral(
        "INSERT INTO ORDERS (CORPNO, DJLX, DJBH, STATE, CUSTNO, MEMO) VALUES (0,92,'X1',0,21,'春季''补货')"));
    // The whole memo has to match: 春季 alone is the beginning of the stored text and passes. An
    // empty memo is no duplicate, and with the option off the same text is accepted.
    struct Case {
        bool option;
        const char *memo;
        bool saved;
    } cases[] = {{true, "春季'补货", false}, {true, "", true}, {true, "春季", true}, {false, "春季'补货", true}};
    for (const Case &c : cases) {
        // The option is the last of the six bits stored for window 92. It is written before the
        // window opens.
        WriteFormParamBits(92, c.option ? QStringLiteral("000001") : QStringLiteral("000000"));
        DocumentWindow *w = openType(TFRM_XSDKPClass());
        ASSERT_NE(w, nullptr) << qPrintable(failures());
        m_prompts->clear();
        newDocument(w, 21);
        // The customer's discount of 90 plays no part here; a sales order keeps the preset
        // wholesale price, unlike a delivery.
        EXPECT_EQ(line(w, QStringLiteral("PRICE")), QStringLiteral("100")); // whatever the customer
        w->findChild<QPlainTextEdit *>(QStringLiteral("MEMO"))->setPlainText(QString::fromUtf8(c.memo));
        press(w, "ToolButton7");
        EXPECT_EQ(!w->Editing(), c.saved) << c.memo << qPrintable(failures());
        if (!c.saved) {
            EXPECT_TRUE(failures().contains(QStringLiteral("这张单据的备注内容已经录入。")));
        }
        if (w->Editing())
            w->Header().Cancel();
        w->close();
    }
    // The memo is checked before the salesperson: a customer without one
    // hears of the memo first.
    WriteFormParamBits(92, QStringLiteral("000001"));
    customer(22);
    // No salesperson of the test data has number 99, so the order ends up without one and has two
    // faults at once.
    sql(QStringLiteral("UPDATE CUST SET P_S=99 WHERE CUSTNO=22"));
    {
        DocumentWindow *w = openType(TFRM_XSDKPClass());
        ASSERT_NE(w, nullptr) << qPrintable(failures());
        newDocument(w, 22);
        w->findChild<QPlainTextEdit *>(QStringLiteral("MEMO"))->setPlainText(QStringLiteral("春季'补货"));
        m_prompts->clear();
        press(w, "ToolButton7");
        // An exact comparison: the missing salesperson must not be reported together with the
        // memo.
        EXPECT_EQ(failures(), QStringLiteral("这张单据的备注内容已经录入。"));
        w->findChild<QPlainTextEdit *>(QStringLiteral("MEMO"))->setPlainText(QStringLiteral("别的"));
        m_prompts->clear();
        press(w, "ToolButton7");
        EXPECT_EQ(failures(), QStringLiteral("业务员不能为空"));
        w->Header().Cancel();
        w->close();
    }
    // Saving an order again with its own memo is no duplicate.
    DocumentWindow *w = openType(TFRM_XSDKPClass(),
                                 {QStringLiteral("CORPNO=0"),
                                  QStringLiteral("DJBH=")
                                      + value(QStringLiteral("SELECT MAX(DJBH) AS V FROM ORDERS"
                                                             " WHERE MEMO='春季'"))});
    ASSERT_NE(w, nullptr);
    // The order reopened is the one saved above with the memo 春季, and the option is still on. The
    // search for duplicates has to leave out the document being saved, or no order with a memo
    // could be changed.
    press(w, "ToolButton4");
    ASSERT_TRUE(w->Editing()) << qPrintable(failures());
    press(w, "ToolButton7");
    EXPECT_FALSE(w->Editing()) << qPrintable(failures());
}

// The installation's formula runs after every line change: here it puts a
// wholesale price of 60 percent of the deal price into PF_PRICE. The shop's
// weather and temperature are stored as typed.
TEST_F(SalesDocumentsTest, ADailyReportsFormulaFillsItsLine)
{
    // Sessions create no tables: the owner does.
    sql(QStringLiteral("CREATE TABLE IF NOT EXISTS WG_MANAGER (ID INTEGER PRIMARY KEY, DESCRIPTION VARCHAR(40),"
                       " TYPE INTEGER, USERID VARCHAR(200), SCRIPT BYTEA)"));
    EXECSQL(QStringLiteral("DELETE FROM WG_MANAGER WHERE ID=287"));
    // The script is kept as bytes under the window's number, 287. QUENDIX_VALUE is called with the
    // field that changed, and BSITEM gives it the current line.
    EXECSQL(QStringLiteral(
        "INSERT INTO WG_MANAGER (ID, DESCRIPTION, TYPE, SCRIPT) VALUES (287, '日报公式', 1, convert_to("
        "'function QUENDIX_VALUE(f) { if (f.FieldName == \"PRICE\")"
        " BSITEM.FieldByName(\"PF_PRICE\").AsFloat = BSITEM.FieldByName(\"PRICE\").AsFloat * 0.6; }', 'UTF8'))"));
    // Its destructor removes the formula however the test ends, also on an ASSERT, so that other
    // daily report tests do not run it.
    struct DropRow {
        ~DropRow() { EXECSQL(QStringLiteral("DELETE FROM WG_MANAGER WHERE ID=287")); }
    } dropRow;
    customer(21, QStringLiteral("DISCOUNT"), QStringLiteral("90"));
    DocumentWindow *w = openType(TFRM_XSRBClass());
    ASSERT_NE(w, nullptr) << qPrintable(failures());
    newDocument(w, 21);
    ASSERT_EQ(w->Lines().RecordCount(), 1) << qPrintable(failures());
    // The deal price is 100 at a discount of 90, and the formula makes 90 x 0.6 = 54 of it. So it
    // runs for a price set by the window, not just for a typed one.
    EXPECT_EQ(line(w, QStringLiteral("PRICE,LS_PRICE,PF_PRICE")), QStringLiteral("90/200/54"));
    EXPECT_EQ(w->Lines().FieldByName(u"GGXH").AsString(), QStringLiteral("M码"));
    EXPECT_EQ(w->findChild<QLabel *>(QStringLiteral("Edit3"))->text(), QStringLiteral("客户名称：客户21"));
    ASSERT_TRUE(enter(w, 0, QStringLiteral("PRICE"), QStringLiteral("150")));
    // The typed price of 150 gives 150 x 0.6 = 90 for PF_PRICE, and 150 of 200 is 75 percent.
    EXPECT_EQ(line(w, QStringLiteral("PF_PRICE,DISCOUNT")), QStringLiteral("90/75"));
    auto *weather = w->findChild<QComboBox *>(QStringLiteral("TQ"));
    ASSERT_NE(weather, nullptr);
    // The text is typed into the box and need not be one of its entries.
    weather->setEditText(QStringLiteral("小雨转晴"));
    w->findChild<QLineEdit *>(QStringLiteral("WD"))->setText(QStringLiteral("18℃"));
    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(failures());
    EXPECT_EQ(value(QStringLiteral("SELECT TQ||'/'||WD||'/'||SUBTOTAL::text||'/'||STATE AS V FROM XSRB_ORDER")),
              QStringLiteral("小雨转晴/18℃/150.0000/0"));
    EXPECT_EQ(value(QStringLiteral("SELECT PF_PRICE::text AS V FROM XSRB_ITEM")), QStringLiteral("90.0000"));
}

// The formula is stored by one user and runs for whoever opens the window:
// with the library that reads, so a planted statement is refused even when
// user 1, who may write rights, enters the line.
TEST_F(SalesDocumentsTest, ADailyReportsFormulaWritesNothingForWhoeverOpensIt)
{
    sql(QStringLiteral("CREATE TABLE IF NOT EXISTS WG_MANAGER (ID INTEGER PRIMARY KEY, DESCRIPTION VARCHAR(40),"
                       " TYPE INTEGER, USERID VARCHAR(200), SCRIPT BYTEA)"));
    // ID is the primary key of the table, so a row left under 287 would make the insert fail.
    EXECSQL(QStringLiteral("DELETE FROM WG_MANAGER WHERE ID=287"));
    EXECSQL(
        QStringLiteral("INSERT INTO WG_MANAGER (ID, DESCRIPTION, TYPE, SCRIPT) VALUES (287, '日报公式', 1, convert_to("
                       "'function QUENDIX_VALUE(f) { if (f.FieldName == \"PRICE\")"
                       " EXECSQL(\"INSERT INTO RIGHTSITM (USERID, ID, ITEM_ID) VALUES (7, 181, 4)\"); }', 'UTF8'))"));
    struct DropRow {
        ~DropRow() { EXECSQL(QStringLiteral("DELETE FROM WG_MANAGER WHERE ID=287")); }
    } dropRow;
    customer(21);
    DocumentWindow *w = openType(TFRM_XSRBClass());
    ASSERT_NE(w, nullptr) << qPrintable(failures());
    // The new line's price runs it.
    newDocument(w, 21);
    // The formula's call is stopped by name and the user is told so. The count below then shows
    // that the statement never reached the table.
    EXPECT_TRUE(failures().contains(QStringLiteral("不能调用EXECSQL"))) << qPrintable(failures());
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM RIGHTSITM WHERE USERID=7 AND ID=181")),
              QStringLiteral("0"));
}

// A formula that does not compile is reported with its position and the
// window works without it; the return and the daily report leave the
// wholesale price PF_PRICE to the formula (none here: it stays empty).
TEST_F(SalesDocumentsTest, AFormulaThatDoesNotCompileIsReportedOnceAndLeftOut)
{
    sql(QStringLiteral("CREATE TABLE IF NOT EXISTS WG_MANAGER (ID INTEGER PRIMARY KEY, DESCRIPTION VARCHAR(40),"
                       " TYPE INTEGER, USERID VARCHAR(200), SCRIPT BYTEA)"));
    EXECSQL(QStringLiteral("DELETE FROM WG_MANAGER WHERE ID=287"));
    // The line breaks are put in with chr(10) so that the faulty condition stands on the third
    // line, the number the message has to show.
    EXECSQL(
        QStringLiteral("INSERT INTO WG_MANAGER (ID, DESCRIPTION, TYPE, SCRIPT) VALUES (287, '日报公式', 1, convert_to("
                       "'var a = 1;' || chr(10) || 'function QUENDIX_VALUE(f) {' || chr(10) || ' if (f ==) a = 2;'"
                       " || chr(10) || '}', 'UTF8'))"));
    struct DropRow {
        ~DropRow() { EXECSQL(QStringLiteral("DELETE FROM WG_MANAGER WHERE ID=287")); }
    } dropRow;
    customer(21);
    DocumentWindow *w = openType(TFRM_XSRBClass());
    ASSERT_NE(w, nullptr) << qPrintable(failures());
    // The message is there as soon as the window is open and before any line exists, so the
    // formula is compiled at opening.
    const QStringList shown = m_prompts->askedTexts();
    ASSERT_EQ(shown.size(), 1) << qPrintable(failures());
    EXPECT_TRUE(shown.first().startsWith(QStringLiteral("执行外挂公式出错:3:FRM_XSRB: "))) << qPrintable(shown.first());
    newDocument(w, 21);
    ASSERT_EQ(w->Lines().RecordCount(), 1) << qPrintable(failures());
    EXPECT_TRUE(w->Lines().FieldByName(u"PF_PRICE").IsNull());
    // The new line set a price, which would have run a working formula. Still just one message
    // means the broken one is not tried again.
    EXPECT_EQ(m_prompts->askedTexts().size(), 1) << qPrintable(failures());

    DocumentWindow *r = openType(TFRM_XTRKClass());
    ASSERT_NE(r, nullptr) << qPrintable(failures());
    newDocument(r, 21);
    ASSERT_EQ(r->Lines().RecordCount(), 1) << qPrintable(failures());
    // The return window gets no PF_PRICE from the window itself either, so the field stays null
    // and not 0.
    EXPECT_TRUE(r->Lines().FieldByName(u"PF_PRICE").IsNull());
}

// The sales order is audited and taken back on the server; the reverse audit
// leaves the user who reversed it as its auditor, and the log holds the
// pressed buttons' captions, without 反审核.
// A wholesale price is never negative: typed as a price or as an amount,
// the line keeps what it had, and the order is saved with it.
TEST_F(SalesDocumentsTest, ASalesOrderLineRefusesANegativePrice)
{
    customer(21);
    DocumentWindow *w = openType(TFRM_XSDKPClass());
    ASSERT_NE(w, nullptr) << qPrintable(failures());
    newDocument(w, 21);
    ASSERT_EQ(w->Lines().RecordCount(), 1) << qPrintable(failures());
    const QString before = line(w, QStringLiteral("PRICE,AMOUNT"));
    // The price follows from the amount, so a negative amount would bring in a negative price by
    // another way. Both entries are refused with the same text, and both fields keep their earlier
    // values.
    for (const char *field : {"PRICE", "AMOUNT"}) {
        m_prompts->clear();
        EXPECT_FALSE(enter(w, 0, QString::fromLatin1(field), QStringLiteral("-240"))) << field;
        EXPECT_EQ(failures(), QStringLiteral("单价不能小于0")) << field;
        EXPECT_EQ(line(w, QStringLiteral("PRICE,AMOUNT")), before) << field;
    }
    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(failures());
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM ORDERITM WHERE DJLX=92 AND PRICE < 0")),
              QStringLiteral("0"));
}

// Follows one order through audit and reverse audit and compares three places after each step: the
// stored row, the window's own header and the auditor's label. It then repeats the audit as a user
// without the right.
TEST_F(SalesDocumentsTest, ASalesOrderIsAuditedAndTakenBackWithItsCaptionsLogged)
{
    // The log is emptied because the test compares the full list of captions for window 92.
    sql(QStringLiteral("DELETE FROM QUENDIX_LOG"));
    LogIn(1, 0, QStringLiteral("0010000000000000"));
    customer(21);
    DocumentWindow *w = openType(TFRM_XSDKPClass());
    ASSERT_NE(w, nullptr) << qPrintable(failures());
    newDocument(w, 21);
    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(failures());
    const QString number = w->Header().FieldByName(u"DJBH").AsString();
    const QString stored =
        QStringLiteral("SELECT STATE||'/'||SHHEREN AS V FROM ORDERS WHERE DJLX=92 AND DJBH='") + number + u'\'';
    const QString user = value(QStringLiteral("SELECT NBR AS V FROM USERS WHERE USERID=1"));

    press(w, "ToolButton10");
    EXPECT_EQ(value(stored), QStringLiteral("1/1")) << qPrintable(failures());
    EXPECT_EQ(w->Header().FieldByName(u"STATE").AsInteger(), 1);
    EXPECT_EQ(w->findChild<QLabel *>(QStringLiteral("spSkinStdLabel4"))->text(), QStringLiteral("审核人：") + user);
    EXPECT_FALSE(w->findChild<QToolButton *>(QStringLiteral("ToolButton10"))->isEnabled());

    press(w, "ToolButton11");
    // The state goes back to 0, but the auditor column still names user 1, who took the audit
    // back.
    EXPECT_EQ(value(stored), QStringLiteral("0/1")) << qPrintable(failures());
    EXPECT_EQ(w->Header().FieldByName(u"STATE").AsInteger(), 0);
    EXPECT_EQ(w->findChild<QLabel *>(QStringLiteral("spSkinStdLabel4"))->text(), QStringLiteral("审核人：") + user);
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(CZNR, '|' ORDER BY ID) AS V FROM QUENDIX_LOG WHERE CZMK=92")),
              QStringLiteral("增加|保存|审核"));

    // A user who may not audit leaves no row.
    sql(QStringLiteral("DELETE FROM RIGHTSITM WHERE USERID=7 AND ID=92"));
    // With this row user 7 can still open the order but not audit it.
    sql(QStringLiteral("INSERT INTO RIGHTSITM (USERID, ID, ITEM_ID) VALUES (7,92,-1)"));
    logInAs(7);
    DocumentWindow *other = openType(TFRM_XSDKPClass(), {QStringLiteral("CORPNO=0"), QStringLiteral("DJBH=") + number});
    ASSERT_NE(other, nullptr) << qPrintable(failures());
    // Audit is called directly, so the right is checked in the command itself and not just through
    // a disabled button. Order and log have to be unchanged afterwards.
    EXPECT_THROW(other->Audit(), Exception);
    EXPECT_EQ(value(stored), QStringLiteral("0/1"));
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(CZNR, '|' ORDER BY ID) AS V FROM QUENDIX_LOG WHERE CZMK=92")),
              QStringLiteral("增加|保存|审核"));
}

} // namespace
