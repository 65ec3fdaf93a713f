/*
 * Completing a sale is driven through the till window here, from scanned goods over settlement and
 * tender to the saved bill, its posting, the print and the next bill. Some tests make one stage
 * fail, by short stock, a number already taken or a refused print, and check what is left on
 * screen and in the database. The others follow the shipped receipt through its preview into a PDF
 * or a text file and read it back. The number of a bill is noted before the tender, since a
 * completed sale replaces it on screen with the next bill's. Receipt tests put the saved document
 * hooks back first, so that the preview really opens.
 */
#include "client/core/ClientTransport.h"
#include "client/core/SessionValues.h"
#include "client/documents/DocumentHooks.h"
#include "client/reports/PrintFormats.h"
#include "client/reports/ReportRender.h"
#include "client/reports/TextExport.h"
#include "client/reports/TFRM_PRINTVIEW.h"
#include "client/retail/MemberCardModules.h"
#include "client/retail/tests/PosWindowFixture.h"
#include "client/retail/tests/RetailShop.h"
#include "client/retail/TFRM_LSKD.h"
#include "client/widgets/tests/WindowSteps.h"
#include "foundation/Exception.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSizeF>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>

using namespace quendix;
using namespace quendix::test;

namespace {

using Kind = ScriptedPromptService::Kind;

TEST_F(PosWindow, AFailedPostingKeepsTheSavedBillForAnotherTry)
{
    const QString drawer = drawerFile();
    TFRM_LSKD *w = openPos();
    ASSERT_TRUE(w->Editing()) << qPrintable(asked());
    scan(w, QStringLiteral("R003"));
    // Six pieces at 30 make the 180 tendered below.
    ASSERT_TRUE(w->SetLineField(0, QStringLiteral("QUANTITY"), QStringLiteral("6"))) << qPrintable(asked());
    const QString number = w->Header().FieldByName(u"DJBH").AsString();
    w->RunCommand(QStringLiteral("单据结算"));
    tender(w, QStringLiteral("180"));
    // Five in stock: the posting refuses, the bill is saved and stays; the
    // drawer opened before the save, for the cash taken.
    EXPECT_TRUE(m_prompts->lastText(Kind::Error)
                    .startsWith(QStringLiteral("对不起,这张单据虽然已经保存.但是审核没有通过.原因:")))
        << qPrintable(asked());
    // The code for drawer type 1, once. The second check further down expects the same bytes, so
    // another opening would show as a repeated code.
    EXPECT_EQ(sentTo(drawer), QByteArray("1c0d0a"));
    // This state, saved but not posted, is what lets the next tender skip the save and try only
    // the posting.
    EXPECT_TRUE(w->AuditPending());
    EXPECT_TRUE(w->findChild<QLabel *>(QStringLiteral("LAB_AUDIT"))->isVisible());
    EXPECT_EQ(w->Header().FieldByName(u"DJBH").AsString(), number);
    EXPECT_EQ(w->Lines().RecordCount(), 1);
    EXPECT_EQ(value(QStringLiteral("SELECT STATE AS V FROM LSD_ORDER")), QStringLiteral("0"));
    EXPECT_TRUE(m_printed.isEmpty());

    // Five more pieces are booked into store 801, so the stock of ten now covers the six sold.
    sql(QStringLiteral("SELECT user_stock_move(0,0,'OPEN',4,0,801,-1,'R003',5,50)"));
    m_prompts->clear();
    tender(w, QStringLiteral("180"));
    EXPECT_TRUE(m_prompts->askedTexts().isEmpty()) << qPrintable(asked());
    EXPECT_FALSE(w->AuditPending());
    // Only the posting was tried again: the drawer did not open twice.
    EXPECT_EQ(sentTo(drawer), QByteArray("1c0d0a"));
    EXPECT_EQ(value(QStringLiteral("SELECT STATE AS V FROM LSD_ORDER")), QStringLiteral("1"));
    EXPECT_EQ(m_printed, QStringList{QStringLiteral("125:") + number});
    EXPECT_TRUE(w->Editing());
    // A new number together with the editing state shows that the next bill was opened after the
    // posting went through.
    EXPECT_NE(w->Header().FieldByName(u"DJBH").AsString(), number);
}

// A save the server refuses posts nothing and leaves the bill to be edited;
// once it goes through, the sale's save and posting are one request.
TEST_F(PosWindow, ARefusedSavePostsNothingAndASaleIsOneRequest)
{
    TFRM_LSKD *w = openPos();
    ASSERT_TRUE(w->Editing()) << qPrintable(asked());
    scan(w, QStringLiteral("R001"));
    const QString number = w->Header().FieldByName(u"DJBH").AsString();
    // Another till saved a bill under the number meanwhile, not yet posted.
    sql(QStringLiteral("INSERT INTO LSD_ORDER (CORPNO, DJLX, DJBH, STATE, STORENO) VALUES (0, 125, '%1', 0, 801)")
            .arg(number));
    w->RunCommand(QStringLiteral("单据结算"));
    tender(w, QStringLiteral("100"));
    EXPECT_TRUE(m_prompts->lastText(Kind::Error).startsWith(QStringLiteral("保存未成功"))) << qPrintable(asked());
    EXPECT_TRUE(w->Editing());
    EXPECT_FALSE(w->AuditPending());
    // The only row is the one planted above, still unposted, so the refused save neither added a
    // bill nor posted the other one.
    EXPECT_EQ(value(QStringLiteral("SELECT STATE AS V FROM LSD_ORDER")), QStringLiteral("0"));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM STOCK_JOURNAL WHERE DJLX=125")), QStringLiteral("0"));
    EXPECT_TRUE(m_printed.isEmpty());

    // The bill is posted before the window's second request begins.
    sql(QStringLiteral("DELETE FROM LSD_ORDER"));
    m_prompts->clear();
    const TransportHooks kept = CurrentTransport().hooks();
    int requests = 0;
    bool postedBySecond = false;
    // The watcher starts as a copy of the current hooks, so the other callbacks go on working
    // while netState is replaced.
    TransportHooks watching = kept;
    watching.netState = [&, kept](NetState state) {
        // Only sends from the main thread count. The check runs when the count reaches exactly 2;
        // a request sent by the check itself would raise it to 3 and so cannot start the check
        // again.
        if (state == NetState::Sending && QThread::currentThread() == qApp->thread() && ++requests == 2) {
            try {
                // The block raises an error unless a posted bill exists. The exception is
                // swallowed and the flag stays false, so the failure is reported by the
                // expectation after the sale.
                sql(QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM LSD_ORDER WHERE STATE=1) THEN"
                                   " RAISE EXCEPTION 'not posted'; END IF; END $$"));
                postedBySecond = true;
            } catch (const Exception &) {
            }
        }
        if (kept.netState)
            kept.netState(state);
    };
    CurrentTransport().setHooks(watching);
    tender(w, QStringLiteral("100"));
    // The hooks are put back before the queries below, which would otherwise be counted as well.
    CurrentTransport().setHooks(kept);
    EXPECT_TRUE(m_prompts->askedTexts().isEmpty()) << qPrintable(asked());
    // The flag is set only if a second request was sent and the bill was posted by then, which
    // leaves the first request as the one that both saved and posted.
    EXPECT_TRUE(postedBySecond) << requests << " requests";
    EXPECT_EQ(value(QStringLiteral("SELECT STATE AS V FROM LSD_ORDER")), QStringLiteral("1"));
    EXPECT_EQ(m_printed, QStringList{QStringLiteral("125:") + number});
}

