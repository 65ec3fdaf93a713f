/*
 * Drives the sales window as a cashier would, by scans, key presses, clicks and named commands,
 * and compares the bill lines, displayed figures, database rows, stock and prompts with worked
 * totals. Answers to prompts are queued before the action that asks for them, and handlers for
 * dialogs are registered before the command that opens them. Row arguments count from 0 and record
 * numbers from 1, and a row index equal to the line count means the new-line row. Most totals rest
 * on three goods at retail 100, 50 and 30, with R001, R002 and R003 as their codes.
 */
#include "client/core/SessionValues.h"
#include "client/documents/MoneyCellDelegate.h"
#include "client/retail/PickButtonDelegate.h"
#include "client/retail/RetailModules.h"
#include "client/retail/tests/PosWindowFixture.h"
#include "client/retail/TFRM_LSKD.h"
#include "client/shell/GoodsScanning.h"
#include "client/widgets/QovFormRegistry.h"
#include "client/widgets/tests/WindowSteps.h"
#include "foundation/Decimal.h"
#include "foundation/SettingsFile.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>

#include <cstring>

using namespace quendix;
using namespace quendix::test;

namespace {

using Kind = ScriptedPromptService::Kind;

// The checks on the window run inside the callback, because Execute comes back only after the
// window has closed. The seen flag proves that the callback ran at all; without it a window that
// never appeared would pass unnoticed.
TEST_F(PosWindow, OpensByModuleNumberMaximisedAndModal)
{
    // Fills the registry that FindQovForm searches on the next line.
    registerRetailModules();
    const TCustomQovFormClass *k = FindQovForm(125);
    ASSERT_NE(k, nullptr);
    bool seen = false;
    RunWhenShown(QStringLiteral("TFRM_LSKD"), [&](QWidget *w) {
        seen = true;
        EXPECT_TRUE(w->isModal() || w->windowModality() != Qt::NonModal);
        EXPECT_TRUE(w->windowState() & Qt::WindowMaximized);
        EXPECT_EQ(w->windowTitle(), QStringLiteral("前台销售"));
        // A bill is open: closing asks, and No drops it unsaved.
        m_prompts->answer(PromptAnswer::No);
        w->close();
    });
    // Dropping the bill makes Execute return false, and the empty LSD_ORDER below shows that the
    // open bill had left no row behind.
    EXPECT_FALSE(k->Execute({}));
    EXPECT_TRUE(seen);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM LSD_ORDER")), QStringLiteral("0"));
}

TEST_F(PosWindow, ACashierRingsUpABillTakesCashAndTheBillIsPostedAtTheAverageCost)
{
    // A display that is not there is reported and the sale goes on; the
    // drawer (a plain file here) opens before the save, for a bill the till
    // accepts, never for a refused tender.
    const int dlfs = Session().PUB_Dlfs;
    // The device settings are stored per PUB_Dlfs value, so they are written under the same one
    // the session uses. The port name COM1 leads through a second setting to the actual path, here
    // a file that was never created.
    WriteRegValue(QStringLiteral("客显类型"), dlfs, QStringLiteral("1"));
    WriteRegValue(QStringLiteral("客显驱动口"), dlfs, QStringLiteral("COM1"));
    WriteRegValue(QStringLiteral("端口设备_COM1"), dlfs, m_dir.filePath(QStringLiteral("no-display")));
    QFile drawer(m_dir.filePath(QStringLiteral("drawer")));
    // Opening for writing creates the file, or empties it, so the size of 0 checked after the
    // refused tenders can only mean that nothing was sent to the drawer.
    ASSERT_TRUE(drawer.open(QIODevice::WriteOnly));
    drawer.close();
    WriteRegValue(QStringLiteral("钱箱类型_125"), dlfs, QStringLiteral("1"));
    WriteRegValue(QStringLiteral("钱箱驱动口_125"), dlfs, drawer.fileName());
    TFRM_LSKD *w = openPos();
    ASSERT_TRUE(w->Editing()) << qPrintable(asked());
    w->InitCustomerDisplay();
    EXPECT_EQ(asked(), QStringLiteral("顾客显示屏初始化失败。详细错误信息：Error opening com port"));
    // Forgets the display error, so that later checks of the asked texts see only what the sale
    // itself brings up.
    m_prompts->clear();
    // One store: chosen without asking; the salesperson starts as user 1.
    EXPECT_EQ(w->StoreNo(), 801);
    EXPECT_EQ(w->Salesperson(), 1);
    EXPECT_EQ(w->findChild<QLineEdit *>(QStringLiteral("P_S"))->text(), QStringLiteral("系统管理员"));
    scan(w, QStringLiteral("R001"));
    scan(w, QStringLiteral("R002"));
    scan(w, QStringLiteral("R001"));
    // Three scans give two lines, because the second R001 raises the quantity of the first line: 2
    // x 100 + 50 = 250.
    ASSERT_EQ(w->Lines().RecordCount(), 2) << qPrintable(asked());
    EXPECT_EQ(figure(w, "SUBTOTAL"), QStringLiteral("250.00"));
    // A whole code typed into the new-line row, taken without the goods picker.
    ASSERT_TRUE(w->SetLineField(2, QStringLiteral("ID"), QStringLiteral("R003"))) << qPrintable(asked());
    ASSERT_EQ(w->Lines().RecordCount(), 3);
    // The administrator changes a price without being asked.
    ASSERT_TRUE(w->SetLineField(1, QStringLiteral("PRICE"), QStringLiteral("45"))) << qPrintable(asked());
    // Record 2 is the row addressed as 1 above. Its retail price is 50, so typing 45 sets the
    // discount to 45 / 50 = 90, and the total falls from 280 to 275 with 5.00 shown as the
    // reduction.
    w->Lines().SetRecNo(2);
    EXPECT_EQ(w->Lines().FieldByName(u"DISCOUNT").AsDecimal().toString(), QStringLiteral("90"));
    EXPECT_EQ(figure(w, "SUBTOTAL"), QStringLiteral("275.00")) << qPrintable(asked());
    EXPECT_EQ(figure(w, "PAN_ZKJE"), QStringLiteral("5.00"));

    // Ctrl+Q is the line discount's key, as the status bar says.
    m_prompts->cancel();
    // The key goes to the grid itself, since the shortcut has to work while the cashier is on the
    // lines. The queued cancel answers the question, so the line keeps its price of 45; pending()
    // reaching 0 shows that the question was really asked.
    QTest::keyClick(w->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1")), Qt::Key_Q, Qt::ControlModifier);
    QTRY_COMPARE(m_prompts->pending(), 0);
    EXPECT_EQ(asked(), QStringLiteral("请输入单个商品折扣"));

    w->RunCommand(QStringLiteral("单据结算"));
    // With no salesperson set even a sufficient tender of 300 is refused, and the bill stays open
    // so that the cashier can correct it and tender again.
    w->SetSalesperson(-1);
    tender(w, QStringLiteral("300"));
    EXPECT_EQ(m_prompts->lastText(Kind::Error), QStringLiteral("业务员不能为空"));
    EXPECT_TRUE(w->Editing());
    w->SetSalesperson(2);
    // 200 is less than the 275 due. This second refusal comes from a different rule than the
    // first, and neither may have touched the drawer.
    tender(w, QStringLiteral("200"));
    EXPECT_EQ(m_prompts->lastText(Kind::Error), QStringLiteral("收款金额不足。"));
    EXPECT_EQ(drawer.size(), 0) << "the drawer opened for a refused bill";
    m_prompts->clear();
    tender(w, QStringLiteral("300"));
    ASSERT_TRUE(m_prompts->askedTexts().isEmpty()) << qPrintable(asked());

    // The due amount is 275 for 4 pieces worth 280 at retail, with 300 taken. The cost total is 2
    // x 50 + 20 + 10 = 130, and without a card the discount is stored as 100 and the points as 0.
    EXPECT_EQ(value(QStringLiteral("SELECT STATE||' '||STORENO||' '||P_S||' '||trim_scale(SUBTOTAL)||' '||"
                                   "trim_scale(QUANTITY)||' '||trim_scale(XSJE)||' '||trim_scale(SKJE)||' '||"
                                   "trim_scale(VIP_DISCOUNT)||' '||trim_scale(VIP_JF)||' '||trim_scale(CBJE) AS V"
                                   " FROM LSD_ORDER")),
              QStringLiteral("1 801 2 275 4 280 300 100 0 130"));
    // The last figure of a line is the cost of one piece, not of the line: R001 has 50 for a
    // quantity of 2, which enters the bill's cost total as 100.
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(ITEMNO||' '||ID||' '||trim_scale(QUANTITY)||' '||"
                                   "trim_scale(PRICE)||' '||trim_scale(AMOUNT)||' '||trim_scale(CB), ', '"
                                   " ORDER BY ITEMNO) AS V FROM LSD_ITEM")),
              QStringLiteral("1 R001 2 100 200 50, 2 R002 1 45 45 20, 3 R003 1 30 30 10"));
    // Each entry is code, quantity left and value left. The value falls by the average cost of
    // what was sold, so R001 keeps 8 x 50 = 400 whatever price the customer paid.
    EXPECT_EQ(stock(), QStringLiteral("R001:8:400 R002:9:180 R003:4:40"));
    ASSERT_TRUE(drawer.open(QIODevice::ReadOnly));
    EXPECT_EQ(drawer.readAll().toHex(), QByteArray("1c0d0a"));
    ASSERT_EQ(m_printed.size(), 1);
    EXPECT_TRUE(m_printed.first().startsWith(QStringLiteral("125:125")));
    // The next bill is open, empty, with the salesperson of the last one.
    EXPECT_TRUE(w->Editing());
    EXPECT_EQ(w->Lines().RecordCount(), 0);
    EXPECT_EQ(w->Salesperson(), 2);
    // The print record starts with the module number and a colon, four characters in all. Cutting
    // them off leaves the number of the printed bill, which the new bill must not reuse.
    EXPECT_NE(w->Header().FieldByName(u"DJBH").AsString(), m_printed.first().mid(4));
}

