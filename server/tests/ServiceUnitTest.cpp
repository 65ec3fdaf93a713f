/*
 * Checks the server as a service: the text and file of its systemd unit, the lock on a data
 * folder, the turning of stop signals into a Qt signal, and finally the built program run as a
 * child process. The first groups use the classes directly. The ServerProgram tests pass a
 * settings folder and a data folder to the program through environment variables, so a run stays
 * inside the fixture's temporary folder. Their helpers rest on start(): run() waits for the
 * program to end, while startWithoutWindow() follows the log until the server is up and returns
 * its port. A server started that way is ended with terminate(), after which its exit code is
 * checked.
 */
#include "foundation/CommandCodes.h"
#include "foundation/Exception.h"
#include "foundation/SettingsFile.h"
#include "server/InstanceLock.h"
#include "server/ServiceUnit.h"
#include "server/StopSignalNotifier.h"
#include "server/tests/PrivateClusterFixture.h"
#include "server/tests/WireTestClient.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <memory>
#include <string>

using namespace quendix;

namespace {

// Signals and processes need the event loop's application object.
class CoreApplicationEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override { m_app = std::make_unique<QCoreApplication>(m_argc, m_argv); }
    // Destroys the application after the last test but before static objects go, while Qt is still
    // intact.
    void TearDown() override { m_app.reset(); }

private:
    // QCoreApplication keeps referring to argc and argv after its constructor returns, so they are
    // members that live as long as it does. The name is a writable array and the list ends in a
    // null pointer, as for a real main.
    int m_argc = 1;
    char m_name[8] = "test";
    char *m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QCoreApplication> m_app;
};

// Initialised before main, so the environment is registered by the time the tests run. GoogleTest
// takes ownership of the object, and deleting it here would free it twice.
[[maybe_unused]] const auto *const g_environment = ::testing::AddGlobalTestEnvironment(new CoreApplicationEnvironment);

// A file that cannot be opened gives the same empty text as an empty one. startWithoutWindow()
// relies on this while the log does not exist yet.
QString readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// A failed ASSERT leaves only this helper: the test is marked as failed, but its caller carries
// on. The macro also requires the function to return void.
void writeFile(const QString &path, const QString &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

// An account other than root that this machine has, for the service.
QString existingAccount()
{
    // The first name the account database knows wins. If it knows neither, the result is still
    // "nobody".
    for (const char *name : {"nobody", "daemon"}) {
        if (::getpwnam(name))
            return QString::fromLatin1(name);
    }
    return QStringLiteral("nobody");
}

// A port nobody listens on now, or 0.
uint16_t freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    // The port stays 0 from the initialiser, which asks the kernel to pick a free one at bind.
    // getsockname then tells which it was, in network byte order.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    // The socket is closed by now, so the server can bind the port. A failed bind or getsockname
    // leaves 0.
    return port;
}

// Leaves programName and account at their defaults. The expected file name QOV_SERVER.service and
// the expected user quendix depend on that.
ServiceUnit sampleUnit()
{
    ServiceUnit unit;
    unit.executable = QStringLiteral("/opt/quendix/bin/QOV_SERVER");
    unit.description = QStringLiteral("Quendix－程序服务器（多层结构） - QOV_SERVER");
    unit.configDir = QStringLiteral("/etc/quendix");
    unit.serverHome = QStringLiteral("/var/lib/quendix");
    return unit;
}