TEST_F(PosWindow, ACancelledFailedSaveLeavesNothingForTheNextBill)
{
    TFRM_LSKD *w = openPos();
    scan(w, QStringLiteral("R001"));
    // Another bill took the number meanwhile: the save is refused.
    const QString number = w->Header().FieldByName(u"DJBH").AsString();
    sql(QStringLiteral("INSERT INTO LSD_ORDER (CORPNO, DJLX, DJBH, STATE) VALUES (0, 125, '%1', 0)").arg(number));
    w->RunCommand(QStringLiteral("单据结算"));
    tender(w, QStringLiteral("100"));
    EXPECT_TRUE(m_prompts->lastText(Kind::Error).startsWith(QStringLiteral("保存未成功"))) << qPrintable(asked());
    ASSERT_TRUE(w->Editing());
    // The answer to the question about cancelling is queued before the command that asks it.
    m_prompts->answer(PromptAnswer::Yes);
    w->RunCommand(QStringLiteral("取消单据"));
    ASSERT_FALSE(w->Editing()) << qPrintable(asked());
    // No bill was saved before: the window shows none, nor its lines or card.
    EXPECT_EQ(w->Lines().RecordCount(), 0);
    EXPECT_EQ(figure(w, "SUBTOTAL"), QStringLiteral("0.00"));
    EXPECT_EQ(w->findChild<QLabel *>(QStringLiteral("LAB_DJBH"))->text(), QStringLiteral("单据编号："));

    // The planted bill is removed, so the query below sees just what this window saves.
    sql(QStringLiteral("DELETE FROM LSD_ORDER"));
    w->RunCommand(QStringLiteral("增加单据"));
    ASSERT_TRUE(w->Editing()) << qPrintable(asked());
    scan(w, QStringLiteral("R002"));
    w->RunCommand(QStringLiteral("单据结算"));
    m_prompts->clear();
    tender(w, QStringLiteral("50"));
    EXPECT_TRUE(m_prompts->askedTexts().isEmpty()) << qPrintable(asked());
    // One posted bill with R002 alone shows that the cancelled R001 line did not slip into it. The
    // outer join would show a bill without lines as a dash.
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(O.STATE||':'||COALESCE(I.ID,'-'), ' ') AS V FROM LSD_ORDER O"
                                   " LEFT JOIN LSD_ITEM I ON I.CORPNO=O.CORPNO AND I.DJBH=O.DJBH")),
              QStringLiteral("1:R002"));

    // Cancelling the next bill shows the one saved: its number, lines and figures.
    const QString saved = value(QStringLiteral("SELECT DJBH AS V FROM LSD_ORDER"));
    // The bill open now is the empty one started after the sale, and cancelling it takes the
    // window back to the saved one.
    m_prompts->answer(PromptAnswer::Yes);
    w->RunCommand(QStringLiteral("取消单据"));
    EXPECT_EQ(w->findChild<QLabel *>(QStringLiteral("LAB_DJBH"))->text(), QStringLiteral("单据编号：") + saved);
    ASSERT_EQ(w->Lines().RecordCount(), 1);
    EXPECT_EQ(w->Lines().FieldByName(u"ID").AsString(), QStringLiteral("R002"));
    EXPECT_EQ(figure(w, "SUBTOTAL"), QStringLiteral("50.00"));
    // The tendered amount comes back with the saved bill too, not just its total.
    EXPECT_EQ(figure(w, "PAN_SKJE"), QStringLiteral("50.00"));
    EXPECT_EQ(w->findChild<QLabel *>(QStringLiteral("LAB_SHHEREN"))->text(), QStringLiteral("审 核 人：系统管理员"));
}