// User 7 lacks the rights for prices and for returns. A price change can be authorised by a
// supervisor's login at the till, queued here by authoriseAs, while the return is refused outright
// with no login queued for it.
TEST_F(PosWindow, PricesNeedTheRightOrASupervisorAndReturnsNeedTheirRight)
{
    logInAs(7);
    TFRM_LSKD *w = openPos();
    ASSERT_TRUE(w->Editing()) << qPrintable(asked());
    scan(w, QStringLiteral("R001"));
    ASSERT_EQ(w->Lines().RecordCount(), 1) << qPrintable(asked());

    authoriseAs("2", "pass2");
    // The accepted price carries through to the line amount, 1 x 120 = 120. That amount is the
    // starting point for the spreading at the end of the test.
    EXPECT_TRUE(w->SetLineField(0, QStringLiteral("PRICE"), QStringLiteral("120"))) << qPrintable(asked());
    EXPECT_EQ(w->Lines().FieldByName(u"AMOUNT").AsDecimal().toString(), QStringLiteral("120"));

    // A wrong password: refused, and the line keeps what it had.
    authoriseAs("2", "wrong");
    EXPECT_FALSE(w->SetLineField(0, QStringLiteral("PRICE"), QStringLiteral("130")));
    EXPECT_EQ(m_prompts->lastText(Kind::Error), QStringLiteral("对不起，您没有单价金额修改权限"));
    EXPECT_EQ(w->Lines().FieldByName(u"PRICE").AsDecimal().toString(), QStringLiteral("120"));

    // A negative quantity is how a returned article is entered. The refusal must leave the old
    // quantity of 1 in place, or the bill total would already count the return.
    EXPECT_FALSE(w->SetLineField(0, QStringLiteral("QUANTITY"), QStringLiteral("-1")));
    EXPECT_EQ(m_prompts->lastText(Kind::Error), QStringLiteral("您没有退货权限，不能输入退货商品"));
    EXPECT_EQ(w->Lines().FieldByName(u"QUANTITY").AsDecimal().toString(), QStringLiteral("1"));

    // The bill-amount adjustment asks once for the whole bill.
    scan(w, QStringLiteral("R002"));
    scan(w, QStringLiteral("R003"));
    ASSERT_EQ(w->Lines().RecordCount(), 3);
    // Two answers are queued in the order they are needed, first the new total and then the
    // supervisor's login. One login has to be enough although all three lines change price.
    m_prompts->answerText(QStringLiteral("160"));
    authoriseAs("2", "pass2");
    w->RunCommand(QStringLiteral("调整单据金额"));
    EXPECT_EQ(figure(w, "SUBTOTAL"), QStringLiteral("160.00")) << qPrintable(asked());
    QStringList amounts;
    // Each line keeps its share of the bill: 160 / 200 = 0.8, so 120, 50 and 30 become 96, 40 and
    // 24.
    for (int r = 0; r < 3; ++r)
        w->Lines().ReadRow(r, [&] { amounts.append(w->Lines().FieldByName(u"AMOUNT").AsDecimal().toString()); });
    // 200 due spread pro rata as 120 : 50 : 30.
    EXPECT_EQ(amounts.join(u' '), QStringLiteral("96 40 24"));
}

