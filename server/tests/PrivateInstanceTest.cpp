/*
 * Tests the life of a private engine: creating, starting, stopping, a failed start and a crash.
 * Each test runs an instance in a temporary folder of its own and leaves the shared cluster alone,
 * because it stops, misconfigures or kills the engine. Where data has to survive, a row in the
 * table "kept" is written before the engine goes down and looked up after the next start.
 */
#include "foundation/Exception.h"
#include "foundation/tests/ThrownMessage.h"
#include "server/db/DbRoutines.h"
#include "server/db/PrivateInstance.h"
#include "server/tests/PrivateClusterFixture.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QDir>
#include <QFile>

#include <csignal>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quendix;
using namespace quendix::test;

namespace {

// Opens a session with the instance's ordinary session settings and no test schema. The instance
// must be running, and the caller has to drop the connection before stopping it.
std::unique_ptr<DbConnection> sessionConnection(const PrivateInstance &instance)
{
    auto db = DbConnection::CreateDbConnection(DbTypePrivate(), instance.sessionSettings());
    db->Open();
    return db;
}

} // namespace

TEST(PrivateInstanceTest, CreatesStartsStopsAndRestartsCluster)
{
    EngineTempDir dir;
    ASSERT_TRUE(dir.isValid());
    // Declared after dir, so it is destroyed first, while its folder still exists.
    PrivateInstance instance(TestInstanceConfig(dir.path() + QStringLiteral("/server")));
    ASSERT_NO_THROW(instance.StartEmbeddedSqlServer());
    EXPECT_TRUE(instance.IsRunning());
    EXPECT_TRUE(instance.EngineLogHasReadyLine());
    // The superuser's password file is gone once the cluster exists.
    EXPECT_TRUE(QDir(dir.path() + QStringLiteral("/server"))
                    .entryList({QStringLiteral(".pwfile-*")}, QDir::Files | QDir::Hidden)
                    .isEmpty());

    // PostgreSQL refuses to run as root, so under root the engine needs another account, and the
    // data folder must belong to that one. For other users there is no change of account to check.
    if (::geteuid() == 0) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(instance.dataFolder()).constData(), &st), 0);
        const passwd *pw = ::getpwnam("postgres");
        ASSERT_NE(pw, nullptr);
        EXPECT_EQ(st.st_uid, pw->pw_uid);
    }
    {
        auto db = sessionConnection(instance);
        // No TCP port; sessions are not superusers; the catalogue schema and
        // citext exist.
        EXPECT_EQ(GetSqlField(*db, QStringLiteral("SHOW listen_addresses"), QStringLiteral("listen_addresses"), true)
                      .toString(),
                  QString());
        // Asks about current_user, so it tests the role this session really has, not the one the
        // settings name.
        EXPECT_FALSE(GetSqlField(*db, QStringLiteral("SELECT rolsuper FROM pg_roles WHERE rolname = current_user"),
                                 QStringLiteral("rolsuper"), true)
                         .toBool());
        // information_schema.schemata lists only schemas the current role has access to, so this
        // also shows that sessions can reach "master".
        EXPECT_TRUE(RowExists(*db, QStringLiteral("information_schema.schemata"), QStringLiteral("schema_name"),
                              {Variant("master")}));
        // citext compares without regard to case, so 'Abc' equals 'aBC' here; as plain text they
        // would differ.
        EXPECT_TRUE(
            GetSqlField(*db, QStringLiteral("SELECT 'Abc'::citext = 'aBC' AS same"), QStringLiteral("same"), true)
                .toBool());
        db->ExecuteSql(QStringLiteral("CREATE TABLE kept (id integer PRIMARY KEY)"));
        db->ExecuteSql(QStringLiteral("INSERT INTO kept VALUES (7)"));
    }
    ASSERT_NO_THROW(instance.StopEmbeddedSqlServer());
    EXPECT_FALSE(instance.IsRunning());

    // The second start finds the cluster and keeps its data.
    ASSERT_NO_THROW(instance.StartEmbeddedSqlServer());
    auto db = sessionConnection(instance);
    EXPECT_TRUE(RowExists(*db, QStringLiteral("kept"), QStringLiteral("id"), {Variant(7)}));
    // This session lives outside a block, so it is ended by hand before the engine is stopped.
    db.reset();
    EXPECT_NO_THROW(instance.StopEmbeddedSqlServer());
}

