/*
 * Drives the warehouse document windows as a user would and checks the outcome in the database:
 * transfers between stores and between companies, other receipts and other issues. The fixture
 * rebuilds the same stores, rights and opening stock before each test; a test then opens a window,
 * presses toolbar buttons by name, fills combos and line cells, and compares prompts, fields and
 * stock. The order of the presses matters: ToolButton3 starts a document, ToolButton7 saves it,
 * ToolButton10 posts it (STATE 1) and ToolButton11 takes the posting back (STATE 0).
 */
#include "client/core/SessionValues.h"
#include "client/documents/tests/DocumentFixture.h"
#include "client/warehouse/WarehouseDocuments.h"
#include "client/warehouse/WarehouseWindow.h"
#include "client/widgets/QovFormRegistry.h"
#include "client/widgets/TCustomQovFormClass.h"
#include "client/widgets/tests/WindowSteps.h"
#include "client/widgets/TQOV_ComboBox.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>

using namespace quendix;
using namespace quendix::test;

namespace {

// Stands in for the query window: records what it was opened with.
class RecordingQueries final : public TCustomQovFormClass
{
public:
    int GetModuleId() const override { return 2000; }
    bool Execute(const QStringList &Params) const override
    {
        params = Params;
        return true;
    }
    // Mutable because Execute is const. Holds the parameters of the latest call and stays empty
    // until one comes, which is how a cancelled choice is told from an opened query.
    mutable QStringList params;
};

// Company 0 with stores 901 (location 911) and 902 (location 921), company 1
// with store 951; user 1 may use all of them. Opening stock: 10 pieces of
// A001 worth 500 at 901/911.
class WarehouseTest : public DocumentTest
{
protected:
    static void SetUpTestSuite()
    {
        // The base fixture goes first; the warehouse types must be declared before a test opens
        // one of their windows.
        DocumentTest::SetUpTestSuite();
        DeclareWarehouseTypes();
    }

    void SetUp() override
    {
        DocumentTest::SetUp();
        // The tests read several of these tables whole, without a filter, so a row left over from
        // another test would change their counts and stock texts.
        for (const char *t : {"YKD_ITEM", "YKD_ORDER", "FHD_ITEM", "FHD_ORDER", "STOCK_JOURNAL", "CURRENTS"})
            sql(QStringLiteral("DELETE FROM ") + QString::fromLatin1(t));
        sql(QStringLiteral("DELETE FROM BSCITEMS WHERE DJLX IN (120,121)"));
        sql(QStringLiteral("DELETE FROM BSCARGO WHERE DJLX IN (120,121)"));
        // Clears the whole number range and inserts it anew, since a test may have deleted a
        // store; company 1 is renewed below for the same reason.
        sql(QStringLiteral("DELETE FROM ALLSTORE WHERE STORENO BETWEEN 900 AND 999"));
        sql(QStringLiteral("INSERT INTO ALLSTORE (CORPNO, STORENO, DESCRIPTION, TREENO, UP_NO) VALUES"
                           " (0,901,'甲库',1,-1), (0,902,'乙库',1,-1), (0,911,'甲区',2,901), (0,921,'乙区',2,902),"
                           " (1,951,'分店库',1,-1)"));
        sql(QStringLiteral("DELETE FROM CORP WHERE CORPNO=1"));
        sql(QStringLiteral("INSERT INTO CORP (CORPNO, DESCRIPTION) VALUES (1,'分公司')"));
        // Back to refusing negative stock: one test sets FKC to 1 for company 0, and the others
        // must not depend on running before it.
        sql(QStringLiteral("UPDATE CORP SET FKC=0"));
        sql(QStringLiteral("DELETE FROM USER_STORE WHERE USER_ID=1"));
        sql(QStringLiteral("INSERT INTO USER_STORE (USER_ID, STORENO, CORPNO) VALUES (1,901,0),(1,902,0),(1,951,1)"));
        // Stocked locations are chosen for new lines.
        UpdateSession([](SessionValues &v) { v.PUB_Switches = QStringLiteral("0000100000000000"); });
        // Comes after the stores and locations it refers to. 500 over 10 pieces gives the average
        // cost of 50 from which most expected amounts below are worked out.
        sql(QStringLiteral("SELECT user_stock_move(0,0,'OPEN',1,0,901,911,'A001',10,500)"));
    }