// F10 to a new total shares it to the cent: the lines the receipt prints at
// two places add up to what the bill says.
TEST_F(PosWindow, ABillAmountChangedWithF10IsSharedToTheCent)
{
    TFRM_LSKD *w = openPos();
    for (const char *code : {"R001", "R002", "R003"})
        scan(w, QString::fromLatin1(code));
    // Doubling R003 gives 100 + 50 + 60 = 210, a total by which 250 does not divide evenly. That
    // forces the rounding this test is about.
    ASSERT_TRUE(w->SetLineField(2, QStringLiteral("QUANTITY"), QStringLiteral("2"))) << qPrintable(asked());
    ASSERT_EQ(figure(w, "SUBTOTAL"), QStringLiteral("210.00"));
    m_prompts->answerText(QStringLiteral("250"));
    QTest::keyClick(lineGrid(w), Qt::Key_F10);
    // The key press may be handled later by the event loop, so the test waits until the queued
    // total has been consumed before it reads the figure.
    QTRY_COMPARE(m_prompts->pending(), 0);
    EXPECT_EQ(figure(w, "SUBTOTAL"), QStringLiteral("250.00")) << qPrintable(asked());
    w->RunCommand(QStringLiteral("单据结算"));
    m_prompts->clear();
    tender(w, QStringLiteral("250"));
    ASSERT_TRUE(m_prompts->askedTexts().isEmpty()) << qPrintable(asked());
    // The exact shares are 119.0476, 59.5238 and 71.4286. Stored as 119.05, 59.52 and 71.43 they
    // add up to 250.00, and bool_and confirms that no stored amount hides digits beyond the cent.
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(trim_scale(AMOUNT)::text, ' ' ORDER BY ITEMNO)||'|'||"
                                   "trim_scale(sum(round(AMOUNT, 2)))||'|'||bool_and(AMOUNT = round(AMOUNT, 2))"
                                   " AS V FROM LSD_ITEM")),
              QStringLiteral("119.05 59.52 71.43|250|true"));
}