TEST(PrivateInstanceTest, EngineThatCannotStartFailsNamingTheLog)
{
    EngineTempDir dir;
    ASSERT_TRUE(dir.isValid());
    PrivateInstance instance(TestInstanceConfig(dir.path() + QStringLiteral("/server")));
    // A first complete run is needed: it creates the cluster and with it the postgresql.conf that
    // is spoilt below.
    ASSERT_NO_THROW(instance.StartEmbeddedSqlServer());
    ASSERT_NO_THROW(instance.StopEmbeddedSqlServer());
    // The log now holds the ready line of that run; it must not count.
    QFile conf(instance.dataFolder() + QStringLiteral("/postgresql.conf"));
    ASSERT_TRUE(conf.open(QIODevice::Append));
    // shared_buffers takes a number with an optional memory unit. The engine rejects this text
    // while reading its settings and ends before it is ready.
    conf.write("shared_buffers = 'not a size'\n");
    // QFile buffers what is written; closing it puts the line on file before the engine reads it.
    conf.close();

    QElapsedTimer timer;
    timer.start();
    const QString error = ThrownMessage([&] { instance.StartEmbeddedSqlServer(); });
    // The message must lead the user to the log, so both its path and the Chinese wording are
    // fixed here. Changing that text means changing this test.
    EXPECT_TRUE(error.contains(instance.logFilePath())) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("启动系统错误"))) << error.toStdString();
    // TestInstanceConfig() allows 60000 ms for a start. Staying under half of that shows that the
    // start gave up when the engine ended, not when the time ran out.
    EXPECT_LT(timer.elapsed(), 30000); // an engine that ended is not waited for
    EXPECT_FALSE(instance.IsRunning());
    EXPECT_FALSE(instance.EngineLogHasReadyLine());
}

TEST(PrivateInstanceTest, CrashedEngineIsReportedAndRecoversAtNextStart)
{
    EngineTempDir dir;
    ASSERT_TRUE(dir.isValid());
    PrivateInstance instance(TestInstanceConfig(dir.path() + QStringLiteral("/server")));
    ASSERT_NO_THROW(instance.StartEmbeddedSqlServer());
    {
        auto db = sessionConnection(instance);
        db->ExecuteSql(QStringLiteral("CREATE TABLE kept (id integer PRIMARY KEY)"));
        db->ExecuteSql(QStringLiteral("INSERT INTO kept VALUES (1)"));
    }
    // An immediate shutdown behind the server's back is a crash to it.
    ASSERT_EQ(::kill(instance.enginePid(), SIGQUIT), 0);
    // Waits at most 500 times 20 ms, about 10 seconds, and leaves as soon as the engine is seen to
    // be gone. If it is still running then, the next check fails.
    for (int i = 0; i < 500 && instance.IsRunning(); ++i)
        ::usleep(20000);
    EXPECT_TRUE(ThrownMessage([&] { instance.CheckEngineRunning(); }).contains(QStringLiteral("意外退出")));
    // Stopping a crashed engine is expected to throw as well, and the instance must still be able
    // to start again afterwards.
    EXPECT_TRUE(ThrownMessage([&] { instance.StopEmbeddedSqlServer(); }).contains(instance.logFilePath()));

    ASSERT_NO_THROW(instance.StartEmbeddedSqlServer());
    // The killed engine wrote no shutdown checkpoint, so the next start has to replay its
    // write-ahead log, which leaves this line.
    EXPECT_TRUE(instance.EngineLogHasRecoveryLine());
    auto db = sessionConnection(instance);
    // Only the process died, not the system: what the engine had handed to the kernel is still
    // there, so the row is expected even with syncToDisk off.
    EXPECT_TRUE(RowExists(*db, QStringLiteral("kept"), QStringLiteral("id"), {Variant(1)}));
    db.reset();
    EXPECT_NO_THROW(instance.StopEmbeddedSqlServer());
}