    // Execute hands back no window, so the new one is found by comparing the top-level widgets
    // before and after the call. A window that was already there is skipped, even one of the same
    // class; without a new DocumentWindow the result is null, which callers must check before
    // using it.
    static DocumentWindow *openWindow(const DocumentWindowClass &k, const QStringList &Params = {})
    {
        const QList<QWidget *> before = QApplication::topLevelWidgets();
        k.Execute(Params);
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<DocumentWindow *>(w); d && !before.contains(w))
                return d;
        return nullptr;
    }

    // The text must match an entry exactly: store combos are chosen by number, the company combo
    // by name. A failed ASSERT leaves only this helper, not the calling test, which then runs on
    // with the combo unchanged.
    static void choose(DocumentWindow *w, const char *Combo, const QString &Text)
    {
        auto *c = w->findChild<QComboBox *>(QString::fromLatin1(Combo));
        ASSERT_NE(c, nullptr) << Combo;
        const int i = c->findText(Text);
        ASSERT_GE(i, 0) << Combo << " " << qPrintable(Text);
        c->setCurrentIndex(i);
    }

    // One entry for each stock row, as company/store/location/item:quantity:amount, sorted so that
    // two states compare as plain text. Rows with both figures at zero are left out, so a row that
    // a reversal has emptied vanishes, while a leftover amount at quantity zero still shows. No
    // rows give an empty string, not NULL.
    static QString stock()
    {
        return value(QStringLiteral("SELECT COALESCE(string_agg(CORPNO||'/'||STORENO||'/'||HW||'/'||ID||':'"
                                    "||trim_scale(QUANTITY)||':'||trim_scale(AMOUNT), ' '"
                                    " ORDER BY CORPNO,STORENO,HW,ID),'') AS V FROM CURRENTS"
                                    " WHERE QUANTITY<>0 OR AMOUNT<>0"));
    }

    // What the line grid shows in a cell, by the column's title.
    static QString shown(DocumentWindow *w, int Row, const QString &Title)
    {
        // Reads the displayed text, not the field behind it, so a location number appears here as
        // its name. An unknown title comes back as a message, which then shows up in the failed
        // comparison.
        auto *grid = w->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1"));
        QAbstractItemModel *model = grid->model();
        for (int c = 0; c < model->columnCount(); ++c)
            if (model->headerData(c, Qt::Horizontal).toString() == Title)
                return model->data(model->index(Row, c)).toString();
        return QStringLiteral("no column ") + Title;
    }

    // The prompts gathered since the last clear(). Tests clear right before a press when they want
    // to judge that press alone; elsewhere the text only explains a failure.
    QString asked() const { return m_prompts->askedTexts().join(u'\n'); }
};

