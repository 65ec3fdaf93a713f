#include "client/shell/tests/ShellServicesFixture.h"

#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/widgets/tests/SharedServerConnection.h"

#include <gtest/gtest.h>

namespace quendix::test {

namespace {

[[maybe_unused]] ::testing::Environment *const g_environment =
    ::testing::AddGlobalTestEnvironment(new SharedServerConnection);

} // namespace

void Sql(const QString &sql, bool)
{
    // Set-ups write posted documents and rights, which no session may; the
    // owner's connection reaches the catalogue too.
    SharedTestServer().ExecuteAsOwner(sql);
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
