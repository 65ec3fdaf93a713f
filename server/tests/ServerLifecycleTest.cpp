/*
 * Runs whole servers in a temporary folder and follows them through start, engine loss, stop and
 * upgrade, with test clients talking to the listening port. The server lives on the test's own
 * thread, so its engine watch and a stop that a client asks for run only while that thread handles
 * events; spinUntil does that, and plain sleeps hold them back on purpose. Tests change m_settings
 * before start(), which builds and initialises a server but leaves StartServer to the test.
 * Results are read from replies, the server's log, the folder and direct database connections.
 */
#include "foundation/CommandCodes.h"
#include "foundation/EngineError.h"
#include "server/catalogue/CatalogueFiles.h"
#include "server/QovServer.h"
#include "server/tests/PrivateClusterFixture.h"
#include "server/tests/TestServer.h"
#include "server/tests/WireTestClient.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>

using namespace quendix;
using quendix::test::WireTestClient;

namespace {

// A file that cannot be opened reads as empty. Waiting on the log relies on this, and enginePid
// turns it into 0.
QString readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// Runs the event loop (the server's engine watch) until `done` or the time
// is up.
bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    // The condition is tried before the deadline, so one that already holds succeeds whatever the
    // time. A turn handles events for about 50 ms at most, so the wait can run over by that much.
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

MessageReader execSql(WireTestClient &c, const QString &sql, int timeoutMs = 30000)
{
    MessageWriter w;
    w.reset();
    w.addByte(0);
    w.addLongText(sql);
    c.send(CMD_EXECSQL, w);
    return c.reply(timeoutMs);
}

// Reading takes the text out of the reply, so a reply is asked for its text once. One without
// items gives an empty string.
QString errorText(MessageReader &r)
{
    return r.atEnd() ? QString() : r.readShortText();
}

// PostgreSQL writes its postmaster's pid on the first line of this file. Without the file the
// result is 0, which callers must rule out before kill: pid 0 would signal the test's own process
// group.
pid_t enginePid(const QString &folder)
{
    return static_cast<pid_t>(readAll(folder + QStringLiteral("/DATA/postmaster.pid")).section(u'\n', 0, 0).toLong());
}

class ServerLifecycleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        quendix::test::TestApplication();
        ASSERT_TRUE(m_dir.isValid());
        m_settings = quendix::test::TestServerSettings(m_dir.path());
    }

    std::unique_ptr<QovServer> start(const QString &catalogue = QString())
    {
        auto server = std::make_unique<QovServer>(m_settings);
        server->InitServer();
        server->setCatalogueFolder(catalogue);
        return server;
    }

    QString log() const { return readAll(m_dir.path() + QStringLiteral("/QOV_SERVER.LOG")); }

    quendix::test::EngineTempDir m_dir;
    ServerSettings m_settings;
};

} // namespace

