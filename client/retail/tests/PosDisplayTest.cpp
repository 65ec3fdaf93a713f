// The second-monitor display with its layouts and their designer, the
// receipt that prints out of the box, and the line grid's footer.
#include "client/core/SessionValues.h"
#include "client/documents/tests/DocumentFixture.h"
#include "client/reports/ReportDesigner.h"
#include "client/reports/ReportFormat.h"
#include "client/reports/TFRM_PRINTVIEW.h"
#include "client/retail/tests/RetailShop.h"
#include "client/retail/TFRM_LSKD.h"
#include "client/retail/TFRM_LSKDClass.h"
#include "client/retail/TTwoCDTFrm.h"
#include "client/widgets/tests/WindowSteps.h"
#include "foundation/SettingsFile.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

using namespace quendix;
using namespace quendix::test;

namespace {

using Kind = ScriptedPromptService::Kind;

// It begins at x 1280, just right of the first screen openPos reports, so a window placed on the
// wrong screen has a different geometry.
const QRect kSecondScreen(1280, 0, 800, 600);

ReportObject textObject(const QString &Name, const QString &Text, const QString &Format = {})
{
    ReportObject o;
    o.name = Name;
    o.text = Text;
    o.displayFormat = Format;
    return o;
}

// A display layout: the variables and the bill number on top, a line per
// goods line below.
QByteArray displayLayout(const QString &Caption)
{
    ReportFormat f;
    ReportPage page = DefaultReportPage();
    ReportBand top;
    top.type = BandType::ReportTitle;
    top.height = 40;
    // shown() finds these objects by name, so a rename here must be made in the tests too. Pieces
    // has no display format, which is why three pieces read as 3 and not 3.00.
    top.objects = {textObject(QStringLiteral("Caption"), Caption),
                   textObject(QStringLiteral("Price"), QStringLiteral("[单价]"), QStringLiteral("#,##0.00")),
                   textObject(QStringLiteral("Due"), QStringLiteral("[应收金额]"), QStringLiteral("#,##0.00")),
                   textObject(QStringLiteral("Tendered"), QStringLiteral("[实收金额]"), QStringLiteral("#,##0.00")),
                   textObject(QStringLiteral("Pieces"), QStringLiteral("[购买件数]")),
                   textObject(QStringLiteral("Bill"), QStringLiteral("[BSORDER.\"DJBH\"]"))};
    ReportBand lines;
    // The band is repeated for each record of BSItem, so a bill of two lines yields two items
    // named Goods.
    lines.type = BandType::MasterData;
    lines.dataSet = QStringLiteral("BSItem");
    lines.objects = {textObject(QStringLiteral("Goods"), QStringLiteral("[BSItem.\"SPMC\"]"))};
    page.bands = {top, lines};
    f.pages.push_back(page);
    return f.save();
}

// Company 0 with store 801 and the goods R001 (100) and R002 (50); user 7
// may sell but not design print layouts.
class PosDisplay : public DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        SetUpShop({1, 7});
        // Layouts left under this print id would be listed next to the test's own and upset the
        // counts and the fallback, so each test starts with none.
        sql(QStringLiteral("DELETE FROM master.QUENDIX_PRINT WHERE PRINT_ID=289"));
        AddShopGoods(
            {{"R001", "衬衫", "件", 1, 40, 80, 100, 1, 10, 500}, {"R002", "袜子", "双", 1, 15, 40, 50, 2, 10, 200}});
        // User 7's rights on 125 are replaced as a whole: the delete drops what was there, and the
        // two rows inserted next are then the only ones.
        sql(QStringLiteral("DELETE FROM RIGHTSITM WHERE ID=125"));
        sql(QStringLiteral("INSERT INTO RIGHTSITM (USERID, ID, ITEM_ID) VALUES (7,125,-1),(7,125,1)"));
    }

    void TearDown() override
    {
        // The window has to go before the base fixture takes down what its SetUp prepared.
        m_window.reset();
        DocumentTest::TearDown();
    }

    static void storeLayout(const QString &Name, const QByteArray &Data)
    {
        // The bytes travel as hex, so any content, even a damaged layout, fits into the SQL text.
        // Both values go into one arg call, so a percent sign in the name is not taken for the
        // second placeholder.
        sql(QStringLiteral("INSERT INTO master.QUENDIX_PRINT (PRINT_TYPE, PRINT_ID, PRINT_NAME, PRINT_DATA) VALUES"
                           " (1,289,'%1',decode('%2','hex'))")
                .arg(Name, QString::fromLatin1(Data.toHex())));
    }

    static void displaySettings(const QString &Layout)
    {
        // With type 3 the display is the second monitor, and the port setting holds the name of a
        // layout instead of a port.
        WriteRegValue(QStringLiteral("客显类型"), Session().PUB_Dlfs, QStringLiteral("3"));
        WriteRegValue(QStringLiteral("客显驱动口"), Session().PUB_Dlfs, Layout);
    }

    TFRM_LSKD *openPos(int Screens = 2)
    {
        // The new window is created before reset destroys the old one. Tests that open the till
        // twice therefore reset m_window themselves first, so that two windows never exist
        // together.
        m_window.reset(TFRM_LSKD::Create(TFRM_LSKDClass::Instance(), {}, [Screens] {
            QList<QRect> list{QRect(0, 0, 1280, 1024)};
            if (Screens > 1)
                list.append(kSecondScreen);
            return list;
        }));
        m_window->show();
        return m_window.get();
    }

    static QString shown(TFRM_LSKD *w, const char *Name)
    {
        // The display is prepared again once the window's events are done.
        QCoreApplication::processEvents();
        // SecondMonitor() is used unchecked, so a test must first have a display that was set up
        // with two screens. A name that occurs several times gives its texts joined by a bar, as
        // in 衬衫|袜子.
        const auto items = w->Display()->SecondMonitor()->Prepared().findAll(QString::fromLatin1(Name));
        QStringList texts;
        for (const PreparedItem *i : items)
            texts.append(i->text);
        return texts.join(u'|');
    }

    static QAction *designAction(TFRM_LSKD *w) { return w->findChild<QAction *>(QStringLiteral("DesignDisplay")); }

    QString asked() const { return m_prompts->askedTexts().join(u'\n'); }

    std::unique_ptr<TFRM_LSKD> m_window;
};