TEST(ServiceUnit, RunsTheProgramWithoutUserInterfaceAndTheInstallersSettings)
{
    const QString text = sampleUnit().text();
    // The line breaks on both sides pin the whole line, so nothing may stand before ExecStart or
    // follow -NI.
    EXPECT_TRUE(text.contains(QStringLiteral("\nExecStart=\"/opt/quendix/bin/QOV_SERVER\" -NI\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Environment=\"QUENDIX_CONFIG_DIR=/etc/quendix\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("Environment=\"QUENDIX_SERVER_HOME=/var/lib/quendix\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nUser=quendix\nGroup=quendix\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("KillSignal=SIGTERM")));
    EXPECT_TRUE(text.contains(QStringLiteral("WantedBy=multi-user.target")));
}

TEST(ServiceUnit, QuotesWhatSystemdWouldOtherwiseExpand)
{
    ServiceUnit unit = sampleUnit();
    // Without the C++ escapes the path is /opt/my "q" 100%/$HOME\QOV_SERVER. In the unit the quote
    // and the backslash each gain a backslash, while the percent and dollar signs are doubled. In
    // the description below, 50% becomes 50%% with no quotes around it.
    unit.executable = QStringLiteral("/opt/my \"q\" 100%/$HOME\\QOV_SERVER");
    unit.description = QStringLiteral("50% off");
    const QString text = unit.text();
    EXPECT_TRUE(text.contains(QStringLiteral("ExecStart=\"/opt/my \\\"q\\\" 100%%/$$HOME\\\\QOV_SERVER\" -NI")));
    EXPECT_TRUE(text.contains(QStringLiteral("Description=50%% off\n")));
}

// A unit is read line by line, so a line break inside a value would begin a directive or section
// of its own. Such values must be refused as a whole, not escaped.
TEST(ServiceUnit, RefusesValuesAUnitLineCannotCarry)
{
    struct Case {
        const char *what;
        // Spoils one field of an otherwise good unit, so that a throw can be put down to that
        // field. The lambdas capture nothing and therefore convert to this plain function pointer.
        void (*spoil)(ServiceUnit &);
    };
    const Case cases[] = {
        {"newline in the program path",
         [](ServiceUnit &u) { u.executable += QStringLiteral("\nExecStartPre=/bin/sh"); }},
        {"relative program path", [](ServiceUnit &u) { u.executable = QStringLiteral("QOV_SERVER"); }},
        {"newline in the settings folder", [](ServiceUnit &u) { u.configDir += QStringLiteral("\n[Install]"); }},
        {"path as the service name", [](ServiceUnit &u) { u.programName = QStringLiteral("../evil"); }},
        {"root as the service account", [](ServiceUnit &u) { u.account = QStringLiteral("root"); }},
        {"a line in the service account", [](ServiceUnit &u) { u.account = QStringLiteral("q\nUser=root"); }},
    };
    for (const Case &c : cases) {
        ServiceUnit unit = sampleUnit();
        c.spoil(unit);
        EXPECT_THROW(unit.text(), Exception) << c.what;
    }
}

TEST(ServiceUnit, InstallWritesAndUninstallRemovesTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ServiceUnit unit = sampleUnit();
    const QString path = unit.install(dir.path());
    EXPECT_EQ(path, dir.path() + QStringLiteral("/QOV_SERVER.service"));
    EXPECT_EQ(readAll(path), unit.text());
    // Others may read the file but not write it: 0644 passes, 0600 lacks ReadOther, and 0646 adds
    // WriteOther.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::ReadOther);
    unit.uninstall(dir.path());
    EXPECT_FALSE(QFileInfo::exists(path));
    // Removing a unit that is already gone is an error, and so is installing into a folder that
    // does not exist. Neither is passed over silently.
    EXPECT_THROW(unit.uninstall(dir.path()), Exception);
    EXPECT_THROW(unit.install(dir.path() + QStringLiteral("/missing")), Exception);
}

TEST(InstanceLock, OneServerPerDataFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString a = dir.path() + QStringLiteral("/a");
    InstanceLock first(a, QStringLiteral("QOV_SERVER"));
    EXPECT_EQ(first.tryLock(), InstanceLock::Result::Locked);
    // The folder did not exist before, so taking the lock also created it.
    EXPECT_TRUE(QFileInfo(a).isDir());
    {
        // The holder is in the same process here, and the second attempt is refused all the same.
        // Another folder with the same program name gets a lock of its own.
        InstanceLock second(a, QStringLiteral("QOV_SERVER"));
        EXPECT_EQ(second.tryLock(), InstanceLock::Result::HeldByOther);
        InstanceLock elsewhere(dir.path() + QStringLiteral("/b"), QStringLiteral("QOV_SERVER"));
        EXPECT_EQ(elsewhere.tryLock(), InstanceLock::Result::Locked);
    }
    // A lock whose process has ended is taken over.
    writeFile(dir.path() + QStringLiteral("/c.lock"), QStringLiteral("999999999\nQOV_SERVER\n%1\n").arg(QSysInfo::machineHostName()));
    // The folder and the name "c" lead to the c.lock written above. It names this machine and a
    // process number beyond what Linux hands out, so its owner cannot be running.
    InstanceLock stale(dir.path(), QStringLiteral("c"));
    EXPECT_EQ(stale.tryLock(), InstanceLock::Result::Locked);
}

TEST(StopSignalNotifier, TurnsSigtermAndSigintIntoOneSignalEach)
{
    // Outlives the notifier, so the list is compared after the notifier has been destroyed.
    QList<int> received;
    {
        StopSignalNotifier notifier;
        QObject::connect(&notifier, &StopSignalNotifier::stopRequested, &notifier, [&](int s) { received.append(s); });
        // Only one notifier may exist at a time. Trying a second one before the signals are raised
        // also shows that the failed attempt leaves the first working.
        EXPECT_THROW(StopSignalNotifier(), Exception);
        ASSERT_EQ(::raise(SIGTERM), 0);
        ASSERT_EQ(::raise(SIGINT), 0);
        // The signals arrive through the event loop, so it has to turn until both are in or five
        // seconds have passed.
        const QDeadlineTimer deadline(5000);
        while (received.size() < 2 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    // Comparing the whole list checks the order as well as the number: a signal reported twice
    // would fail.
    EXPECT_EQ(received, (QList<int>{SIGTERM, SIGINT}));
}

// The program itself, with a settings folder and data folder of its own.
class ServerProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The home folder is only named here, not created, so tests can tell from files beneath it
        // how far the program got. The settings written below send units to m_units instead of the
        // system's own folder.
        m_config = m_dir.path() + QStringLiteral("/config");
        m_home = m_dir.path() + QStringLiteral("/home");
        m_units = m_dir.path() + QStringLiteral("/units");
        ASSERT_TRUE(QDir().mkpath(m_config));
        ASSERT_TRUE(QDir().mkpath(m_units));
        // An account that exists: the test makes none.
        writeFile(m_config + QStringLiteral("/QUENDIX.INI"),
                  QStringLiteral("[6]\nSERVICE_UNIT_DIR=%1\nSERVICE_ACCOUNT=%2\n").arg(m_units, existingAccount()));
    }

    // Starts QOV_SERVER with this test's folders; false when it did not start.
    bool start(QProcess &process, const QStringList &arguments)
    {
        // Starts from the inherited environment, so the program still finds what it needs there,
        // and then overrides the two folders.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUENDIX_CONFIG_DIR"), m_config);
        env.insert(QStringLiteral("QUENDIX_SERVER_HOME"), m_home);
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(QOV_SERVER_PATH), arguments);
        // True means that the process was launched, not that the server accepts clients.
        // startWithoutWindow() does that further waiting.
        return process.waitForStarted(10000);
    }

    // Starts the server without a window on Port (0: a free one) and waits
    // until it runs (the first start makes the cluster and the company
    // database). Its port, or 0 with the failure recorded.
    uint16_t startWithoutWindow(QProcess &process, uint16_t Port = 0)
    {
        if (!start(process, {QStringLiteral("-NI"), QStringLiteral("-端口%1").arg(Port)})) {
            ADD_FAILURE() << "QOV_SERVER did not start";
            return 0;
        }
        // The log serves as the sign of readiness: the server counts as up once its line saying
        // that it is running appears there.
        const QString logPath = m_home + QStringLiteral("/QOV_SERVER.LOG");
        QString log;
        QDeadlineTimer deadline(120000);
        while (!log.contains(QStringLiteral("程序服务器已经运行")) && !deadline.hasExpired()
               && process.state() == QProcess::Running) {
            QThread::msleep(200);
            log = readAll(logPath);
        }
        // Only a free port is named in the log.
        const QRegularExpressionMatch port = QRegularExpression(QStringLiteral("端口： ([1-9][0-9]*)")).match(log);
        // With Port 0 a missing number is a failure too, since the caller would have nothing to
        // connect to. A port given by the caller need not be found in the log.
        if (!log.contains(QStringLiteral("程序服务器已经运行")) || (Port == 0 && !port.hasMatch())) {
            ADD_FAILURE() << log.toStdString() << process.readAllStandardError().toStdString();
            return 0;
        }
        // A log text of "端口： 40123" yields 40123. The pattern wants a first digit from 1 to 9, so
        // a logged 0 is not taken for a port.
        return Port != 0 ? Port : static_cast<uint16_t>(port.captured(1).toUInt());
    }

    // Runs QOV_SERVER to its end; false when it had to be killed.
    bool run(const QStringList &arguments, int *exitCode)
    {
        QProcess process;
        if (!start(process, arguments))
            return false;
        if (!process.waitForFinished(20000)) {
            // The second wait collects the killed process, so that the QProcess is not destroyed
            // while its child still runs.
            process.kill();
            process.waitForFinished();
            return false;
        }
        // Kept for the tests' checks and failure messages. A crash is reported below as exit code
        // -1, which sets it apart from a clean 0, while a false result is left for a program that
        // did not start or did not end.
        m_stdout = QString::fromUtf8(process.readAllStandardOutput());
        m_stderr = QString::fromUtf8(process.readAllStandardError());
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return true;
    }

    // The engine account must pass through it when the tests run as root.
    quendix::test::EngineTempDir m_dir;
    QString m_config, m_home, m_units, m_stdout, m_stderr;
};

TEST_F(ServerProgram, InstallAndUninstallOnlyWriteAndRemoveTheUnit)
{
    int code = -1;
    ASSERT_TRUE(run({QStringLiteral("-INSTALL")}, &code));
    EXPECT_EQ(code, 0) << m_stderr.toStdString();
    const QString unit = readAll(m_units + QStringLiteral("/QOV_SERVER.service"));
    // The unit is expected to name the program by its real path, with links resolved, so the
    // comparison resolves them as well.
    const QString program = QFileInfo(QStringLiteral(QOV_SERVER_PATH)).canonicalFilePath();
    EXPECT_TRUE(unit.contains(QStringLiteral("ExecStart=\"%1\" -NI").arg(program))) << unit.toStdString();
    EXPECT_TRUE(unit.contains(QStringLiteral("QUENDIX_CONFIG_DIR=%1\"").arg(m_config))) << unit.toStdString();
    EXPECT_TRUE(unit.contains(QStringLiteral("\nUser=%1\n").arg(existingAccount()))) << unit.toStdString();
    // Nothing was started: no log, no cluster.
    EXPECT_FALSE(QFileInfo::exists(m_home + QStringLiteral("/QOV_SERVER.LOG")));
    EXPECT_FALSE(QFileInfo::exists(m_home + QStringLiteral("/DATA")));

    // The three runs spell their option with a dash, a slash and a backslash, and in both upper
    // and lower case. The program has to accept them all.
    ASSERT_TRUE(run({QStringLiteral("/uninstall")}, &code));
    EXPECT_EQ(code, 0) << m_stderr.toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_units + QStringLiteral("/QOV_SERVER.service")));

    ASSERT_TRUE(run({QStringLiteral("\\UNINSTALL")}, &code));
    // The unit is already gone, so the option is understood but the removal fails, and the message
    // names the missing file.
    EXPECT_NE(code, 0);
    EXPECT_TRUE(m_stderr.contains(QStringLiteral("QOV_SERVER.service"))) << m_stderr.toStdString();
}

