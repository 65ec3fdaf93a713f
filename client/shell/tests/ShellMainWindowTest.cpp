/*
 * Follows the main window from login to exit or logout, and the checks that decide whether a login
 * gets that far. Cases put server versions, rights, logon counts or plug-in rows in place first,
 * then log in and read the menu, the status bar and the recorded prompts. Answers to questions are
 * queued before the action that asks them, and hooks or fakes take the place of the program
 * update, the report preview, the database upgrade and the restart. Loops that log in repeatedly
 * let go of the window and the connection between rounds, so a round does not see the session of
 * the one before.
 */
#include "client/shell/tests/ShellLoginFixture.h"
#include "foundation/SqlLiterals.h"
#include "server/tests/TestServer.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace quendix;
using namespace quendix::test;
using namespace quendix::test::shell_login;

namespace {

TEST_F(ShellLogin, ExitAsksWithOkAndCancel)
{
    TMAINFORM main;
    main.show();
    // The question is asked inside close(), so its answer has to be waiting beforehand.
    m_prompts->answer(PromptAnswer::Cancel);
    EXPECT_FALSE(main.close());
    EXPECT_TRUE(main.isVisible());
    m_prompts->answer(PromptAnswer::Ok);
    EXPECT_TRUE(main.close());
    // Both answers were used and two questions recorded, so each close() asked exactly once.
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
    // The edit belongs to the module's window and is destroyed with it. Finding it again by name,
    // text included, proves that the window survived and was not just opened anew.
    auto *edit = new QLineEdit(document);
    edit->setObjectName(QStringLiteral("MEMO"));
    edit->setText(QStringLiteral("未保存的内容"));

    m_prompts->clear();
    m_prompts->answer(PromptAnswer::Ok);
    // The user agrees to leave, but the module window refuses. The flag is static and is cleared
    // straight after, so that the second attempt can succeed.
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
    // The refused attempt does not count as an answer for later: closing again asks again, which
    // makes two questions since the clear.
    EXPECT_EQ(m_prompts->asked().size(), 2u);
}

TEST_F(ShellLogin, TheSkinMenuMarksTheStoredSkin)
{
    auto main = loggedInMainWindow(LoginUsers::Admin, LoginUsers::AdminPassword);
    // Gives the Tag of the first checked entry. None is reported as -2 because -1 is itself one of
    // the stored values tried below.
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
    // No key and a text that is not a number both mean skin 0. A number outside 0 to count - 1
    // marks nothing, and the last valid index shows that the upper limit is not off by one.
    const Case cases[] = {
        {QString(), 0},
        {QStringLiteral("x"), 0},
        {QStringLiteral("-1"), -2},
        {QString::number(count), -2},
        {QString::number(count - 1), count - 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        if (c.stored.isEmpty())
            DeleteRegValue(QStringLiteral("皮肤"), 1);
        else
            WriteRegValue(QStringLiteral("皮肤"), 1, c.stored);
        // The stored skin is read anew on this call, so one login is enough for the whole table.
        main->ShowAfterLogin();
        EXPECT_EQ(marked(), c.marked);
    }
    main->hide();
    // ApplySkin is static and not bound to this window, so the skin of the last round is taken
    // back for the tests that follow.
    TFmDBHead1::ApplySkin(-1);
}

TEST_F(ShellLogin, HelpOpensAgainAfterItsWindowFailed)
{
    const ShellHooks saved = CurrentShellHooks();
    ShellHooks hooks = saved;
    // Stands for a preview that breaks while it opens the help page.
    hooks.showReport = [](const QByteArray &, const QString &, QWidget *) {
        throw Exception(QStringLiteral("报表引擎不能装入帮助页"));
    };
    SetShellHooks(hooks);
    // The exception must reach the caller and leave no mark that help is still open; otherwise the
    // same number could not be shown again below.
    EXPECT_THROW(ShowModuleHelp(96), Exception);

    // The page is the preview's one window: nothing else opens around it.
    int shown = 0;
    QString file;
    hooks.showReport = [&](const QByteArray &, const QString &File, QWidget *) {
        ++shown;
        file = File;
    };
    SetShellHooks(hooks);
    // The same module number as in the failed call. A mark left over from it would keep shown at
    // 0.
    ShowModuleHelp(96);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(file, HelpFileName(96));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // These hooks were set by hand, without ScopedHooks, so they are also put back by hand.
    SetShellHooks(saved);
}

TEST_F(ShellLogin, AServerOfAnotherVersionOffersTheProgramUpdate)
{
    ScopedHooks hooks;
    int updates = 0;
    (*hooks).programUpdate = [&] {
        // The hook counts the calls and reports success, so no real update is started.
        ++updates;
        return true;
    };
    // Versions are whole numbers in thousandths and are shown without trailing zeros: 1010 becomes
    // "1.01" and 2000 becomes "2". The client's own is built the same way.
    const QString client = QString::number(GetVersion() / 1000.0);
    struct Case {
        int server;
        const char *shown; // the server version in the question
        PromptAnswer answer;
        int updates;
        const char *error; // nullptr: stopped without one
    };
    // Declining ends with the error that the versions differ. Accepting starts the update once and
    // adds no message. One server is older and the other newer, unless the client's own version
    // lies beyond them.
    const Case cases[] = {
        {1010, "1.01", PromptAnswer::Cancel, 0, "客户端和程序服务器版本不一致"},
        {2000, "2", PromptAnswer::Ok, 1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.server);
        // Should the client ever reach one of these numbers, that row would no longer describe a
        // difference, so it fails here with a clear cause.
        ASSERT_NE(c.server, GetVersion());
        ReportedVersions versions;
        // Makes the server report this version; it has to be set before the login that compares
        // the two.
        versions.setServer(c.server);
        m_prompts->clear();
        m_prompts->answer(c.answer);
        updates = 0;
        TPasswordDlg dlg;
        tryLogin(dlg, QString::number(LoginUsers::Admin), LoginUsers::AdminPassword);

        const QStringList texts = m_prompts->askedTexts();
        ASSERT_FALSE(texts.isEmpty());
        EXPECT_EQ(texts.first(),
                  QStringLiteral("客户端的程序和服务器版本不一致，是否自动升级？程序服务器版本：")
                      + QString::fromUtf8(c.shown) + QStringLiteral("客户端程序版本：") + client
                      + QStringLiteral("。您必须升级。"));
        EXPECT_EQ(m_prompts->asked().front().buttons, QuestionButtons::OkCancel);
        EXPECT_EQ(m_prompts->asked().front().icon, QuestionIcon::Information);
        // The queued answer must have been taken, which shows that the question was really put to
        // the user.
        EXPECT_EQ(m_prompts->unanswered(), 0);
        EXPECT_EQ(updates, c.updates);
        if (c.error) {
            ASSERT_EQ(texts.size(), 2) << qPrintable(texts.join(u'|'));
            EXPECT_TRUE(texts.last().contains(QString::fromUtf8(c.error))) << qPrintable(texts.last());
        } else {
            EXPECT_EQ(texts.size(), 1) << qPrintable(texts.join(u'|'));
        }
        // Even an accepted update does not let this program in: it is still the old client, so the
        // dialog stays without a login.
        expectStillAtTheLogin(dlg);
    }
}

TEST_F(ShellLogin, TheDatabaseVersionMustMatchTheCatalogue)
{
    const QString question = QStringLiteral("系统发现您现在使用的数据库版本比较旧，是否升级？");
    // An empty answer means that no question may come at all. That is so when the database is
    // newer or more than one version behind; a distance of one is the single case that offers an
    // upgrade.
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
        // With behind = -1 the database is reported one version above the catalogue, with 2 it is
        // two below.
        versions.setDatabase(versions.catalogue() - c.behind);
        m_prompts->clear();
        if (c.answer)
            m_prompts->answer(*c.answer);
        // The fake keeps its counters in static members, so what the previous round left is wiped
        // before the login.
        FakeMaintenance::runs = 0;
        FakeMaintenance::params.clear();
        FakeMaintenance::upgraded = c.upgraded;
        TPasswordDlg dlg;
        tryLogin(dlg, QString::number(LoginUsers::Admin), LoginUsers::AdminPassword);

        QStringList texts = m_prompts->askedTexts();
        EXPECT_EQ(m_prompts->unanswered(), 0) << qPrintable(texts.join(u'|'));
        if (c.answer) {
            ASSERT_FALSE(texts.isEmpty());
            // Taking the question off the list leaves just what came after it, so the error check
            // below works alike for rows with and without a question.
            EXPECT_EQ(texts.takeFirst(), question);
            EXPECT_EQ(m_prompts->asked().front().icon, QuestionIcon::Warning);
        }
        // An empty optional is unequal to any answer, so rows without a question expect no run of
        // the maintenance module.
        const bool ranMaintenance = c.answer == PromptAnswer::Ok;
        EXPECT_EQ(FakeMaintenance::runs, ranMaintenance ? 1 : 0);
        if (ranMaintenance) {
            // The module is started in its upgrade mode by a parameter, not by a form of its own.
            EXPECT_EQ(FakeMaintenance::params, QStringList{QStringLiteral("UpdateMode=1")});
        }
        if (c.error) {
            ASSERT_EQ(texts.size(), 1) << qPrintable(texts.join(u'|'));
            EXPECT_TRUE(texts.first().contains(QString::fromUtf8(c.error))) << qPrintable(texts.first());
        } else {
            EXPECT_TRUE(texts.isEmpty()) << qPrintable(texts.join(u'|'));
        }
        // Agreeing is not enough: the login goes on only when the module reports success, as the
        // rows "upgrade failed" and "upgraded" differ in nothing else.
        if (c.loggedIn) {
            EXPECT_EQ(dlg.result(), QDialog::Accepted);
            EXPECT_TRUE(ProcessTransport().connected());
            EXPECT_EQ(Session().PUB_UserId, LoginUsers::Admin);
        } else {
            expectStillAtTheLogin(dlg);
        }
        // The last row ends logged in, so the connection is closed here for whatever runs next.
        DisconnectServer();
    }
}

TEST_F(ShellLogin, RightNoLendsTheRightsOfAnExistingUserOnly)
{
    using U = LoginUsers;
    // Each row names the user, the user whose rights then apply, and which of the three items he
    // may see.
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
        // The session keeps both numbers apart: the user stays himself, and the rights may be
        // those of somebody else. If the lender does not exist, the two are equal.
        EXPECT_EQ(Session().PUB_RightsUserId, c.rightsUser);
        const std::pair<int, bool> items[] = {{96, c.receipts}, {97, c.returns}, {2003, c.receiptQuery}};
        for (const auto &[tag, visible] : items) {
            QAction *item = main->FindMenuItemByTag(tag);
            ASSERT_NE(item, nullptr) << tag;
            EXPECT_EQ(item->isVisible(), visible) << tag;
        }
        // The menu 经营分析 appears or disappears with item 2003 for both of these users, as a submenu
        // without visible entries is hidden.
        EXPECT_EQ(topMenu(*main, QStringLiteral("经营分析"))->menuAction()->isVisible(), c.receiptQuery);
    }
}