TEST_F(PosDisplay, TheSecondMonitorShowsItsLayoutOverTheBillWithTheSaleWindowsVariables)
{
    storeLayout(QStringLiteral("大屏"), displayLayout(QStringLiteral("欢迎光临")));
    displaySettings(QStringLiteral("大屏"));
    TFRM_LSKD *w = openPos();
    ASSERT_TRUE(w->Editing()) << qPrintable(asked());
    // Opening the window is not enough: the design action becomes available only once
    // InitCustomerDisplay has brought the second monitor up.
    EXPECT_FALSE(designAction(w)->isEnabled());
    w->InitCustomerDisplay();
    ASSERT_TRUE(w->Display()->Ready()) << qPrintable(asked());
    TTwoCDTFrm *screen = w->Display()->SecondMonitor();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->geometry(), kSecondScreen);
    EXPECT_EQ(screen->LayoutName(), QStringLiteral("大屏"));
    EXPECT_TRUE(designAction(w)->isEnabled());
    EXPECT_EQ(shown(w, "Caption"), QStringLiteral("欢迎光临"));
    // Before anything is scanned the variables already print, with zero in their display format.
    EXPECT_EQ(shown(w, "Due"), QStringLiteral("0.00"));

    scan(w, QStringLiteral("R001"));
    scan(w, QStringLiteral("R002"));
    scan(w, QStringLiteral("R002"));
    // The second scan of R002 raises the quantity of its line rather than adding one, so three
    // scans leave two lines.
    ASSERT_EQ(w->Lines().RecordCount(), 2) << qPrintable(asked());
    EXPECT_EQ(shown(w, "Price"), QStringLiteral("50.00"));
    // One R001 at 100 and two R002 at 50 make 200; the price shown is that of the goods scanned
    // last.
    EXPECT_EQ(shown(w, "Due"), QStringLiteral("200.00"));
    EXPECT_EQ(shown(w, "Pieces"), QStringLiteral("3"));
    EXPECT_EQ(shown(w, "Goods"), QStringLiteral("衬衫|袜子"));
    EXPECT_EQ(shown(w, "Bill"), w->Header().FieldByName(u"DJBH").AsString());

    w->RunCommand(QStringLiteral("单据结算"));
    // Setting the text is enough to reach the display; no key is pressed and the bill is not yet
    // posted.
    w->findChild<QLineEdit *>(QStringLiteral("SKJE"))->setText(QStringLiteral("250"));
    EXPECT_EQ(shown(w, "Tendered"), QStringLiteral("250.00"));
    EXPECT_EQ(shown(w, "Price"), QStringLiteral("50.00"));
    EXPECT_TRUE(m_prompts->askedTexts().isEmpty()) << qPrintable(asked());
}