TEST_F(ServerLifecycleTest, SessionsAreLimitedInNumberAndInStatementTime)
{
    m_settings.maxSessions = 3;
    m_settings.statementTimeoutSeconds = 3;
    auto server = start();
    ASSERT_TRUE(server->StartServer(false)) << qPrintable(server->lastError());
    const auto taken = [&] { return server->context().sessionSlotsTaken(); };

    auto first = std::make_unique<WireTestClient>(server->listeningPort());
    ASSERT_EQ(first->login(true, 1).code(), 0);
    // A clerk without a password, who may log on from this computer.
    ASSERT_EQ(execSql(*first, QStringLiteral("INSERT INTO USERS (USERID, NBR) VALUES (7, '张三')")).code(), 0);
    auto clerk = std::make_unique<WireTestClient>(server->listeningPort());
    ASSERT_EQ(clerk->login(true, 7).code(), 0);
    // The last place is kept for user 1.
    WireTestClient another(server->listeningPort());
    // Two of three places are taken here, so the clerk is refused although one is free; user 1
    // gets it next, and after that even user 1 is turned away.
    MessageReader refused = another.login(true, 7);
    EXPECT_EQ(refused.code(), ERR_SERVER_EXCEPTION);
    EXPECT_TRUE(errorText(refused).contains(QStringLiteral("连接数已经达到上限")));
    WireTestClient supervisor(server->listeningPort());
    ASSERT_EQ(supervisor.login(true, 1).code(), 0);
    WireTestClient third(server->listeningPort());
    EXPECT_EQ(third.login(true, 1).code(), ERR_SERVER_EXCEPTION);

    // A session that ends gives its place back; a refused logon holds none.
    first.reset();
    // The server notices the closed connection in its own time, so the count is waited for.
    EXPECT_TRUE(spinUntil([&] { return taken() < 3; }, 10000));
    WireTestClient fourth(server->listeningPort());
    EXPECT_EQ(fourth.login(true, 1, QStringLiteral("wrong")).code(), ERR_SECURITY_CHECK);
    // The clerk and the supervisor are left. A refused logon leaves the connection usable, so the
    // same client logs on with the next call.
    EXPECT_EQ(taken(), 2);
    EXPECT_EQ(fourth.login(true, 1).code(), 0);

    // A client that leaves in the middle of a statement frees its place at once.
    MessageWriter w;
    w.reset();
    w.addByte(0);
    w.addLongText(QStringLiteral("SELECT pg_sleep(60)"));
    clerk->send(CMD_EXECSQL, w);
    // Gives the statement time to be running in the engine, so that the client leaves in the
    // middle of it and not before.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    clerk.reset();
    // One second is less than the 3-second statement limit and far less than the sleep of 60, so
    // neither of them can be what frees the place.
    EXPECT_TRUE(spinUntil([&] { return taken() < 3; }, 1000));

    // The server's limit holds whatever the session sets for itself.
    ASSERT_EQ(execSql(supervisor, QStringLiteral("SET statement_timeout = 0")).code(), 0);
    // 0 switches PostgreSQL's own limit off for the session, yet the statement must end after
    // about 3 seconds. The lower bound leaves 100 ms for timer differences.
    const auto started = std::chrono::steady_clock::now();
    MessageReader slow = execSql(supervisor, QStringLiteral("SELECT pg_sleep(60)"));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_NE(slow.code(), 0);
    EXPECT_EQ(errorText(slow), DbConnection::TimeLimitText(3));
    EXPECT_GE(took, std::chrono::milliseconds(2900));
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_EQ(execSql(supervisor, QStringLiteral("SELECT 1")).code(), 0);
    EXPECT_TRUE(server->StopServer(false));
}

TEST_F(ServerLifecycleTest, AnEngineKilledUnderTheServerIsRestartedAndClientsGoOn)
{
    auto server = start();
    ASSERT_TRUE(server->StartServer(false)) << qPrintable(server->lastError());
    WireTestClient idle(server->listeningPort());
    // One session rests between requests and the other is inside a statement when the engine dies:
    // the first should not notice, the second has to get an error.
    WireTestClient busy(server->listeningPort());
    ASSERT_EQ(idle.login(true, 1).code(), 0);
    ASSERT_EQ(busy.login(true, 1).code(), 0);
    // Sessions create no tables: a row of one the catalogue made.
    ASSERT_EQ(execSql(idle, QStringLiteral("INSERT INTO QUENDIX_LOG (ID, CZMK) VALUES (42, 42)")).code(), 0);

    // A request that runs while the engine dies.
    int16_t busyCode = 0;
    QString busyText;
    // The waiting reply needs a thread of its own, since this one must handle events for the
    // engine watch to act. The two variables are written there and read after join, so they need
    // no lock.
    std::thread inFlight([&] {
        MessageReader r = execSql(busy, QStringLiteral("SELECT pg_sleep(30)"), 60000);
        busyCode = static_cast<int16_t>(r.code());
        busyText = errorText(r);
    });
    const pid_t engine = enginePid(m_dir.path());
    ASSERT_GT(engine, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // SIGKILL gives the engine no chance to shut down, so the restart has to cope with a cluster
    // that was not closed.
    ASSERT_EQ(::kill(engine, SIGKILL), 0);

    EXPECT_TRUE(spinUntil([&] { return log().contains(QStringLiteral("数据库引擎已经重新启动")); }, 60000))
        << log().toStdString();
    inFlight.join();
    // The cut-off statement fails towards its client and is not run again, though the engine is
    // back by now.
    EXPECT_EQ(busyCode, ERR_SERVER_EXCEPTION);
    EXPECT_TRUE(busyText.contains(QStringLiteral("连接中断"))) << busyText.toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("数据库引擎意外退出"))) << log().toStdString();
    EXPECT_FALSE(server->stopped());
    EXPECT_NE(enginePid(m_dir.path()), engine);

    // The next requests of both sessions find the engine again, with the
    // committed rows.
    MessageReader after = execSql(idle, QStringLiteral("SELECT CZMK FROM QUENDIX_LOG WHERE ID = 42"));
    // The row was committed before the kill, so recovery must bring it back, and the client need
    // not log on again.
    EXPECT_EQ(after.code(), 0) << errorText(after).toStdString();
    EXPECT_EQ(execSql(busy, QStringLiteral("SELECT 1")).code(), 0);
    EXPECT_TRUE(server->StopServer(false));
    EXPECT_FALSE(server->engineFailed());
}