TEST_F(PosWindow, WithTheStockWarningOnALineBeyondTheStockIsShownTheStockAndKept)
{
    // Turns on the first of the sixteen switches and leaves the others at 0. This has to happen
    // before the window is opened, as the fixture's session otherwise decides what it starts with.
    UpdateSession([](SessionValues &s) { s.PUB_Switches = QStringLiteral("1").leftJustified(16, u'0'); });
    sql(QStringLiteral("DELETE FROM CARGO WHERE ID='R004'"));
    // R004 gets a goods row but no opening stock, so a single piece is already more than the store
    // has.
    sql(QStringLiteral(
        "INSERT INTO CARGO (ID, NAME, UNITNAME, UNITTAX, USESTATE, CATNO) VALUES ('R004','围巾','条',1,0,2)"));
    TFRM_LSKD *w = openPos();
    ASSERT_TRUE(w->Editing()) << qPrintable(asked());
    // R003: five in stock; R004: none.
    scan(w, QStringLiteral("R003"));
    EXPECT_TRUE(m_prompts->askedTexts().isEmpty()) << qPrintable(asked());
    scan(w, QStringLiteral("R004"));
    ASSERT_TRUE(w->SetLineField(0, QStringLiteral("QUANTITY"), QStringLiteral("6")));
    scan(w, QStringLiteral("R003"));
    // The prompts appear in the order of the actions: the scan of R004 against a stock of 0, the
    // typed 6 against 5, and the last scan, which raises the same line to 7 against 5. The warning
    // only informs, hence both lines and the quantity of 7 remain.
    EXPECT_EQ(m_prompts->askedTexts(),
              QStringList({QStringLiteral("您输入的数量已经大于库存数量。库存数：0"),
                           QStringLiteral("您输入的数量已经大于库存数量。库存数：5"),
                           QStringLiteral("您输入的数量已经大于库存数量。库存数：5")}));
    ASSERT_EQ(w->Lines().RecordCount(), 2);
    w->Lines().First();
    EXPECT_EQ(w->Lines().FieldByName(u"QUANTITY").AsDecimal().toString(), QStringLiteral("7"));
}

// Both tables hold a validity period by day. The rows are chosen so that each rule shows in one
// price: R001 100 x 0.8 = 80, R002 50 x 0.8 = 40, R003 30 x 0.9 = 27.
TEST_F(PosWindow, NewLinesTakeTheMemberTypeDiscountsOfTheirDay)
{
    // Without a card (type -1): every category at 80, R003 itself at 90
    // (the goods row wins); a card type's rows do not count.
    sql(QStringLiteral("INSERT INTO VIPTYPE_SPFL (CORPNO, VIPTYPE_NO, CATNO, DISCOUNT, STARTDATE, ENDDATE) VALUES"
                       " (0,-1,-1,80,CURRENT_DATE-1,CURRENT_DATE), (0,3,-1,50,CURRENT_DATE-1,CURRENT_DATE+1)"));
    // The R003 row starts and ends today, so both end days must count as valid. The R002 row
    // begins tomorrow and would give 35 if its start date were ignored.
    sql(QStringLiteral("INSERT INTO VIPTYPE_SP (CORPNO, VIPTYPE_NO, ID, DISCOUNT, STARTDATE, ENDDATE) VALUES"
                       " (0,-1,'R003',90,CURRENT_DATE,CURRENT_DATE), (0,-1,'R002',70,CURRENT_DATE+1,CURRENT_DATE+2)"));
    TFRM_LSKD *w = openPos();
    ASSERT_TRUE(w->Editing()) << qPrintable(asked());
    for (const char *code : {"R001", "R002", "R003"})
        scan(w, QString::fromLatin1(code));
    ASSERT_EQ(w->Lines().RecordCount(), 3) << qPrintable(asked());
    QStringList prices;
    for (int r = 0; r < 3; ++r)
        w->Lines().ReadRow(r, [&] { prices.append(w->Lines().FieldByName(u"PRICE").AsDecimal().toString()); });
    // R002's own row starts tomorrow: the category row holds for it.
    EXPECT_EQ(prices.join(u' '), QStringLiteral("80 40 27"));
}