TEST_F(PosWindow, TheReceiptLayoutIsKeptFromTheFirstShowAndItsProblemsAreToldThen)
{
    sql(QStringLiteral("DELETE FROM QUENDIX_PRINT WHERE PRINT_ID=125"));
    // The layout 小票 exists but lists only user 5, so for the user of this test it is found and
    // then refused.
    sql(QStringLiteral("INSERT INTO QUENDIX_PRINT (PRINT_ID, PRINT_NAME, USERID, PRINT_DATA) VALUES"
                       " (125, '小票', ';5', decode('00', 'hex'))"));
    const QString cached = QStringLiteral("当前打印格式在本地缓存失败,每次打印时系统将从服务器上获取");
    struct Case {
        const char *name;
        bool system;
        QStringList told;
    };
    // An empty name means that no default was remembered, and nothing is reported. An unknown name
    // and a forbidden one each give their own reason, followed by the notice that the format could
    // not be kept locally.
    const Case cases[] = {
        {"", false, {}},
        {"没有", false, {QStringLiteral("您要调用的打印格式\"没有\"不存在,请在打印格式管理器中增加打印格式"), cached}},
        {"小票", false, {QStringLiteral("对不起,您调用的打印格式\"小票\"您无权使用"), cached}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The remembered format has to be set before the window opens, because the messages are
        // expected right after the first show.
        RememberPrintFormat(125, QString::fromUtf8(c.name), c.system);
        m_prompts->clear();
        m_layouts.clear();
        TFRM_LSKD *w = openPos();
        EXPECT_EQ(m_prompts->askedTexts(), c.told);
        // Without a default the shipped system format is kept, and printed
        // with even when it is gone from the server since.
        const QString saved = value(QStringLiteral("SELECT encode(PRINT_DATA,'hex') AS V FROM master.QUENDIX_PRINT"
                                                   " WHERE PRINT_ID=125 AND PRINT_NAME='标准格式'"));
        if (!*c.name)
            sql(QStringLiteral("DELETE FROM master.QUENDIX_PRINT WHERE PRINT_ID=125 AND PRINT_NAME='标准格式'"));
        scan(w, QStringLiteral("R003"));
        w->RunCommand(QStringLiteral("单据结算"));
        m_prompts->clear();
        tender(w, QStringLiteral("30"));
        // The shipped format is restored at once, since the later cases and other tests expect to
        // find it.
        if (!*c.name)
            sql(QStringLiteral("INSERT INTO master.QUENDIX_PRINT (PRINT_TYPE, PRINT_ID, PRINT_NAME, PRINT_DATA)"
                               " VALUES (%1, 125, '标准格式', decode('%2', 'hex'))")
                    .arg(Session().PUB_Dlfs)
                    .arg(saved));
        EXPECT_TRUE(m_prompts->askedTexts().isEmpty()) << qPrintable(asked());
        // The case without a name prints with the kept 标准格式 although its row was gone during the
        // sale; the two whose format could not be kept record a dash.
        EXPECT_EQ(m_layouts, QStringList{*c.name ? QStringLiteral("-") : QStringLiteral("标准格式")});
        m_window.reset();
    }
}

// The list price is a piece's: a unit of two pieces tags at twice it, on
// screen and in the saved bill, and a full-price sale saves nothing.
TEST_F(PosWindow, TheTagAmountCountsThePiecesOfAUnit)
{
    // The last value makes the unit two pieces. At 15 a piece the unit tags at 30, and with R001
    // at 100 the tag total is 130; counting one piece would give 115, less than the amount
    // charged.
    AddShopGoods({{"R004", "袜子", "双", 2, 6, 12, 15, 4, 10, 60, 2}});
    TFRM_LSKD *w = openPos();
    scan(w, QStringLiteral("R001"));
    scan(w, QStringLiteral("R004"));
    ASSERT_EQ(w->Lines().RecordCount(), 2) << qPrintable(asked());
    EXPECT_EQ(figure(w, "XSJE"), QStringLiteral("130.00"));
    EXPECT_EQ(figure(w, "PAN_ZKJE"), QStringLiteral("0.00"));
    EXPECT_EQ(figure(w, "SUBTOTAL"), QStringLiteral("130.00"));
    w->RunCommand(QStringLiteral("单据结算"));
    m_prompts->clear();
    tender(w, QStringLiteral("130"));
    ASSERT_TRUE(m_prompts->askedTexts().isEmpty()) << qPrintable(asked());
    EXPECT_EQ(value(QStringLiteral("SELECT trim_scale(XSJE)||' '||trim_scale(SUBTOTAL) AS V FROM LSD_ORDER")),
              QStringLiteral("130 130"));
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(ID||':'||trim_scale(LSJE)||':'||trim_scale(AMOUNT), ' '"
                                   " ORDER BY ITEMNO) AS V FROM LSD_ITEM")),
              QStringLiteral("R001:100:100 R004:30:30"));
}

