/*
 * Follows the retail client from login to exit against the test server. Two tests go through
 * RunClientProgram, where a timer plays the user because the login dialog and the main loop block
 * the caller; the other two build the main window and the login dialog themselves. What the server
 * knows of a client is read directly from its session list, by row caption. For the length of the
 * suite a plain window stands in for the registered front desk.
 */
#include "apps/vqls/RetailClientModules.h"
#include "client/core/ClientTransport.h"
#include "client/core/RequestFunctions.h"
#include "client/core/ServerRequests.h"
#include "client/core/SessionValues.h"
#include "client/shell/ClientProgram.h"
#include "client/shell/MainMenuDefinition.h"
#include "client/shell/tests/LoginServerFixture.h"
#include "client/shell/TMAINFORM.h"
#include "client/shell/TPasswordDlg.h"
#include "client/widgets/QovFormRegistry.h"
#include "client/widgets/TCustomQovForm.h"
#include "client/widgets/TCustomQovFormClass.h"
#include "foundation/SettingsFile.h"
#include "server/tests/TestServer.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace quendix;
using namespace quendix::test;

namespace {

// A user whose only right is the front desk.
constexpr int FrontDeskUser = 20;
const QString FrontDeskPassword = QStringLiteral("pass20");

// The front desk (125) as the menu opens it.
class TestFrontDesk final : public TCustomQovFormClass
{
public:
    QString GetDescription() const override { return QStringLiteral("前台销售"); }
    int GetModuleId() const override { return 125; }
    bool Execute(const QStringList &Params) const override
    {
        TCustomQovFormClass::Execute(Params);
        auto *w = new TCustomQovForm(*this);
        w->SetTag(125);
        w->setWindowTitle(GetDescription());
        w->ShowForm();
        return false;
    }
};

// Overwrites both fields on each call, so it can be repeated on one dialog that stays open after a
// refused password.
void typeLogin(TPasswordDlg &Dlg, int User, const QString &Password)
{
    Dlg.findChild<QLineEdit *>(QStringLiteral("ED_USERID"))->setText(QString::number(User));
    Dlg.findChild<QLineEdit *>(QStringLiteral("ED_PASSWORD"))->setText(Password);
    Dlg.OkClicked();
}

// A cell of the server's session list in the row captioned Row; nullopt
// when there is no such session.
std::optional<QString> listedCell(const QString &Row, const QString &Column)
{
    const SessionList &list = SharedTestServer().server().context().sessions;
    const auto columns = list.columns();
    qsizetype column = -1;
    for (qsizetype i = 0; i < static_cast<qsizetype>(columns.size()); ++i) {
        if (columns[i].caption == Column)
            column = i;
    }
    for (const SessionList::Row &row : list.rows()) {
        // Column 0 is the caption, which the cells do not include, so a heading at position 3 is
        // read from cells[2]. An unknown heading, the caption column or a row with too few cells
        // gives an empty string; nullopt is kept for a session that is not listed.
        if (row.caption == Row)
            return column > 0 && column - 1 < row.cells.size() ? row.cells.at(column - 1) : QString();
    }
    return std::nullopt;
}

// The client mode the session list shows.
std::optional<QString> listedClientMode(const QString &Row)
{
    return listedCell(Row, QStringLiteral("子版本"));
}

QMenu *topMenu(const TMAINFORM &Main, const QString &Caption)
{
    // The caption must match in full. An entry without a submenu also gives nullptr.
    for (QAction *a : Main.menuBar()->actions()) {
        if (a->text() == Caption)
            return a->menu();
    }
    return nullptr;
}

class RetailClient : public RetailClientTest
{
protected:
    static void SetUpTestSuite()
    {
        // The real modules have to be registered first, otherwise FindQovForm(125) would have
        // nothing to find and the real front desk could not be set aside.
        RetailClientTest::SetUpTestSuite();
        // The real front desk wants a till set up; the menu only needs a window.
        s_real = FindQovForm(125);
        if (s_real)
            UnregisterFormClass(s_real);
        RegisterFormClass(&s_frontDesk);
    }
    static void TearDownTestSuite()
    {
        // The swap is undone in reverse order, because the modules are registered only once per
        // process and a later suite could not get the real front desk back by registering them
        // again.
        UnregisterFormClass(&s_frontDesk);
        if (s_real)
            RegisterFormClass(s_real);
    }

    // The registry is given the address of this object, so it must outlive the registration; a
    // static member does.
    static inline const TestFrontDesk s_frontDesk;
    // Only remembered here, not owned; stays null when no module 125 was registered.
    static inline const TCustomQovFormClass *s_real = nullptr;

