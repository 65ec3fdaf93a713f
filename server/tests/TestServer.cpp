#include "server/tests/TestServer.h"

#include "foundation/Exception.h"
#include "server/DbConnection.h"

namespace quendix::test {

QCoreApplication &TestApplication()
{
    if (auto *existing = QCoreApplication::instance())
        return *existing;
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
    m_server.reset();
}

} // namespace quendix::test