TEST_F(ServerProgram, SecondServerOnTheSameDataFolderEnds)
{
    // The test itself holds the lock, playing the part of a running server without having to start
    // one.
    InstanceLock running(m_home, QStringLiteral("QOV_SERVER"));
    ASSERT_EQ(running.tryLock(), InstanceLock::Result::Locked);
    int code = -1;
    ASSERT_TRUE(run({QStringLiteral("-NI")}, &code));
    // Exit code 0 here, unlike the 2 for a bad port, so the folder named on stderr is what tells
    // this end from an ordinary one. The missing log shows that it came before any start.
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(m_stderr.contains(m_home)) << m_stderr.toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_home + QStringLiteral("/QOV_SERVER.LOG")));
}

TEST_F(ServerProgram, RefusesAPortOutsideTheRange)
{
    int code = -1;
    // 70000 is above 65535 and would become 4464 if it were cut to 16 bits. The program must
    // refuse it and not listen on that other port.
    ASSERT_TRUE(run({QStringLiteral("-NI"), QStringLiteral("-端口70000")}, &code));
    EXPECT_EQ(code, 2);
    EXPECT_TRUE(m_stderr.contains(QStringLiteral("70000"))) << m_stderr.toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_home + QStringLiteral("/QOV_SERVER.LOG")));
}

} // namespace