    // Runs the program block: Login types into the login dialog once it is
    // up; InLoop runs once the main window shows and ends with the window
    // closed. The dialog is rejected when Login left it open.
    struct Run {
        int result = -1;
        bool mainShown = false;
    };
    // RunClientProgram returns only when the program has ended, so the user's steps come from a
    // timer that ticks every 10 ms inside the event loops of the dialog and the main window. The
    // callbacks may use the caller's locals by reference, since the timer is gone when this
    // returns.
    Run runProgram(const std::function<void(TPasswordDlg &)> &Login, const std::function<void(TMAINFORM &)> &InLoop)
    {
        Run run;
        bool loginDone = false;
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
            if (!loginDone) {
                if (auto *dlg = qobject_cast<TPasswordDlg *>(QApplication::activeModalWidget())) {
                    // Set before the call: if the login itself runs an event loop, for a message
                    // say, the next tick must not type into the dialog a second time. mainShown
                    // below is set early for the same reason.
                    loginDone = true;
                    Login(*dlg);
                    if (dlg->isVisible())
                        dlg->reject();
                }
            }
            TMAINFORM *main = TMAINFORM::Instance();
            if (!run.mainShown && main && main->isVisible()) {
                run.mainShown = true;
                InLoop(*main);
                // Closing the last window ends the loop, as in the program;
                // a window left open must not hang the test.
                if (main->isVisible())
                    QCoreApplication::exit(1);
            }
        });
        watch.start();
        run.result = RunClientProgram(RetailMenuDefinition());
        return run;
    }
};

TEST_F(RetailClient, LogsOnInClientModeOneAndOpensTheAutoStartModule)
{
    // Has to be written before the program starts, as the module is opened without any step of the
    // test.
    WriteRegValue(QStringLiteral("自动启动模块"), 1, QStringLiteral("125"));
    QString caption;
    std::optional<QString> listed;
    QStringList windows;
    QString title;
    bool closed = false;
    const Run run = runProgram([](TPasswordDlg &Dlg) { typeLogin(Dlg, LoginUsers::Admin, LoginUsers::AdminPassword); },
                               [&](TMAINFORM &Main) {
                                   // The session is gone once the program has ended, so everything
                                   // about it is read while the loop still runs. The caption is
                                   // kept to look for the same row afterwards.
                                   caption = Session().PUB_UserName + QStringLiteral("[1]");
                                   listed = listedClientMode(caption);
                                   title = Main.windowTitle();
                                   for (QMdiSubWindow *sub : Main.findChild<QMdiArea *>()->subWindowList())
                                       windows << sub->windowTitle();
                                   m_prompts->answer(PromptAnswer::Ok);
                                   closed = Main.close();
                               });
    EXPECT_TRUE(run.mainShown);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(listed, std::optional<QString>(QStringLiteral("1")));
    EXPECT_TRUE(title.endsWith(QStringLiteral("【零售】"))) << qPrintable(title);
    EXPECT_EQ(windows, QStringList{QStringLiteral("前台销售")});
    EXPECT_TRUE(closed);
    EXPECT_TRUE(m_prompts->askedTexts().contains(QStringLiteral("是否退出本系统？")))
        << qPrintable(m_prompts->askedTexts().join(u'|'));
    // The program ended its session.
    EXPECT_FALSE(ProcessTransport().connected());
    // The client can be disconnected before the server has dropped the row, so the list is polled
    // for up to five seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!listedClientMode(caption).has_value(), 5000);
}

TEST_F(RetailClient, ThreeWrongPasswordsEndTheProgramWithoutAMainWindow)
{
    // All three attempts go into the same dialog. The second callback is only a way out: if a main
    // window did come up, it would be closed and the run would end, with mainShown reporting the
    // failure.
    const Run run = runProgram(
        [](TPasswordDlg &Dlg) {
            for (int i = 0; i < 3; ++i)
                typeLogin(Dlg, LoginUsers::Admin, QStringLiteral("wrong"));
        },
        [](TMAINFORM &Main) { Main.close(); });
    EXPECT_FALSE(run.mainShown);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Information),
              QStringLiteral("您输入的密码错了3次，系统将会退出"))
        << qPrintable(m_prompts->askedTexts().join(u'|'));
    EXPECT_FALSE(ProcessTransport().connected());
}

