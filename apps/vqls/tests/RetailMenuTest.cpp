#include "apps/vqls/tests/RetailClientFixture.h"
#include "client/queries/TQueryPublicFrm.h"
#include "client/shell/MainMenuDefinition.h"
#include "client/shell/ShellHooks.h"
#include "client/shell/TMAINFORM.h"
#include "client/widgets/QovFormRegistry.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTimer>

#include <map>
#include <set>

using namespace quendix;
using namespace quendix::test;

namespace {

// What opening one menu item brought up: the windows in the main window and
// the dialogs, by object name, and the query a query window shows.
struct Opened {
    QStringList windows;
    int query = 0;
    QString messages; // before anything was closed
};

// User 1 may use store 801; one member card type exists.
class RetailMenu : public RetailClientTest
{
protected:
    void SetUp() override
    {
        RetailClientTest::SetUp();
        sql(QStringLiteral("DELETE FROM ALLSTORE WHERE STORENO=801"));
        sql(QStringLiteral("INSERT INTO ALLSTORE (CORPNO, STORENO, DESCRIPTION, TREENO, UP_NO) VALUES"
                           " (0,801,'门店库',1,-1)"));
        sql(QStringLiteral("DELETE FROM USER_STORE WHERE USER_ID=1"));
        sql(QStringLiteral("INSERT INTO USER_STORE (USER_ID, STORENO, CORPNO) VALUES (1,801,0)"));
        sql(QStringLiteral("DELETE FROM VIP_TYPE WHERE CORPNO=0 AND TYPE_NO=1"));
        sql(QStringLiteral("INSERT INTO VIP_TYPE (CORPNO, TYPE_NO, TYPE_NAME) VALUES (0,1,'普通卡')"));
    }

    // Clicks Item and closes what it opened: dialogs as they come up (a
    // store choice takes the first store, a question on closing is
    // answered), then the windows left open.
    Opened open(TMAINFORM &Main, QAction *Item)
    {
        Opened opened;
        const auto seen = [&](QWidget *w) {
            opened.windows << w->objectName();
            if (auto *q = qobject_cast<TQueryPublicFrm *>(w))
                opened.query = q->Query().Definition().QueryNo;
        };
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (!dialog)
                return;
            seen(dialog);
            opened.messages = asked();
            if (dialog->objectName() == QStringLiteral("TFRM_SELECTCZRIGHT")) {
                dialog->findChild<QListWidget *>(QStringLiteral("CheckListBox1"))->item(0)->setCheckState(Qt::Checked);
                dialog->findChild<QAbstractButton *>(QStringLiteral("OKBtn"))->click();
            } else {
                // The till's new bill is left without payment.
                const bool till = dialog->objectName() == QStringLiteral("TFRM_LSKD");
                m_prompts->answer(till ? PromptAnswer::No : PromptAnswer::Ok);
                dialog->close();
            }
        });
        watch.start();
        Item->trigger();
        QApplication::processEvents();
        watch.stop();
        if (opened.windows.isEmpty())
            opened.messages = asked();
        for (QMdiSubWindow *sub : Main.findChild<QMdiArea *>()->subWindowList()) {
            seen(sub->widget());
            m_prompts->answer(PromptAnswer::Ok);
            sub->close();
        }
        QApplication::processEvents();
        return opened;
    }
};