namespace {

// What a user's earlier logons left in his row, which only his own logon
// writes.
void storeLogons(int User, const Variant &Last, int Day, int Total)
{
    // Run as the owner of the database, because an ordinary session may not change these columns
    // for another user.
    SharedTestServer().ExecuteAsOwner(
        QStringLiteral("UPDATE USERS SET LAST_DATE = %1, DAY_REGCOUNT = %2, REGCOUNT = %3 WHERE USERID = %4")
            .arg(VarToSqlVar(Last))
            .arg(Day)
            .arg(Total)
            .arg(User));
}

} // namespace

TEST_F(ShellLogin, TheMainWindowCountsTheLoginsOfTheServerDay)
{
    const int user = LoginUsers::Counted;
    const QString fields = QStringLiteral("LAST_DATE;DAY_REGCOUNT;REGCOUNT");
    const auto stored = [&] {
        Variant row;
        // Read in a session of the administrator, so that looking at the row does not count as a
        // logon of the user under test.
        AsAdmin([&] { row = GETVALUE(QStringLiteral("USERS"), fields, QStringLiteral("USERID"), {Variant(user)}); });
        return row;
    };
    // Earlier logons as only that user's own logon writes them.
    const auto store = [&](double Last, int Day, int Total) { storeLogons(user, Variant::fromDate(Last), Day, Total); };
    double yesterday = 0;
    // The day is the server's, not that of this machine. Date values count in days, so minus 1 is
    // the same time yesterday.
    AsAdmin([&] { yesterday = GET_SERVER_TIME() - 1; });
    // Five logins yesterday and ten in all: the next one must start the day at 1 again and bring
    // the total to 11.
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
        // Moving the stored date back one day has the same effect as the server's date moving on.
        // The counts are written back unchanged, so 2 and 12 turn into 1 and 13.
        if (step.lastLoginADayEarlier)
            store(last - 1, field(before, 1).toInt(), field(before, 2).toInt());
        auto main = loggedInMainWindow(user, LoginUsers::PasswordOf(user));
        // The session shows the login before this one, not the current time. The tolerance is one
        // second, as 86400 seconds make a day of 1.0.
        EXPECT_NEAR(Session().PUB_LastLoginTime, step.lastLoginADayEarlier ? last - 1 : last, 1.0 / 86400);
        const QString counts =
            QStringLiteral("，您今天是第%1次登录，您一共登录了%2次").arg(step.shownDay).arg(step.shownTotal);
        EXPECT_TRUE(statusPanel(*main, 9)->text().endsWith(counts)) << qPrintable(statusPanel(*main, 9)->text());
        // The window goes before the connection does, and the row is read after both, when the
        // logon has been recorded.
        main.reset();
        DisconnectServer();

        const Variant after = stored();
        EXPECT_EQ(field(after, 1).toInt(), step.shownDay);
        EXPECT_EQ(field(after, 2).toInt(), step.shownTotal);
        // A fresh stamp lies about one day after yesterday. Half a day of margin tells it from a
        // row that kept its old date.
        EXPECT_GT(field(after, 0).toDateValue(), yesterday + 0.5);
    }
}

