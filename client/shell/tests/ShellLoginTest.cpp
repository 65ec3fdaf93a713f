#include "client/core/ClientTransport.h"
#include "client/core/LogonRequest.h"
#include "client/core/RequestFunctions.h"
#include "client/core/ServerRequests.h"
#include "client/core/SessionValues.h"
#include "client/scripting/TQovScript.h"
#include "client/shell/ShellHooks.h"
#include "client/shell/ShellWindowModules.h"
#include "client/shell/TAboutBox1.h"
#include "client/shell/tests/LoginServerFixture.h"
#include "client/shell/TFmDBHead1.h"
#include "client/shell/TFRM_MEMO.h"
#include "client/shell/TFRM_WIZARD.h"
#include "client/shell/TFrmHelp.h"
#include "client/shell/TMAINFORM.h"
#include "client/shell/TPasswordDlg.h"
#include "client/widgets/QovFormRegistry.h"
#include "client/widgets/TCustomQovForm.h"
#include "client/widgets/TCustomQovFormClass.h"
#include "foundation/DateTime.h"
#include "foundation/Exception.h"
#include "foundation/ProgramVersion.h"
#include "foundation/SqlLiterals.h"
#include "server/tests/TestServer.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace quendix;
using namespace quendix::test;

namespace {

using Kind = ScriptedPromptService::Kind;

QLabel *statusPanel(const TMAINFORM &Main, int Index)
{
    return Main.statusBar()->findChild<QLabel *>(QStringLiteral("Panel%1").arg(Index));
}

QMdiArea *mdiArea(const TMAINFORM &Main)
{
    return Main.findChild<QMdiArea *>(QStringLiteral("MdiArea"));
}

// Module 73 as the login calls it: records the parameters, answers as told
// and, when it confirms, sets the password on the server as the real window does.
class FakeChangePassword final : public TCustomQovFormClass
{
public:
    int GetModuleId() const override { return 73; }
    bool Execute(const QStringList &Params) const override
    {
        params = Params;
        if (confirm)
            CHANGE_PASSWORD(Session().PUB_UserId, QString(), QStringLiteral("new-pass"));
        return confirm;
    }
    static inline bool confirm = false;
    static inline QStringList params;
};

// Module 284 as the login calls it in update mode: records the parameters
// and reports the upgrade as told.
class FakeMaintenance final : public TCustomQovFormClass
{
public:
    int GetModuleId() const override { return 284; }
    bool Execute(const QStringList &Params) const override
    {
        ++runs;
        params = Params;
        return upgraded;
    }
    static inline bool upgraded = false;
    static inline int runs = 0;
    static inline QStringList params;
};

class TestWindow final : public TCustomQovForm
{
    Q_OBJECT

public:
    using TCustomQovForm::TCustomQovForm;
    // A window with unsaved work refuses to close.
    static inline bool keepOpen = false;

protected:
    void closeEvent(QCloseEvent *Event) override
    {
        if (keepOpen) {
            Event->ignore();
            return;
        }
        TCustomQovForm::closeEvent(Event);
    }
};

// The versions the test server reports at logon, for one scope. Sessions
// read them only while logging on, and none is logging on while they change.
class ReportedVersions
{
public:
    ReportedVersions()
        : m_context(SharedTestServer().server().context())
        , m_server(m_context.serverVersion)
        , m_catalogue(m_context.catalogueVersion)
        , m_database(m_context.databaseVersion)
    {
    }
    ~ReportedVersions()
    {
        m_context.serverVersion = m_server;
        m_context.catalogueVersion = m_catalogue;
        m_context.databaseVersion = m_database;
    }
    ReportedVersions(const ReportedVersions &) = delete;
    ReportedVersions &operator=(const ReportedVersions &) = delete;

    int catalogue() const { return m_catalogue; }
    void setServer(int Version) { m_context.serverVersion = static_cast<int16_t>(Version); }
    void setDatabase(int Version) { m_context.databaseVersion = static_cast<uint16_t>(Version); }

private:
    ServerContext &m_context;
    const int16_t m_server;
    const uint16_t m_catalogue;
    const uint16_t m_database;
};

// Shell hooks changed for one scope.
class ScopedHooks
{
public:
    ScopedHooks() : m_saved(CurrentShellHooks()) {}
    ~ScopedHooks() { SetShellHooks(m_saved); }
    ScopedHooks(const ScopedHooks &) = delete;
    ScopedHooks &operator=(const ScopedHooks &) = delete;
    ShellHooks &operator*() { return CurrentShellHooks(); }

private:
    const ShellHooks m_saved;
};

// A registered module the menu opens (purchase receipts, 96).
class TestReceipts final : public TCustomQovFormClass
{
public:
    QString GetDescription() const override { return QStringLiteral("进货开单"); }
    int GetModuleId() const override { return 96; }
    bool Execute(const QStringList &Params) const override
    {
        TCustomQovFormClass::Execute(Params);
        auto *w = new TestWindow(*this);
        w->setWindowTitle(GetDescription());
        w->ShowForm();
        return false;
    }
};

// Runs Step on the next modal window once it is up.
void whenModal(std::function<void(QWidget *)> Step)
{
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, Step] {
        if (QWidget *w = QApplication::activeModalWidget(); w && w->isVisible()) {
            timer->stop();
            timer->deleteLater();
            Step(w);
        }
    });
    timer->start();
}

