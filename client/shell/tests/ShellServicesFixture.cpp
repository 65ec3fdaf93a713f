#include "client/shell/tests/ShellServicesFixture.h"

#include "client/core/ClientTransport.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "server/tests/TestServer.h"

#include <gtest/gtest.h>

#include <QApplication>


namespace quendix::test {

namespace {

QApplication &app()
{
    static int argc = 1;
    static char name[] = "shell_services_tests";
    static char *argv[] = {name, nullptr};
    // Run directly (not through ctest) the program still needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication a(argc, argv);
    return a;
}

class ServerEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override
    {
        app();
        ConnectServer(QStringLiteral("127.0.0.1"), SharedTestServer().port(), 10, 1, 1, QString());
    }

    void TearDown() override { DisconnectServer(); }
};

[[maybe_unused]] ::testing::Environment *const g_environment =
    ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

} // namespace

void Sql(const QString &sql, bool system)
{
    EXECSQL(sql, system);
}

void LogIn(int userId, int corpNo, const QString &switches)
{
    UpdateSession([&](SessionValues &v) {
        v.PUB_UserId = userId;
        v.PUB_CORPNO = corpNo;
        v.PUB_RightsUserId = userId;
        v.PUB_Switches = switches;
        v.PUB_UseAllStores = false;
        v.PUB_BarcodeType = QStringLiteral("D");
    });
}

} // namespace quendix::test