namespace {

void copyFolder(const QString &from, const QString &to)
{
    // Takes files alone, so empty folders are not copied. mid() keeps the slash:
    // /a/tables/DEPT.json copied from /a gives /tables/DEPT.json behind `to`, which is why `from`
    // must not end in a slash.
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + file.mid(from.size());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(target).absolutePath()));
        ASSERT_TRUE(QFile::copy(file, target)) << qPrintable(target);
    }
}

void writeJson(const QString &path, const QJsonObject &object)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(object).toJson());
}

QJsonObject readJson(const QString &path)
{
    return QJsonDocument::fromJson(readAll(path).toUtf8()).object();
}

} // namespace

// Keeps what the stop shows the operator.
class RecordingOperator final : public ServerOperator
{
public:
    // Agrees to whatever is asked, so a stop with questions goes through without anyone at the
    // screen.
    bool confirm(const QString &) override { return true; }
    void showError(const QString &message) override { errors << message; }
    QStringList errors;
};

// The files the running server keeps beside the cluster are out of every
// client's reach, the supervisor's too, by every file command.
TEST_F(ServerLifecycleTest, TheRunningServersOwnFilesAreOutOfEveryClientsReach)
{
    auto server = start();
    ASSERT_TRUE(server->StartServer(false)) << qPrintable(server->lastError());
    WireTestClient supervisor(server->listeningPort());
    ASSERT_EQ(supervisor.login(true, 1).code(), 0);
    const auto call = [&](uint16_t code, const std::function<void(MessageWriter &)> &items) {
        MessageWriter w;
        w.reset();
        items(w);
        supervisor.send(code, w);
        return supervisor.reply().code();
    };
    const QString files[] = {
        QStringLiteral("QOV_SERVER.LOG"),
        // Where the cluster lies: a later move of the data folder reads it.
        QStringLiteral("DATA_LOCATION"),
        QStringLiteral("DATA/PG_VERSION"),
        QStringLiteral("Log/log.txt"),
    };
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        const QString path = m_dir.path() + u'/' + file;
        // The file has to exist first, or the commands could fail for that reason and the test
        // would prove nothing.
        ASSERT_TRUE(QFileInfo::exists(path));
        const QString before = readAll(path);
        EXPECT_NE(call(CMD_DOWNLOAD_FILE, [&](MessageWriter &w) { w.addLongText(file); }), 0);
        EXPECT_NE(call(CMD_UPLOAD_FILE,
                       [&](MessageWriter &w) {
                           w.addLongText(file);
                           w.addBlock("planted");
                       }),
                  0);
        EXPECT_NE(call(CMD_RENAME_FILE,
                       [&](MessageWriter &w) {
                           w.addLongText(file);
                           w.addLongText(QStringLiteral("{TEMP}/moved"));
                       }),
                  0);
        EXPECT_NE(call(CMD_DELETE_FILE, [&](MessageWriter &w) { w.addLongText(file); }), 0);
        EXPECT_TRUE(QFileInfo::exists(path));
        // The two logs grow while the server works, so their content cannot be compared; that they
        // still exist has to do.
        if (!file.endsWith(QStringLiteral("LOG")) && !file.endsWith(QStringLiteral("log.txt")))
            EXPECT_EQ(readAll(path), before);
    }
    EXPECT_FALSE(QFileInfo::exists(m_dir.path() + QStringLiteral("/TEMP/moved")));
    EXPECT_TRUE(server->StopServer(false));
}

