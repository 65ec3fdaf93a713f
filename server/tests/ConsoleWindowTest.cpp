/*
 * Tests the console's main form on top of a QovServer that never gets a database engine. Tests
 * change the server's context directly, by adding session rows or setting the running flag, then
 * have the form refresh and read its labels, buttons and session list by widget name. Session rows
 * may reach the list's model late, so row counts are checked with retries that run the event loop.
 * Questions and messages go through a scripted prompt, whose answers must be set before the click
 * that asks.
 */
#include "foundation/SettingsFile.h"
#include "server/QovServer.h"
#include "server/console/ScriptedConsolePrompt.h"
#include "server/console/SessionListModel.h"
#include "server/console/TMainForm.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace quendix;

namespace {

// One application object for every window test of this program.
class ApplicationEnvironment final : public ::testing::Environment
{
public:
    // Qt widgets need a QApplication first. GoogleTest runs this before the first test and
    // TearDown after the last one, so the object is not left to static destruction.
    void SetUp() override { m_app = std::make_unique<QApplication>(m_argc, m_argv); }
    void TearDown() override { m_app.reset(); }

private:
    // QApplication keeps a reference to argc and uses argv for as long as it lives. These members
    // are declared before m_app and so outlive it; the name is an array because argv needs
    // writable characters.
    int m_argc = 1;
    char m_name[8] = "test";
    char *m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_app;
};

// The initialiser is what matters: it registers the environment before the tests are run.
// GoogleTest takes ownership, so the object must not be deleted here.
[[maybe_unused]] const auto *const g_environment = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

// A console over a server that has no database engine to start: its start
// fails at once, and a test marks it running when it needs that state.
class ConsoleWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        SetSettingsFilePath(m_dir.filePath(QStringLiteral("QUENDIX.INI")));
        ServerSettings settings;
        settings.baseFolder = m_dir.path();
        settings.port = 0;
        // Names a folder that is not created, which is what makes a start fail without depending
        // on the machine's installed software.
        settings.engineBinDir = m_dir.filePath(QStringLiteral("no-engine"));
        settings.databaseType = QStringLiteral("Quendix数据库");
        m_server = std::make_unique<QovServer>(settings);
        m_form = std::make_unique<TMainForm>(*m_server, m_prompt, false);
    }

    void TearDown() override
    {
        // Tests set the running flag without a real start, so it is cleared before anything is
        // destroyed. The form holds on to the server and has to go first.
        m_server->context().setRunning(false);
        m_form.reset();
        m_server.reset();
        SetSettingsFilePath(QString());
    }

    template <class T>
    T *child(const char *name) const
    {
        T *w = m_form->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString text(const char *name) const { return child<QLineEdit>(name)->text(); }
    SessionList &sessions() { return m_server->context().sessions; }
    QAbstractItemModel *model() const { return child<QTreeView>("SessionsListView")->model(); }

    QTemporaryDir m_dir;
    ScriptedConsolePrompt m_prompt;
    std::unique_ptr<QovServer> m_server;
    std::unique_ptr<TMainForm> m_form;
};

TEST_F(ConsoleWindow, StoppedServerShowsStopAndNoCounts)
{
    // A row is present on purpose: while the server is stopped the counts must show 0 regardless
    // of the session list.
    sessions().addRow(1);
    m_form->refreshState();
    EXPECT_EQ(text("UpTimeEdit"), QStringLiteral("停止"));
    EXPECT_EQ(text("LAN_COUNT"), QStringLiteral("0"));
    EXPECT_EQ(text("REMOTE_COUNT"), QStringLiteral("0"));
    EXPECT_EQ(child<QLabel>("StatusPanel1")->text(), QStringLiteral("0.0.0.0"));
    EXPECT_EQ(child<QLabel>("Label7")->text(), QStringLiteral("程序服务器（停止）"));
    EXPECT_TRUE(child<QPushButton>("StartButton")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("StopButton")->isEnabled());
    EXPECT_TRUE(text("ServerMemoryEdit").endsWith(QStringLiteral(" MB")));
}