// A refused print leaves the completed bill on screen, posted and showing
// who posted it; no next bill is started.
TEST_F(PosWindow, ABillLeftOnScreenByARefusedPrintShowsItsAuditor)
{
    // Only the print hook is replaced, in a copy of the current set, and the copy has to be
    // installed before the sale reaches its print.
    DocumentHooks hooks = CurrentDocumentHooks();
    hooks.printWithFormat = [](const PrintRequest &) { throw Exception(QStringLiteral("对不起，您没有打印的权限")); };
    SetDocumentHooks(hooks);
    TFRM_LSKD *w = openPos();
    scan(w, QStringLiteral("R003"));
    w->RunCommand(QStringLiteral("单据结算"));
    m_prompts->clear();
    tender(w, QStringLiteral("30"));
    EXPECT_EQ(m_prompts->lastText(Kind::Error), QStringLiteral("对不起，您没有打印的权限"));
    // State and auditor are both 1: the posting was complete before the print was refused, and the
    // refusal does not undo it.
    EXPECT_EQ(value(QStringLiteral("SELECT STATE||' '||SHHEREN AS V FROM LSD_ORDER")), QStringLiteral("1 1"));
    EXPECT_FALSE(w->Editing());
    EXPECT_EQ(w->findChild<QLabel *>(QStringLiteral("LAB_SHHEREN"))->text(), QStringLiteral("审 核 人：系统管理员"));
}