void registerTestModules()
{
    static const FakeChangePassword changePassword;
    static const FakeMaintenance maintenance;
    static const TestReceipts receipts;
    registerShellWindowModules();
    RegisterFormClass(&changePassword);
    RegisterFormClass(&maintenance);
    RegisterFormClass(&receipts);
}

class ShellLogin : public LoginServerTest
{
protected:
    void SetUp() override
    {
        LoginServerTest::SetUp();
        registerTestModules();
        if (!FmDBHead1())
            m_dataModule = std::make_unique<TFmDBHead1>();
    }
    void TearDown() override
    {
        m_dataModule.reset();
        LoginServerTest::TearDown();
    }

    // One click on OK with the user number and password typed.
    static void tryLogin(TPasswordDlg &Dlg, const QString &User, const QString &Password)
    {
        Dlg.findChild<QLineEdit *>(QStringLiteral("ED_USERID"))->setText(User);
        Dlg.findChild<QLineEdit *>(QStringLiteral("ED_PASSWORD"))->setText(Password);
        Dlg.OkClicked();
    }

    // A main window after a successful login of User.
    std::unique_ptr<TMAINFORM> loggedInMainWindow(int User, const QString &Password)
    {
        auto main = std::make_unique<TMAINFORM>();
        TPasswordDlg dlg;
        tryLogin(dlg, QString::number(User), Password);
        EXPECT_EQ(dlg.result(), QDialog::Accepted) << qPrintable(m_prompts->askedTexts().join(u'|'));
        main->resize(1024, 700);
        main->show();
        main->ShowAfterLogin();
        return main;
    }

    // After a login that did not succeed: the dialog is still open, no try
    // was used and the connection is closed again.
    static void expectStillAtTheLogin(const TPasswordDlg &Dlg)
    {
        EXPECT_NE(Dlg.result(), QDialog::Accepted);
        EXPECT_EQ(Dlg.TriesLeft(), 3);
        EXPECT_FALSE(ProcessTransport().connected());
    }

    std::unique_ptr<TFmDBHead1> m_dataModule;
};

Variant field(const Variant &Row, int Index)
{
    return Row.isArray() ? Row.array().element(Index) : Variant();
}

// The top-level menu with that caption.
QMenu *topMenu(const TMAINFORM &Main, const QString &Caption)
{
    for (QAction *a : Main.menuBar()->actions()) {
        if (a->text() == Caption)
            return a->menu();
    }
    return nullptr;
}

