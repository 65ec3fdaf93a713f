/*
 * Drives the database creation dialog through its named widgets and checks what it shows, what it
 * refuses and which password it hands on. The early tests run the dialog alone, with a
 * ScriptedConsolePrompt that keeps the messages in prompt.shown and a callback that stands for the
 * creation. The later ones open it modally, through ConsoleOperator and then through a real server
 * start. A modal call returns only when the dialog closes, so the operator's actions have to be
 * scheduled with whenDialogShown before that call is made.
 */
#include "foundation/Exception.h"
#include "server/console/ConsoleOperator.h"
#include "server/console/ScriptedConsolePrompt.h"
#include "server/console/TFRM_CREATEDATABASE.h"
#include "server/db/DbConnection.h"
#include "server/tests/TestServer.h"
#include "server/tests/WireTestClient.h"

#include <QApplication>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace quendix;

namespace {

// The object names are part of what these tests fix: a renamed widget is reported here with the
// name that was looked for.
QLineEdit *edit(QWidget *w, const char *name)
{
    auto *e = w->findChild<QLineEdit *>(QString::fromLatin1(name));
    EXPECT_NE(e, nullptr) << name;
    return e;
}

QPushButton *button(QWidget *w, const char *name)
{
    auto *b = w->findChild<QPushButton *>(QString::fromLatin1(name));
    EXPECT_NE(b, nullptr) << name;
    return b;
}

void enter(QWidget *dialog, const QString &first, const QString &second)
{
    edit(dialog, "ED_PASSWORD1")->setText(first);
    edit(dialog, "ED_PASSWORD2")->setText(second);
}

// Records the passwords the dialog creates the database with.
struct Creations {
    QStringList passwords;
    // The returned callback holds a pointer to this object, so the object must outlive the dialog;
    // the tests declare it before the dialog for that reason.
    TFRM_CREATEDATABASE::Create create()
    {
        return [this](const QString &password) { passwords.append(password); };
    }
};

TEST(CreateDatabaseDialog, ShowsTheDatabaseAndAdministratorReadOnlyAndMasksThePasswords)
{
    ScriptedConsolePrompt prompt;
    Creations creations;
    TFRM_CREATEDATABASE dialog(prompt, creations.create());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("创建帐套"));
    EXPECT_EQ(edit(&dialog, "ED_DATABASE")->text(), QStringLiteral("QOV_JXC"));
    EXPECT_TRUE(edit(&dialog, "ED_DATABASE")->isReadOnly());
    EXPECT_EQ(edit(&dialog, "ED_USERID")->text(), QStringLiteral("1"));
    EXPECT_TRUE(edit(&dialog, "ED_USERID")->isReadOnly());
    EXPECT_EQ(edit(&dialog, "ED_PASSWORD1")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edit(&dialog, "ED_PASSWORD2")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(button(&dialog, "BitBtn1")->text(), QStringLiteral("创建"));
    EXPECT_TRUE(button(&dialog, "BitBtn1")->isDefault());
    EXPECT_EQ(button(&dialog, "BitBtn2")->text(), QStringLiteral("取消"));
}

TEST(CreateDatabaseDialog, RefusesABadPasswordAndStaysOpen)
{
    struct Case {
        QString first, second, message;
    };
    // Twenty characters is the longest password accepted; the case below appends one more to reach
    // 21.
    const QString longest(20, QLatin1Char('a'));
    const Case cases[] = {
        // Checked in this order: a mismatch wins over every other fault.
        {QStringLiteral("abc"), QStringLiteral("abd"), QStringLiteral("对不起，您输入的系统管理员密码两次不一致")},
        {QStringLiteral(""), QStringLiteral(""), QStringLiteral("对不起，系统管理员密码不能为空")},
        {QStringLiteral("    "), QStringLiteral("    "), QStringLiteral("对不起，系统管理员密码不能为空")},
        {longest + QLatin1Char('a'), longest + QLatin1Char('a'), QStringLiteral("对不起，您输入的密码不能大于20位")},
        {QStringLiteral("abc"), QStringLiteral("abc"), QStringLiteral("对不起，您输入的密码不能小于4位")},
    };
    for (const Case &c : cases) {
        // A new prompt and dialog for each case, so that prompt.shown can be compared with exactly
        // one message.
        ScriptedConsolePrompt prompt;
        Creations creations;
        TFRM_CREATEDATABASE dialog(prompt, creations.create());
        dialog.show();
        enter(&dialog, c.first, c.second);
        button(&dialog, "BitBtn1")->click();
        EXPECT_EQ(prompt.shown, QStringList{c.message}) << c.first.toStdString();
        EXPECT_TRUE(dialog.isVisible()) << c.first.toStdString();
        // Rejected is also the result of a QDialog that was never closed, so it is the visibility
        // check above that shows the dialog stayed open.
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_TRUE(creations.passwords.isEmpty()) << "refused before anything is created";
    }
}

TEST(CreateDatabaseDialog, AcceptsPasswordsOfFourToTwentyCharacters)
{
    // " a b " is three characters once trimmed: the length counts the blanks.
    for (const QString &password : {QStringLiteral("abcd"), QString(20, QLatin1Char('x')), QStringLiteral(" a b ")}) {
        ScriptedConsolePrompt prompt;
        Creations creations;
        TFRM_CREATEDATABASE dialog(prompt, creations.create());
        dialog.show();
        enter(&dialog, password, password);
        button(&dialog, "BitBtn1")->click();
        EXPECT_TRUE(prompt.shown.isEmpty()) << prompt.shown.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        // The password is handed on untrimmed: " a b " arrives with all five of its characters.
        EXPECT_EQ(creations.passwords, QStringList{password});
    }
}

TEST(CreateDatabaseDialog, AFailedCreationIsShownAndTheDialogStaysOpenForAnotherTry)
{
    ScriptedConsolePrompt prompt;
    QStringList passwords;
    // Only the first call throws, and the password is recorded before that, so the failed try is
    // counted too.
    TFRM_CREATEDATABASE dialog(prompt, [&passwords](const QString &password) {
        passwords.append(password);
        if (passwords.size() == 1)
            throw Exception(QStringLiteral("创建失败"));
    });
    dialog.show();
    enter(&dialog, QStringLiteral("s3cret"), QStringLiteral("s3cret"));
    button(&dialog, "BitBtn1")->click();
    EXPECT_EQ(prompt.shown, QStringList{QStringLiteral("创建失败")});
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);