TEST_F(PosWindow, CtrlPPrintsTheLastBillAgainUnderItsRight)
{
    TFRM_LSKD *w = openActivePos();
    // No bill has been sold in this window yet, so there is nothing to print again. The answer may
    // come only after further events have run, which is why the check is repeated until it holds.
    QTest::keyClick(lineGrid(w), Qt::Key_P, Qt::ControlModifier);
    QTRY_COMPARE(m_prompts->lastText(Kind::Error), QStringLiteral("对不起，还没有可以再次打印的单据"));
    scan(w, QStringLiteral("R003"));
    const QString number = w->Header().FieldByName(u"DJBH").AsString();
    w->RunCommand(QStringLiteral("单据结算"));
    tender(w, QStringLiteral("30"));
    ASSERT_EQ(m_printed, QStringList{QStringLiteral("125:") + number}) << qPrintable(asked());
    // The next bill is open: Ctrl+P prints the one just sold.
    scan(w, QStringLiteral("R002"));
    QTest::keyClick(lineGrid(w), Qt::Key_P, Qt::ControlModifier);
    QTRY_COMPARE(m_printed.size(), 2);
    EXPECT_EQ(m_printed.value(1), QStringLiteral("125:") + number);
    // The line scanned for the open bill is still there: printing the last bill again leaves the
    // one being edited alone.
    EXPECT_EQ(w->Lines().RecordCount(), 1);

    // The window is closed before the user changes, so the new one works under the rights of user
    // 7.
    m_window.reset();
    logInAs(7);
    w = openPos();
    m_prompts->clear();
    w->RunCommand(QStringLiteral("打印单据"));
    EXPECT_EQ(m_prompts->lastText(Kind::Error), QStringLiteral("对不起，您没有[允许再次打印]的权限"));
    // The count still stands at the two prints from before, so the refusal came before any
    // printing.
    EXPECT_EQ(m_printed.size(), 2);
}

// A price of four places is printed with them, so that price x quantity
// reads as the amount beside it.
TEST_F(PosWindow, TheShippedReceiptPrintsAPriceWithAllItsPlaces)
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    SetDocumentHooks(m_savedHooks);
    TFRM_LSKD *w = openPos();
    scan(w, QStringLiteral("R003"));
    ASSERT_TRUE(w->SetLineField(0, QStringLiteral("QUANTITY"), QStringLiteral("3"))) << qPrintable(asked());
    // 3 x 12.3456 = 37.0368, printed as 37.04. A price cut to 12.35 would suggest 37.05 beside it.
    ASSERT_TRUE(w->SetLineField(0, QStringLiteral("PRICE"), QStringLiteral("12.3456"))) << qPrintable(asked());
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("receipt.pdf"));
    // The prepared pages are taken from the preview window, so they are exported before it is
    // closed.
    RunWhenShown(QStringLiteral("FRM_PRINTVIEW"), [&](QWidget *d) {
        ExportPdf(static_cast<TFRM_PRINTVIEW *>(d)->Prepared(), pdf);
        d->findChild<QPushButton *>(QStringLiteral("CloseBtn"))->click();
    });
    w->RunCommand(QStringLiteral("单据结算"));
    m_prompts->clear();
    tender(w, QStringLiteral("40"));
    ASSERT_TRUE(m_prompts->askedTexts().isEmpty()) << qPrintable(asked());
    QProcess p;
    // The last argument sends the text to standard output, and -layout keeps words that stand side
    // by side on the paper on one line.
    p.start(pdftotext, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral("12.3456"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("37.04"))) << out.toStdString();
}

TEST_F(PosWindow, TheShippedReceiptShowsWhatWasDueWhatTheCardPaidTheCashAndTheChange)
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    // The real print entry, its preview open (no printer here).
    SetDocumentHooks(m_savedHooks);
    // The options are set to a 1 and fifteen zeros before the till is opened.
    UpdateSession([](SessionValues &s) { s.PUB_MainOptions = QStringLiteral("1").leftJustified(16, u'0'); });
    registerMemberCardModules();
    // The id has parts after its first slash, and the receipt is expected to print them behind the
    // name: 外套 红/M.
    AddShopGoods({{"R9/红/M", "外套", "件", 1, 40, 80, 100, 9, 10, 400}});
    addCard(QStringLiteral("C1"), "100", "10000");
    TFRM_LSKD *w = openPos();
    useCard(w, QStringLiteral("C1"), "30", "20");
    scan(w, QStringLiteral("R9/红/M"));
    scan(w, QStringLiteral("R002"));
    // 100 for the coat and 50 for R002 make 150; the card pays 30 in stored value and 20 in
    // points, which leaves 100. The 120 tendered below then gives 20 in change.
    ASSERT_EQ(figure(w, "SUBTOTAL"), QStringLiteral("100.00")) << qPrintable(asked());
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("receipt.pdf"));
    RunWhenShown(QStringLiteral("FRM_PRINTVIEW"), [&](QWidget *d) {
        ExportPdf(static_cast<TFRM_PRINTVIEW *>(d)->Prepared(), pdf);
        d->findChild<QPushButton *>(QStringLiteral("CloseBtn"))->click();
    });
    w->RunCommand(QStringLiteral("单据结算"));
    m_prompts->clear();
    tender(w, QStringLiteral("120"));
    ASSERT_TRUE(m_prompts->askedTexts().isEmpty()) << qPrintable(asked());
    // The PDF exists only if the preview came up and its steps ran, so this separates a missing
    // preview from wrong text on the receipt.
    ASSERT_TRUE(QFile::exists(pdf));
    QProcess p;
    p.start(pdftotext, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    // The time is taken from the saved bill and not from the clock of the test, so a sale that
    // runs over a minute's end still matches.
    const QString time =
        value(QStringLiteral("SELECT to_char(CZ_DATE, 'YYYY-MM-DD HH24:MI') AS V FROM LSD_ORDER WHERE STATE=1"));
    for (const QString &expected :
         {QStringLiteral("外套 红/M"), QStringLiteral("金额：150.00"), QStringLiteral("储值卡付：30.00"),
          QStringLiteral("积分抵扣：20.00"), QStringLiteral("应收：100.00"), QStringLiteral("实收：120.00"),
          QStringLiteral("找零：20.00"), QStringLiteral("时间：") + time})
        EXPECT_TRUE(out.contains(expected)) << expected.toStdString() << " in\n" << out.toStdString();
}

} // namespace