// A session asking for a start while the supervisor's stop waits to run
// does not start the server again after it.
TEST_F(ServerLifecycleTest, AClerksStartDoesNotUndoTheSupervisorsStop)
{
    auto server = start();
    ASSERT_TRUE(server->StartServer(false)) << qPrintable(server->lastError());
    WireTestClient supervisor(server->listeningPort());
    ASSERT_EQ(supervisor.login(true, 1).code(), 0);
    ASSERT_EQ(execSql(supervisor, QStringLiteral("INSERT INTO USERS (USERID, NBR) VALUES (7, '张三')")).code(), 0);
    WireTestClient clerk(server->listeningPort());
    ASSERT_EQ(clerk.login(true, 7).code(), 0);
    MessageWriter w;
    w.reset();
    supervisor.send(CMD_STOP_SERVER, w);
    // The stop is asked for; it runs once this thread turns to its events.
    ASSERT_TRUE(supervisor.waitClosed(10000));
    w.reset();
    // The stop still waits on this thread, so the server is running as the clerk asks. The reply
    // is 0, yet the stop must win.
    clerk.send(CMD_START_SERVER, w);
    EXPECT_EQ(clerk.reply().code(), 0);
    EXPECT_TRUE(spinUntil([&] { return server->context().stopped(); }, 30000));
    // The condition never holds, so this handles events for a full second, time for a start still
    // queued to show itself.
    spinUntil([] { return false; }, 1000);
    EXPECT_TRUE(server->context().stopped());
    EXPECT_FALSE(server->listening());
    server->StopServer(false);
}