// Follows one transfer from entry through saving and posting to taking it back. The cost changes
// between saving and posting, so the typed price and the posted cost can be told apart.
TEST_F(WarehouseTest, ATransferMovesQuantityAndValueAtTheAverageCostAndReversesExactly)
{
    DocumentWindow *w = openWindow(TFRM_SPYKClass());
    ASSERT_NE(w, nullptr) << qPrintable(asked());
    press(w, "ToolButton3");
    ASSERT_TRUE(w->Editing()) << qPrintable(asked());
    // The handler starts as user 1, the out-store as the first store.
    EXPECT_EQ(w->Handler(), 1);
    choose(w, "STORENO", QStringLiteral("901"));
    choose(w, "STORENO2", QStringLiteral("902"));
    scan(w, QStringLiteral("A001"));
    ASSERT_EQ(w->Lines().RecordCount(), 1) << qPrintable(asked());
    // The stocked location and its average cost.
    EXPECT_EQ(w->Lines().FieldByName(u"HW").AsInteger(), 911);
    // Nothing is stocked in 902 yet, so the receiving side gets -1, the default location, while
    // the issuing side found 911.
    EXPECT_EQ(w->Lines().FieldByName(u"HW1").AsInteger(), -1);
    EXPECT_EQ(shown(w, 0, QStringLiteral("出货位")), QStringLiteral("甲区"));
    EXPECT_EQ(shown(w, 0, QStringLiteral("入货位")), QStringLiteral("默认货位"));
    EXPECT_EQ(w->Lines().FieldByName(u"PRICE").AsDecimal().toString(), QStringLiteral("50"));
    ASSERT_TRUE(enter(w, 0, QStringLiteral("QUANTITY"), QStringLiteral("4")));
    // 4 pieces at the average of 50.
    EXPECT_EQ(w->Lines().FieldByName(u"AMOUNT").AsDecimal().toString(), QStringLiteral("200"));
    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(asked());
    EXPECT_EQ(value(QStringLiteral("SELECT STORENO||'>'||STORENO2||' '||P_S||' '||trim_scale(SUBTOTAL) AS V"
                                   " FROM YKD_ORDER")),
              QStringLiteral("901>902 1 200"));
    // Discount and wholesale price are no figures of a transfer.
    EXPECT_EQ(value(QStringLiteral("SELECT COALESCE(trim_scale(DISCOUNT),0)||'/'||COALESCE(trim_scale(PF_PRICE),0) AS V"
                                   " FROM YKD_ITEM")),
              QStringLiteral("0/0"));

    // More stock arrives at a higher cost before the audit: the transfer
    // leaves at the average of posting time, not at the typed price.
    sql(QStringLiteral("SELECT user_stock_move(0,0,'OPEN',2,0,901,911,'A001',10,700)"));
    // Taken after the second receipt: the reversal has to bring back 20 pieces worth 1200, not the
    // opening stock.
    const QString before = stock();
    press(w, "ToolButton10");
    ASSERT_EQ(w->Header().FieldByName(u"STATE").AsInteger(), 1) << qPrintable(asked());
    // 500 + 700 = 1200 over 20 pieces makes 60 a piece. The 4 pieces take 240 with them and leave
    // 16 worth 960; the 200 saved in the document plays no part.
    EXPECT_EQ(stock(), QStringLiteral("0/901/911/A001:16:960 0/902/-1/A001:4:240"));
    // Posting writes the unit cost it used into the line: 240 / 4 = 60.
    EXPECT_EQ(value(QStringLiteral("SELECT trim_scale(CB) AS V FROM YKD_ITEM")), QStringLiteral("60"));

    press(w, "ToolButton11");
    ASSERT_EQ(w->Header().FieldByName(u"STATE").AsInteger(), 0) << qPrintable(asked());
    EXPECT_EQ(stock(), before);
    // Taking a posting back removes its journal rows; it does not add opposite ones.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM STOCK_JOURNAL WHERE DJLX=105")), QStringLiteral("0"));
}

