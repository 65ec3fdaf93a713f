/*
 * Logs in against a shared test server through the dialog or straight to the main window, and
 * checks what the user then meets: prompts, tries left, menu items, status texts, module windows.
 * A case usually prepares settings or database rows first, passes a user number and password
 * through tryLogin or loggedInMainWindow, and compares m_prompts, Session() and ProcessTransport()
 * with the expected result. Settings, the global script, the connection and the switches of the
 * fakes outlive a single dialog, so a case sets them before the step that reads them and clears
 * m_prompts where earlier messages would blur the result.
 */
#include "client/shell/ClientProgram.h"
#include "client/shell/tests/ShellLoginFixture.h"
#include "client/shell/TFRM_WIZARD.h"
#include "client/shell/TviArrowEx.h"

#include <QHostAddress>
#include <QLayout>
#include <QNetworkInterface>
#include <QStackedWidget>

#include <algorithm>

using namespace quendix;
using namespace quendix::test;
using namespace quendix::test::shell_login;

namespace {

TEST_F(ShellLogin, DialogReadsTheServerSettingsWithTheirDefaults)
{
    WriteRegValue(QStringLiteral("服务器连接地址"), 1, QStringLiteral("  "));
    WriteRegValue(QStringLiteral("服务器连接端口"), 1, QStringLiteral("0"));
    TPasswordDlg dlg;
    EXPECT_EQ(dlg.findChild<QComboBox *>(QStringLiteral("CB_ADDRESS"))->currentText(), QStringLiteral("本地"));
    EXPECT_EQ(dlg.findChild<QSpinBox *>(QStringLiteral("SE_PORT"))->value(), 2000);
    EXPECT_EQ(dlg.HostText(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(dlg.TriesLeft(), 3);
    // The spin box stores its value as soon as it changes, without a login or a click on OK, so
    // 2100 can be read back at once.
    dlg.findChild<QSpinBox *>(QStringLiteral("SE_PORT"))->setValue(2100);
    EXPECT_EQ(GetRegValue(QStringLiteral("服务器连接端口"), 1), QStringLiteral("2100"));
}

// "-端口N" is the login's port; a settings file that cannot take it is
// reported, and the program goes on.
TEST_F(ShellLogin, ThePortSwitchReachesTheLoginOrIsReportedWhenItCannotBeKept)
{
    // The program's own name stands first, as in a real argument list. The port is looked up in a
    // dialog built afterwards, which gets it from the settings and not from the call.
    TakePortSwitch({QStringLiteral("VQ"), QStringLiteral("-端口3000")});
    EXPECT_EQ(TPasswordDlg().findChild<QSpinBox *>(QStringLiteral("SE_PORT"))->value(), 3000);
    const QString kept = SettingsFilePath();
    // Nothing can be created at such a place under /proc, whoever runs the test, so the write is
    // certain to fail.
    SetSettingsFilePath(QStringLiteral("/proc/quendix-none/QUENDIX.INI"));
    m_prompts->clear();
    // The switch is also accepted with a slash in place of the dash.
    TakePortSwitch({QStringLiteral("VQ"), QStringLiteral("/端口3100")});
    // The path holds for the whole process, so it goes back to the usual file before anything else
    // reads or writes a setting.
    SetSettingsFilePath(kept);
    EXPECT_TRUE(m_prompts->lastText(Kind::Warning).startsWith(QStringLiteral("端口3100不能写入设置文件")))
        << qPrintable(m_prompts->askedTexts().join(u'|'));
}

TEST_F(ShellLogin, TheDatabaseScriptLoadsAfterTheLoginAndAFailureDoesNotStopIt)
{
    // One script that compiles and one that does not. The second must leave the global script
    // empty, not half loaded and not as it was before.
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
        // Both rows start from a leftover script. If the login failed to replace or drop it, the
        // comparison with kept would show "var stale = 1;".
        SetGlobalScript(QStringLiteral("var stale = 1;"));
        SharedTestServer().ExecuteAsOwner(QStringLiteral("UPDATE master.userdatabase SET DefaultScript = ")
                                          + QuoteSqlString(c.stored));
        m_prompts->clear();
        auto main = loggedInMainWindow(LoginUsers::Admin, LoginUsers::AdminPassword);
        EXPECT_EQ(GlobalScript(), c.kept);
        const QString error = m_prompts->lastText(Kind::Error);
        // Comparing the two flags checks both directions: the broken script must raise this
        // message, and the good one must not.
        EXPECT_EQ(error.startsWith(QStringLiteral("对不起，装入系统数据库缺省公式出错。")), c.error)
            << qPrintable(error);
        // The rest of the start ran: the status bar names the user.
        EXPECT_TRUE(main->isVisible());
        // Panel 4 holds the user's name, filled in after the script step, so a text here means
        // that the failure did not cut the start short.
        EXPECT_FALSE(statusPanel(*main, 4)->text().isEmpty());
        main->hide();
        // The script is read as part of a login, so each round needs a fresh one and gives up its
        // connection first.
        DisconnectServer();
    }
    // The script lives in two places, the database column and this process. Both are emptied, or
    // later logins would load it again.
    SharedTestServer().ExecuteAsOwner(QStringLiteral("UPDATE master.userdatabase SET DefaultScript = NULL"));
    SetGlobalScript(QString());
}

TEST_F(ShellLogin, AnEmptyPasswordLeadsToTheChangePasswordStep)
{
    TPasswordDlg dlg;
    // The fake stands in for the step that sets a new password; confirm decides whether it ends as
    // done or as cancelled.
    FakeChangePassword::confirm = false;
    tryLogin(dlg, QString::number(LoginUsers::NoPassword), QString());
    EXPECT_EQ(m_prompts->lastText(Kind::Information),
              QStringLiteral("您现在的帐号没有设置密码。这样会有很大的危险性，请设置密码。"));
    // The step is told whose password to set through a name=value text, since no user is logged in
    // at the main window yet.
    EXPECT_EQ(FakeChangePassword::params, QStringList{QStringLiteral("UserId=2")});
    // Cancelled: the dialog stays and the connection is closed again.
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_FALSE(ProcessTransport().connected());
    // The empty password was the right one for this account, so cancelling costs no try and the
    // same dialog can be used again below.
    EXPECT_EQ(dlg.TriesLeft(), 3);

    FakeChangePassword::confirm = true;
    tryLogin(dlg, QString::number(LoginUsers::NoPassword), QString());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(ProcessTransport().connected());
    // Once the step is confirmed the login runs to its end and fills the session with the user's
    // name, his company and the display settings.
    EXPECT_EQ(Session().PUB_UserName, QStringLiteral("张三"));
    EXPECT_EQ(Session().PUB_CorpName, QStringLiteral("总公司"));
    EXPECT_EQ(Session().PUB_PriceDisplayFormat, QStringLiteral("￥#.####"));
    EXPECT_EQ(Session().PUB_BarcodeType, QStringLiteral("D"));
}

// From another computer a user without a password is told what to do, in
// the server's words, and keeps his tries.
TEST_F(ShellLogin, AUserWithoutPasswordAtAnotherComputerLearnsWhyAndKeepsHisTries)
{
    // Connecting to one of the machine's own network addresses makes the server see a caller that
    // is not loopback, which stands for another computer. If there are several, the last one found
    // is used.
    QString address;
    for (const QHostAddress &a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            address = a.toString();
    // With loopback alone the situation cannot be produced, so the case is skipped instead of
    // failing.
    if (address.isEmpty())
        GTEST_SKIP() << "no address but the loopback one";
    constexpr int withoutPassword = 21;
    // The user is added for this case, with no password, so the accounts that other cases rely on
    // stay as they are.
    AsAdmin([] { AddLoginUser(withoutPassword, QStringLiteral("吴十"), QStringLiteral("否")); });
    WriteRegValue(QStringLiteral("服务器连接地址"), 1, address);
    TPasswordDlg dlg;
    ASSERT_EQ(dlg.HostText(), address);
    tryLogin(dlg, QString::number(withoutPassword), QString());
    // The whole list is compared: the refusal is the one prompt, and the offer to set a password,
    // as made on the server's own computer, must not appear.
    EXPECT_EQ(m_prompts->askedTexts(),
              QStringList{QStringLiteral(
                  "这个操作员还没有口令，不能从其他计算机登录。请先在服务器所在的计算机上登录并设置口令")});
    EXPECT_EQ(dlg.TriesLeft(), 3);
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(ProcessTransport().connected());
    // A wrong password from there still counts.
    tryLogin(dlg, QString::number(LoginUsers::Admin), QStringLiteral("wrong"));
    // The refusal above left 3 tries, so this first counted failure brings them to 2.
    EXPECT_EQ(dlg.TriesLeft(), 2);
}

TEST_F(ShellLogin, ThreeWrongTriesEndTheDialog)
{
    // One dialog serves the three attempts, because the count belongs to the dialog: 3, then 2, 1
    // and 0.
    TPasswordDlg dlg;
    // An unknown user number counts like a wrong password.
    tryLogin(dlg, QStringLiteral("999"), QStringLiteral("x"));
    EXPECT_EQ(m_prompts->lastText(Kind::Information), QStringLiteral("操作员或密码错误!还能再试2次"));
    tryLogin(dlg, QString::number(LoginUsers::Admin), QStringLiteral("wrong"));
    EXPECT_EQ(m_prompts->lastText(Kind::Information), QStringLiteral("操作员或密码错误!还能再试1次"));
    // A failed attempt leaves no open connection behind, although the server had to be asked about
    // the password.
    EXPECT_FALSE(ProcessTransport().connected());
    tryLogin(dlg, QString::number(LoginUsers::Admin), QStringLiteral("wrong again"));
    // The last failure has its own text in place of "0 tries left", and the dialog closes itself
    // as rejected.
    EXPECT_EQ(m_prompts->lastText(Kind::Information), QStringLiteral("您输入的密码错了3次，系统将会退出"));
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(dlg.TriesLeft(), 0);
}

TEST_F(ShellLogin, ALeftUserLearnsItOnlyAfterTheRightPassword)
{
    TPasswordDlg dlg;
    // With a wrong password he gets the ordinary treatment and loses a try, so nobody learns the
    // state of an account without knowing its password.
    tryLogin(dlg, QString::number(LoginUsers::Left), QStringLiteral("wrong"));
    EXPECT_EQ(dlg.TriesLeft(), 2);
    tryLogin(dlg, QString::number(LoginUsers::Left), LoginUsers::LeftPassword);
    EXPECT_TRUE(m_prompts->askedTexts().last().contains(QStringLiteral("这个操作员已经离职")))
        << qPrintable(m_prompts->askedTexts().join(u'|'));
    // The right password is refused for another reason than a mistake, so the count stays at the 2
    // left by the wrong one.
    EXPECT_EQ(dlg.TriesLeft(), 2);
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(ProcessTransport().connected());

    // Text that is not a number cannot name a user and is answered with a message of its own.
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
        {1, true},  {4, true},   {5, true},   {73, true},   {247, true},   {286, true},
    };
    for (const Case &c : cases) {
        // A forbidden item stays in the menu and is merely hidden, so the lookup must succeed for
        // the rows with false too. A null here means a wrong tag, not a missing right.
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
    // Both menus must have been found by their captions before their visibility can be compared; a
    // renamed caption ends the case here.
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
    // Buttons are found by their Tag property, the same numbers that the menu items carry; a
    // number without a button gives nullptr.
    auto button = [nav](int Tag) -> QToolButton * {
        for (QToolButton *b : nav->SpeedButtons())
            if (b->property("Tag").toInt() == Tag)
                return b;
        return nullptr;
    };
    // isHidden() looks at the button's own state. isVisible() would also be false for a permitted
    // button on a page that is not in front.
    EXPECT_FALSE(button(96)->isHidden());
    EXPECT_EQ(button(96)->text(), QStringLiteral("进货开单"));
    EXPECT_TRUE(button(97)->isHidden());
    EXPECT_TRUE(button(74)->isHidden());
    // A second call brings back the navigator that is already open; it must not create another
    // one.
    main->RunMenuNumber(286, QString());
    EXPECT_EQ(main->findChildren<TFRM_WIZARD *>().size(), 1);
}

// Every page of the navigator: no arrow lies over a button, every arrow
// shown points at a step right beside it (also where a flow goes on in a
// second row and where a step is hidden), and every step of a flow is wide
// enough for its caption.
TEST_F(ShellLogin, TheNavigatorsArrowsStayClearOfTheButtons)
{
    auto main = loggedInMainWindow(LoginUsers::Admin, LoginUsers::AdminPassword);
    main->RunMenuNumber(286, QString());
    auto *nav = main->findChild<TFRM_WIZARD *>();
    ASSERT_NE(nav, nullptr);
    // ShowPage counts from 1, unlike the index of a QStackedWidget.
    for (int page = 1; page <= nav->Pages()->count(); ++page) {
        SCOPED_TRACE(page);
        nav->ShowPage(page);
        QWidget *shown = nav->Pages()->currentWidget();
        ASSERT_NE(shown, nullptr);
        // Positions are settled only when the layout has run. Without this and the event round
        // below, the rectangles could still be those from before the page was shown.
        shown->layout()->activate();
        QApplication::processEvents();
        // Arrows and buttons may sit in different containers, so both are mapped to the page
        // before they are compared.
        const auto rect = [shown](QWidget *W) { return QRect(W->mapTo(shown, QPoint(0, 0)), W->size()); };
        const QList<QToolButton *> buttons = shown->findChildren<QToolButton *>();
        for (TviArrowEx *a : shown->findChildren<TviArrowEx *>()) {
            if (a->isHidden())
                continue;
            for (QToolButton *b : buttons)
                EXPECT_FALSE(rect(a).intersects(rect(b))) << b->text().toStdString();
            const QRect arrow = rect(a);
            // A step counts as pointed at when it starts 1 to 12 pixels right of the arrow and
            // overlaps it in height. With the arrow's right edge at 100, a step at 101 or 112
            // passes, and one at 100 or 113 does not.
            const bool pointsAtAStep = std::any_of(buttons.begin(), buttons.end(), [&](QToolButton *b) {
                const QRect step = rect(b);
                return !b->isHidden() && step.left() > arrow.right() && step.left() - arrow.right() <= 12
                    && step.top() < arrow.bottom() && step.bottom() > arrow.top();
            });
            EXPECT_TRUE(pointsAtAStep) << "arrow at " << arrow.x() << "," << arrow.y();
        }
        // The steps of the page's flow, beside the arrows.
        for (QToolButton *b : buttons) {
            // Buttons that sit in a container inside the page are left out; the flow's steps are
            // direct children of the page.
            if (!b->isHidden() && b->parentWidget() == shown) {
                EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
            }
        }
    }
}

TEST_F(ShellLogin, TheMenuOpensModulesByNumber)
{
    auto main = loggedInMainWindow(LoginUsers::Admin, LoginUsers::AdminPassword);
    m_prompts->clear();
    // Triggering the action takes the same way as a click in the menu, so the link from item to
    // module is tested as well.
    main->FindMenuItemByTag(96)->trigger();
    ASSERT_EQ(mdiArea(*main)->subWindowList().size(), 1);
    QMdiSubWindow *sub = mdiArea(*main)->subWindowList().first();
    EXPECT_EQ(sub->windowTitle(), QStringLiteral("进货开单"));
    EXPECT_TRUE(m_prompts->askedTexts().isEmpty()) << qPrintable(m_prompts->askedTexts().join(u'|'));

    // A closed module window takes its frame along.
    sub->widget()->close();
    // The frame may go away only when events are processed, so the check waits up to two seconds
    // instead of looking at once.
    QTRY_COMPARE_WITH_TIMEOUT(mdiArea(*main)->subWindowList().size(), 0, 2000);

    // Numbers whose modules are not there yet say so.
    main->FindMenuItemByTag(89)->trigger();
    EXPECT_EQ(m_prompts->lastText(Kind::Information), ModuleNotAvailableText(89));
    // The message names the module behind the menu number, which need not be the same: 2003 leads
    // to 2000 and 1154 to 86, while 89 stands for itself.
    main->FindMenuItemByTag(2003)->trigger();
    EXPECT_EQ(m_prompts->lastText(Kind::Information), ModuleNotAvailableText(2000));
    main->FindMenuItemByTag(1154)->trigger();
    EXPECT_EQ(m_prompts->lastText(Kind::Information), ModuleNotAvailableText(86));

    const QString shot = QStringLiteral(QUENDIX_SCREENSHOT_DIR "/main-window-after-login.png");
    // The picture is a result of the test run; a folder that cannot be written to fails the case.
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
    // ShowLoginDialog blocks in its own event loop. The timer set before it fires inside that loop
    // and cancels the dialog, hence the false result.
    EXPECT_FALSE(ShowLoginDialog());
    // Qt falls back to the application name when no display name is set, so equality shows that
    // none was left behind.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());

    auto main = loggedInMainWindow(LoginUsers::Admin, LoginUsers::AdminPassword);
    const QIcon icon = QApplication::windowIcon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.availableSizes(), QList<QSize>({QSize(64, 64)}));
    main->FindMenuItemByTag(96)->trigger();
    ASSERT_EQ(mdiArea(*main)->subWindowList().size(), 1);
    QMdiSubWindow *sub = mdiArea(*main)->subWindowList().first();
    // Equal cache keys mean the same icon, not just one that looks alike: module window and main
    // window both take the application's.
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
    // The settings are read while a box is being built, so the new values need a second box; the
    // first keeps its texts.
    TAboutBox1 configured;
    EXPECT_EQ(configured.RowText(QStringLiteral("电  话：")), QStringLiteral("010-1234"));
    EXPECT_EQ(configured.findChild<QLabel *>(QStringLiteral("LB_NOTICE"))->text(),
              QStringLiteral("本软件由某某服饰提供技术支持"));
    EXPECT_EQ(box.RowText(QStringLiteral("日志行数:")), QStringLiteral("0"));
    EXPECT_EQ(box.RowText(QStringLiteral("连接的服务器:")), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(box.RowText(QStringLiteral("数据库大小:")).endsWith(QStringLiteral("MB")));
    // 1572864 bytes divided by 1048576 give 1.5, shown with two decimals. A version number is in
    // thousandths, so 9023 becomes 9.023.
    EXPECT_EQ(TAboutBox1::SizeText(1572864), QStringLiteral("1.50MB"));
    EXPECT_EQ(TAboutBox1::VersionText(9023), QStringLiteral("9.023"));
}

TEST_F(ShellLogin, TheAddressListIsASectionOfItsOwn)
{
    const QString list = QStringLiteral("服务器地址列表");
    // In this section an address is its own key and its own value, which is why each text is given
    // twice.
    WriteRegSectionValue(list, QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.1"));
    WriteRegSectionValue(list, QStringLiteral("srv"), QStringLiteral("srv"));
    TPasswordDlg dlg;
    QComboBox *box = dlg.findChild<QComboBox *>(QStringLiteral("CB_ADDRESS"));
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(box->itemText(0), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(box->itemText(1), QStringLiteral("srv"));

    // A double click edits the list in the text window, one address a line.
    QString shown;
    // The handler must be in place before the double click, because sendEvent does not return
    // until the modal window has closed.
    whenModal([&](QWidget *w) {
        auto *memo = w->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"));
        shown = memo->toPlainText();
        memo->setPlainText(QStringLiteral("srv  \n\n192.168.0.7"));
        w->findChild<QPushButton *>(QStringLiteral("BTN_OK"))->click();
    });
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // The event goes to the line edit inside the combo box, the widget that a user would really
    // hit.
    QCoreApplication::sendEvent(box->lineEdit(), &click);
    EXPECT_EQ(shown, QStringLiteral("10.0.0.1\nsrv"));
    const QList<std::pair<QString, QString>> stored = {
        {QStringLiteral("srv"), QStringLiteral("srv")},
        {QStringLiteral("192.168.0.7"), QStringLiteral("192.168.0.7")},
    };
    EXPECT_EQ(ReadRegSection(list), stored);
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(box->itemText(1), QStringLiteral("192.168.0.7"));
    // The list's name must not turn up as an ordinary value next to the section.
    EXPECT_TRUE(GetRegValue(list, 1).isEmpty());
}

TEST_F(ShellLogin, TheServerTestPingsTheAddressFourTimes)
{
    TPasswordDlg dlg;
    struct Case {
        const char *address;
        const char *first;
    };
    // 本地 is replaced by its address, while a host name stays visible with the resolved address in
    // brackets.
    const Case cases[] = {
        {"本地", "开始Ping服务器127.0.0.1..."},
        {"localhost", "开始Ping服务器localhost[127.0.0.1]..."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        dlg.findChild<QComboBox *>(QStringLiteral("CB_ADDRESS"))->setEditText(QString::fromUtf8(c.address));
        TFRM_MEMO window(&dlg);
        // Text from an earlier run must be gone; if it stayed, the line count below would be
        // wrong.
        window.Memo()->setPlainText(QStringLiteral("old text"));
        dlg.RunPingTest(window);
        const QStringList lines = window.Memo()->toPlainText().split(u'\n');
        // One opening line, a rule, four replies, another rule and four lines of explanation make
        // 11.
        ASSERT_EQ(lines.size(), 11) << qPrintable(lines.join(u'|'));
        EXPECT_EQ(lines.at(0), QString::fromUtf8(c.first));
        const QString rule(58, u'=');
        EXPECT_EQ(lines.at(1), rule);
        for (int i = 2; i < 6; ++i)
            EXPECT_TRUE(lines.at(i).startsWith(QStringLiteral("连接目标 127.0.0.1"))) << qPrintable(lines.at(i));
        EXPECT_EQ(lines.at(6), rule);
        EXPECT_EQ(
            lines.mid(7),
            QStringList({QStringLiteral("连接目标：要连接的目标ip"), QStringLiteral("数据大小：向目标ip发送数据包大小"),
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
    // The replacement refuses whatever it is asked, so the number of the right does not matter
    // here.
    SetRightsCheck([](int, int) { return false; });
    try {
        login->Execute({});
        // Reached only if Execute returned normally, which would mean that the right was not
        // checked.
        ADD_FAILURE() << "opened without the right";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("您没有执行“系统登录”的权限"));
    }
}

} // namespace