    // Nothing is typed again before the second click; the second recorded password shows that the
    // fields kept their text after the failure.
    button(&dialog, "BitBtn1")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(passwords, (QStringList{QStringLiteral("s3cret"), QStringLiteral("s3cret")}));
    EXPECT_EQ(prompt.shown.size(), 1);
}

// Plays the operator once the dialog is shown modally: the start may run
// the event loop before it gets there.
void whenDialogShown(std::function<void(TFRM_CREATEDATABASE *)> operatorAction)
{
    // The timer has to live on after this function returns, until the modal dialog's own event
    // loop lets it fire.
    auto *timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer, operatorAction] {
        // Null while no modal window is open, and also when the modal window is of another type;
        // the timer then simply tries again 10 ms later.
        auto *dialog = qobject_cast<TFRM_CREATEDATABASE *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Stopped before the action runs: the action may process events itself, and another tick
        // would then play the operator a second time. The deletion is deferred because this code
        // runs inside the timer's own signal.
        timer->stop();
        timer->deleteLater();
        operatorAction(dialog);
    });
    timer->start();
}

TEST(CreateDatabaseDialog, CancelAfterARefusalCreatesNothing)
{
    ScriptedConsolePrompt prompt;
    ConsoleOperator op(prompt, nullptr);
    // The first click is refused for its three characters and leaves the dialog open, so the
    // second button is still there to press.
    whenDialogShown([](QWidget *d) {
        enter(d, QStringLiteral("abc"), QStringLiteral("abc"));
        button(d, "BitBtn1")->click();
        button(d, "BitBtn2")->click();
    });
    bool created = false;
    EXPECT_FALSE(op.createDatabase([&created](const QString &) { created = true; }));
    EXPECT_FALSE(created);
    EXPECT_EQ(prompt.shown, QStringList{QStringLiteral("对不起，您输入的密码不能小于4位")});
}