TEST_F(ServerProgram, RunsWithoutWindowServesAClientAndStopsCleanlyOnSigterm)
{
    QProcess process;
    const uint16_t port = startWithoutWindow(process);
    ASSERT_NE(port, 0);

    {
        quendix::test::WireTestClient client(port);
        ASSERT_TRUE(client.connected());
        EXPECT_EQ(client.login(true, 1, QString(), true, 30000).code(), 0);
        MessageWriter sql;
        // The request body is one byte followed by the statement, and the order of these two calls
        // is the order on the wire.
        sql.addByte(0);
        sql.addLongText(QStringLiteral("SELECT count(*) FROM USERS"));
        client.send(CMD_EXECSQL, sql);
        EXPECT_EQ(client.reply(30000).code(), 0);
    }

    // Read while the engine runs, because a clean stop removes this file. Its first line is the
    // process number of the engine's main process.
    const QString pidFile = readAll(m_home + QStringLiteral("/DATA/postmaster.pid"));
    const pid_t engine = static_cast<pid_t>(pidFile.section(u'\n', 0, 0).toLong());
    // An unreadable file gives 0, and kill() with 0 would address the test's own process group
    // instead of the engine.
    ASSERT_GT(engine, 0) << pidFile.toStdString();
    // On Unix this sends SIGTERM, the same signal the unit names as its KillSignal.
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // The engine went with it.
    EXPECT_EQ(::kill(engine, 0), -1);
    // Signal 0 only asks whether the process exists. ESRCH means that it is gone, whereas EPERM
    // would mean that it still runs under another account.
    EXPECT_EQ(errno, ESRCH);
}