// Follows one bill through being set aside and taken back, with another customer's bill in
// between. The discounted prices belong to the suspended bill and return with it; the card's
// identity and balances do not.
TEST_F(PosWindow, ASuspendedBillComesBackAtItsDiscountsWithoutTheCard)
{
    TFRM_LSKD *w = openPos();
    ASSERT_TRUE(w->Editing()) << qPrintable(asked());
    RetailCardState card;
    card.number = QStringLiteral("C1");
    card.type = 3;
    card.discount = Decimal::fromInt(90);
    card.spend = Decimal::fromInt(50);
    card.pointsMoney = Decimal::fromInt(10);
    // The card is applied before the scan, so the new line is priced with its discount of 90. Its
    // 50 of stored value and 10 of points money are both below the 90 due, which gives the 60.00
    // shown as paid by card.
    w->ApplyCard(card);
    scan(w, QStringLiteral("R001"));
    ASSERT_EQ(w->Lines().RecordCount(), 1) << qPrintable(asked());
    EXPECT_EQ(w->Lines().FieldByName(u"PRICE").AsDecimal().toString(), QStringLiteral("90"));
    EXPECT_EQ(figure(w, "VIP_XFJE"), QStringLiteral("60.00"));

    // The answer becomes the name under which the bill is set aside.
    m_prompts->answerText(QStringLiteral("窗口1"));
    w->RunCommand(QStringLiteral("单据搁置"));
    EXPECT_EQ(w->Lines().RecordCount(), 0) << qPrintable(asked());
    // Nothing of the card is left for the next customer.
    EXPECT_TRUE(w->Card().number.isEmpty());
    // The value -1 stands for none in the type and in the balances. A leftover 0 or an old amount
    // would be read as a real card value by the figures of the next bill.
    EXPECT_EQ(w->Card().type, -1);
    EXPECT_EQ(w->Card().spend, Decimal::fromInt(-1));
    EXPECT_EQ(w->Card().discount, Decimal::fromInt(-1));
    EXPECT_EQ(w->Card().pointsMoney, Decimal::fromInt(-1));
    scan(w, QStringLiteral("R002"));
    EXPECT_EQ(figure(w, "VIP_XFJE"), QStringLiteral("0.00"));
    EXPECT_EQ(figure(w, "SUBTOTAL"), QStringLiteral("50.00"));
    // The next customer's lines are numbered from 1 again.
    EXPECT_EQ(w->Lines().FieldByName(u"ITEMNO").AsInteger(), 1);

    // Taking it back over a line replaces the line without asking.
    m_prompts->clear();
    // The handler must be in place before the command, which opens the selection dialog and waits
    // for it. OK without a selection takes the entry the dialog proposes, here the only suspended
    // bill.
    RunWhenShown(QStringLiteral("TFRM_SELECTCZRIGHT"),
                 [](QWidget *d) { d->findChild<QPushButton *>(QStringLiteral("OKBtn"))->click(); });
    w->RunCommand(QStringLiteral("单据恢复"));
    EXPECT_TRUE(m_prompts->askedTexts().isEmpty()) << qPrintable(asked());
    ASSERT_EQ(w->Lines().RecordCount(), 1) << qPrintable(asked());
    w->Lines().First();
    EXPECT_EQ(w->Lines().FieldByName(u"ID").AsString(), QStringLiteral("R001"));
    EXPECT_EQ(w->Lines().FieldByName(u"DISCOUNT").AsDecimal().toString(), QStringLiteral("90"));
    EXPECT_EQ(w->Lines().FieldByName(u"PRICE").AsDecimal().toString(), QStringLiteral("90"));
    EXPECT_TRUE(w->Card().number.isEmpty());
    EXPECT_EQ(figure(w, "SUBTOTAL"), QStringLiteral("90.00"));
    // The set-aside bill is kept in the DJGZ folder of the application data. Taking it back must
    // remove it, or the same bill could be brought back and sold twice.
    EXPECT_TRUE(
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/DJGZ")).isEmpty());
}

// Keys are sent to whichever widget has the focus, not to the scan box directly, so a focus left
// elsewhere after a sale makes the test fail as it would at the till.
TEST_F(PosWindow, EveryBillStartsWithTheScanBoxEmptyAndFocusedSoTheNextScanIsANewCode)
{
    TFRM_LSKD *w = openActivePos();
    auto *input = w->findChild<QLineEdit *>(QStringLiteral("INPUT_BM"));
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(input));
    ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget *>(input));
    for (const char *code : {"R001", "R002"}) {
        QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(code));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // Text left over from the first bill would turn the second scan into R001R002, an unknown
        // code. Exactly one line with the scanned code rules that out.
        ASSERT_EQ(w->Lines().RecordCount(), 1) << code << ": " << qPrintable(asked());
        EXPECT_EQ(w->Lines().FieldByName(u"ID").AsString(), QString::fromLatin1(code));
        w->RunCommand(QStringLiteral("单据结算"));
        // 100 covers both bills, exactly for R001 at 100 and with 50 in change for R002.
        tender(w, QStringLiteral("100"));
        ASSERT_TRUE(m_prompts->askedTexts().isEmpty()) << qPrintable(asked());
        EXPECT_TRUE(input->text().isEmpty());
        EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget *>(input));
    }
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(I.ID, ' ' ORDER BY O.DJBH) AS V FROM LSD_ORDER O"
                                   " JOIN LSD_ITEM I ON I.CORPNO=O.CORPNO AND I.DJBH=O.DJBH WHERE O.STATE=1")),
              QStringLiteral("R001 R002"));
}

