/*
 * Checks what rights a user holds and what the operation log stores. The rights tests load a
 * user's RIGHTSITM rows through TFmDBHead1 and then ask GET_HASQX, HasModuleRight or
 * MenuItemAllowed, which must agree with the loaded set. While no set is loaded, every right is
 * granted, so a refusal can be tested only after LoadRights. The log test switches logging through
 * the third argument of LogIn and reads the rows back.
 */
#include "client/core/NetworkRoutines.h"
#include "client/core/RequestFunctions.h"
#include "client/shell/RightsChecks.h"
#include "client/shell/tests/ShellServicesFixture.h"
#include "client/shell/TFmDBHead1.h"
#include "client/widgets/ModuleRights.h"

#include <gtest/gtest.h>

using namespace quendix;
using quendix::test::LogIn;
using quendix::test::Sql;

namespace {

class RightsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Sql(QStringLiteral("INSERT INTO RIGHTSITM (USERID, ID, ITEM_ID) VALUES (7, 10, -1), (7, 10, 3), (7, -1, 6),"
                           " (8, 20, -1)"));
    }
    void TearDown() override { LogIn(1, 0); }

    // Made anew for each test, so rights loaded in one test do not reach the next.
    TFmDBHead1 module;
};

} // namespace

TEST_F(RightsTest, BeforeTheLoginEveryRightIsGranted)
{
    LogIn(7, 0);
    EXPECT_FALSE(module.PUB_QX_DATASET().Active());
    EXPECT_TRUE(GET_HASQX(999, 4));
    EXPECT_TRUE(HasModuleRight(999, 4));
}

TEST_F(RightsTest, AUserHoldsExactlyTheLoadedItems)
{
    LogIn(7, 0);
    module.LoadRights(7);
    // Items are separate rights: user 7 holds -1 and 3 of module 10, and that does not include
    // item 2.
    struct Case {
        int module, item;
        bool held;
    } cases[] = {{10, -1, true}, {10, 3, true}, {-1, 6, true}, {10, 2, false}, {20, -1, false}, {-1, 1, false}};
    for (const Case &c : cases) {
        EXPECT_EQ(GET_HASQX(c.module, c.item), c.held) << c.module << "," << c.item;
        // The module framework asks the same question through its hook.
        EXPECT_EQ(HasModuleRight(c.module, c.item), c.held) << c.module << "," << c.item;
    }
    // An inheriting user is loaded with the rows of the user it names.
    module.LoadRights(8);
    EXPECT_TRUE(GET_HASQX(20, -1));
    EXPECT_FALSE(GET_HASQX(10, -1));

    module.CloseRights();
    // Module 20 has no row for item 5; the right is granted because the set is closed again.
    EXPECT_TRUE(GET_HASQX(20, 5));
}

TEST_F(RightsTest, TheAdministratorHoldsEveryRightWithoutRows)
{
    LogIn(1, 0);
    module.LoadRights(1);
    // User 1 has no rows, yet holds every right asked for, so an empty set must not be read as a
    // refusal here.
    EXPECT_TRUE(module.PUB_QX_DATASET().IsEmpty());
    EXPECT_TRUE(GET_HASQX(10, 2));
    EXPECT_TRUE(GET_HASQX(-1, 1));
}

TEST_F(RightsTest, MenuEntries)
{
    LogIn(7, 0);
    module.LoadRights(7);
    // An entry that is already hidden stays hidden even with the right, as the last case shows.
    // 5000, 3000, 286 and -1 appear without a row for item -1, while 5001 and 20 are dropped.
    struct Case {
        int module;
        bool visible, shown;
    } cases[] = {{5000, true, true}, {3000, true, true}, {5001, true, false}, {73, false, false}, {286, true, true},
                 {-1, true, true}, {10, true, true}, {20, true, false}, {10, false, false}};
    for (const Case &c : cases)
        EXPECT_EQ(MenuItemAllowed(c.module, c.visible), c.shown) << c.module;
}

TEST(OperationLog, WrittenOnlyWhileSwitchedOnAndStoredWhole)
{
    const auto count = [] {
        return GET_SQLFIELD(QStringLiteral("SELECT COUNT(*) AS N FROM QUENDIX_LOG"), QStringLiteral("N")).toInt();
    };
    ASSERT_EQ(count(), 0);
    // The third character is the switch: here all the others but one are 1 and nothing is written,
    // while below it alone is 1.
    LogIn(5, 0, QStringLiteral("1101111111111111"));
    WriteOperationLog(42, QStringLiteral("not written"));
    EXPECT_EQ(count(), 0);

    LogIn(5, 0, QStringLiteral("0010000000000000"));
    // Quotes, a backslash and a percent sign must come back unchanged.
    const QString quoted = QStringLiteral("保存单据：O'Brien's \"1\" \\ 100%");
    WriteOperationLog(42, quoted);
    WriteOperationLog(43, QString(300, u'字'));
    LogIn(1, 0);

    ASSERT_EQ(count(), 2);
    const Variant first = GET_SQLFIELD(QStringLiteral("SELECT ID,CZY,CZMK,CZNR,CZ_DATE FROM QUENDIX_LOG WHERE CZMK=42"),
                                       QStringLiteral("ID;CZY;CZMK;CZNR;CZ_DATE"));
    EXPECT_EQ(first.array().element(0).toInt(), 1); // numbered by the table, from 1
    EXPECT_EQ(first.array().element(1).toInt(), 5);
    EXPECT_EQ(first.array().element(3).toString(), quoted);
    EXPECT_FALSE(first.array().element(4).isNullOrEmpty());
    QStringList addresses;
    GetLocalIPList(addresses);
    EXPECT_EQ(GET_SQLFIELD(QStringLiteral("SELECT CZIP FROM QUENDIX_LOG WHERE CZMK=42"), QStringLiteral("CZIP")).toString(),
              addresses.value(0));
    const Variant second =
        GET_SQLFIELD(QStringLiteral("SELECT ID,CZNR FROM QUENDIX_LOG WHERE CZMK=43"), QStringLiteral("ID;CZNR"));
    EXPECT_EQ(second.array().element(0).toInt(), 2);
    // The text of 300 characters is cut to 200, counted in characters and not in bytes.
    EXPECT_EQ(second.array().element(1).toString(), QString(200, u'字'));
}