TEST_F(PosDisplay, AMissingOrDamagedLayoutIsReportedAndTheSaleGoesOn)
{
    struct Case {
        const char *setting;
        bool damaged;
        const char *layout;
        const char *message;
    };
    // In the first case the setting names a layout that is not stored, and the display falls back
    // to 大屏. In the second the name is right but its data cannot be read, so the display keeps the
    // name and has no pages.
    const Case cases[] = {
        {"旧屏", false, "大屏", "零售设置中客显接口\"旧屏\"选择非法，系统已经切换到\"大屏\"格式上"},
        {"大屏", true, "大屏", "读入客显格式数据错误，原形码："},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting);
        sql(QStringLiteral("DELETE FROM master.QUENDIX_PRINT WHERE PRINT_ID=289"));
        storeLayout(QStringLiteral("大屏"),
                    c.damaged ? QByteArray("{not a layout") : displayLayout(QStringLiteral("A")));
        displaySettings(QString::fromUtf8(c.setting));
        m_prompts->clear();
        TFRM_LSKD *w = openPos();
        w->InitCustomerDisplay();
        ASSERT_NE(w->Display()->SecondMonitor(), nullptr) << qPrintable(asked());
        EXPECT_EQ(w->Display()->SecondMonitor()->LayoutName(), QString::fromUtf8(c.layout));
        // Just one message is expected for each case. Only its beginning is compared, as the text
        // may go on with details of the data.
        ASSERT_EQ(m_prompts->askedTexts().size(), 1) << qPrintable(asked());
        EXPECT_TRUE(m_prompts->askedTexts().first().startsWith(QString::fromUtf8(c.message))) << qPrintable(asked());
        EXPECT_EQ(w->Display()->SecondMonitor()->Prepared().pages.empty(), c.damaged);
        // The sale must still take goods after the display has reported its trouble.
        scan(w, QStringLiteral("R001"));
        EXPECT_EQ(w->Lines().RecordCount(), 1);
        m_window.reset();
    }
}

TEST_F(PosDisplay, OneMonitorLeavesTheDesignerOffAndDesigningNeedsThePrintDesignRight)
{
    storeLayout(QStringLiteral("大屏"), displayLayout(QStringLiteral("A")));
    displaySettings(QStringLiteral("大屏"));
    TFRM_LSKD *w = openPos(1);
    w->InitCustomerDisplay();
    EXPECT_EQ(w->Display()->SecondMonitor(), nullptr);
    EXPECT_FALSE(designAction(w)->isEnabled());
    // The window with one screen is closed before the user changes, so the next one is opened
    // under user 7 from the start.
    m_window.reset();

    logInAs(7);
    m_prompts->clear();
    w = openPos();
    w->InitCustomerDisplay();
    // The action is enabled for a user without the right as well; the refusal comes only when it
    // is triggered.
    ASSERT_TRUE(designAction(w)->isEnabled()) << qPrintable(asked());
    designAction(w)->trigger();
    EXPECT_EQ(m_prompts->lastText(Kind::Error), QStringLiteral("对不起，您没有打印设计的权限"));
    // The one layout stored above is still the only one, so the refused designer wrote no new row.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM master.QUENDIX_PRINT WHERE PRINT_ID=289")),
              QStringLiteral("1"));
}

TEST_F(PosDisplay, TheDesignerOverwritesItsLayoutAndSavesUnderANewNameAsANewOne)
{
    storeLayout(QStringLiteral("大屏"), displayLayout(QStringLiteral("A")));
    displaySettings(QStringLiteral("大屏"));
    TFRM_LSKD *w = openPos();
    w->InitCustomerDisplay();
    ASSERT_TRUE(designAction(w)->isEnabled()) << qPrintable(asked());
    // The name for the save under a new name is queued in advance, because the question comes up
    // while the designer is open.
    m_prompts->answerText(QStringLiteral("新屏"));
    QString title;
    // The steps must be registered before the action is triggered, since they run when the
    // designer appears.
    RunWhenShown(QStringLiteral("ReportDesigner"), [&](QWidget *d) {
        // The caption's text changed in the property grid, saved under the
        // layout's own name, then as 新屏.
        static_cast<ReportDesigner *>(d)->Canvas()->Select(0, 0);
        auto *grid = d->findChild<QTableWidget *>(QStringLiteral("PropertyGrid"));
        // The edit goes to row 5 by number. Checking its label first makes a changed order of
        // properties fail here and not as a wrong text later.
        ASSERT_EQ(grid->item(5, 0)->text(), QStringLiteral("Text"));
        grid->item(5, 1)->setText(QStringLiteral("B"));
        d->findChild<QAction *>(QStringLiteral("SaveCmd"))->trigger();
        d->findChild<QAction *>(QStringLiteral("SaveAsCmd"))->trigger();
        // The title is taken while the designer is still open, after the save under the new name,
        // so it should carry that name.
        title = d->windowTitle();
        d->close();
    });
    designAction(w)->trigger();
    EXPECT_EQ(title, QStringLiteral("Quendix系统设计器 - 新屏"));
    // A single question was asked: saving under the layout's own name overwrites it without
    // asking, and only the save under a new name wants a text.
    EXPECT_EQ(m_prompts->askedTexts(), QStringList{QStringLiteral("请输入新的格式名称？")});
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(PRINT_NAME, ',' ORDER BY PRINT_NAME) AS V"
                                   " FROM master.QUENDIX_PRINT WHERE PRINT_TYPE=1 AND PRINT_ID=289")),
              QStringLiteral("大屏,新屏"));
    // The caption was changed before both saves, so the overwritten layout and the new one must
    // each hold B when read back from the database.
    for (const char *name : {"大屏", "新屏"}) {
        const QString hex = value(QStringLiteral("SELECT encode(PRINT_DATA,'hex') AS V FROM master.QUENDIX_PRINT"
                                                 " WHERE PRINT_ID=289 AND PRINT_NAME='%1'")
                                      .arg(QString::fromUtf8(name)));
        const ReportFormat stored = ReportFormat::load(QByteArray::fromHex(hex.toLatin1()));
        ASSERT_FALSE(stored.isEmpty()) << name;
        EXPECT_EQ(stored.pages[0].bands[0].objects[0].text, QStringLiteral("B")) << name;
    }
    // The display shows the designed layout at once.
    EXPECT_EQ(w->Display()->SecondMonitor()->LayoutName(), QStringLiteral("新屏"));
    EXPECT_EQ(shown(w, "Caption"), QStringLiteral("B"));
}