// The grid selection and the current record of the lines have to move together in both directions,
// because the function keys work on the current record while the cashier only sees the highlight.
TEST_F(PosWindow, TheKeysActOnTheLineTheCashierClickedAndAPickOnTheNewRowAddsALine)
{
    TFRM_LSKD *w = openActivePos();
    for (const char *code : {"R001", "R002", "R003"})
        scan(w, QString::fromLatin1(code));
    ASSERT_EQ(w->Lines().RecordCount(), 3) << qPrintable(asked());
    QTableView *grid = lineGrid(w);
    // Writes the lines as code x quantity in grid order, so that one comparison catches a wrong
    // line, a wrong quantity and a wrong position.
    const auto lines = [w] {
        QStringList out;
        for (int r = 0; r < w->Lines().RecordCount(); ++r)
            w->Lines().ReadRow(r, [&] {
                out.append(w->Lines().FieldByName(u"ID").AsString() + u'x'
                           + w->Lines().FieldByName(u"QUANTITY").AsDecimal().toString());
            });
        return out.join(u' ');
    };

    clickLine(w, 0);
    EXPECT_EQ(w->Lines().RecNo(), 1);
    m_prompts->answerText(QStringLiteral("3"));
    // F6 asks for a quantity and F7 asks before it deletes. In both cases the answer is queued
    // first, and only the clicked line may change.
    QTest::keyClick(grid, Qt::Key_F6);
    QTRY_COMPARE(m_prompts->pending(), 0);
    EXPECT_EQ(lines(), QStringLiteral("R001x3 R002x1 R003x1")) << qPrintable(asked());

    clickLine(w, 1);
    m_prompts->answer(PromptAnswer::Ok);
    QTest::keyClick(grid, Qt::Key_F7);
    QTRY_COMPARE(m_prompts->pending(), 0);
    EXPECT_EQ(lines(), QStringLiteral("R001x3 R003x1")) << qPrintable(asked());
    // The grid's highlight follows the lines' current record too.
    w->Lines().SetRecNo(1);
    EXPECT_EQ(grid->currentIndex().row(), 0);

    // A code picked on the new-line row comes as a line of its own.
    RunWhenShown(QStringLiteral("TPickNoForm"), [](QWidget *d) {
        auto *g = d->findChild<QTableView *>(QStringLiteral("dbgCargo"));
        ASSERT_NE(g, nullptr);
        // Searches every cell for the code, so the test does not depend on the picker's column
        // order or sorting. Ctrl+Return then accepts the current row.
        for (int r = 0; r < g->model()->rowCount(); ++r)
            for (int c = 0; c < g->model()->columnCount(); ++c)
                if (g->model()->index(r, c).data().toString() == u"R002")
                    g->setCurrentIndex(g->model()->index(r, c));
        QTest::keyClick(g, Qt::Key_Return, Qt::ControlModifier);
    });
    // Two lines are left after the deletion, so row 2 is the new-line row. The single click makes
    // it current and the double click opens the picker. R002 must be appended as a third line
    // instead of replacing one of the two.
    const QModelIndex newRow = grid->model()->index(2, 1);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(newRow).center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(newRow).center());
    QTRY_COMPARE(w->Lines().RecordCount(), 3);
    EXPECT_EQ(lines(), QStringLiteral("R001x3 R003x1 R002x1")) << qPrintable(asked());
}