// The settings file that the first start writes records the port of the
// command line, the one the server runs on, not the default.
TEST_F(ServerProgram, FirstStartRecordsThePortItRunsOn)
{
    const QString settingsFile = m_config + QStringLiteral("/QUENDIX.INI");
    // Removes the file SetUp wrote, so that the program finds no settings and has to write its
    // own.
    ASSERT_TRUE(QFile::remove(settingsFile));
    const uint16_t free = freePort();
    ASSERT_NE(free, 0);
    // On 2000, the default, the test could not tell a recorded port from one left at its default.
    ASSERT_NE(free, 2000);

    QProcess process;
    ASSERT_EQ(startWithoutWindow(process, free), free);
    {
        quendix::test::WireTestClient client(free);
        EXPECT_TRUE(client.connected());
    }
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

    const QString settings = readAll(settingsFile);
    // The middle part of the pattern cannot cross an opening bracket, so the port has to stand
    // within section 6 and not in a later one.
    const QRegularExpressionMatch port =
        QRegularExpression(QStringLiteral("\\[6\\][^\\[]*\n端口=([0-9]*)")).match(settings);
    ASSERT_TRUE(port.hasMatch()) << settings.toStdString();
    EXPECT_EQ(port.captured(1).toStdString(), std::to_string(free));
}

TEST_F(ServerProgram, SigtermCancelsARunningStatementAndEndsInTime)
{
    QProcess process;
    const uint16_t port = startWithoutWindow(process);
    ASSERT_NE(port, 0);

    {
        // The client sends a long statement and goes away without its reply.
        quendix::test::WireTestClient client(port);
        ASSERT_EQ(client.login(true, 1, QString(), true, 30000).code(), 0);
        MessageWriter sql;
        sql.addByte(0);
        // Runs far longer than the limits below, so an exit in time cannot come from the statement
        // finishing by itself.
        sql.addLongText(QStringLiteral("SELECT pg_sleep(45)"));
        client.send(CMD_EXECSQL, sql);
        // Gives the statement half a second to reach the engine before the client disconnects and
        // the stop is asked for.
        QThread::msleep(500);
    }
    const pid_t engine =
        static_cast<pid_t>(readAll(m_home + QStringLiteral("/DATA/postmaster.pid")).section(u'\n', 0, 0).toLong());
    ASSERT_GT(engine, 0);
    QElapsedTimer stop;
    stop.start();
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(15000));
    // The wait above allows 15 seconds, more than this limit, so a stop that is somewhat late is
    // reported with its measured time.
    EXPECT_LT(stop.elapsed(), 10000);
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(::kill(engine, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    // The engine removes this file when it shuts down in order. One left behind would point to an
    // engine that was killed or crashed.
    EXPECT_FALSE(QFileInfo::exists(m_home + QStringLiteral("/DATA/postmaster.pid")));
}
