/*
 * Runs a complete server inside the test program and gives tests a way into its database as the
 * owner. Constructing a TestServer makes the Qt application if needed, fills the settings, then
 * initialises and starts the server, throwing if that fails. Most tests can share one instance,
 * built at the first request and taken down by a googletest environment.
 */
#include "server/tests/TestServer.h"

#include "foundation/Exception.h"
#include "server/db/DbConnection.h"

#include <gtest/gtest.h>

namespace quendix::test {

QCoreApplication &TestApplication()
{
    if (auto *existing = QCoreApplication::instance())
        return *existing;
    // QCoreApplication keeps references to argc and argv for as long as it lives, so they are
    // static too.
    static int argc = 1;
    static char name[] = "quendix_test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

ServerSettings TestServerSettings(const QString &folder)
{
    ServerSettings s;
    s.baseFolder = folder;
    s.port = 0;
    s.databaseType = DbTypePrivate();
    s.imageFolder = folder + QStringLiteral("/IMAGE");
    s.backupFolder = folder + QStringLiteral("/BACKUP");
    s.tempFolder = folder + QStringLiteral("/TEMP");
    const PrivateInstanceConfig c = TestInstanceConfig(folder);
    s.adminPassword = c.adminPassword;
    s.sessionPassword = c.sessionPassword;
    s.engineSyncToDisk = c.syncToDisk;
    return s;
}

TestServer::TestServer()
{
    if (!QCoreApplication::instance())
        TestApplication();
    if (!m_dir.isValid())
        throw Exception(QStringLiteral("不能建立测试文件夹"));
    m_server = std::make_unique<QovServer>(TestServerSettings(m_dir.path()));
    m_server->InitServer();
    if (!m_server->StartServer(false))
        throw Exception(m_server->lastError());
}

TestServer::~TestServer()
{
    // The owner's connection leads into the database the server runs, so it is closed first.
    m_owner.reset();
    m_server.reset();
}

void TestServer::ExecuteAsOwner(const QString &sql)
{
    owner().ExecuteSql(sql);
}

QString TestServer::QueryAsOwner(const QString &sql)
{
    return owner().Query(sql).text(0, 0);
}

// Opened at the first use and then kept for later statements.
DbConnection &TestServer::owner()
{
    if (!m_owner) {
        m_owner = DbConnection::CreateDbConnection(DbTypePrivate(), m_server->context().dbSettings);
        m_owner->Open();
    }
    return *m_owner;
}

namespace {

std::unique_ptr<TestServer> &sharedServer()
{
    static std::unique_ptr<TestServer> s;
    return s;
}

class SharedServerEnvironment final : public ::testing::Environment
{
public:
    // Stops the server before static objects are destroyed. The application object may have been
    // made inside the server's constructor, and would then be destroyed before a server left to
    // its own static.
    void TearDown() override { sharedServer().reset(); }
};

// googletest owns the environment and deletes it. The variable exists so that the registration
// runs before main.
[[maybe_unused]] ::testing::Environment *const g_sharedServerEnvironment =
    ::testing::AddGlobalTestEnvironment(new SharedServerEnvironment);

} // namespace

TestServer &SharedTestServer()
{
    std::unique_ptr<TestServer> &s = sharedServer();
    // If the constructor throws, the pointer stays empty and the next call tries again.
    if (!s)
        s = std::make_unique<TestServer>();
    return *s;
}

} // namespace quendix::test