TEST_F(PosWindow, TheBillDiscountRepricesAllLinesOrTheClickedOneAndTheFiguresFollow)
{
    TFRM_LSKD *w = openActivePos();
    for (const char *code : {"R001", "R002", "R003"})
        scan(w, QString::fromLatin1(code));
    ASSERT_EQ(w->Lines().RecordCount(), 3) << qPrintable(asked());
    // Gives each line as price/discount/amount, the three values that have to agree after a
    // repricing.
    const auto lines = [w] {
        QStringList out;
        for (int r = 0; r < w->Lines().RecordCount(); ++r)
            w->Lines().ReadRow(r, [&] {
                ClientDataSet &l = w->Lines();
                out.append(l.FieldByName(u"PRICE").AsDecimal().toString() + u'/'
                           + l.FieldByName(u"DISCOUNT").AsDecimal().toString() + u'/'
                           + l.FieldByName(u"AMOUNT").AsDecimal().toString());
            });
        return out.join(u' ');
    };
    // Ctrl+Z: the line's price times 0.8, on every line, then the retail
    // price less 5 on the clicked line alone.
    struct Step {
        int base;
        const char *op, *value;
        int line; // -1 every line
        const char *lines, *due;
    };
    // The second step starts from the result of the first but counts from the retail price: 50 - 5
    // = 45, where the already reduced price of 40 would give 35. The due amounts are 80 + 40 + 24
    // = 144 and 80 + 45 + 24 = 149.
    const Step steps[] = {
        {3, "*", "0.8", -1, "80/80/80 40/80/40 24/80/24", "144.00"},
        {2, "-", "5", 1, "80/80/80 45/90/45 24/80/24", "149.00"},
    };
    for (const Step &st : steps) {
        SCOPED_TRACE(st.lines);
        if (st.line >= 0)
            clickLine(w, st.line);
        bool shown = false;
        RunWhenShown(QStringLiteral("TFRM_SETDISCOUNT"), [&](QWidget *d) {
            shown = true;
            auto *base = d->findChild<QComboBox *>(QStringLiteral("ComboBox1"));
            auto *op = d->findChild<QComboBox *>(QStringLiteral("ComboBox2"));
            // Entries are looked up by their stored data, so the test holds whatever the visible
            // wording or order. The scope button is touched only for a single line, as the dialog
            // starts out covering every line.
            base->setCurrentIndex(base->findData(st.base));
            op->setCurrentIndex(op->findData(QString::fromLatin1(st.op)));
            d->findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(QString::fromLatin1(st.value));
            if (st.line >= 0)
                d->findChild<QRadioButton *>(QStringLiteral("RadioCurrent"))->setChecked(true);
            d->findChild<QPushButton *>(QStringLiteral("OkButton"))->click();
        });
        QTest::keyClick(lineGrid(w), Qt::Key_Z, Qt::ControlModifier);
        // Separates a dialog that never opened from one that opened and calculated wrongly.
        QTRY_VERIFY(shown);
        // QTRY_ ends the test quietly on a timeout: the EXPECT reports it.
        QTRY_COMPARE(lines(), QString::fromLatin1(st.lines));
        EXPECT_EQ(lines(), QString::fromLatin1(st.lines));
        EXPECT_EQ(figure(w, "SUBTOTAL"), QString::fromLatin1(st.due)) << qPrintable(asked());
    }
    // The flag is shared beyond this window, so a discount that left it set would affect later
    // changes and other tests.
    EXPECT_FALSE(BulkChangeFlag);
}

