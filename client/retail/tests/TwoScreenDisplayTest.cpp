// The customer display on a display of two screens, as the offscreen
// platform is set up for this program (two-screens.json).
#include "client/core/SessionValues.h"
#include "client/documents/tests/DocumentFixture.h"
#include "client/retail/tests/RetailShop.h"
#include "client/retail/TFRM_LSKD.h"
#include "client/retail/TFRM_LSKDClass.h"
#include "foundation/SettingsFile.h"

#include <QGuiApplication>
#include <QScreen>

using namespace quendix;
using namespace quendix::test;

namespace {

// Pending events run first, so a display update that was only queued has arrived before the items
// are read. Every prepared item of that name is joined with '|': no match gives an empty string
// and two matches give "a|b", so an equal comparison also proves that exactly one item carries the
// text. The second monitor must exist, which the test asserts beforehand.
QString shown(TFRM_LSKD *w, const char *Name)
{
    QCoreApplication::processEvents();
    QStringList texts;
    for (const PreparedItem *i : w->Display()->SecondMonitor()->Prepared().findAll(QString::fromLatin1(Name)))
        texts.append(i->text);
    return texts.join(u'|');
}

class TwoScreenDisplay : public DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        SetUpShop({1});
        // Category 1, purchase price 40, wholesale 80, retail 100; journal row 1 holds 10 pieces
        // worth 500, and the unit stays at one piece.
        AddShopGoods({{"R001", "衬衫", "件", 1, 40, 80, 100, 1, 10, 500}});
    }
};

TEST_F(TwoScreenDisplay, TheShippedLayoutFillsTheSecondScreen)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    // An ASSERT, because the later at(1) would be out of range with one screen.
    ASSERT_EQ(screens.size(), 2) << "the offscreen platform was not given two screens";
    // 第二显卡 with the layout the system ships.
    WriteRegValue(QStringLiteral("客显类型"), Session().PUB_Dlfs, QStringLiteral("3"));
    // Both settings are stored before the window exists and InitCustomerDisplay runs.
    WriteRegValue(QStringLiteral("客显驱动口"), Session().PUB_Dlfs, QStringLiteral("标准格式"));
    std::unique_ptr<TFRM_LSKD> w(TFRM_LSKD::Create(TFRM_LSKDClass::Instance(), {}));
    w->show();
    w->InitCustomerDisplay();
    ASSERT_TRUE(m_prompts->askedTexts().isEmpty()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    ASSERT_NE(w->Display()->SecondMonitor(), nullptr);
    QWidget *display = w->Display()->SecondMonitor();
    EXPECT_EQ(display->screen(), screens.at(1));
    EXPECT_EQ(display->geometry(), screens.at(1)->geometry());
    EXPECT_TRUE(display->isVisible());
    EXPECT_EQ(w->screen(), screens.at(0));

    scan(w.get(), QStringLiteral("R001"));
    ASSERT_EQ(w->Lines().RecordCount(), 1) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    EXPECT_EQ(shown(w.get(), "Price"), QStringLiteral("单价：100.00"));
    EXPECT_EQ(shown(w.get(), "Due"), QStringLiteral("应收：100.00"));
    EXPECT_EQ(shown(w.get(), "Pieces"), QStringLiteral("件数：1"));
    EXPECT_EQ(shown(w.get(), "SPMC"), QStringLiteral("衬衫"));
    w->RunCommand(QStringLiteral("单据结算"));
    auto *box = w->findChild<QLineEdit *>(QStringLiteral("SKJE"));
    // Setting the text is enough to update the display: 120 tendered less 100 due leaves 20
    // change.
    box->setText(QStringLiteral("120"));
    EXPECT_EQ(shown(w.get(), "Tendered"), QStringLiteral("实收：120.00"));
    EXPECT_EQ(shown(w.get(), "Change"), QStringLiteral("找零：20.00"));
}

} // namespace