TEST_F(RetailClient, AFrontDeskUserSeesTheFrontDeskAndNoEmptyGroups)
{
    AsAdmin([] {
        AddLoginUser(FrontDeskUser, QStringLiteral("周九"), QStringLiteral("否"));
        CHANGE_PASSWORD(FrontDeskUser, LoginUsers::AdminPassword, FrontDeskPassword);
        GrantModule(FrontDeskUser, 125);
    });
    // The retail client has no navigator, whatever the settings say.
    WriteRegValue(QStringLiteral("业务导航"), 1, QStringLiteral("1"));
    // The window is built before anyone is logged on; the menu is checked only after
    // ShowAfterLogin, because what it shows depends on the user's rights.
    TMAINFORM main(RetailMenuDefinition(), nullptr);
    {
        TPasswordDlg dlg;
        typeLogin(dlg, FrontDeskUser, FrontDeskPassword);
        ASSERT_EQ(dlg.result(), QDialog::Accepted) << qPrintable(m_prompts->askedTexts().join(u'|'));
    }
    main.show();
    main.ShowAfterLogin();

    // Module 125 is the only right granted, so of the business groups just the one holding it
    // stays visible. The last three groups show without a right of their own.
    struct Case {
        const char *group;
        bool visible;
    } groups[] = {
        {"基础数据", false}, {"采购业务", false}, {"财务管理", false}, {"库房业务", false},
        {"经营分析", false}, {"连锁管理", false}, {"门店管理", true},  {"人事机构", false},
        {"系统管理", true},  {"帮助", true},      {"退出", true},
    };
    // The sizes must agree, so a group added to the menu fails here instead of going unchecked.
    ASSERT_EQ(main.menuBar()->actions().size(), std::size(groups));
    for (const Case &c : groups) {
        QMenu *menu = topMenu(main, QString::fromUtf8(c.group));
        ASSERT_NE(menu, nullptr) << c.group;
        EXPECT_EQ(menu->menuAction()->isVisible(), c.visible) << c.group;
    }
    // Items 126 and 129 are hidden for want of the right, while 4, 5 and 73 show although none was
    // granted for them.
    struct Item {
        int tag;
        bool visible;
    } items[] = {{125, true}, {126, false}, {129, false}, {4, true}, {5, true}, {73, true}, {284, false}};
    for (const Item &c : items) {
        QAction *item = main.FindMenuItemByTag(c.tag);
        // Rights hide an item but leave it in the menu, so nullptr would mean that the menu has
        // lost it.
        ASSERT_NE(item, nullptr) << c.tag;
        EXPECT_EQ(item->isVisible(), c.visible) << c.tag;
    }
    // Neither a navigator nor an automatically started module may have opened a window; the single
    // one counted below is then the front desk's.
    EXPECT_TRUE(main.findChild<QMdiArea *>()->subWindowList().isEmpty());

    main.FindMenuItemByTag(125)->trigger();
    ASSERT_EQ(main.findChild<QMdiArea *>()->subWindowList().size(), 1);
    m_prompts->answer(PromptAnswer::Ok);
    EXPECT_TRUE(main.close());
}

TEST_F(RetailClient, AReconnectKeepsTheMainWindowAndSendsTheClientStatusAgain)
{
    WriteRegValue(QStringLiteral("服务器连接地址"), 1, QStringLiteral("localhost"));
    TMAINFORM main(RetailMenuDefinition(), nullptr);
    {
        TPasswordDlg dlg;
        typeLogin(dlg, LoginUsers::Admin, LoginUsers::AdminPassword);
        ASSERT_EQ(dlg.result(), QDialog::Accepted) << qPrintable(m_prompts->askedTexts().join(u'|'));
    }
    main.show();
    main.ShowAfterLogin();
    const QString row = Session().PUB_UserName + QStringLiteral("[1]");
    ASSERT_EQ(listedClientMode(row), std::optional<QString>(QStringLiteral("1")));
    // The server as the login found it.
    EXPECT_EQ(main.findChild<QLabel *>(QStringLiteral("Panel8"))->text(), QStringLiteral("localhost"));

    // The connection drops; the next request finds it down.
    ProcessTransport().DisconnectServer();
    // The old row must be gone before the next request. Otherwise the checks after the reconnect
    // could find the dropped session and pass without a new one.
    QTRY_VERIFY_WITH_TIMEOUT(!listedClientMode(row).has_value(), 5000);
    // Messages of the login are cleared, so that the empty list below speaks for the reconnect
    // alone.
    m_prompts->clear();
    // An ordinary request is enough to bring the connection back: it returns its value, and the
    // user sees neither a message nor a closed main window.
    EXPECT_EQ(
        GETVALUE(QStringLiteral("USERS"), QStringLiteral("USERID"), QStringLiteral("USERID"), {Variant(1)}).toInt(), 1);
    EXPECT_TRUE(m_prompts->askedTexts().isEmpty()) << qPrintable(m_prompts->askedTexts().join(u'|'));
    EXPECT_TRUE(main.isVisible());
    // The new session appears under the same caption and shows mode and company again, which the
    // server can only have from the client sending them anew.
    EXPECT_EQ(listedClientMode(row), std::optional<QString>(QStringLiteral("1")));
    EXPECT_EQ(listedCell(row, QStringLiteral("登录公司")), std::optional<QString>(Session().PUB_CorpName));
    m_prompts->answer(PromptAnswer::Ok);
    EXPECT_TRUE(main.close());
}

} // namespace