// A suspended bill must not be a way around the price right. It is created by a user who may
// change prices and taken back by one who may not, so the check has to run again on return.
TEST_F(PosWindow, ATakenBackDiscountNeedsTheRightsOfATypedOne)
{
    TFRM_LSKD *w = openPos();
    scan(w, QStringLiteral("R002"));
    scan(w, QStringLiteral("R001"));
    // A discount of 120 raises R001 from 100 to 120, which makes the bill 50 + 120 = 170.
    ASSERT_TRUE(w->SetLineField(1, QStringLiteral("DISCOUNT"), QStringLiteral("120"))) << qPrintable(asked());
    m_prompts->answerText(QStringLiteral("李"));
    w->RunCommand(QStringLiteral("单据搁置"));
    ASSERT_EQ(w->Lines().RecordCount(), 0) << qPrintable(asked());
    // The first user's window goes away before the login changes, so that the next one is opened
    // entirely under user 7.
    m_window.reset();

    // User 7 may not change prices: a wrong password refuses the bill, which
    // stays set aside; the supervisor's authorisation brings it back.
    logInAs(7);
    w = openPos();
    const auto takeBack = [&] {
        RunWhenShown(QStringLiteral("TFRM_SELECTCZRIGHT"),
                     [](QWidget *d) { d->findChild<QPushButton *>(QStringLiteral("OKBtn"))->click(); });
        w->RunCommand(QStringLiteral("单据恢复"));
    };
    authoriseAs("2", "wrong");
    takeBack();
    EXPECT_EQ(m_prompts->lastText(Kind::Error), QStringLiteral("对不起，您没有单价金额修改权限"));
    // The refusal must come before any line is loaded. The second attempt then succeeds only
    // because the bill is still in its folder.
    EXPECT_EQ(w->Lines().RecordCount(), 0);
    EXPECT_EQ(figure(w, "SUBTOTAL"), QStringLiteral("0.00"));
    authoriseAs("2", "pass2");
    takeBack();
    ASSERT_EQ(w->Lines().RecordCount(), 2) << qPrintable(asked());
    w->Lines().Last();
    EXPECT_EQ(w->Lines().FieldByName(u"PRICE").AsDecimal().toString(), QStringLiteral("120"));
    EXPECT_EQ(figure(w, "SUBTOTAL"), QStringLiteral("170.00"));
    EXPECT_TRUE(
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/DJGZ")).isEmpty());
}

// Checks the grid column by column through the model and the view: title, minimum width, displayed
// text, alignment and whether it can be edited. Columns are found by title, so their order is not
// part of the test.
TEST_F(PosWindow, TheLineGridIsLaidOutAsTheTillHasIt)
{
    // The formats are set before the window is opened. The first gives prices their currency sign
    // and the second lets the quantity show as 1.5.
    UpdateSession(
        [](SessionValues &s) { s.SetDisplayFormats(QStringLiteral("¥#,##0.00"), QStringLiteral("0.#"), {}); });
    TFRM_LSKD *w = openPos();
    scan(w, QStringLiteral("R001"));
    ASSERT_TRUE(w->SetLineField(0, QStringLiteral("QUANTITY"), QStringLiteral("1.5"))) << qPrintable(asked());
    QTableView *g = lineGrid(w);
    QAbstractItemModel *m = g->model();
    // Returns -1 for a title the grid does not have; the ASSERT_GE in the loop stops there, before
    // the index is used on the model.
    const auto column = [m](const char *Title) {
        for (int c = 0; c < m->columnCount(); ++c)
            if (m->headerData(c, Qt::Horizontal).toString() == QString::fromUtf8(Title))
                return c;
        return -1;
    };
    struct Case {
        const char *title;
        int width;
        const char *text;
        Qt::Alignment align;
        bool editable;
    };
    // 金额 holds its digit cells; the widths are the least a column has, and
    // every text fits its column.
    const int money = MoneyCellsWidth(g->font(), MoneyMinimumSlots) + 4;
    // The amount is 1.5 x 100 = 150.00 and carries no currency sign, unlike the prices, because
    // that column draws its digits in separate cells.
    const Case cases[] = {
        {"序号", 30, "1", Qt::AlignRight, false},       {"编号", 100, "R001", Qt::AlignLeft, true},
        {"品名", 160, "衬衫", Qt::AlignLeft, false},    {"定价", 40, "¥100.00", Qt::AlignRight, false},
        {"数量", 60, "1.5", Qt::AlignRight, true},      {"成交价", 40, "¥100.00", Qt::AlignRight, true},
        {"折扣", 40, "100%", Qt::AlignRight, true},     {"金额", money, "150.00", Qt::AlignRight, true},
        {"货位", 54, "默认货位", Qt::AlignLeft, false}, {"成本单价", 60, "¥50.00", Qt::AlignRight, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        const int col = column(c.title);
        ASSERT_GE(col, 0);
        EXPECT_GE(g->columnWidth(col), c.width);
        EXPECT_EQ(m->index(0, col).data().toString(), QString::fromUtf8(c.text));
        // Beside the picker button where the column has one.
        const bool picker = std::strcmp(c.title, "编号") == 0 || std::strcmp(c.title, "货位") == 0;
        const int button = picker ? PickButtonDelegate::ButtonRect(g->visualRect(m->index(0, col))).width() : 0;
        // The money column is left out of the text check, since its width follows from the number
        // of digit cells and not from the width of the text.
        if (c.width != money) {
            EXPECT_GE(g->columnWidth(col), g->fontMetrics().horizontalAdvance(QString::fromUtf8(c.text)) + 6 + button);
        }
        EXPECT_TRUE(Qt::Alignment(m->index(0, col).data(Qt::TextAlignmentRole).toInt()) & c.align);
        EXPECT_EQ(bool(m->flags(m->index(0, col)) & Qt::ItemIsEditable), c.editable);
    }
    // 金额 in ledger cells; the buttons of 编号 and 货位 open their pickers.
    EXPECT_TRUE(static_cast<MoneyHeaderView *>(g->horizontalHeader())->IsMoneySection(column("金额")));
    // An empty result would mean that the value does not fit the available cells, so the column
    // has to be wide enough for at least 1000.
    EXPECT_FALSE(MoneyDigits(Decimal::fromInt(1000),
                             int(MoneySlots(g->visualRect(m->index(0, column("金额"))), g->font()).size()))
                     .isEmpty());
    bool picker = false;
    RunWhenShown(QStringLiteral("TPickNoForm"), [&](QWidget *d) {
        picker = true;
        QTest::keyClick(d, Qt::Key_Escape);
    });
    // With one line on the bill, row 1 is the new-line row. Leaving its picker with Escape must
    // not add a line.
    const QRect cell = g->visualRect(m->index(1, column("编号")));
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, PickButtonDelegate::ButtonRect(cell).center());
    EXPECT_TRUE(picker);
    EXPECT_EQ(w->Lines().RecordCount(), 1);
}

} // namespace