// Every item of the retail menu opens its own window, a query item the query
// window with its query, and none says that its module is not there.
TEST_F(RetailMenu, EveryItemOpensItsWindow)
{
    const std::map<int, QString> windows = {
        {68, QStringLiteral("TsuFormS")},
        {265, QStringLiteral("TFRM_VQ_CM_PRINT_SET")},
        {262, QStringLiteral("FRM_KS_SET")},
        {56, QStringLiteral("Tfaddstore")},
        {1154, QStringLiteral("TFRM_MB")},
        {1086, QStringLiteral("TFRM_MB")},
        {1163, QStringLiteral("TFRM_MB")},
        {89, QStringLiteral("TFRM_JHDKP")},
        {96, QStringLiteral("TFRM_JHRK")},
        {106, QStringLiteral("TFRM_JHFK")},
        {110, QStringLiteral("TFRM_JHSP")},
        {97, QStringLiteral("TFRM_JTCK")},
        {109, QStringLiteral("TFRM_JTSK")},
        {135, QStringLiteral("TFRM_JTKP")},
        {112, QStringLiteral("TFRM_YFK")},
        {120, QStringLiteral("TFRM_QTCK")},
        {121, QStringLiteral("TFRM_QTRK")},
        {105, QStringLiteral("TFRM_SPYK")},
        {123, QStringLiteral("TFRM_KFPD_MAIN")},
        {100, QStringLiteral("TFRM_SQDH")},
        {122, QStringLiteral("TFRM_ZGSPH")},
        {125, QStringLiteral("TFRM_LSKD")},
        {126, QStringLiteral("TFRM_VIP")},
        {129, QStringLiteral("TFRM_LSJZ")},
        {90, QStringLiteral("TFRM_SETCORP")},
        {181, QStringLiteral("TSET_PersonFrm")},
        {72, QStringLiteral("TFrmBackup")},
        {73, QStringLiteral("TFRM_SETPASS")},
        {3, QStringLiteral("TMeForm")},
        {2, QStringLiteral("TemptyBox")},
        {284, QStringLiteral("TFRM_UPDATEDATABASE")},
        {1, QStringLiteral("AboutBox1")},
    };
    TMAINFORM &main = openMainWindow();
    const QMenu *skins = main.findChild<QMenu *>(QStringLiteral("SkinMenu"));
    std::set<int> modules;
    int queries = 0;
    for (QAction *item : main.LeafItems()) {
        const int tag = item->property("Tag").toInt();
        // 注销, 计算器 and 退出 end or start programs; the skins are no modules.
        if (tag == 0 || tag == 4 || tag == 5 || (skins && skins->actions().contains(item)))
            continue;
        SCOPED_TRACE(qPrintable(QString::number(tag) + u' ' + item->text()));
        m_prompts->clear();
        const Opened opened = open(main, item);
        EXPECT_EQ(opened.messages, QString());
        if (tag >= 2000 && tag < 3000) {
            EXPECT_EQ(opened.windows, QStringList{QStringLiteral("QueryPublicFrm")});
            EXPECT_EQ(opened.query, tag);
            ++queries;
            continue;
        }
        modules.insert(tag);
        const auto expected = windows.find(tag);
        ASSERT_NE(expected, windows.end());
        EXPECT_TRUE(opened.windows.contains(expected->second)) << qPrintable(opened.windows.join(u' '));
    }
    // The table names every module item.
    EXPECT_EQ(modules.size(), windows.size());
    EXPECT_EQ(queries, 38);
}

// What the retail client leaves out answers "not available" when opened by
// number; what it keeps without a menu item is there.
TEST_F(RetailMenu, TheModulesLeftOutAreNotThere)
{
    // Wholesale, customers, payment and invoice methods, the query designer
    // and the business navigator.
    const int leftOut[] = {92, 98, 99, 107, 108, 111, 113, 134, 178, 60, 12, 247, 286};
    // Kept without a menu item: the shop daily report, the plug-in manager,
    // customer terms, stock limits, count sheets.
    const int kept[] = {287, 285, 151, 165, 266, 267, 288, 172};
    TMAINFORM &main = openMainWindow();
    for (int module : kept)
        EXPECT_NE(FindQovForm(module), nullptr) << module;
    for (int module : leftOut) {
        SCOPED_TRACE(module);
        EXPECT_EQ(FindQovForm(module), nullptr);
        m_prompts->clear();
        main.RunMenuNumber(module, QString());
        EXPECT_EQ(asked(), ModuleNotAvailableText(module));
    }
}

// Rights hold as in the full client: a user allowed the purchase receipt
// and one query sees those items, and another module opened by its number
// refuses him.
TEST_F(RetailMenu, TheUsersRightsDecideItemsAndWindows)
{
    m_main = std::make_unique<TMAINFORM>(RetailMenuDefinition(), nullptr);
    ASSERT_TRUE(logIn(LoginUsers::Limited, LoginUsers::LimitedPassword)) << qPrintable(asked());
    m_main->show();
    m_main->ShowAfterLogin();
    struct Case {
        int tag;
        bool visible;
    } cases[] = {{96, true}, {2003, true}, {89, false}, {105, false}, {2004, false}, {112, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        const QAction *item = m_main->FindMenuItemByTag(c.tag);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->isVisible(), c.visible);
    }
    m_prompts->clear();
    m_main->RunMenuNumber(105, QString());
    EXPECT_TRUE(m_main->findChild<QMdiArea *>()->subWindowList().isEmpty());
    EXPECT_EQ(asked(), QStringLiteral("您没有执行“服装移库”的权限"));
}

} // namespace