namespace {

// The columns From to To (a Chinese character takes two) of Line.
QString columnsOf(const QString &Line, int From, int To)
{
    QString out;
    int column = 0;
    for (const QChar c : Line) {
        // Characters from U+2E80 upwards count as two columns, the others as one.
        const int width = c.unicode() >= 0x2E80 ? 2 : 1;
        // A character is kept only if it lies wholly inside the range. From 2 to 6, two blanks
        // followed by 男士A give 男士: they fill columns 2 to 6, and A begins at 6.
        if (column >= From && column + width <= To)
            out += c;
        column += width;
    }
    return out;
}

// A bill of goods whose names are longer than the receipt's name column,
// saved to the text file from the preview as a receipt printer takes it:
// every name whole in its column, every line's figures and the totals.
TEST_F(PosWindow, TheReceiptsTextFileKeepsEveryLongGoodsName)
{
    SetDocumentHooks(m_savedHooks);
    UpdateSession([](SessionValues &s) { s.PUB_MainOptions = QStringLiteral("1").leftJustified(16, u'0'); });
    const int count = 25;
    // The strings are complete before their c_str pointers are handed to AddShopGoods, and they
    // are not changed afterwards, so the pointers stay valid during the calls.
    std::vector<std::string> ids, names;
    for (int n = 1; n <= count; ++n) {
        ids.push_back(QStringLiteral("LR%1/黑色/XXL").arg(n).toStdString());
        names.push_back(QStringLiteral("男士加厚保暖羽绒服连帽中长款冬季外套%1号").arg(n).toStdString());
    }
    for (size_t i = 0; i < ids.size(); ++i)
        AddShopGoods({{ids[i].c_str(), names[i].c_str(), "件", 1, 40, 80, 100, 9, 10, 400}});
    TFRM_LSKD *w = openPos();
    for (const std::string &id : ids)
        scan(w, QString::fromStdString(id));
    // The last line gets a quantity of its own, so that its figures can be told from the rest: 24
    // + 3 = 27 pieces, and 2,400 + 300 = 2,700.00.
    ASSERT_TRUE(w->SetLineField(count - 1, QStringLiteral("QUANTITY"), QStringLiteral("3"))) << qPrintable(asked());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("receipt.txt"));
    // The file name is the answer to the question that printing to a text file asks, so it is
    // queued before the preview opens.
    m_prompts->answerText(file);
    RunWhenShown(QStringLiteral("FRM_PRINTVIEW"), [](QWidget *d) {
        auto *target = d->findChild<QComboBox *>(QStringLiteral("ComboBox3"));
        // The target has to be chosen before the print button is clicked, or the output would go
        // to whatever was selected before.
        target->setCurrentIndex(target->findText(QStringLiteral("文本文件")));
        d->findChild<QPushButton *>(QStringLiteral("BTN_PRINT"))->click();
        d->findChild<QPushButton *>(QStringLiteral("CloseBtn"))->click();
    });
    w->RunCommand(QStringLiteral("单据结算"));
    tender(w, QStringLiteral("3000"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(asked());
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"));
    // The name column: from the 4 mm margin, ten columns to the inch, up to
    // the quantity's title (the line is laid out wider where the figures
    // need it).
    const auto head =
        std::find_if(lines.begin(), lines.end(), [](const QString &l) { return l.contains(QStringLiteral("品名")); });
    ASSERT_NE(head, lines.end());
    // The end of the name column is measured from the heading in the output itself, in columns
    // rather than characters, because each Chinese character before it takes two.
    const int nameEnd = TextColumns(head->left(head->indexOf(QStringLiteral("数量"))));
    QString column;
    for (const QString &line : lines)
        column += columnsOf(line, 2, nameEnd).remove(u' ');
    const QString all = lines.join(u'\n');
    for (int n = 1; n <= count; ++n)
        EXPECT_EQ(column.count(QString::fromStdString(names[size_t(n - 1)]) + QStringLiteral("黑色/XXL")), 1)
            << n << "\n"
            << qPrintable(all);
    QStringList words = all.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    // Only the last line's amount stands as a word of its own; the change of 300.00 is joined to
    // its label and is not counted here.
    EXPECT_EQ(words.count(QStringLiteral("300.00")), 1) << qPrintable(all);
    EXPECT_EQ(words.count(QStringLiteral("1")), count - 1) << "every line's quantity\n" << qPrintable(all);
    EXPECT_EQ(words.count(QStringLiteral("3")), 1) << qPrintable(all);
    // 24 lines show 100.00 twice, as price and as amount, and the last line shows it once as its
    // price: 49 in all.
    EXPECT_EQ(words.count(QStringLiteral("100.00")), 2 * (count - 1) + 1) << qPrintable(all);
    for (const char *figure : {"件数：27", "金额：2,700.00", "实收：3,000.00", "找零：300.00"})
        EXPECT_TRUE(words.contains(QString::fromUtf8(figure))) << figure << "\n" << qPrintable(all);
}

// A word pdftotext read from a page, in points from the page's corner.
struct PdfWord {
    // The vertical positions grow downwards, so top is less than bottom.
    double x, right, top, bottom;
    QString text;
};

// The page sizes and words of a PDF, as pdftotext -bbox reads them.
std::vector<std::pair<QSizeF, std::vector<PdfWord>>> pdfPages(const QString &Pdf)
{
    QProcess p;
    p.start(QStandardPaths::findExecutable(QStringLiteral("pdftotext")),
            {QStringLiteral("-bbox"), Pdf, QStringLiteral("-")});
    std::vector<std::pair<QSizeF, std::vector<PdfWord>>> pages;
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        // The failure is recorded without leaving the function, because an ASSERT cannot be used
        // where a value is returned. The caller then gets an empty list.
        ADD_FAILURE() << "pdftotext: " << p.readAllStandardError().toStdString();
        return pages;
    }
    // One expression matches both tags, so pages and words come out in document order. Groups 1
    // and 2 belong to a page, 3 to 7 to a word.
    static const QRegularExpression tag(
        QStringLiteral("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\">|<word xMin=\"([0-9.]+)\""
                       " yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
    for (auto it = tag.globalMatch(QString::fromUtf8(p.readAllStandardOutput())); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // A match with a first group starts a new page; any other is a word and goes to the page
        // begun last. Groups 4 and 5 change places on the way, as the tag gives yMin before xMax
        // while the struct wants x and right first.
        if (!m.captured(1).isEmpty())
            pages.push_back({QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()), {}});
        else if (!pages.empty())
            pages.back().second.push_back({m.captured(3).toDouble(), m.captured(5).toDouble(), m.captured(4).toDouble(),
                                           m.captured(6).toDouble(), m.captured(7)});
    }
    return pages;
}

// A sale of long goods names rung up at the till and printed on the shipped
// receipt to PDF: each name wraps in its column at the receipt's own size
// (a name squeezed onto one line came out at 3-4 points, unreadable on a
// thermal roll), and every line, figure and total is on the paper, none
// over another.
TEST_F(PosWindow, TheReceiptPrintsEveryLongGoodsNameWholeAndReadable)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    SetDocumentHooks(m_savedHooks);
    UpdateSession([](SessionValues &s) { s.PUB_MainOptions = QStringLiteral("1").leftJustified(16, u'0'); });
    const int count = 25;
    std::vector<std::string> ids, goodsNames;
    for (int n = 1; n <= count; ++n) {
        ids.push_back(QStringLiteral("LR%1/黑色/XXL").arg(n).toStdString());
        // Every third a name only a little too long for one line.
        goodsNames.push_back(
            (n % 3 == 0 ? QStringLiteral("羽绒外套%1号") : QStringLiteral("男士加厚保暖羽绒服连帽中长款冬季外套%1号"))
                .arg(n)
                .toStdString());
    }
    // All goods cost the same, so the expected figures depend only on the number of lines and on
    // the quantity of the last.
    for (size_t i = 0; i < ids.size(); ++i)
        AddShopGoods({{ids[i].c_str(), goodsNames[i].c_str(), "件", 1, 40, 80, 100, 9, 10, 400}});
    TFRM_LSKD *w = openPos();
    for (const std::string &id : ids)
        scan(w, QString::fromStdString(id));
    ASSERT_TRUE(w->SetLineField(count - 1, QStringLiteral("QUANTITY"), QStringLiteral("3"))) << qPrintable(asked());
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("receipt.pdf"));
    RunWhenShown(QStringLiteral("FRM_PRINTVIEW"), [&](QWidget *d) {
        ExportPdf(static_cast<TFRM_PRINTVIEW *>(d)->Prepared(), pdf);
        d->findChild<QPushButton *>(QStringLiteral("CloseBtn"))->click();
    });
    w->RunCommand(QStringLiteral("单据结算"));
    m_prompts->clear();
    tender(w, QStringLiteral("3000"));
    ASSERT_TRUE(m_prompts->askedTexts().isEmpty()) << qPrintable(asked());
    const auto pages = pdfPages(pdf);
    // The whole bill has to fit on one page, as a roll has no page breaks; the checks below look
    // at that page alone.
    ASSERT_EQ(pages.size(), 1u);
    const auto &[paper, words] = pages.front();
    // The 4 mm margin in points: 4 x 72 / 25.4 is about 11.3.
    const double margin = 4 * 72 / 25.4;
    // Two words mark off the goods lines: the quantity heading above them and the total of pieces
    // below. Both pointers lead into words, which is not changed while they are in use.
    const PdfWord *heading = nullptr, *pieces = nullptr;
    QStringList texts;
    for (size_t i = 0; i < words.size(); ++i) {
        const PdfWord &a = words[i];
        texts << a.text;
        if (a.text == QStringLiteral("数量"))
            heading = &a;
        if (a.text.startsWith(QStringLiteral("件数：")))
            pieces = &a;
        // Half a point of slack absorbs rounding in the positions; beyond it a word counts as
        // printed into the margin.
        EXPECT_GE(a.x, margin - 0.5) << qPrintable(a.text);
        EXPECT_LE(a.right, paper.width() - margin + 0.5) << qPrintable(a.text);
        EXPECT_LE(a.bottom, paper.height() - margin + 0.5) << qPrintable(a.text);
        // Starting at i + 1 compares each pair once and no word with itself.
        for (size_t j = i + 1; j < words.size(); ++j) {
            const PdfWord &b = words[j];
            // Two words overlap only if they share more than half a point both across and down, so
            // words that merely touch pass.
            EXPECT_FALSE(a.x < b.right - 0.5 && b.x < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5)
                << qPrintable(a.text + u' ' + b.text);
        }
    }
    // Both marks are dereferenced below, so the test stops here if either is absent from the
    // receipt.
    ASSERT_NE(heading, nullptr);
    ASSERT_NE(pieces, nullptr);
    // The name column, 28 mm from the margin, read line by line: each name
    // whole, as tall as the headings (the receipt's 9 points), none smaller.
    std::vector<const PdfWord *> column;
    // A word belongs to the name column if it lies between the two marks and starts less than 28
    // mm, about 79 points, right of the margin. Its height is compared with the heading's, less
    // five per cent for rounding.
    for (const PdfWord &word : words)
        if (word.top > heading->bottom && word.bottom <= pieces->top && word.x < margin + 28 * 72 / 25.4) {
            column.push_back(&word);
            EXPECT_GE(word.bottom - word.top, (heading->bottom - heading->top) * 0.95) << qPrintable(word.text);
        }
    // Tops within one point of each other count as the same line, where the order is from left to
    // right; otherwise the higher word comes first. Joined in that order, wrapped names read
    // whole.
    std::stable_sort(column.begin(), column.end(), [](const PdfWord *a, const PdfWord *b) {
        return std::abs(a->top - b->top) > 1 ? a->top < b->top : a->x < b->x;
    });
    QString names;
    for (const PdfWord *word : column)
        names += word->text;
    for (int n = 1; n <= count; ++n)
        EXPECT_EQ(names.count(QString::fromStdString(goodsNames[size_t(n - 1)]) + QStringLiteral("黑色/XXL")), 1)
            << n << "\n"
            << qPrintable(texts.join(u' '));
    // As price and amount 24 lines give 48, and the price of the last line makes 49.
    EXPECT_EQ(texts.count(QStringLiteral("100.00")), 2 * (count - 1) + 1) << qPrintable(texts.join(u' '));
    EXPECT_EQ(texts.count(QStringLiteral("300.00")), 1) << qPrintable(texts.join(u' '));
    // Label and figure are printed without a gap and so arrive as one word. 3,000.00 tendered for
    // 2,700.00 leaves 300.00 in change.
    for (const char *figure : {"件数：27", "金额：2,700.00", "应收：2,700.00", "实收：3,000.00", "找零：300.00"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(figure))) << figure << "\n" << qPrintable(texts.join(u' '));
}

} // namespace
