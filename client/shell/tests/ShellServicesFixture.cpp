#include "client/shell/tests/ShellServicesFixture.h"

#include "client/core/ClientTransport.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "server/tests/TestServer.h"

#include <gtest/gtest.h>

namespace quendix::test {

namespace {

class ServerEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override
    {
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