TEST_F(ConsoleWindow, RunningServerCountsLocalAndRemoteSessions)
{
    // Image 1 counts as local and 2 as remote, so this sequence gives 3 and 2. Mixing them also
    // lets the image checks below notice rows in the wrong order.
    for (int image : {1, 2, 1, 2, 1})
        sessions().addRow(image);
    m_server->context().setRunning(true);
    m_form->refreshState();
    EXPECT_EQ(text("LAN_COUNT"), QStringLiteral("3"));
    EXPECT_EQ(text("REMOTE_COUNT"), QStringLiteral("2"));
    EXPECT_NE(text("UpTimeEdit"), QStringLiteral("停止"));
    EXPECT_EQ(child<QLabel>("StatusPanel5")->text(), QStringLiteral("Quendix数据库"));

    QTRY_COMPARE(model()->rowCount(), 5);
    EXPECT_EQ(model()->index(1, 0).data(SessionListModel::ImageRole).toInt(), 2);
    EXPECT_EQ(model()->index(2, 0).data(SessionListModel::ImageRole).toInt(), 1);
}

TEST_F(ConsoleWindow, SessionThreadsChangesReachTheListAndKeepTheSelection)
{
    // Checks the model's consistency on its change signals and aborts at the first violation, such
    // as a row inserted without the proper notifications.
    QAbstractItemModelTester tester(model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The address is set before the name, yet the name is expected in column 0 and the address in
    // column 1: the columns do not follow the order of these calls.
    auto logon = [this](const QString &ip) {
        const int id = sessions().addRow(1);
        sessions().setStatus(id, 100, QStringLiteral("IP地址"), ip);
        sessions().setStatus(id, 0, QStringLiteral("名称"), QStringLiteral("客户端 ") + ip);
        sessions().setStatus(id, 120, QStringLiteral("登录时间"), QStringLiteral("2024-05-01 08:00:00"));
        return id;
    };
    int first = 0, second = 0;
    std::thread worker([&] {
        first = logon(QStringLiteral("192.168.1.10"));
        second = logon(QStringLiteral("192.168.1.11"));
    });
    // After the join, first and second can be read without a race. The model may still be behind,
    // hence the retrying check that follows.
    worker.join();
    QTRY_COMPARE(model()->rowCount(), 2);
    ASSERT_EQ(model()->columnCount(), 3);
    EXPECT_EQ(model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("IP地址"));
    EXPECT_EQ(model()->index(1, 0).data().toString(), QStringLiteral("客户端 192.168.1.11"));
    EXPECT_EQ(model()->index(1, 1).data().toString(), QStringLiteral("192.168.1.11"));

    auto *view = child<QTreeView>("SessionsListView");
    // Selects the second client, then removes the first from another thread. The selection must
    // move with its client from row 1 to row 0, not stay on a row number or get lost.
    view->setCurrentIndex(model()->index(1, 0));
    std::thread([&] { sessions().removeRow(first); }).join();
    QTRY_COMPARE(model()->rowCount(), 1);
    ASSERT_EQ(view->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(view->selectionModel()->selectedRows().first().data().toString(), QStringLiteral("客户端 192.168.1.11"));
    sessions().removeRow(second);
    QTRY_COMPARE(model()->rowCount(), 0);
}

TEST_F(ConsoleWindow, CopyIpOnlyWithASelectedRow)
{
    const int id = sessions().addRow(2);
    sessions().setStatus(id, 100, QStringLiteral("IP地址"), QStringLiteral("10.1.2.3"));
    QTRY_COMPARE(model()->rowCount(), 1);
    auto *copyIp = child<QAction>("CopyIpAction");
    EXPECT_EQ(copyIp->text(), QStringLiteral("复制IP"));
    EXPECT_FALSE(copyIp->isVisible());

    auto *view = child<QTreeView>("SessionsListView");
    // Making a row current also selects it, and that is what brings the copy action into view.
    view->setCurrentIndex(model()->index(0, 0));
    EXPECT_TRUE(copyIp->isVisible());
    copyIp->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("10.1.2.3"));

    // Removing the selected row leaves nothing to copy, so the action has to disappear again
    // without a click in the list.
    sessions().removeRow(id);
    QTRY_COMPARE(model()->rowCount(), 0);
    EXPECT_FALSE(copyIp->isVisible());
}

TEST_F(ConsoleWindow, FailedStartShowsTheReasonAndOffersStartAgain)
{
    child<QPushButton>("StartButton")->click();
    ASSERT_EQ(m_prompt.shown.size(), 1);
    // Just the prefix is compared, since the reason after it depends on how the start failed.
    EXPECT_TRUE(m_prompt.shown.first().startsWith(QStringLiteral("启动程序服务器出错 - "))) << m_prompt.shown.first().toStdString();
    EXPECT_TRUE(m_server->stopped());
    EXPECT_TRUE(child<QPushButton>("StartButton")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("StopButton")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("spSkinButton1")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("spSkinButton32")->isEnabled());
}

TEST_F(ConsoleWindow, StopWithConnectedClientsAsksFirst)
{
    sessions().addRow(1);
    m_server->context().setRunning(true);
    // The flag was set directly, so the signal is sent by hand. The form must update from it
    // without a call to refreshState().
    Q_EMIT m_server->stateChanged();
    EXPECT_EQ(child<QLabel>("Label7")->text(), QStringLiteral("程序服务器（运行）"));
    EXPECT_FALSE(child<QPushButton>("StartButton")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("spSkinButton1")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("spSkinButton32")->isEnabled());
    auto *stop = child<QPushButton>("StopButton");
    ASSERT_TRUE(stop->isEnabled());

    // Answering no must leave the server running. The second click asks again, and its yes stops
    // the server and brings the buttons back.
    m_prompt.answers = {false};
    stop->click();
    ASSERT_EQ(m_prompt.shown.size(), 1);
    EXPECT_EQ(m_prompt.shown.first(), QStringLiteral("这个服务器上还有客户端程序在连接，是否强制断开 ?"));
    EXPECT_FALSE(m_server->stopped());

    m_prompt.answers = {true};
    stop->click();
    EXPECT_TRUE(m_server->stopped());
    EXPECT_EQ(child<QLabel>("Label7")->text(), QStringLiteral("程序服务器（停止）"));
    EXPECT_TRUE(child<QPushButton>("StartButton")->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_TRUE(child<QPushButton>("spSkinButton1")->isEnabled());
}

TEST_F(ConsoleWindow, ClosingAsksFirstAndEndsOnlyOnYes)
{
    // The form reports the wish to exit by a signal. A refused close must keep the window visible
    // and send nothing, and the accepted one sends it exactly once.
    QSignalSpy exits(m_form.get(), &TMainForm::exitRequested);
    m_form->show();
    m_prompt.answers = {false};
    m_form->close();
    EXPECT_TRUE(m_form->isVisible());
    EXPECT_EQ(exits.count(), 0);
    ASSERT_EQ(m_prompt.shown.size(), 1);
    EXPECT_EQ(m_prompt.shown.first(), QStringLiteral("您是否退出程序服务器，如果继续则可能会导致客户端不能连接？"));

    m_prompt.answers = {true};
    m_form->close();
    EXPECT_EQ(exits.count(), 1);
}

TEST_F(ConsoleWindow, OpeningTheConsoleDoesNothingWhileASettingsWindowIsOpen)
{
    QFile file(SettingsFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[6]\n");
    file.close();

    auto *trayMenu = child<QMenu>("TrayMenu");
    QAction *open = trayMenu->actions().first();
    ASSERT_EQ(open->text(), QStringLiteral("打开"));
    // Both start at the failing value, so the test cannot pass if the timer's code never runs.
    bool sawDialog = false;
    bool shownMeanwhile = true;
    // The click below does not return until the settings window closes. This is queued beforehand
    // and runs inside that window's own event loop.
    QTimer::singleShot(0, m_form.get(), [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        sawDialog = dialog && dialog->objectName() == QStringLiteral("TFRM_SET");
        open->trigger();
        shownMeanwhile = m_form->isVisible();
        // Ends the modal loop; without it the click would never return and the test would hang.
        if (dialog)
            dialog->reject();
    });
    child<QPushButton>("spSkinButton1")->click();
    EXPECT_TRUE(sawDialog);
    EXPECT_FALSE(shownMeanwhile);
    EXPECT_FALSE(m_form->dialogOpen());
    // The same action shows the form now, so it was the open settings window that held it back
    // before.
    open->trigger();
    EXPECT_TRUE(m_form->isVisible());
}

} // namespace