// The shipped format of a posted transfer prints both stores by name.
TEST_F(WarehouseTest, APostedTransferPrintsItsStoresByName)
{
    // Looked up before a window is opened, so that a machine without the tool skips the test with
    // nothing left half done.
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    UpdateSession([](SessionValues &s) { s.SetMainOptions(1 << 15); }); // option 1: preview
    DocumentWindow *w = openWindow(TFRM_SPYKClass());
    ASSERT_NE(w, nullptr) << qPrintable(asked());
    press(w, "ToolButton3");
    choose(w, "STORENO", QStringLiteral("901"));
    choose(w, "STORENO2", QStringLiteral("902"));
    scan(w, QStringLiteral("A001"));
    ASSERT_TRUE(enter(w, 0, QStringLiteral("QUANTITY"), QStringLiteral("4")));
    press(w, "ToolButton7");
    press(w, "ToolButton10");
    ASSERT_EQ(w->Header().FieldByName(u"STATE").AsInteger(), 1) << qPrintable(asked());
    const QString pdf = m_dir.filePath(QStringLiteral("transfer.pdf"));
    // The file name is supplied in advance, because the question for it comes up while the print
    // press further down is still running.
    m_prompts->answerText(pdf);
    // Has to be arranged before the press that opens the preview. The PDF target is selected
    // before BTN_PRINT is clicked, and the view is closed at the end so that it does not stay open
    // behind the test.
    RunWhenShown(QStringLiteral("FRM_PRINTVIEW"), [](QWidget *view) {
        auto *target = view->findChild<QComboBox *>(QStringLiteral("ComboBox3"));
        target->setCurrentIndex(target->findText(QStringLiteral("PDF文件")));
        view->findChild<QPushButton *>(QStringLiteral("BTN_PRINT"))->click();
        view->findChild<QPushButton *>(QStringLiteral("CloseBtn"))->click();
    });
    press(w, "ToolButton18");
    ASSERT_TRUE(QFile::exists(pdf)) << qPrintable(asked());
    QProcess p;
    // -raw keeps the text in the order of the PDF's content, so a label and its store name stay
    // next to each other for the search below; the dash sends the text to standard output.
    p.start(pdftotext, {QStringLiteral("-raw"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(text.contains(QStringLiteral("出库房：甲库"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("入库房：乙库"))) << qPrintable(text);
}

// A refused save leaves the document in editing, so both cases run on the same window, one after
// the other.
TEST_F(WarehouseTest, TransferSaveChecks)
{
    DocumentWindow *w = openWindow(TFRM_SPYKClass());
    ASSERT_NE(w, nullptr) << qPrintable(asked());
    press(w, "ToolButton3");
    ASSERT_TRUE(w->Editing()) << qPrintable(asked());
    scan(w, QStringLiteral("A001"));
    ASSERT_EQ(w->Lines().RecordCount(), 1) << qPrintable(asked());
    // The in-store starts unchosen; choosing the same store on both sides
    // is refused as well.
    struct Case {
        const char *out;
        // Null leaves the in-store as it is. That case must come first, since the second one
        // chooses a store there.
        const char *in;
        QString refusal;
    } cases[] = {{"901", nullptr, QStringLiteral("入库房不正确")},
                 {"902", "902", QStringLiteral("出库房和入库房不能一致!")}};
    for (const Case &c : cases) {
        choose(w, "STORENO", QString::fromLatin1(c.out));
        if (c.in)
            choose(w, "STORENO2", QString::fromLatin1(c.in));
        // Cleared after the choices, so that the refusal can only come from the save.
        m_prompts->clear();
        press(w, "ToolButton7");
        EXPECT_TRUE(w->Editing());
        EXPECT_TRUE(asked().contains(c.refusal)) << qPrintable(asked());
    }
    // Changing the out-store places the line in the new store: nothing of
    // A001 lies in 902, so the default location.
    EXPECT_EQ(w->Lines().FieldByName(u"HW").AsInteger(), -1);
    // Drops the document still being edited; the count that follows shows that neither refused
    // save wrote a header.
    w->Header().Cancel();
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM YKD_ORDER")), QStringLiteral("0"));
}

// A transfer needs two stores, a transfer between companies two companies;
// the refusal comes before a number is drawn.
TEST_F(WarehouseTest, ANewTransferNeedsTwoSides)
{
    struct Case {
        const DocumentWindowClass &k;
        QString removal;
        QString refusal;
    } cases[] = {{TFRM_SPYKClass(), QStringLiteral("DELETE FROM ALLSTORE WHERE STORENO=902"),
                  QStringLiteral("对不起，您要使用商品移库的功能必须要设定两个库房以上才可以")},
                 {TFRM_ZGSPHClass(), QStringLiteral("DELETE FROM CORP WHERE CORPNO=1"),
                  QStringLiteral("对不起，您要使用公司调拨的功能必须要有两个公司以上才可以。")}};
    // Turns the whole counter table into one sorted text, so a number drawn from an existing
    // counter and a newly added counter row both show as a difference.
    const QString counters =
        QStringLiteral("SELECT COALESCE(string_agg(t::text, ';' ORDER BY t::text),'') AS V FROM DJBH_COUNTER t");
    for (const Case &c : cases) {
        // The removals add up: store 902 is still gone when the second case runs, and SetUp
        // restores both. In the first case 951 and the location rows 911 and 921 remain, yet the
        // refusal is expected, so neither another company's store nor a location counts as the
        // second store.
        sql(c.removal);
        const QString before = value(counters);
        DocumentWindow *w = openWindow(c.k);
        ASSERT_NE(w, nullptr) << qPrintable(asked());
        m_prompts->clear();
        press(w, "ToolButton3");
        EXPECT_FALSE(w->Editing());
        EXPECT_TRUE(asked().contains(c.refusal)) << qPrintable(asked());
        EXPECT_EQ(value(counters), before);
        w->close();
    }
}

TEST_F(WarehouseTest, ATransferBetweenCompaniesMovesStockIntoTheOtherCompany)
{
    DocumentWindow *w = openWindow(TFRM_ZGSPHClass());
    ASSERT_NE(w, nullptr) << qPrintable(asked());
    press(w, "ToolButton3");
    ASSERT_TRUE(w->Editing()) << qPrintable(asked());
    // The cast is unchecked and relies on this class opening a WarehouseWindow; it is needed only
    // to reach InStoreNo().
    auto *ww = static_cast<WarehouseWindow *>(w);
    auto *outCorp = w->findChild<QComboBox *>(QStringLiteral("CORPNO1"));
    ASSERT_NE(outCorp, nullptr);
    // Chosen by number, because the fixture sets no name for company 0.
    outCorp->setCurrentIndex(outCorp->findData(0));
    choose(w, "STORENO1", QStringLiteral("901"));
    scan(w, QStringLiteral("A001"));
    ASSERT_EQ(w->Lines().RecordCount(), 1) << qPrintable(asked());
    ASSERT_TRUE(enter(w, 0, QStringLiteral("QUANTITY"), QStringLiteral("3")));
    auto *inCorp = w->findChild<QComboBox *>(QStringLiteral("CORPNO2"));
    ASSERT_NE(inCorp, nullptr);
    // The same company on both sides, to provoke the refusal of the save below.
    inCorp->setCurrentIndex(inCorp->findData(0));
    m_prompts->clear();
    press(w, "ToolButton7");
    EXPECT_TRUE(asked().contains(QStringLiteral("收货公司和发货公司不能一样"))) << qPrintable(asked());
    choose(w, "CORPNO2", QStringLiteral("分公司"));
    // No in-store was chosen: picking the company also selected its store, 951.
    EXPECT_EQ(ww->InStoreNo(), 951);
    m_prompts->clear();
    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(asked());
    EXPECT_EQ(value(QStringLiteral("SELECT CORPNO||':'||CORPNO1||'/'||STORENO1||'>'||CORPNO2||'/'||STORENO2 AS V"
                                   " FROM FHD_ORDER")),
              QStringLiteral("0:0/901>1/951"));
    // An unchosen company is stored as -1: no stock goes there.
    sql(QStringLiteral("UPDATE FHD_ORDER SET CORPNO1=-1"));
    m_prompts->clear();
    // The header was changed directly in the database after saving, so this refusal shows that
    // posting goes by the stored row and not by what the combos still show.
    press(w, "ToolButton10");
    EXPECT_EQ(w->Header().FieldByName(u"STATE").AsInteger(), 0);
    EXPECT_TRUE(asked().contains(QStringLiteral("调出公司不存在"))) << qPrintable(asked());
    EXPECT_EQ(stock(), QStringLiteral("0/901/911/A001:10:500"));
    sql(QStringLiteral("UPDATE FHD_ORDER SET CORPNO1=0"));
    press(w, "ToolButton10");
    ASSERT_EQ(w->Header().FieldByName(u"STATE").AsInteger(), 1) << qPrintable(asked());
    // 3 of the 10 pieces leave at 50 each: 150 arrive at company 1's default location and 7 worth
    // 350 remain.
    EXPECT_EQ(stock(), QStringLiteral("0/901/911/A001:7:350 1/951/-1/A001:3:150"));
    press(w, "ToolButton11");
    // Company 1's row is back at zero and therefore missing from the text.
    EXPECT_EQ(stock(), QStringLiteral("0/901/911/A001:10:500"));
}

TEST_F(WarehouseTest, OtherReceiptAndIssuePostAndReverse)
{
    // A receipt at the preset purchase price on the default location.
    DocumentWindow *r = openWindow(TFRM_QTRKClass());
    ASSERT_NE(r, nullptr) << qPrintable(asked());
    press(r, "ToolButton3");
    ASSERT_TRUE(r->Editing()) << qPrintable(asked());
    choose(r, "STORENO", QStringLiteral("902"));
    scan(r, QStringLiteral("B002"));
    ASSERT_EQ(r->Lines().RecordCount(), 1) << qPrintable(asked());
    m_prompts->clear();
    press(r, "ToolButton7");
    // Compared as a whole, so exactly this one prompt may appear. Unlike the transfer, a receipt
    // starts without a handler, and the test has to set one.
    EXPECT_EQ(asked(), QStringLiteral("经办人不能为空"));
    r->SetHandler(1);
    ASSERT_TRUE(enter(r, 0, QStringLiteral("QUANTITY"), QStringLiteral("2")));
    EXPECT_EQ(r->Lines().FieldByName(u"HW").AsInteger(), -1);
    // Two pieces a unit at 12.5.
    EXPECT_EQ(r->Lines().FieldByName(u"AMOUNT").AsDecimal().toString(), QStringLiteral("50"));
    press(r, "ToolButton7");
    ASSERT_FALSE(r->Editing()) << qPrintable(asked());
    press(r, "ToolButton10");
    ASSERT_EQ(r->Header().FieldByName(u"STATE").AsInteger(), 1) << qPrintable(asked());
    // Stock is kept in pieces: 2 units of 2 pieces make 4, worth 4 x 12.5 = 50.
    EXPECT_EQ(stock(), QStringLiteral("0/901/911/A001:10:500 0/902/-1/B002:4:50"));

    // An issue from the stocked location at its average cost.
    DocumentWindow *i = openWindow(TFRM_QTCKClass());
    ASSERT_NE(i, nullptr) << qPrintable(asked());
    press(i, "ToolButton3");
    ASSERT_TRUE(i->Editing()) << qPrintable(asked());
    i->SetHandler(1);
    choose(i, "STORENO", QStringLiteral("901"));
    scan(i, QStringLiteral("A001"));
    ASSERT_EQ(i->Lines().RecordCount(), 1) << qPrintable(asked());
    EXPECT_EQ(i->Lines().FieldByName(u"HW").AsInteger(), 911);
    ASSERT_TRUE(enter(i, 0, QStringLiteral("QUANTITY"), QStringLiteral("3")));
    // 3 pieces at the average of 50.
    EXPECT_EQ(i->Lines().FieldByName(u"AMOUNT").AsDecimal().toString(), QStringLiteral("150"));
    press(i, "ToolButton7");
    ASSERT_FALSE(i->Editing()) << qPrintable(asked());
    press(i, "ToolButton10");
    ASSERT_EQ(i->Header().FieldByName(u"STATE").AsInteger(), 1) << qPrintable(asked());
    EXPECT_EQ(stock(), QStringLiteral("0/901/911/A001:7:350 0/902/-1/B002:4:50"));

    // Taking back the receipt and the issue restores the opening stock.
    press(r, "ToolButton11");
    // The receipt goes back while the issue is still posted. They concern different items, so the
    // order does not affect the figures.
    press(i, "ToolButton11");
    EXPECT_EQ(r->Header().FieldByName(u"STATE").AsInteger(), 0) << qPrintable(asked());
    EXPECT_EQ(i->Header().FieldByName(u"STATE").AsInteger(), 0) << qPrintable(asked());
    EXPECT_EQ(stock(), QStringLiteral("0/901/911/A001:10:500"));
}

// Another store: the issue's lines move to the stocked location there and
// take its cost; the receipt's go to the default location at their price.
TEST_F(WarehouseTest, ChangingTheStorePlacesTheLinesAgain)
{
    // 400 over 5 pieces makes an average of 80 in 902, different from the 50 in 901, so a line
    // that kept its old cost would be noticed.
    sql(QStringLiteral("SELECT user_stock_move(0,0,'OPEN',3,0,902,921,'A001',5,400)"));
    struct Case {
        const DocumentWindowClass &k;
        int hw;
        const char *price;
    } cases[] = {{TFRM_QTCKClass(), 921, "80"}, {TFRM_QTRKClass(), -1, "88"}};
    for (const Case &c : cases) {
        DocumentWindow *w = openWindow(c.k);
        ASSERT_NE(w, nullptr) << qPrintable(asked());
        press(w, "ToolButton3");
        ASSERT_TRUE(w->Editing()) << qPrintable(asked());
        choose(w, "STORENO", QStringLiteral("901"));
        scan(w, QStringLiteral("A001"));
        ASSERT_EQ(w->Lines().RecordCount(), 1) << qPrintable(asked());
        choose(w, "STORENO", QStringLiteral("902"));
        EXPECT_EQ(w->Lines().FieldByName(u"HW").AsInteger(), c.hw) << c.k.GetModuleId();
        // The issue takes over 400 / 5 = 80 from location 921; the receipt stays at 88, whatever
        // the stock there has cost. The module id tells the two cases apart when a check fails.
        EXPECT_EQ(w->Lines().FieldByName(u"PRICE").AsDecimal().toString(), QString::fromLatin1(c.price))
            << c.k.GetModuleId();
        // Ends the edit before the window is closed, so that closing does not meet an unsaved
        // document.
        w->Header().Cancel();
        w->close();
    }
}

TEST_F(WarehouseTest, NegativeStockIsRefusedUnlessTheCompanyAllowsIt)
{
    // The stock warning (switch 1) lets the line through.
    UpdateSession([](SessionValues &v) { v.PUB_Switches = QStringLiteral("1000100000000000"); });
    DocumentWindow *w = openWindow(TFRM_QTCKClass());
    ASSERT_NE(w, nullptr) << qPrintable(asked());
    press(w, "ToolButton3");
    ASSERT_TRUE(w->Editing()) << qPrintable(asked());
    w->SetHandler(1);
    choose(w, "STORENO", QStringLiteral("901"));
    scan(w, QStringLiteral("A001"));
    m_prompts->clear();
    // 12 pieces against a stock of 10: the warning appears, yet the cell keeps the value and the
    // document can be saved. Only posting refuses it.
    ASSERT_TRUE(enter(w, 0, QStringLiteral("QUANTITY"), QStringLiteral("12")));
    EXPECT_TRUE(asked().contains(QStringLiteral("您输入的数量已经大于库存数量。库存数：10"))) << qPrintable(asked());
    press(w, "ToolButton7");
    ASSERT_FALSE(w->Editing()) << qPrintable(asked());

    m_prompts->clear();
    press(w, "ToolButton10");
    EXPECT_EQ(w->Header().FieldByName(u"STATE").AsInteger(), 0);
    EXPECT_TRUE(asked().contains(QStringLiteral("库存不足"))) << qPrintable(asked());
    EXPECT_EQ(stock(), QStringLiteral("0/901/911/A001:10:500"));
    // Checked in the table as well as in the window: a refused posting must not leave the stored
    // document marked as posted.
    EXPECT_EQ(value(QStringLiteral("SELECT STATE AS V FROM BSCARGO WHERE DJLX=120")), QStringLiteral("0"));

    // Changed while the window stays open; the next press has to pick it up without reopening the
    // document.
    sql(QStringLiteral("UPDATE CORP SET FKC=1 WHERE CORPNO=0"));
    press(w, "ToolButton10");
    EXPECT_EQ(w->Header().FieldByName(u"STATE").AsInteger(), 1) << qPrintable(asked());
    // 10 - 12 = -2 pieces and 500 - 12 x 50 = -100: the shortage is valued at the same average of
    // 50.
    EXPECT_EQ(stock(), QStringLiteral("0/901/911/A001:-2:-100"));
    press(w, "ToolButton11");
    // Adding back 12 pieces worth 600 gives exactly the opening figures.
    EXPECT_EQ(stock(), QStringLiteral("0/901/911/A001:10:500"));
}

// The pop-up entries of each warehouse window in their order; the transfer's
// in/out ledger asks which of its two stores to show.
TEST_F(WarehouseTest, ThePopUpEntriesComeInTheirOrderAndTheLedgerAsksForTheStore)
{
    struct Case {
        const DocumentWindowClass &window;
        QStringList entries;
    } const cases[] = {
        {TFRM_QTCKClass(),
         {QStringLiteral("商品详细资料"), QStringLiteral("商品库存分布情况"), QStringLiteral("商品图片"),
          QStringLiteral("二维模式")}},
        {TFRM_SPYKClass(),
         {QStringLiteral("商品图片"), QStringLiteral("商品库存分部表"), QStringLiteral("商品详细资料"),
          QStringLiteral("服装出入库台帐"), QStringLiteral("二维模式")}},
        {TFRM_ZGSPHClass(),
         {QStringLiteral("商品历史销售表"), QStringLiteral("商品库存分部表"), QStringLiteral("商品历史进货表"),
          QStringLiteral("商品详细资料"), QStringLiteral("二维模式")}},
    };
    for (const Case &c : cases) {
        DocumentWindow *w = openWindow(c.window);
        ASSERT_NE(w, nullptr) << qPrintable(asked());
        QStringList entries;
        for (QAction *a : w->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1"))->actions())
            entries << a->text();
        // Compared as whole lists, so a missing, additional or misplaced entry fails too.
        EXPECT_EQ(entries, c.entries) << qPrintable(w->windowTitle());
        w->close();
    }

    DocumentWindow *w = openWindow(TFRM_SPYKClass());
    ASSERT_NE(w, nullptr) << qPrintable(asked());
    press(w, "ToolButton3");
    choose(w, "STORENO", QStringLiteral("901"));
    choose(w, "STORENO2", QStringLiteral("902"));
    scan(w, QStringLiteral("A001"));
    ASSERT_EQ(w->Lines().RecordCount(), 1) << qPrintable(asked());
    QAction *ledger = nullptr;
    for (QAction *a : w->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1"))->actions())
        if (a->text() == u"服装出入库台帐")
            ledger = a;
    ASSERT_NE(ledger, nullptr);
    RecordingQueries queries;
    // The object is local, so it has to be unregistered before the test returns. Only EXPECT
    // checks stand in between: an ASSERT would leave the test early with the object still
    // registered.
    RegisterFormClass(&queries);
    // Cancelled: nothing opens. The in-store: its ledger.
    QStringList offered;
    // Set up before the trigger that opens the dialog. It notes the button texts for the checks
    // below, then leaves with Escape.
    RunWhenShown(QStringLiteral("TFRM_SELECT_GROUP"), [&](QWidget *d) {
        for (QAbstractButton *b : d->findChildren<QAbstractButton *>())
            offered << b->text();
        QTest::keyClick(d, Qt::Key_Escape);
    });
    ledger->trigger();
    EXPECT_TRUE(offered.contains(QStringLiteral("出库房：甲库"))) << qPrintable(offered.join(u' '));
    EXPECT_TRUE(offered.contains(QStringLiteral("入库房：乙库"))) << qPrintable(offered.join(u' '));
    EXPECT_TRUE(queries.params.isEmpty());
    // The same dialog again: the in-store's button is clicked and Return confirms the choice.
    RunWhenShown(QStringLiteral("TFRM_SELECT_GROUP"), [](QWidget *d) {
        for (QAbstractButton *b : d->findChildren<QAbstractButton *>())
            if (b->text().startsWith(u"入库房："))
                b->click();
        QTest::keyClick(d, Qt::Key_Return);
    });
    ledger->trigger();
    UnregisterFormClass(&queries);
    // Read from the database, since the fixture names only company 1.
    const QString corp = value(QStringLiteral("SELECT DESCRIPTION AS V FROM CORP WHERE CORPNO=0"));
    // The order of the parameters counts as well. For company and store, Bak_Text carries the
    // number and Text the name; 902 shows that the chosen in-store was passed on, not the
    // out-store.
    EXPECT_EQ(queries.params,
              QStringList({QStringLiteral("QueryId=2057"), QStringLiteral("ID_Value.Text=A001"),
                           QStringLiteral("CORPNO_Value.Bak_Text=0"), QStringLiteral("CORPNO_Value.Text=") + corp,
                           QStringLiteral("StoreNo_Value.Bak_Text=902"), QStringLiteral("StoreNo_Value.Text=乙库"),
                           QStringLiteral("OrderDate=ALL"), QStringLiteral("Show=1"), QStringLiteral("IsQuery=1")}))
        << qPrintable(asked());
    // The transfer was not saved and is still being edited. The answer is given ahead of the
    // press, because a question would come up while the press is running.
    m_prompts->answer(PromptAnswer::Yes);
    press(w, "ToolButton8");
}

} // namespace