// The first start of a server with the console: the database is created
// from the dialog, which stays open after a failed creation.
TEST(CreateDatabaseDialog, TheFirstStartCreatesTheDatabaseFromTheDialogAndATryAfterAFailure)
{
    test::EngineTempDir dir;
    ASSERT_TRUE(dir.isValid());
    QovServer server(test::TestServerSettings(dir.path()));
    server.InitServer();
    ScriptedConsolePrompt prompt;
    ConsoleOperator op(prompt, nullptr);
    server.setOperator(&op);

    // A catalogue function whose text the creation refuses.
    const auto catalogue = [&server](const QString &sql) {
        // A new connection on each call, so the catalogue can be changed from inside the
        // operator's action while StartServer is still waiting for the dialog.
        auto db = DbConnection::CreateDbConnection(DbTypePrivate(), server.context().dbSettings);
        db->Open();
        db->ExecuteSql(sql);
    };
    // The function text ends in a lone percent sign, inside an SQL comment; failedTry expects a
    // message that speaks of the percent sign.
    const QString fault = QStringLiteral("INSERT INTO master.USERFUNCTION VALUES ('QOV_JXC', 'USER_BROKEN',"
                                         " 'CREATE FUNCTION %s() RETURNS integer LANGUAGE sql AS $$ SELECT 5 $$ -- 5%')");
    const QString repair = QStringLiteral("DELETE FROM master.USERFUNCTION WHERE U_FUNCTIONNAME = 'USER_BROKEN'");
    const auto failedTry = [&prompt](QWidget *d) {
        prompt.shown.clear();
        enter(d, QStringLiteral("s3cret"), QStringLiteral("s3cret"));
        button(d, "BitBtn1")->click();
        // A failed ASSERT leaves only this lambda, so the caller still goes on to press its next
        // button and the modal dialog gets closed.
        ASSERT_EQ(prompt.shown.size(), 1);
        EXPECT_TRUE(prompt.shown.front().contains(QStringLiteral("百分号"))) << prompt.shown.front().toStdString();
        EXPECT_TRUE(d->isVisible());
    };

    // Cancelled after a failure: the start fails and the database stays empty.
    whenDialogShown([&](QWidget *d) {
        // The faulty row stays in the catalogue after the cancel, which is why the second start
        // can fail its first try without inserting it again.
        catalogue(fault);
        failedTry(d);
        button(d, "BitBtn2")->click();
    });
    EXPECT_FALSE(server.StartServer(true));
    EXPECT_EQ(server.lastError(), QStringLiteral("连接数据库失败"));
    EXPECT_EQ(prompt.shown.last(), QStringLiteral("启动程序服务器出错 - 连接数据库失败"));

    // The next start asks again; the operator tries once more after the
    // catalogue is put right. The creation shows its steps meanwhile.
    QStringList steps;
    // An interval of 0 fires whenever the event loop is otherwise idle. During the click below,
    // that happens only if the creation processes events while it works.
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, qApp, [&steps] {
        // A label is kept once, at its first appearance, so steps lists the different labels in
        // the order they were seen.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *p = qobject_cast<QProgressDialog *>(w); p && p->isVisible()
                && p->objectName() == u"CreateProgress" && p->windowTitle() == u"创建数据库"
                && !steps.contains(p->labelText()))
                steps << p->labelText();
    });
    whenDialogShown([&](QWidget *d) {
        failedTry(d);
        catalogue(repair);
        prompt.shown.clear();
        // Started after the failed try, so the first step collected belongs to the creation that
        // succeeds.
        watch.start();
        button(d, "BitBtn1")->click();
        watch.stop();
        EXPECT_TRUE(prompt.shown.isEmpty()) << prompt.shown.join(QLatin1Char('|')).toStdString();
    });
    ASSERT_TRUE(server.StartServer(true)) << qPrintable(server.lastError());
    ASSERT_FALSE(steps.isEmpty());
    EXPECT_EQ(steps.first(), QStringLiteral("正在创建数据库..."));
    // Repeated labels were dropped, so more than three matches means that the text after the
    // common beginning changed as the tables were created.
    EXPECT_TRUE(steps.filter(QStringLiteral("正在创建表...")).size() > 3) << qPrintable(steps.join(u'|'));
    test::WireTestClient client(server.listeningPort());
    // User 1 is the administrator the dialog shows read-only; the login proves that the password
    // typed there was stored for that user.
    EXPECT_EQ(client.login(true, 1, QStringLiteral("s3cret")).code(), 0);
    EXPECT_TRUE(server.StopServer(false));
}

} // namespace
