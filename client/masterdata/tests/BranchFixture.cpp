/*
 * Registers the shell and master-data modules on the first test of the process, puts the session
 * back after each one, and inserts a branch with one department on request.
 */
#include "client/masterdata/tests/BranchFixture.h"

#include "client/core/SessionValues.h"
#include "client/masterdata/MasterDataModules.h"
#include "client/shell/RightsChecks.h"
#include "client/shell/ShellToolModules.h"
#include "client/shell/ShellWindowModules.h"

namespace quendix::test {

void BranchTest::SetUp()
{
    MasterDataTest::SetUp();
    // The flag outlives the fixture object, which is built anew for each test, so later tests skip
    // the registration.
    static bool registered = false;
    if (!registered) {
        registerShellWindowModules();
        registerShellToolModules();
        registerMasterDataModules();
        registered = true;
    }
}

void BranchTest::TearDown()
{
    CloseUserRights();
    UpdateSession([](SessionValues &s) {
        s.PUB_UserId = 1;
        s.PUB_CORPNO = 0;
    });
    MasterDataTest::TearDown();
}

void BranchTest::addBranch(const QString &Costing)
{
    // An empty Costing becomes an unquoted NULL; other text goes between quotes as it stands, so
    // it must hold no quote itself.
    sql(QStringLiteral("INSERT INTO CORP (CORPNO, DESCRIPTION, TREENO, UP_NO, JJFS) VALUES (1, '北京分公司', 1, 0, %1)")
            .arg(Costing.isEmpty() ? QStringLiteral("NULL") : u'\'' + Costing + u'\''));
    sql(QStringLiteral("INSERT INTO DEPT (CORPNO, DESCRIPTION) VALUES (1, '销售部')"));
}

} // namespace quendix::test