TEST_F(PosDisplay, ASaleOutOfTheBoxPrintsTheShippedReceiptAndTheFooterSumsTheLines)
{
    // The options become a 1 followed by fifteen zeros, a string of sixteen characters.
    UpdateSession([](SessionValues &s) { s.PUB_MainOptions = QStringLiteral("1").leftJustified(16, u'0'); });
    TFRM_LSKD *w = openPos();
    scan(w, QStringLiteral("R001"));
    scan(w, QStringLiteral("R002"));
    scan(w, QStringLiteral("R002"));
    ASSERT_EQ(w->Lines().RecordCount(), 2) << qPrintable(asked());
    auto *footer = w->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1_FOOTER"));
    ASSERT_NE(footer, nullptr);
    QStringList sums;
    // Columns without a sum are skipped, and each of the others is reported as its field name,
    // taken from the user role, with its text. The result reads in the order of the columns: 1 + 2
    // pieces are 3, and 100 + 2 x 50 are 200.
    for (int c = 0; c < footer->model()->columnCount(); ++c)
        if (const QString t = footer->model()->index(0, c).data().toString(); !t.isEmpty())
            sums.append(footer->model()->index(0, c).data(Qt::UserRole).toString() + u'=' + t);
    EXPECT_EQ(sums.join(u' '), QStringLiteral("ITEMNO=合计 QUANTITY=3 AMOUNT=200.00"));

    // The number is read before the sale is completed, because it is needed afterwards to find the
    // saved bill and to match the printed one.
    const QString number = w->Header().FieldByName(u"DJBH").AsString();
    w->SetSalesperson(1);
    w->RunCommand(QStringLiteral("单据结算"));
    QStringList seen;
    // The preview opens during the Return key press below, so the steps that read and close it
    // have to be in place by then.
    RunWhenShown(QStringLiteral("FRM_PRINTVIEW"), [&](QWidget *d) {
        auto *view = static_cast<TFRM_PRINTVIEW *>(d);
        seen << view->StatusText(1);
        // Texts are collected name by name, so both goods come before both amounts. Names that
        // print once, such as the totals, add one entry each.
        for (const char *name : {"DJBH", "SPMC", "AMOUNT", "SUM_QUANTITY", "SUBTOTAL", "YSJE", "SKJE", "ZLJE"})
            for (const PreparedItem *i : view->Prepared().findAll(QString::fromLatin1(name)))
                seen << i->text;
        d->findChild<QPushButton *>(QStringLiteral("CloseBtn"))->click();
    });
    auto *box = w->findChild<QLineEdit *>(QStringLiteral("SKJE"));
    box->setText(QStringLiteral("250"));
    QTest::keyClick(box, Qt::Key_Return);
    // Both lines amount to 100.00, the second as 2 x 50, and 250 tendered for 200 gives 50 in
    // change.
    EXPECT_EQ(
        seen.join(u'|'),
        QStringLiteral("标准格式(系统)|单号：") + number
            + QStringLiteral("|衬衫 |袜子 |100.00|100.00|件数：3|金额：200.00|应收：200.00|实收：250.00|找零：50.00"))
        << qPrintable(asked());
    EXPECT_EQ(value(QStringLiteral("SELECT STATE AS V FROM LSD_ORDER WHERE DJBH='%1'").arg(number)),
              QStringLiteral("1"));
}

} // namespace
