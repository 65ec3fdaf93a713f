#pragma once

#include "client/masterdata/tests/MasterDataFixture.h"

#include <QString>

namespace quendix::test {

// The staff and company windows' tests: the shell's and the master-data
// modules are registered, and after each test the session is user 1 of the
// head office again, with no rights loaded.
class BranchTest : public MasterDataTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The branch 1 "北京分公司" under the head office, with the costing
    // method Costing (none when empty), and its department "销售部".
    static void addBranch(const QString &Costing = QString());
};

} // namespace quendix::test