// A stop that cannot stop the engine tells the operator why.
TEST_F(ServerLifecycleTest, AFailedStopIsShownToTheOperator)
{
    auto server = start();
    ASSERT_TRUE(server->StartServer(false)) << qPrintable(server->lastError());
    RecordingOperator op;
    server->setOperator(&op);
    const pid_t engine = enginePid(m_dir.path());
    ASSERT_GT(engine, 0);
    ASSERT_EQ(::kill(engine, SIGKILL), 0);
    // Gone, before the engine watch could start it again.
    for (int i = 0; i < 200 && ::kill(engine, 0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Sleeping, unlike spinUntil, handles no events, so the engine watch cannot act. The loop
    // above waits at most 200 times 20 ms, 4 seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The call still returns true; the failure shows in the operator's message and in
    // engineFailed.
    EXPECT_TRUE(server->StopServer(true));
    ASSERT_EQ(op.errors.size(), 1);
    EXPECT_TRUE(op.errors.front().startsWith(QStringLiteral("不能停止程序服务器 - "))) << qPrintable(op.errors.front());
    EXPECT_TRUE(server->engineFailed());
    // `op` is declared after the server and destroyed before it, so the pointer is taken back
    // first.
    server->setOperator(nullptr);
}

// The data folder setting places the private cluster; a new setting moves
// it there at the next start, with the company's data.
TEST_F(ServerLifecycleTest, TheDataFolderSettingPlacesTheClusterAndMovesItAtTheNextStart)
{
    const QString first = m_dir.path() + QStringLiteral("/first");
    // The parent folder disk does not exist yet, so the move has to make it as well.
    const QString second = m_dir.path() + QStringLiteral("/disk/second");
    m_settings.databasePath = first;
    {
        auto server = start();
        ASSERT_TRUE(server->StartServer(false)) << qPrintable(server->lastError());
        EXPECT_TRUE(QFileInfo::exists(first + QStringLiteral("/PG_VERSION")));
        EXPECT_FALSE(QFileInfo::exists(m_dir.path() + QStringLiteral("/DATA/PG_VERSION")));
        auto db = DbConnection::CreateDbConnection(DbTypePrivate(), server->context().dbSettings);
        db->Open();
        db->ExecuteSql(QStringLiteral("INSERT INTO DEPT (CORPNO, DESCRIPTION) VALUES (1, '财务部')"));
        db->Close();
        EXPECT_TRUE(server->StopServer(false));
    }
    m_settings.databasePath = second;
    auto server = start();
    ASSERT_TRUE(server->StartServer(false)) << qPrintable(server->lastError());
    EXPECT_TRUE(QFileInfo::exists(second + QStringLiteral("/PG_VERSION")));
    // The old folder has to be gone, so the move leaves one cluster and not two.
    EXPECT_FALSE(QFileInfo::exists(first));
    auto db = DbConnection::CreateDbConnection(DbTypePrivate(), server->context().dbSettings);
    db->Open();
    EXPECT_EQ(db->Query(QStringLiteral("SELECT DESCRIPTION FROM DEPT WHERE CORPNO = 1")).value(0, 0).toString(),
              QStringLiteral("财务部"));
    db->Close();
    EXPECT_TRUE(server->StopServer(false));
}

TEST_F(ServerLifecycleTest, ANewerCatalogueReachesADatabaseMadeWithTheOlderOne)
{
    const QString shipped = CatalogueFiles::FindCatalogueFolder();
    // The numbers below are relative to the shipped version, so the test holds as the catalogue
    // moves on.
    const int version = CatalogueFiles::Read(shipped).version;
    {
        auto server = start(shipped);
        ASSERT_TRUE(server->StartServer(false)) << qPrintable(server->lastError());
        auto db = DbConnection::CreateDbConnection(DbTypePrivate(), server->context().dbSettings);
        db->Open();
        db->ExecuteSql(QStringLiteral("INSERT INTO DEPT (CORPNO, DESCRIPTION) VALUES (1, '销售部')"));
        // The company's global script is its own work.
        db->ExecuteSql(QStringLiteral("UPDATE master.USERDATABASE SET DefaultScript = 'var kept = 1;'"));
        EXPECT_TRUE(server->StopServer(false));
    }

    // The next version: one table more, one column more.
    const QString newer = m_dir.path() + QStringLiteral("/catalogue");
    // The shipped folder is copied, and the copy changed, since the last step needs the old
    // catalogue as it was.
    copyFolder(shipped, newer);
    QJsonObject head = readJson(newer + QStringLiteral("/catalogue.json"));
    head[QStringLiteral("version")] = version + 1;
    writeJson(newer + QStringLiteral("/catalogue.json"), head);
    QJsonObject dept = readJson(newer + QStringLiteral("/tables/DEPT.json"));
    QJsonArray columns = dept[QStringLiteral("columns")].toArray();
    // The row entered above has no NOTE, so its value after the upgrade shows whether the default
    // reaches existing rows.
    columns.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("NOTE")},
                               {QStringLiteral("type"), QStringLiteral("citext")},
                               {QStringLiteral("default"), QStringLiteral("无")}});
    dept[QStringLiteral("columns")] = columns;
    writeJson(newer + QStringLiteral("/tables/DEPT.json"), dept);
    writeJson(newer + QStringLiteral("/tables/UPGRADE_PROBE.json"),
              QJsonObject{{QStringLiteral("table"), QStringLiteral("UPGRADE_PROBE")},
                          {QStringLiteral("description"), QStringLiteral("升级")},
                          {QStringLiteral("columns"),
                           QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("ID")},
                                                  {QStringLiteral("type"), QStringLiteral("integer")},
                                                  {QStringLiteral("key"), true}}}},
                          {QStringLiteral("rows"), QJsonArray{QJsonObject{{QStringLiteral("ID"), 7}}}}});

    {
        auto server = start(newer);
        ASSERT_TRUE(server->StartServer(false)) << qPrintable(server->lastError());
        EXPECT_EQ(server->context().catalogueVersion.load(), version + 1);
        // Catalogue and database versions are separate figures; they agree once the upgrade is
        // through.
        EXPECT_EQ(server->context().databaseVersion.load(), version + 1);
        auto db = DbConnection::CreateDbConnection(DbTypePrivate(), server->context().dbSettings);
        db->Open();
        const DbResult dept = db->Query(QStringLiteral("SELECT DESCRIPTION, NOTE FROM DEPT WHERE CORPNO = 1"));
        ASSERT_EQ(dept.rowCount(), 1);
        EXPECT_EQ(dept.value(0, 0).toString(), QStringLiteral("销售部"));
        EXPECT_EQ(dept.value(0, 1).toString(), QStringLiteral("无"));
        EXPECT_EQ(db->Query(QStringLiteral("SELECT ID FROM UPGRADE_PROBE")).value(0, 0).toInt64(), 7);
        // The supervisor came with the first start; a second row would mean that the upgrade adds
        // shipped rows again.
        EXPECT_EQ(db->Query(QStringLiteral("SELECT count(*) FROM USERS WHERE USERID = 1")).value(0, 0).toInt64(), 1);
        EXPECT_EQ(db->Query(QStringLiteral("SELECT U_VERSION FROM master.USERDATABASE")).value(0, 0).toInt64(),
                  version + 1);
        EXPECT_EQ(db->Query(QStringLiteral("SELECT DefaultScript FROM master.USERDATABASE")).value(0, 0).toString(),
                  QStringLiteral("var kept = 1;"));
        EXPECT_EQ(db->Query(QStringLiteral("SELECT VERSION FROM VERSION")).value(0, 0).toInt64(), version + 1);
        db->Close();
        const QString text = log();
        EXPECT_TRUE(text.contains(QStringLiteral("系统目录从版本%1升级到版本%2").arg(version).arg(version + 1)));
        EXPECT_TRUE(text.contains(QStringLiteral("UPGRADE_PROBE"))) << text.toStdString();
        EXPECT_TRUE(server->StopServer(false));
    }

    // The older program leaves the newer database alone.
    auto older = start(shipped);
    // The database now stands at version + 1, above what this catalogue knows, so the start has to
    // fail and open no port.
    EXPECT_FALSE(older->StartServer(false));
    EXPECT_TRUE(older->lastError().contains(QStringLiteral("请使用新版本的程序服务器")))
        << qPrintable(older->lastError());
    EXPECT_FALSE(older->listening());
}