TEST_F(ShellLogin, DialogReadsTheServerSettingsWithTheirDefaults)
{
    WriteRegValue(QStringLiteral("服务器连接地址"), 1, QStringLiteral("  "));
    WriteRegValue(QStringLiteral("服务器连接端口"), 1, QStringLiteral("0"));
    TPasswordDlg dlg;
    EXPECT_EQ(dlg.findChild<QComboBox *>(QStringLiteral("CB_ADDRESS"))->currentText(), QStringLiteral("本地"));
    EXPECT_EQ(dlg.findChild<QSpinBox *>(QStringLiteral("SE_PORT"))->value(), 2000);
    EXPECT_EQ(dlg.HostText(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(dlg.TriesLeft(), 3);
    dlg.findChild<QSpinBox *>(QStringLiteral("SE_PORT"))->setValue(2100);
    EXPECT_EQ(GetRegValue(QStringLiteral("服务器连接端口"), 1), QStringLiteral("2100"));
}

TEST_F(ShellLogin, TheDatabaseScriptLoadsAfterTheLoginAndAFailureDoesNotStopIt)
{
    struct Case {
        QString stored;
        QString kept; // the global script afterwards
        bool error;
    } cases[] = {
        {QStringLiteral("function TAX(x) { return x * 0.13; }"), QStringLiteral("function TAX(x) { return x * 0.13; }"),
         false},
        {QStringLiteral("function ( {"), QString(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        SetGlobalScript(QStringLiteral("var stale = 1;"));
        SharedTestServer().ExecuteAsOwner(QStringLiteral("UPDATE master.userdatabase SET DefaultScript = ")
                                          + QuoteSqlString(c.stored));
        m_prompts->clear();
        auto main = loggedInMainWindow(LoginUsers::Admin, LoginUsers::AdminPassword);
        EXPECT_EQ(GlobalScript(), c.kept);
        const QString error = m_prompts->lastText(Kind::Error);
        EXPECT_EQ(error.startsWith(QStringLiteral("对不起，装入系统数据库缺省公式出错。")), c.error)
            << qPrintable(error);
        // The rest of the start ran: the status bar names the user.
        EXPECT_TRUE(main->isVisible());
        EXPECT_FALSE(statusPanel(*main, 4)->text().isEmpty());
        main->hide();
        DisconnectServer();
    }
    SharedTestServer().ExecuteAsOwner(QStringLiteral("UPDATE master.userdatabase SET DefaultScript = NULL"));
    SetGlobalScript(QString());
}

TEST_F(ShellLogin, AnEmptyPasswordLeadsToTheChangePasswordStep)
{
    TPasswordDlg dlg;
    FakeChangePassword::confirm = false;
    tryLogin(dlg, QString::number(LoginUsers::NoPassword), QString());
    EXPECT_EQ(m_prompts->lastText(Kind::Information),
              QStringLiteral("您现在的帐号没有设置密码。这样会有很大的危险性，请设置密码。"));
    EXPECT_EQ(FakeChangePassword::params, QStringList{QStringLiteral("UserId=2")});
    // Cancelled: the dialog stays and the connection is closed again.
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_FALSE(ProcessTransport().connected());
    EXPECT_EQ(dlg.TriesLeft(), 3);

    FakeChangePassword::confirm = true;
    tryLogin(dlg, QString::number(LoginUsers::NoPassword), QString());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(ProcessTransport().connected());
    EXPECT_EQ(Session().PUB_UserName, QStringLiteral("张三"));
    EXPECT_EQ(Session().PUB_CorpName, QStringLiteral("总公司"));
    EXPECT_EQ(Session().PUB_PriceDisplayFormat, QStringLiteral("￥#.####"));
    EXPECT_EQ(Session().PUB_BarcodeType, QStringLiteral("D"));
}

TEST_F(ShellLogin, ThreeWrongTriesEndTheDialog)
{
    TPasswordDlg dlg;
    // An unknown user number counts like a wrong password.
    tryLogin(dlg, QStringLiteral("999"), QStringLiteral("x"));
    EXPECT_EQ(m_prompts->lastText(Kind::Information), QStringLiteral("操作员或密码错误!还能再试2次"));
    tryLogin(dlg, QString::number(LoginUsers::Admin), QStringLiteral("wrong"));
    EXPECT_EQ(m_prompts->lastText(Kind::Information), QStringLiteral("操作员或密码错误!还能再试1次"));
    EXPECT_FALSE(ProcessTransport().connected());
    tryLogin(dlg, QString::number(LoginUsers::Admin), QStringLiteral("wrong again"));
    EXPECT_EQ(m_prompts->lastText(Kind::Information), QStringLiteral("您输入的密码错了3次，系统将会退出"));
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(dlg.TriesLeft(), 0);
}

TEST_F(ShellLogin, ALeftUserLearnsItOnlyAfterTheRightPassword)
{
    TPasswordDlg dlg;
    tryLogin(dlg, QString::number(LoginUsers::Left), QStringLiteral("wrong"));
    EXPECT_EQ(dlg.TriesLeft(), 2);
    tryLogin(dlg, QString::number(LoginUsers::Left), LoginUsers::LeftPassword);
    EXPECT_TRUE(m_prompts->askedTexts().last().contains(QStringLiteral("这个操作员已经离职")))
        << qPrintable(m_prompts->askedTexts().join(u'|'));
    EXPECT_EQ(dlg.TriesLeft(), 2);
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(ProcessTransport().connected());

    tryLogin(dlg, QStringLiteral("abc"), QString());
    EXPECT_TRUE(m_prompts->askedTexts().last().contains(QStringLiteral("对不起，您输入的帐号不正确。")));
}

TEST_F(ShellLogin, AUserWithoutRightsSeesOnlyThePermittedItems)
{
    auto main = loggedInMainWindow(LoginUsers::Limited, LoginUsers::LimitedPassword);
    struct Case {
        int tag;
        bool visible;
    } cases[] = {
        {96, true}, {97, false}, {89, false}, {2003, true}, {2004, false}, {151, false},
        {1, true}, {4, true}, {5, true}, {73, true}, {247, true}, {286, true},
    };
    for (const Case &c : cases) {
        QAction *item = main->FindMenuItemByTag(c.tag);
        ASSERT_NE(item, nullptr) << c.tag;
        EXPECT_EQ(item->isVisible(), c.visible) << c.tag;
    }
    // Submenus whose items are all hidden disappear.
    QAction *purchasing = nullptr;
    QAction *finance = nullptr;
    for (QAction *a : main->menuBar()->actions()) {
        if (a->text() == QStringLiteral("采购业务"))
            purchasing = a;
        if (a->text() == QStringLiteral("财务管理"))
            finance = a;
    }
    ASSERT_TRUE(purchasing && finance);
    EXPECT_TRUE(purchasing->isVisible());
    EXPECT_FALSE(finance->isVisible());

    EXPECT_EQ(statusPanel(*main, 4)->text(), QStringLiteral("李四"));
    // His first login: no time to show.
    EXPECT_TRUE(statusPanel(*main, 9)->text().startsWith(QStringLiteral("您今天是第1次登录")))
        << qPrintable(statusPanel(*main, 9)->text());

    // The navigator copies the menu: the receipts button shows, a number
    // without a menu item (74) does not.
    main->RunMenuNumber(286, QString());
    auto *nav = main->findChild<TFRM_WIZARD *>();
    ASSERT_NE(nav, nullptr);
    auto button = [nav](int Tag) -> QToolButton * {
        for (QToolButton *b : nav->SpeedButtons())
            if (b->property("Tag").toInt() == Tag)
                return b;
        return nullptr;
    };
    EXPECT_FALSE(button(96)->isHidden());
    EXPECT_EQ(button(96)->text(), QStringLiteral("进货开单"));
    EXPECT_TRUE(button(97)->isHidden());
    EXPECT_TRUE(button(74)->isHidden());
    main->RunMenuNumber(286, QString());
    EXPECT_EQ(main->findChildren<TFRM_WIZARD *>().size(), 1);
}

TEST_F(ShellLogin, TheMenuOpensModulesByNumber)
{
    auto main = loggedInMainWindow(LoginUsers::Admin, LoginUsers::AdminPassword);
    m_prompts->clear();
    main->FindMenuItemByTag(96)->trigger();
    ASSERT_EQ(mdiArea(*main)->subWindowList().size(), 1);
    QMdiSubWindow *sub = mdiArea(*main)->subWindowList().first();
    EXPECT_EQ(sub->windowTitle(), QStringLiteral("进货开单"));
    EXPECT_TRUE(m_prompts->askedTexts().isEmpty()) << qPrintable(m_prompts->askedTexts().join(u'|'));

    // A closed module window takes its frame along.
    sub->widget()->close();
    QTRY_COMPARE_WITH_TIMEOUT(mdiArea(*main)->subWindowList().size(), 0, 2000);

    // Numbers whose modules are not there yet say so.
    main->FindMenuItemByTag(89)->trigger();
    EXPECT_EQ(m_prompts->lastText(Kind::Information), ModuleNotAvailableText(89));
    main->FindMenuItemByTag(2003)->trigger();
    EXPECT_EQ(m_prompts->lastText(Kind::Information), ModuleNotAvailableText(2000));
    main->FindMenuItemByTag(1154)->trigger();
    EXPECT_EQ(m_prompts->lastText(Kind::Information), ModuleNotAvailableText(86));

    const QString shot = QStringLiteral(QUENDIX_SCREENSHOT_DIR "/main-window-after-login.png");
    EXPECT_TRUE(main->grab().save(shot)) << qPrintable(shot);
}

TEST_F(ShellLogin, WindowsKeepTheirOwnTitlesAndShowTheSystemsIcon)
{
    // The login leaves no application title behind, which Qt would append
    // to every window title ("… — 系统登录").
    QTimer::singleShot(0, [] {
        if (auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dlg->reject();
    });
    EXPECT_FALSE(ShowLoginDialog());
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());

    auto main = loggedInMainWindow(LoginUsers::Admin, LoginUsers::AdminPassword);
    const QIcon icon = QApplication::windowIcon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.availableSizes(), QList<QSize>({QSize(64, 64)}));
    main->FindMenuItemByTag(96)->trigger();
    ASSERT_EQ(mdiArea(*main)->subWindowList().size(), 1);
    QMdiSubWindow *sub = mdiArea(*main)->subWindowList().first();
    EXPECT_EQ(sub->windowIcon().cacheKey(), icon.cacheKey());
    EXPECT_EQ(main->windowIcon().cacheKey(), icon.cacheKey());
}

TEST_F(ShellLogin, TheAboutBoxShowsTheDatabase)
{
    auto main = loggedInMainWindow(LoginUsers::Admin, LoginUsers::AdminPassword);
    TAboutBox1 box;
    EXPECT_EQ(box.RowText(QStringLiteral("数据库名称:")), GetConnectionData().databaseName);
    // The supplier has a name also without the setting; the telephone is a row of its own.
    EXPECT_EQ(box.findChild<QLabel *>(QStringLiteral("LB_NOTICE"))->text(),
              QStringLiteral("本软件由Quendix 项目组提供技术支持"));
    EXPECT_EQ(box.RowText(QStringLiteral("技术支持：")), QStringLiteral("Quendix 项目组"));
    WriteRegValue(QStringLiteral("Telephone"), 1, QStringLiteral("010-1234"));
    WriteRegValue(QStringLiteral("CompanyName"), 1, QStringLiteral("某某服饰"));
    TAboutBox1 configured;
    EXPECT_EQ(configured.RowText(QStringLiteral("电  话：")), QStringLiteral("010-1234"));
    EXPECT_EQ(configured.findChild<QLabel *>(QStringLiteral("LB_NOTICE"))->text(),
              QStringLiteral("本软件由某某服饰提供技术支持"));
    EXPECT_EQ(box.RowText(QStringLiteral("日志行数:")), QStringLiteral("0"));
    EXPECT_EQ(box.RowText(QStringLiteral("连接的服务器:")), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(box.RowText(QStringLiteral("数据库大小:")).endsWith(QStringLiteral("MB")));
    EXPECT_EQ(TAboutBox1::SizeText(1572864), QStringLiteral("1.50MB"));
    EXPECT_EQ(TAboutBox1::VersionText(9023), QStringLiteral("9.023"));
}

TEST_F(ShellLogin, TheAddressListIsASectionOfItsOwn)
{
    const QString list = QStringLiteral("服务器地址列表");
    WriteRegSectionValue(list, QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.1"));
    WriteRegSectionValue(list, QStringLiteral("srv"), QStringLiteral("srv"));
    TPasswordDlg dlg;
    QComboBox *box = dlg.findChild<QComboBox *>(QStringLiteral("CB_ADDRESS"));
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(box->itemText(0), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(box->itemText(1), QStringLiteral("srv"));

    // A double click edits the list in the text window, one address a line.
    QString shown;
    whenModal([&](QWidget *w) {
        auto *memo = w->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"));
        shown = memo->toPlainText();
        memo->setPlainText(QStringLiteral("srv  \n\n192.168.0.7"));
        w->findChild<QPushButton *>(QStringLiteral("BTN_OK"))->click();
    });
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(box->lineEdit(), &click);
    EXPECT_EQ(shown, QStringLiteral("10.0.0.1\nsrv"));
    const QList<std::pair<QString, QString>> stored = {
        {QStringLiteral("srv"), QStringLiteral("srv")},
        {QStringLiteral("192.168.0.7"), QStringLiteral("192.168.0.7")},
    };
    EXPECT_EQ(ReadRegSection(list), stored);
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(box->itemText(1), QStringLiteral("192.168.0.7"));
    EXPECT_TRUE(GetRegValue(list, 1).isEmpty());
}

TEST_F(ShellLogin, TheServerTestPingsTheAddressFourTimes)
{
    TPasswordDlg dlg;
    struct Case {
        const char *address;
        const char *first;
    };
    const Case cases[] = {
        {"本地", "开始Ping服务器127.0.0.1..."},
        {"localhost", "开始Ping服务器localhost[127.0.0.1]..."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        dlg.findChild<QComboBox *>(QStringLiteral("CB_ADDRESS"))->setEditText(QString::fromUtf8(c.address));
        TFRM_MEMO window(&dlg);
        window.Memo()->setPlainText(QStringLiteral("old text"));
        dlg.RunPingTest(window);
        const QStringList lines = window.Memo()->toPlainText().split(u'\n');
        ASSERT_EQ(lines.size(), 11) << qPrintable(lines.join(u'|'));
        EXPECT_EQ(lines.at(0), QString::fromUtf8(c.first));
        const QString rule(58, u'=');
        EXPECT_EQ(lines.at(1), rule);
        for (int i = 2; i < 6; ++i)
            EXPECT_TRUE(lines.at(i).startsWith(QStringLiteral("连接目标 127.0.0.1"))) << qPrintable(lines.at(i));
        EXPECT_EQ(lines.at(6), rule);
        EXPECT_EQ(lines.mid(7), QStringList({QStringLiteral("连接目标：要连接的目标ip"),
                                             QStringLiteral("数据大小：向目标ip发送数据包大小"),
                                             QStringLiteral("时间：向目标ip发送数据包并返回总共所需时间（毫秒）"),
                                             QStringLiteral("中转次数：向目标ip发送数据包总共经历多个路由中转")}));
    }
}

TEST_F(ShellLogin, ModuleNumber268OnlyChecksTheRight)
{
    const TCustomQovFormClass *login = FindQovForm(268);
    ASSERT_NE(login, nullptr);
    // No second login dialog: nothing modal opens, and the session stays.
    EXPECT_FALSE(login->Execute({}));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    SetRightsCheck([](int, int) { return false; });
    try {
        login->Execute({});
        ADD_FAILURE() << "opened without the right";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("您没有执行“系统登录”的权限"));
    }
}

TEST_F(ShellLogin, ExitAsksWithOkAndCancel)
{
    TMAINFORM main;
    main.show();
    m_prompts->answer(PromptAnswer::Cancel);
    EXPECT_FALSE(main.close());
    EXPECT_TRUE(main.isVisible());
    m_prompts->answer(PromptAnswer::Ok);
    EXPECT_TRUE(main.close());
    EXPECT_EQ(m_prompts->unanswered(), 0);
    ASSERT_EQ(m_prompts->asked().size(), 2u);
    EXPECT_EQ(m_prompts->asked().back().text, QStringLiteral("是否退出本系统？"));
    EXPECT_EQ(m_prompts->asked().back().icon, QuestionIcon::Information);
}

TEST_F(ShellLogin, AWindowThatRefusesKeepsTheProgramOpenWithItsEdits)
{
    auto main = loggedInMainWindow(LoginUsers::Admin, LoginUsers::AdminPassword);
    main->FindMenuItemByTag(96)->trigger();
    ASSERT_EQ(mdiArea(*main)->subWindowList().size(), 1);
    QWidget *document = mdiArea(*main)->subWindowList().front()->widget();
    auto *edit = new QLineEdit(document);
    edit->setObjectName(QStringLiteral("MEMO"));
    edit->setText(QStringLiteral("未保存的内容"));

    m_prompts->clear();
    m_prompts->answer(PromptAnswer::Ok);
    TestWindow::keepOpen = true;
    EXPECT_FALSE(main->close());
    TestWindow::keepOpen = false;
    EXPECT_TRUE(main->isVisible());
    ASSERT_EQ(mdiArea(*main)->subWindowList().size(), 1);
    EXPECT_TRUE(mdiArea(*main)->subWindowList().front()->isVisible());
    auto *kept = mdiArea(*main)->subWindowList().front()->widget()->findChild<QLineEdit *>(QStringLiteral("MEMO"));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->text(), QStringLiteral("未保存的内容"));

    // Asked again, and this time the window lets go.
    m_prompts->answer(PromptAnswer::Ok);
    EXPECT_TRUE(main->close());
    EXPECT_EQ(m_prompts->asked().size(), 2u);
}

TEST_F(ShellLogin, TheSkinMenuMarksTheStoredSkin)
{
    auto main = loggedInMainWindow(LoginUsers::Admin, LoginUsers::AdminPassword);
    const auto marked = [&]() -> int {
        for (QAction *a : main->findChild<QMenu *>(QStringLiteral("SkinMenu"))->actions()) {
            if (a->isChecked())
                return a->property("Tag").toInt();
        }
        return -2; // none
    };
    const int count = static_cast<int>(TFmDBHead1::SkinNames().size());
    struct Case {
        QString stored; // empty: no key
        int marked;
    };
    const Case cases[] = {
        {QString(), 0}, {QStringLiteral("x"), 0}, {QStringLiteral("-1"), -2}, {QString::number(count), -2},
        {QString::number(count - 1), count - 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        if (c.stored.isEmpty())
            DeleteRegValue(QStringLiteral("皮肤"), 1);
        else
            WriteRegValue(QStringLiteral("皮肤"), 1, c.stored);
        main->ShowAfterLogin();
        EXPECT_EQ(marked(), c.marked);
    }
    main->hide();
    TFmDBHead1::ApplySkin(-1);
}

TEST_F(ShellLogin, HelpOpensAgainAfterItsWindowFailed)
{
    const ShellHooks saved = CurrentShellHooks();
    ShellHooks hooks = saved;
    hooks.showReport = [](const QByteArray &, const QString &, QWidget *) {
        throw Exception(QStringLiteral("报表引擎不能装入帮助页"));
    };
    SetShellHooks(hooks);
    EXPECT_THROW(ShowModuleHelp(96), Exception);

    int shown = 0;
    hooks.showReport = [&](const QByteArray &, const QString &, QWidget *) { ++shown; };
    SetShellHooks(hooks);
    whenModal([](QWidget *w) { w->close(); });
    ShowModuleHelp(96);
    EXPECT_EQ(shown, 1);
    SetShellHooks(saved);
}

TEST_F(ShellLogin, AServerOfAnotherVersionOffersTheProgramUpdate)
{
    ScopedHooks hooks;
    int updates = 0;
    (*hooks).programUpdate = [&] {
        ++updates;
        return true;
    };
    const QString client = QString::number(GetVersion() / 1000.0);
    struct Case {
        int server;
        const char *shown; // the server version in the question
        PromptAnswer answer;
        int updates;
        const char *error; // nullptr: stopped without one
    };
    const Case cases[] = {
        {1010, "1.01", PromptAnswer::Cancel, 0, "客户端和程序服务器版本不一致"},
        {2000, "2", PromptAnswer::Ok, 1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.server);
        ASSERT_NE(c.server, GetVersion());
        ReportedVersions versions;
        versions.setServer(c.server);
        m_prompts->clear();
        m_prompts->answer(c.answer);
        updates = 0;
        TPasswordDlg dlg;
        tryLogin(dlg, QString::number(LoginUsers::Admin), LoginUsers::AdminPassword);

        const QStringList texts = m_prompts->askedTexts();
        ASSERT_FALSE(texts.isEmpty());
        EXPECT_EQ(texts.first(), QStringLiteral("客户端的程序和服务器版本不一致，是否自动升级？程序服务器版本：")
                                     + QString::fromUtf8(c.shown) + QStringLiteral("客户端程序版本：") + client
                                     + QStringLiteral("。您必须升级。"));
        EXPECT_EQ(m_prompts->asked().front().buttons, QuestionButtons::OkCancel);
        EXPECT_EQ(m_prompts->asked().front().icon, QuestionIcon::Information);
        EXPECT_EQ(m_prompts->unanswered(), 0);
        EXPECT_EQ(updates, c.updates);
        if (c.error) {
            ASSERT_EQ(texts.size(), 2) << qPrintable(texts.join(u'|'));
            EXPECT_TRUE(texts.last().contains(QString::fromUtf8(c.error))) << qPrintable(texts.last());
        } else {
            EXPECT_EQ(texts.size(), 1) << qPrintable(texts.join(u'|'));
        }
        expectStillAtTheLogin(dlg);
    }
}

TEST_F(ShellLogin, TheDatabaseVersionMustMatchTheCatalogue)
{
    const QString question = QStringLiteral("系统发现您现在使用的数据库版本比较旧，是否升级？");
    struct Case {
        const char *name;
        int behind; // catalogue version minus database version
        std::optional<PromptAnswer> answer;
        bool upgraded; // what module 284 reports
        const char *error;
        bool loggedIn;
    };
    const Case cases[] = {
        {"database newer", -1, {}, false, "对不起，您当前使用的数据库版本高于当前的程序。请使用最新的程序", false},
        {"two behind", 2, {}, false, "对不起，您当前使用的数据库版本太旧。不能直接升级", false},
        {"one behind, upgrade declined", 1, PromptAnswer::Cancel, false, nullptr, false},
        {"one behind, upgrade failed", 1, PromptAnswer::Ok, false, "由于您数据库没有升级，不能正常登录", false},
        {"one behind, upgraded", 1, PromptAnswer::Ok, true, nullptr, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReportedVersions versions;
        versions.setDatabase(versions.catalogue() - c.behind);
        m_prompts->clear();
        if (c.answer)
            m_prompts->answer(*c.answer);
        FakeMaintenance::runs = 0;
        FakeMaintenance::params.clear();
        FakeMaintenance::upgraded = c.upgraded;
        TPasswordDlg dlg;
        tryLogin(dlg, QString::number(LoginUsers::Admin), LoginUsers::AdminPassword);

        QStringList texts = m_prompts->askedTexts();
        EXPECT_EQ(m_prompts->unanswered(), 0) << qPrintable(texts.join(u'|'));
        if (c.answer) {
            ASSERT_FALSE(texts.isEmpty());
            EXPECT_EQ(texts.takeFirst(), question);
            EXPECT_EQ(m_prompts->asked().front().icon, QuestionIcon::Warning);
        }
        const bool ranMaintenance = c.answer == PromptAnswer::Ok;
        EXPECT_EQ(FakeMaintenance::runs, ranMaintenance ? 1 : 0);
        if (ranMaintenance) {
            EXPECT_EQ(FakeMaintenance::params, QStringList{QStringLiteral("UpdateMode=1")});
        }
        if (c.error) {
            ASSERT_EQ(texts.size(), 1) << qPrintable(texts.join(u'|'));
            EXPECT_TRUE(texts.first().contains(QString::fromUtf8(c.error))) << qPrintable(texts.first());
        } else {
            EXPECT_TRUE(texts.isEmpty()) << qPrintable(texts.join(u'|'));
        }
        if (c.loggedIn) {
            EXPECT_EQ(dlg.result(), QDialog::Accepted);
            EXPECT_TRUE(ProcessTransport().connected());
            EXPECT_EQ(Session().PUB_UserId, LoginUsers::Admin);
        } else {
            expectStillAtTheLogin(dlg);
        }
        DisconnectServer();
    }
}

TEST_F(ShellLogin, RightNoLendsTheRightsOfAnExistingUserOnly)
{
    using U = LoginUsers;
    struct Case {
        int user;
        int rightsUser;
        bool receipts, returns, receiptQuery; // 96, 97, 2003
    };
    const Case cases[] = {
        // The lender's rows only: the user's own right on 97 is not added.
        {U::Borrower, U::Limited, true, false, true},
        // RIGHTNO naming nobody: the user's own rights.
        {U::Orphan, U::Orphan, false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user);
        auto main = loggedInMainWindow(c.user, U::PasswordOf(c.user));
        EXPECT_EQ(Session().PUB_UserId, c.user);
        EXPECT_EQ(Session().PUB_RightsUserId, c.rightsUser);
        const std::pair<int, bool> items[] = {{96, c.receipts}, {97, c.returns}, {2003, c.receiptQuery}};
        for (const auto &[tag, visible] : items) {
            QAction *item = main->FindMenuItemByTag(tag);
            ASSERT_NE(item, nullptr) << tag;
            EXPECT_EQ(item->isVisible(), visible) << tag;
        }
        EXPECT_EQ(topMenu(*main, QStringLiteral("经营分析"))->menuAction()->isVisible(), c.receiptQuery);
    }
}

TEST_F(ShellLogin, TheMainWindowCountsTheLoginsOfTheServerDay)
{
    const int user = LoginUsers::Counted;
    const QString fields = QStringLiteral("LAST_DATE;DAY_REGCOUNT;REGCOUNT");
    const auto stored = [&] {
        Variant row;
        AsAdmin([&] { row = GETVALUE(QStringLiteral("USERS"), fields, QStringLiteral("USERID"), {Variant(user)}); });
        return row;
    };
    const auto store = [&](double Last, int Day, int Total) {
        AsAdmin([&] {
            WRITEVALUE(QStringLiteral("USERS"), fields, QStringLiteral("USERID"), {Variant(user)},
                       {Variant::fromDate(Last), Variant(Day), Variant(Total)}, 1);
        });
    };
    double yesterday = 0;
    AsAdmin([&] { yesterday = GET_SERVER_TIME() - 1; });
    store(yesterday, 5, 10);

    struct Step {
        const char *name;
        bool lastLoginADayEarlier; // as if the server's date moved on
        int shownDay, shownTotal;
    };
    const Step steps[] = {
        {"first login of the day", false, 1, 11},
        {"second login the same day", false, 2, 12},
        {"first login of the next day", true, 1, 13},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        const Variant before = stored();
        const double last = field(before, 0).toDateValue();
        if (step.lastLoginADayEarlier)
            store(last - 1, field(before, 1).toInt(), field(before, 2).toInt());
        auto main = loggedInMainWindow(user, LoginUsers::PasswordOf(user));
        EXPECT_NEAR(Session().PUB_LastLoginTime, step.lastLoginADayEarlier ? last - 1 : last, 1.0 / 86400);
        const QString counts = QStringLiteral("，您今天是第%1次登录，您一共登录了%2次").arg(step.shownDay).arg(step.shownTotal);
        EXPECT_TRUE(statusPanel(*main, 9)->text().endsWith(counts)) << qPrintable(statusPanel(*main, 9)->text());
        main.reset();
        DisconnectServer();

        const Variant after = stored();
        EXPECT_EQ(field(after, 1).toInt(), step.shownDay);
        EXPECT_EQ(field(after, 2).toInt(), step.shownTotal);
        EXPECT_GT(field(after, 0).toDateValue(), yesterday + 0.5);
    }
}

TEST_F(ShellLogin, TheStatusBarShowsTheLastLoginInTheSystemsFormatWithinTheWindow)
{
    const int user = LoginUsers::Counted;
    const QString fields = QStringLiteral("LAST_DATE;DAY_REGCOUNT;REGCOUNT");
    const QDateTime last(QDate(2026, 3, 5), QTime(8, 9, 10));
    struct Case {
        const char *name;
        QDateTime stored;
        int total;
        QString shown;
    };
    const Case cases[] = {
        {"logged on before", last, 4, QStringLiteral("上次登录时间：2026-03-05 08:09:10，")},
        // The column may hold a date without the user ever having logged on.
        {"never logged on", QDateTime(QDate::currentDate(), QTime(0, 0)), 0, QStringLiteral("您今天是第1次登录，")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AsAdmin([&] {
            WRITEVALUE(QStringLiteral("USERS"), fields, QStringLiteral("USERID"), {Variant(user)},
                       {Variant::fromDate(DateTimeValue::fromQDateTime(c.stored)), Variant(0), Variant(c.total)}, 1);
        });
        auto main = loggedInMainWindow(user, LoginUsers::PasswordOf(user));
        main->resize(1024, 768);
        main->show();
        QApplication::processEvents();
        const QLabel *panel = main->findChild<QLabel *>(QStringLiteral("Panel9"));
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(panel->text().startsWith(c.shown)) << qPrintable(panel->text());
        const QRect inWindow(panel->mapTo(main.get(), QPoint(0, 0)), panel->size());
        EXPECT_LE(inWindow.right(), main->width() - 1);
        main.reset();
        DisconnectServer();
    }
}

TEST_F(ShellLogin, PluginEntriesFollowTheirUserList)
{
    struct Row {
        int id;
        const char *description;
        int type;
        const char *users; // nullptr: NULL
    };
    const Row rows[] = {
        {3001, "甲报表", 0, "\"5\"\"6\""},
        {3002, "乙报表", 0, ""},
        {3003, "丙附加", 1, ""},     // attached to a module: no menu entry
        {3004, "丁报表", 0, "\"35\""}, // user 3 is not user 35
        {4001, "戊报表", 0, nullptr},
    };
    AsAdmin([&] {
        EXECSQL(QStringLiteral("DELETE FROM WG_MANAGER"));
        for (const Row &r : rows)
            EXECSQL(QStringLiteral("INSERT INTO WG_MANAGER (ID, DESCRIPTION, TYPE, USERID, SCRIPT) VALUES (%1, '%2', %3, %4, "
                                   "convert_to('<report id=\"%1\"/>', 'UTF8'))")
                        .arg(r.id)
                        .arg(QString::fromUtf8(r.description))
                        .arg(r.type)
                        .arg(r.users ? u'\'' + QString::fromUtf8(r.users) + u'\'' : QStringLiteral("NULL")));
    });

    ScopedHooks hooks;
    QByteArray shown;
    (*hooks).showReport = [&](const QByteArray &Definition, const QString &, QWidget *) { shown = Definition; };

    struct Case {
        int user;
        std::vector<int> analysis; // entries under "经营分析", in order
        std::vector<int> system;   // under "系统管理"
    };
    const Case cases[] = {
        {LoginUsers::Borrower, {3001, 3002}, {4001}},
        {LoginUsers::Limited, {3002}, {4001}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user);
        auto main = loggedInMainWindow(c.user, LoginUsers::PasswordOf(c.user));
        const std::pair<const char *, const std::vector<int> *> groups[] = {{"经营分析", &c.analysis},
                                                                            {"系统管理", &c.system}};
        for (const auto &[caption, expected] : groups) {
            QMenu *menu = topMenu(*main, QString::fromUtf8(caption));
            ASSERT_NE(menu, nullptr);
            const QList<QAction *> actions = menu->actions();
            // The plug-in entries come last, after one separator.
            const qsizetype first = actions.size() - static_cast<qsizetype>(expected->size());
            ASSERT_GE(first, 1);
            EXPECT_TRUE(actions.at(first - 1)->isSeparator()) << caption;
            std::vector<int> tags;
            for (qsizetype i = first; i < actions.size(); ++i) {
                tags.push_back(actions.at(i)->property("Tag").toInt());
                EXPECT_TRUE(actions.at(i)->isVisible()) << tags.back();
            }
            EXPECT_EQ(tags, *expected) << caption;
        }
        for (int absent : {3003, 3004})
            EXPECT_EQ(main->FindMenuItemByTag(absent), nullptr) << absent;
        QAction *entry = main->FindMenuItemByTag(c.analysis.front());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->text(), QString::fromUtf8(c.analysis.front() == 3001 ? "甲报表" : "乙报表"));
        shown.clear();
        entry->trigger();
        EXPECT_EQ(shown, QStringLiteral("<report id=\"%1\"/>").arg(c.analysis.front()).toUtf8());
    }
}

TEST_F(ShellLogin, LogoutClosesTheWindowsAndRestartsAtTheLogin)
{
    ScopedHooks hooks;
    int restarts = 0;
    bool connectedAtRestart = true;
    std::vector<int> openAtRestart;
    auto main = loggedInMainWindow(LoginUsers::Admin, LoginUsers::AdminPassword);
    (*hooks).restartProgram = [&] {
        ++restarts;
        connectedAtRestart = ProcessTransport().connected();
        for (QMdiSubWindow *sub : mdiArea(*main)->subWindowList()) {
            if (sub->isVisible())
                openAtRestart.push_back(sub->widget()->property("Tag").toInt());
        }
        return true;
    };
    main->FindMenuItemByTag(96)->trigger();
    main->RunMenuNumber(286, QString());
    ASSERT_EQ(mdiArea(*main)->subWindowList().size(), 2);
    QAction *logout = main->FindMenuItemByTag(4);
    ASSERT_NE(logout, nullptr);
    EXPECT_EQ(logout->text(), QStringLiteral("注　　销"));

    // A window that refuses to close keeps the session.
    m_prompts->clear();
    TestWindow::keepOpen = true;
    logout->trigger();
    TestWindow::keepOpen = false;
    EXPECT_EQ(m_prompts->askedTexts(), QStringList{QStringLiteral("对不起，还有窗体没有关闭，请关闭后再试")});
    EXPECT_EQ(restarts, 0);
    EXPECT_TRUE(ProcessTransport().connected());
    EXPECT_TRUE(main->isVisible());

    m_prompts->clear();
    logout->trigger();
    EXPECT_EQ(restarts, 1);
    EXPECT_FALSE(connectedAtRestart);
    EXPECT_EQ(openAtRestart, std::vector<int>{286});
    EXPECT_FALSE(main->isVisible());
    // Ending the program asks nothing.
    EXPECT_TRUE(m_prompts->askedTexts().isEmpty()) << qPrintable(m_prompts->askedTexts().join(u'|'));
    main.reset();

    // The restarted program logs in again.
    TPasswordDlg dlg;
    tryLogin(dlg, QString::number(LoginUsers::Limited), LoginUsers::LimitedPassword);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(ProcessTransport().connected());
    EXPECT_EQ(Session().PUB_UserId, LoginUsers::Limited);
}

} // namespace

#include "ShellLoginTest.moc"
