/*
 * Runs a real QovServer over temporary folders and checks what one run leaves behind for the next.
 * Within a test the servers hand on state through the folder, and in the last test also through
 * the settings file in use, so the order of the blocks matters and each server is stopped before
 * another opens its folder. A server goes through InitServer and StartServer before its port and
 * database settings are read. Tests then look at it from outside as a wire client, or from beneath
 * through a direct DbConnection.
 */
#include "foundation/CommandCodes.h"
#include "foundation/EngineError.h"
#include "foundation/SettingsFile.h"
#include "server/QovServer.h"
#include "server/tests/PrivateClusterFixture.h"
#include "server/tests/TestServer.h"
#include "server/tests/WireTestClient.h"
#include "server/util/PasswordHash.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>

using namespace quendix;
using quendix::test::WireTestClient;

namespace {

// Calls with the same folder describe the same install, which is how a test restarts over earlier
// data. Tests that need other passwords change the returned copy before a server is built from it.
ServerSettings settingsIn(const QString &folder)
{
    return quendix::test::TestServerSettings(folder);
}

// Each test calls this before it builds a server, because the event processing used while waiting
// for a stop needs an application object.
QCoreApplication &app()
{
    return quendix::test::TestApplication();
}

} // namespace

TEST(ServerStart, FirstStartCreatesTheCompanyDatabaseAndLaterStartsAttachIt)
{
    app();
    quendix::test::EngineTempDir dir;
    ASSERT_TRUE(dir.isValid());
    const ServerSettings settings = settingsIn(dir.path());

    {
        // The inner block destroys this server before its log is read and before a second server
        // opens the same folder.
        QovServer server(settings);
        server.InitServer();
        ASSERT_TRUE(server.StartServer(false)) << qPrintable(server.lastError());
        EXPECT_FALSE(server.stopped());
        EXPECT_GT(server.context().catalogueVersion.load(), 0);
        // A freshly created database is at the version of the catalogue it was made from.
        EXPECT_EQ(server.context().catalogueVersion.load(), server.context().databaseVersion.load());

        // The first administrator has no password yet.
        WireTestClient c(server.listeningPort());
        MessageReader logon = c.login(true, 1, QString());
        ASSERT_EQ(logon.code(), 0);
        // Fields are read in wire order, so this one must be consumed even though its value is not
        // checked. Without it the three reads below would start at the wrong place.
        logon.readInt16();
        EXPECT_EQ(logon.readShortText(), DbTypePrivate());
        EXPECT_EQ(logon.readShortText(), QStringLiteral("QOV_JXC"));
        EXPECT_EQ(logon.readUInt16(), server.context().catalogueVersion.load());

        MessageWriter w;
        w.reset();
        c.send(CMD_GET_TABLENAMES, w);
        MessageReader tables = c.reply();
        ASSERT_EQ(tables.code(), 0);
        QStringList names;
        // The reply carries a count and then that many names. A count of zero leaves the list
        // empty, and the two checks below fail.
        for (int n = tables.readInt32(); n > 0; --n)
            names << tables.readShortText();
        EXPECT_TRUE(names.contains(QStringLiteral("USERS")));
        EXPECT_TRUE(names.contains(QStringLiteral("VERSION")));

        // A client's stop ends every session, its own too, without a reply.
        w.reset();
        c.send(CMD_STOP_SERVER, w);
        EXPECT_TRUE(c.waitClosed(10000));
        // A closed connection does not yet mean a finished stop. The loop polls stopped() for up
        // to 20 seconds and keeps events moving, so that work queued to this thread can run.
        QDeadlineTimer deadline(20000);
        while (!server.stopped() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_TRUE(server.stopped());
        EXPECT_EQ(server.context().uptimeSeconds(), -1);
    }

    // The log kept the start and the stop.
    QFile log(dir.path() + QStringLiteral("/QOV_SERVER.LOG"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // Both texts are matched as parts of the log, so whatever surrounds them on their lines does
    // not matter. They stand for creating the company database and stopping the program server.
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("创建帐套")));
    EXPECT_TRUE(text.contains(QStringLiteral("停止程序服务器")));

    // The same settings meet a folder that already holds a database. User 1 still logs on with an
    // empty password, as in the first run.
    QovServer again(settings);
    again.InitServer();
    ASSERT_TRUE(again.StartServer(false)) << qPrintable(again.lastError());
    WireTestClient c(again.listeningPort());
    EXPECT_EQ(c.login(true, 1, QString()).code(), 0);
    EXPECT_TRUE(again.StopServer(false));
    EXPECT_TRUE(c.waitClosed(5000));
}

// The first block makes a proper company database and then swaps its VERSION table for an
// unrelated one. The next two starts must both refuse it.
TEST(ServerStart, AForeignDatabaseStopsTheStartAndStopsTheEngine)
{
    app();
    quendix::test::EngineTempDir dir;
    ASSERT_TRUE(dir.isValid());
    const ServerSettings settings = settingsIn(dir.path());
    {
        QovServer server(settings);
        server.InitServer();
        ASSERT_TRUE(server.StartServer(false)) << qPrintable(server.lastError());
        // Someone else's table in the company database, and no marker.
        auto db = DbConnection::CreateDbConnection(DbTypePrivate(), server.context().dbSettings);
        db->Open();
        db->ExecuteSql(QStringLiteral("DROP TABLE VERSION"));
        db->ExecuteSql(QStringLiteral("CREATE TABLE FOREIGN_STUFF (A integer)"));
        // Closed before StopServer, so that this direct connection is not still open when the
        // engine is asked to end.
        db->Close();
        EXPECT_TRUE(server.StopServer(false));
    }
    // Declared outside the block because it is compared after the server that produced it is gone.
    QString firstError;
    {
        QovServer server(settings);
        server.InitServer();
        EXPECT_FALSE(server.StartServer(false));
        EXPECT_TRUE(server.stopped());
        firstError = server.lastError();
        // This word, meaning the marker, ties the refusal to the dropped table. Any other cause of
        // a failed start would not satisfy the test.
        EXPECT_TRUE(firstError.contains(QStringLiteral("标志"))) << qPrintable(firstError);
    }
    // The failed start ended its engine: a new start meets the same
    // database again, not an engine still holding the folder.
    QovServer retry(settings);
    retry.InitServer();
    EXPECT_FALSE(retry.StartServer(false));
    EXPECT_EQ(retry.lastError(), firstError);
}

// Three starts over one folder: the first is turned back into the older layout, the second moves
// the hash, and the third shows that the move is not repeated.
TEST(ServerStart, TheHashesOfAnOlderDatabaseMoveOutOfUsersOnce)
{
    app();
    quendix::test::EngineTempDir dir;
    ASSERT_TRUE(dir.isValid());
    const ServerSettings settings = settingsIn(dir.path());
    // Each call opens a new connection, which the callers below use for a single statement.
    auto sessionDb = [](QovServer &server) {
        auto db = DbConnection::CreateDbConnection(DbTypePrivate(), server.context().dbSettings);
        db->Open();
        return db;
    };
    auto usersHash = [&](QovServer &server) {
        return sessionDb(server)->Query(QStringLiteral("SELECT PASSWD FROM USERS WHERE USERID = 1")).text(0, 0);
    };
    auto logsOn = [](QovServer &server, const QString &password) {
        WireTestClient c(server.listeningPort());
        return c.login(true, 1, password).code() == 0;
    };
    {
        // As a server before the store left it: the hash in USERS.PASSWD.
        QovServer server(settings);
        server.InitServer();
        ASSERT_TRUE(server.StartServer(false)) << qPrintable(server.lastError());
        // {SYSTEMP} is the server's own folder.
        const QFileInfo systemp(dir.path() + QStringLiteral("/SYSTEMP"));
        EXPECT_TRUE(systemp.isDir());
        // Masks out the owner's bits and expects nothing to remain. Mode 0700 gives an empty set
        // and passes, while 0750 would leave ReadGroup and ExeGroup and fail.
        EXPECT_EQ(systemp.permissions()
                      & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                         | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
                  QFileDevice::Permissions());
        sessionDb(server)->ExecuteSql(QStringLiteral("UPDATE USERS SET PASSWD = $1 WHERE USERID = 1"),
                                      {Variant(PasswordHash::hash(QStringLiteral("old pw")))});
        // Dropping the schema is done as postgres, through the engine's own socket folder and
        // port, and not with the session settings that sessionDb uses.
        DbConnectionParams p;
        p.host = server.context().dbSettings.privateSocketFolder;
        p.port = server.context().dbSettings.privatePort;
        p.user = QStringLiteral("postgres");
        p.password = settings.adminPassword;
        DbConnection admin(DbTypePrivate(), p);
        admin.Open();
        // CASCADE takes the schema's contents along, so the next start finds a hash in USERS and
        // no store beside it.
        admin.ExecuteSql(QStringLiteral("DROP SCHEMA logon CASCADE"));
        EXPECT_TRUE(server.StopServer(false));
    }
    {
        QovServer server(settings);
        server.InitServer();
        ASSERT_TRUE(server.StartServer(false)) << qPrintable(server.lastError());
        // The old password works although the store was dropped, so its hash came from USERS. The
        // refused empty password shows that the account did not fall back to having none.
        EXPECT_TRUE(logsOn(server, QStringLiteral("old pw")));
        EXPECT_FALSE(logsOn(server, QString()));
        // QString treats null and empty as equal, so either satisfies this check.
        EXPECT_EQ(usersHash(server), QString());
        // Written by a session now, it is never taken.
        sessionDb(server)->ExecuteSql(QStringLiteral("UPDATE USERS SET PASSWD = $1 WHERE USERID = 1"),
                                      {Variant(PasswordHash::hash(QStringLiteral("planted")))});
        EXPECT_TRUE(server.StopServer(false));
    }
    QovServer server(settings);
    server.InitServer();
    ASSERT_TRUE(server.StartServer(false)) << qPrintable(server.lastError());
    // This start met both the store filled by the second one and a different hash in USERS. The
    // store's hash has to win.
    EXPECT_FALSE(logsOn(server, QStringLiteral("planted")));
    EXPECT_TRUE(logsOn(server, QStringLiteral("old pw")));
    EXPECT_TRUE(server.StopServer(false));
}

TEST(ServerStart, TheClusterPasswordsAreMadeForEachInstallAndKeptInThePrivateSettings)
{
    app();
    quendix::test::EngineTempDir dir;
    quendix::test::EngineTempDir fresh;
    ASSERT_TRUE(dir.isValid() && fresh.isValid());
    // Reads whichever settings file is current, so the same key gives another value once
    // SetSettingsFilePath has switched to the fresh folder.
    const auto kept = [](const char *key) { return GetRegValue(QString::fromLatin1(key), ServerSettings::Section); };
    // Tells whether postgres can connect with this password. Any exception from Open counts as a
    // no, so a false says most next to a true from the same server.
    const auto opens = [](QovServer &server, const QString &password) {
        DbConnectionParams p;
        p.host = server.context().dbSettings.privateSocketFolder;
        p.port = server.context().dbSettings.privatePort;
        p.user = QStringLiteral("postgres");
        p.password = password;
        DbConnection admin(DbTypePrivate(), p);
        try {
            admin.Open();
            return true;
        } catch (const std::exception &) {
            return false;
        }
    };
    // With both passwords empty, the server has to come up with them itself.
    const auto withoutPasswords = [](const QString &folder) {
        ServerSettings s = settingsIn(folder);
        s.adminPassword.clear();
        s.sessionPassword.clear();
        return s;
    };
    const QString builtIn = PrivateInstanceConfig::builtInAdminPassword();
    const QString ini = dir.path() + QStringLiteral("/QUENDIX.INI");
    // Set before the first server is built, since the passwords it keeps are read back from this
    // file.
    SetSettingsFilePath(ini);

    // An older install, whose cluster was made with the built-in password.
    ServerSettings older = settingsIn(dir.path());
    older.adminPassword = builtIn;
    {
        QovServer server(older);
        server.InitServer();
        ASSERT_TRUE(server.StartServer(false)) << qPrintable(server.lastError());
        EXPECT_TRUE(opens(server, builtIn));
        EXPECT_TRUE(server.StopServer(false));
    }
    // Its first start without passwords in the settings replaces it.
    {
        QovServer server(withoutPasswords(dir.path()));
        server.InitServer();
        ASSERT_TRUE(server.StartServer(false)) << qPrintable(server.lastError());
        EXPECT_TRUE(server.StopServer(false));
    }
    // Copied now because kept() reads another file later, and the fresh install's password is
    // compared with this one.
    const QString admin = kept("PG_ADMIN_PASSWORD");
    const QString session = kept("PG_SESSION_PASSWORD");
    EXPECT_GE(admin.size(), 24);
    EXPECT_GE(session.size(), 24);
    EXPECT_NE(admin, builtIn);
    EXPECT_NE(admin, session);
    // With mode 0600 the mask leaves nothing. With 0644 it would leave ReadGroup and ReadOther,
    // and the check would fail.
    EXPECT_EQ(
        QFileInfo(ini).permissions()
            & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
        QFileDevice::Permissions());
    // Later starts take them from the settings; the built-in text opens nothing.
    ServerSettings later = settingsIn(dir.path());
    later.adminPassword = admin;
    later.sessionPassword = session;
    {
        QovServer server(later);
        server.InitServer();
        ASSERT_TRUE(server.StartServer(false)) << qPrintable(server.lastError());
        EXPECT_TRUE(opens(server, admin));
        EXPECT_FALSE(opens(server, builtIn));
        WireTestClient c(server.listeningPort());
        EXPECT_EQ(c.login(true, 1).code(), 0);
        EXPECT_TRUE(server.StopServer(false));
    }

    // A new install has a password of its own from the first start.
    SetSettingsFilePath(fresh.path() + QStringLiteral("/QUENDIX.INI"));
    {
        QovServer server(withoutPasswords(fresh.path()));
        server.InitServer();
        ASSERT_TRUE(server.StartServer(false)) << qPrintable(server.lastError());
        EXPECT_NE(kept("PG_ADMIN_PASSWORD"), admin);
        EXPECT_TRUE(opens(server, kept("PG_ADMIN_PASSWORD")));
        EXPECT_FALSE(opens(server, builtIn));
        EXPECT_TRUE(server.StopServer(false));
    }
    // The path outlives the test, so it is reset before the temporary folders disappear.
    SetSettingsFilePath(QString());
}