// A database of the version before the opening figures stayed as entered:
// its postings took their QCJE off the figure. The upgrade gives the figure
// back what the posted payments and receipts took, once.
TEST_F(ServerLifecycleTest, AnOlderDatabaseGetsItsOpeningFiguresBackOnce)
{
    const QString shipped = CatalogueFiles::FindCatalogueFolder();
    ASSERT_GE(CatalogueFiles::Read(shipped).version, 7);
    // Gives each balance as number:amount, suppliers before the slash and customers after it. The
    // cast to float8 drops trailing zeros, so 200.0000 reads 200.
    const QString figures = QStringLiteral(
        "SELECT (SELECT string_agg(CUSTNO || ':' || QCYFKYE::float8, ' ' ORDER BY CUSTNO) FROM KESH) || ' / '"
        " || (SELECT string_agg(CUSTNO || ':' || QCYSKYE::float8, ' ' ORDER BY CUSTNO) FROM CUST)");
    {
        auto server = start(shipped);
        ASSERT_TRUE(server->StartServer(false)) << qPrintable(server->lastError());
        auto db = DbConnection::CreateDbConnection(DbTypePrivate(), server->context().dbSettings);
        db->Open();
        // Supplier 1 and customer 1 are left with what their posted
        // documents did not take; the entered payment counts for nothing.
        for (const char *s :
             {"INSERT INTO KESH (CORPNO, CUSTNO, COMPANY, QCYFKYE) VALUES (0, 1, '甲', 150), (0, 2, '乙', 40)",
              "INSERT INTO CUST (CORPNO, CUSTNO, COMPANY, QCYSKYE) VALUES (0, 1, '丙', 70)",
              "INSERT INTO SFK_ORDER (CORPNO, DJLX, DJBH, STATE, CUSTNO, QCJE) VALUES (0, 106, 'S1', 1, 1, 30),"
              " (0, 106, 'S2', 1, 1, 20), (0, 106, 'S3', 0, 1, 99), (0, 107, 'S4', 1, 1, 30), (0, 112, 'S5', 1, 2, 5)",
              "UPDATE VERSION SET VERSION = 6"})
            db->ExecuteSql(QString::fromUtf8(s));
        // With VERSION at 6 the next start takes the database for one from before step 7.
        db->Close();
        EXPECT_TRUE(server->StopServer(false));
    }
    // The second round starts on the database the first one upgraded: the same figures must come
    // out, and the conversion must be absent from its log.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto server = start(shipped);
        ASSERT_TRUE(server->StartServer(false)) << qPrintable(server->lastError());
        auto db = DbConnection::CreateDbConnection(DbTypePrivate(), server->context().dbSettings);
        db->Open();
        // Supplier 1 had 150 and gets 30 and 20 back from S1 and S2; S3 has STATE 0 and is left
        // out. Customer 1 goes from 70 to 100 by S4. S5 of type 112 leaves supplier 2 at 40.
        EXPECT_EQ(db->Query(figures).text(0, 0), QStringLiteral("1:200 2:40 / 1:100"));
        // The part still open is the figure less what was posted: 200 - 50 = 150, the amount that
        // was stored before the upgrade.
        EXPECT_EQ(db->Query(QStringLiteral("SELECT USER_OPENING_OPEN(true, 0, 1)::float8")).text(0, 0),
                  QStringLiteral("150"));
        EXPECT_GE(db->Query(QStringLiteral("SELECT VERSION FROM VERSION")).value(0, 0).toInt64(), 7);
        db->Close();
        // Each start writes a log of its own.
        EXPECT_EQ(log().count(QStringLiteral("转换数据[USER_UPGRADE_7]")), round == 0 ? 1 : 0) << log().toStdString();
        EXPECT_TRUE(server->StopServer(false));
    }
}
