#include "client/core/ClientTransport.h"
#include "client/core/LogonRequest.h"
#include "client/core/QovFormRegistry.h"
#include "client/core/ServerRequests.h"
#include "client/core/SessionValues.h"
#include "client/core/TCustomQovForm.h"
#include "client/core/TCustomQovFormClass.h"
#include "client/shell/ShellHooks.h"
#include "client/shell/ShellWindowModules.h"
#include "client/shell/TAboutBox1.h"
#include "client/shell/TFRM_MEMO.h"
#include "client/shell/TFRM_WIZARD.h"
#include "client/shell/TFmDBHead1.h"
#include "client/shell/TFrmHelp.h"
#include "client/shell/TMAINFORM.h"
#include "client/shell/TPasswordDlg.h"
#include "client/shell/tests/LoginServerFixture.h"
#include "foundation/Exception.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QDir>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QPointer>
#include <QSpinBox>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

using namespace quendix;
using namespace quendix::test;

namespace {

using Kind = ScriptedPromptService::Kind;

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

class TestWindow final : public TCustomQovForm
{
    Q_OBJECT

public:
    using TCustomQovForm::TCustomQovForm;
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
    static const TestReceipts receipts;
    registerShellWindowModules();
    RegisterFormClass(&changePassword);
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
        Dlg.UserBox()->setText(User);
        Dlg.PasswordBox()->setText(Password);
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

    std::unique_ptr<TFmDBHead1> m_dataModule;
};

TEST_F(ShellLogin, DialogReadsTheServerSettingsWithTheirDefaults)
{
    WriteRegValue(QStringLiteral("服务器连接地址"), 1, QStringLiteral("  "));
    WriteRegValue(QStringLiteral("服务器连接端口"), 1, QStringLiteral("0"));
    TPasswordDlg dlg;
    EXPECT_EQ(dlg.AddressBox()->currentText(), QStringLiteral("本地"));
    EXPECT_EQ(dlg.PortBox()->value(), 2000);
    EXPECT_EQ(dlg.HostText(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(dlg.TriesLeft(), 3);
    dlg.PortBox()->setValue(2100);
    EXPECT_EQ(GetRegValue(QStringLiteral("服务器连接端口"), 1), QStringLiteral("2100"));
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

    EXPECT_EQ(main->StatusPanel(4)->text(), QStringLiteral("李四"));
    EXPECT_TRUE(main->StatusPanel(9)->text().startsWith(QStringLiteral("上次登录时间：")));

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
    ASSERT_EQ(main->MdiArea()->subWindowList().size(), 1);
    QMdiSubWindow *sub = main->MdiArea()->subWindowList().first();
    EXPECT_EQ(sub->windowTitle(), QStringLiteral("进货开单"));
    EXPECT_TRUE(m_prompts->askedTexts().isEmpty()) << qPrintable(m_prompts->askedTexts().join(u'|'));

    // A closed module window takes its frame along.
    sub->widget()->close();
    QTRY_COMPARE_WITH_TIMEOUT(main->MdiArea()->subWindowList().size(), 0, 2000);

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

TEST_F(ShellLogin, TheAboutBoxShowsTheDatabase)
{
    auto main = loggedInMainWindow(LoginUsers::Admin, LoginUsers::AdminPassword);
    TAboutBox1 box;
    EXPECT_EQ(box.RowText(QStringLiteral("数据库名称:")), GetConnectionData().databaseName);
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
    QComboBox *box = dlg.AddressBox();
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
        dlg.AddressBox()->setEditText(QString::fromUtf8(c.address));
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

TEST_F(ShellLogin, TheSkinMenuMarksTheStoredSkin)
{
    auto main = loggedInMainWindow(LoginUsers::Admin, LoginUsers::AdminPassword);
    const auto marked = [&]() -> int {
        for (QAction *a : main->SkinMenu()->actions()) {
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

} // namespace

#include "ShellLoginTest.moc"