TEST_F(ShellLogin, TheStatusBarShowsTheLastLoginInTheSystemsFormatWithinTheWindow)
{
    const int user = LoginUsers::Counted;
    const QDateTime last(QDate(2026, 3, 5), QTime(8, 9, 10));
    struct Case {
        const char *name;
        QDateTime stored;
        int total;
        QString shown;
    };
    // The total decides, not the date: with 0 logins the stored date is ignored and the text
    // starts with the count for today.
    const Case cases[] = {
        {"logged on before", last, 4, QStringLiteral("上次登录时间：2026-03-05 08:09:10，")},
        // The column may hold a date without the user ever having logged on.
        {"never logged on", QDateTime(QDate::currentDate(), QTime(0, 0)), 0, QStringLiteral("您今天是第1次登录，")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        storeLogons(user, Variant::fromDate(DateTimeValue::fromQDateTime(c.stored)), 0, c.total);
        auto main = loggedInMainWindow(user, LoginUsers::PasswordOf(user));
        // The text must fit a window of this size. The window is shown and its events are
        // processed first, so that the panel has its final position.
        main->resize(1024, 768);
        main->show();
        QApplication::processEvents();
        const QLabel *panel = main->findChild<QLabel *>(QStringLiteral("Panel9"));
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(panel->text().startsWith(c.shown)) << qPrintable(panel->text());
        const QRect inWindow(panel->mapTo(main.get(), QPoint(0, 0)), panel->size());
        // The right edge of a QRect is left + width - 1, so the last column inside the window is
        // width() - 1.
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
    // A user list is a row of quoted numbers: "5""6" names users 5 and 6. An empty list and NULL
    // both leave the entry open to everybody tested here. The quotes belong to the match, or 3
    // would be found in "35".
    const Row rows[] = {
        {3001, "甲报表", 0, "\"5\"\"6\""}, {3002, "乙报表", 0, ""},
        {3003, "丙附加", 1, ""}, // attached to a module: no menu entry
        {3004, "丁报表", 0, "\"35\""}, // user 3 is not user 35
        {4001, "戊报表", 0, nullptr},
    };
    AsAdmin([&] {
        // The table is emptied first, since the menus are compared with exactly these rows.
        EXECSQL(QStringLiteral("DELETE FROM WG_MANAGER"));
        // The id fills both places marked %1, the column and the report definition, so a
        // definition shown later tells which row it came from.
        for (const Row &r : rows)
            EXECSQL(QStringLiteral(
                        "INSERT INTO WG_MANAGER (ID, DESCRIPTION, TYPE, USERID, SCRIPT) VALUES (%1, '%2', %3, %4, "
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
        std::vector<int> system; // under "系统管理"
    };
    // The 3000 numbers go under 经营分析 and 4001 under 系统管理. The borrower is on the list of 3001, the
    // limited user is not.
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
            // There must be room for the separator in front; otherwise the index below would be
            // negative.
            ASSERT_GE(first, 1);
            EXPECT_TRUE(actions.at(first - 1)->isSeparator()) << caption;
            std::vector<int> tags;
            for (qsizetype i = first; i < actions.size(); ++i) {
                tags.push_back(actions.at(i)->property("Tag").toInt());
                EXPECT_TRUE(actions.at(i)->isVisible()) << tags.back();
            }
            EXPECT_EQ(tags, *expected) << caption;
        }
        // An entry that is not for this user, or that belongs to a module, is never created. That
        // differs from the fixed items, which exist but are hidden.
        for (int absent : {3003, 3004})
            EXPECT_EQ(main->FindMenuItemByTag(absent), nullptr) << absent;
        QAction *entry = main->FindMenuItemByTag(c.analysis.front());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->text(), QString::fromUtf8(c.analysis.front() == 3001 ? "甲报表" : "乙报表"));
        // Cleared first, so that the definition from the previous round cannot pass for the one
        // expected now.
        shown.clear();
        entry->trigger();
        EXPECT_EQ(shown, QStringLiteral("<report id=\"%1\"/>").arg(c.analysis.front()).toUtf8());
    }
}

// The logout runs the program again in its own process, so a script that
// waits for the client (and then stops the server) goes on waiting, and the
// second login finds the server.
TEST_F(ShellLogin, ALogoutLogsOnAgainInTheSameProcess)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString notes = dir.filePath(QStringLiteral("logins"));
    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The client gets a settings folder of its own, so it neither reads nor changes the settings
    // of the running tests.
    env.insert(QStringLiteral("QUENDIX_CONFIG_DIR"), dir.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    client.setProcessEnvironment(env);
    // The port goes in as the usual switch; the notes file and the password tell the client where
    // to report and how to log in.
    client.start(QStringLiteral(QUENDIX_LOGOUT_CLIENT),
                 {QStringLiteral("-端口%1").arg(LoginServerPort()), notes, LoginUsers::AdminPassword});
    ASSERT_TRUE(client.waitForStarted(10000));
    // Taken while the client runs, because QProcess gives 0 once the process has ended.
    const qint64 pid = client.processId();
    ASSERT_TRUE(client.waitForFinished(120000)) << client.readAllStandardError().constData();
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().constData();
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The client notes its process number at each login. Two equal lines with the number known
    // here mean two logins and no second process.
    const QByteArray once = QByteArray::number(pid) + '\n';
    EXPECT_EQ(file.readAll(), once + once);
}

TEST_F(ShellLogin, LogoutClosesTheWindowsAndRestartsAtTheLogin)
{
    ScopedHooks hooks;
    int restarts = 0;
    bool connectedAtRestart = true;
    std::vector<int> openAtRestart;
    // The window exists before the hook is set, because the hook looks into it at the moment of
    // the restart.
    auto main = loggedInMainWindow(LoginUsers::Admin, LoginUsers::AdminPassword);
    (*hooks).restartProgram = [&] {
        ++restarts;
        // Recorded inside the hook, since the order matters: the connection must already be closed
        // when the restart is asked for.
        connectedAtRestart = ProcessTransport().connected();
        for (QMdiSubWindow *sub : mdiArea(*main)->subWindowList()) {
            // A closed module may still be in the list until events are processed, so hidden
            // frames are not counted.
            if (sub->isVisible())
                openAtRestart.push_back(sub->widget()->property("Tag").toInt());
        }
        return true;
    };
    main->FindMenuItemByTag(96)->trigger();
    // Two different windows are open: module 96, which the logout has to close, and the navigator
    // 286.
    main->RunMenuNumber(286, QString());
    ASSERT_EQ(mdiArea(*main)->subWindowList().size(), 2);
    QAction *logout = main->FindMenuItemByTag(4);
    ASSERT_NE(logout, nullptr);
    EXPECT_EQ(logout->text(), QStringLiteral("注　　销"));

    // A window that refuses to close keeps the session.
    m_prompts->clear();
    // With one window refusing, the logout stops before anything is lost: there is a message, no
    // restart, and connection and main window stay.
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
    // The navigator is not closed like a module, so 286 is the one window still open at the
    // restart.
    EXPECT_EQ(openAtRestart, std::vector<int>{286});
    EXPECT_FALSE(main->isVisible());
    // Ending the program asks nothing.
    EXPECT_TRUE(m_prompts->askedTexts().isEmpty()) << qPrintable(m_prompts->askedTexts().join(u'|'));
    // The old window is destroyed before the next login, as it would be when the program starts
    // over.
    main.reset();

    // The restarted program logs in again.
    TPasswordDlg dlg;
    tryLogin(dlg, QString::number(LoginUsers::Limited), LoginUsers::LimitedPassword);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(ProcessTransport().connected());
    // A different user than before, so the session cannot be a remainder of the administrator's.
    EXPECT_EQ(Session().PUB_UserId, LoginUsers::Limited);
}

} // namespace
