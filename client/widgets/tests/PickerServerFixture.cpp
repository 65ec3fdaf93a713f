/*
 * Gives the picker tests a database with known goods, categories, companies and partners, and a
 * scripted prompt service for the length of a test. The rows go in once through Sql and stay for
 * the whole run, so a test that adds rows has to take them out again. SetUp and TearDown handle
 * the session values and the prompt service around each test. WhenShown has to be called before
 * the blocking picker call, since its step runs while that call waits.
 */
#include "client/widgets/tests/PickerServerFixture.h"

#include "client/core/SessionValues.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/tests/SharedServerConnection.h"
#include "client/widgets/tests/WindowSteps.h"

#include <QDialog>
#include <QWidget>

#include <memory>

namespace quendix::test {

namespace {

// GoogleTest owns the environment and sets it up inside RUN_ALL_TESTS, before SetUpTestSuite sends
// its first statement.
[[maybe_unused]] ::testing::Environment *const g_environment =
    ::testing::AddGlobalTestEnvironment(new SharedServerConnection);

// Suites named through aliases of PickerServerTest each call SetUpTestSuite; without this flag the
// second one would insert the same rows again.
bool g_rowsMade = false;

} // namespace

void Sql(const QString &Statement)
{
    // Set-ups write stock, which no session may.
    SharedTestServer().ExecuteAsOwner(Statement);
}

void WhenShown(const QString &Name, std::function<void(QWidget *)> Step)
{
    RunWhenShown(Name, [Name, Step](QWidget *w) {
        Step(w);
        // A step that left the window open fails its test instead of hanging it.
        if (auto *dialog = qobject_cast<QDialog *>(w); dialog && dialog->isVisible()) {
            ADD_FAILURE() << "the window " << qPrintable(Name) << " stayed open";
            // Ends the dialog's own loop, so the picker call returns and the test can go on to its
            // checks.
            dialog->reject();
        }
    });
}

void PickerServerTest::SetUpTestSuite()
{
    if (g_rowsMade)
        return;
    // Set before the inserts, so a set-up that stops halfway is not started again by the next
    // suite.
    g_rowsMade = true;
    // Categories: 10 clothes > 11 shirts; goods with "%" and "_" in their
    // codes and names to show that typed text matches literally.
    Sql(QStringLiteral("INSERT INTO CARGRCAT (CATNO, DESCRIPTION, UP_NO, TREENO) VALUES "
                       "(10, '服装', -1, 1), (11, '衬衫', 10, 2), (20, '鞋', -1, 3)"));
    Sql(QStringLiteral("INSERT INTO CARGO (ID, NAME, SUBHEAD, CATNO, UNITNAME, USESTATE) VALUES "
                       "('A100/01/S', '白衬衫', 'BCS', 11, '件', 0), "
                       "('A100/01/M', '白衬衫', 'BCS', 11, '件', 0), "
                       "('A1X0/02/S', '花衬衫', 'HCS', 11, '件', 0), "
                       "('B%1/01/40', '五折鞋', 'WZX', 20, '双', 0), "
                       "('B_1/01/40', '九折鞋', 'JZX', 20, '双', 0), "
                       "('BX1/01/40', '皮鞋', 'PX', 20, '双', 0), "
                       "('C900/01/F', '停用品', 'TYP', 10, '件', 2)"));
    Sql(QStringLiteral("INSERT INTO CARGOPRC (CORPNO, ID, JHDJ1, XSDJ1, LSDJ1) VALUES "
                       "(0, 'A100/01/S', 50, 80, 100)"));
    Sql(QStringLiteral("INSERT INTO CUSTCAT (CATNO, DESCRIPTION, UP_NO, TREENO, CUST_TYPE) VALUES "
                       "(1, '批发客户', -1, 1, 2), (2, '华东', 1, 2, 2), (3, '零售客户', -1, 3, 2), "
                       "(4, '面料供应商', -1, 1, 0)"));
    Sql(QStringLiteral("INSERT INTO CUST (CORPNO, CUSTNO, COMPANY, ZJM, CATNO, STATE, YSYE) VALUES "
                       "(0, 101, '上海百货', 'SHBH', 2, 0, 1000), "
                       "(0, 102, '南京商场', 'NJSC', 2, 0, 0), "
                       "(1, 103, '百分%店', 'BFD', 3, 0, 0), "
                       "(3, 104, '北京商厦', 'BJSX', 3, 0, 0), "
                       "(0, 105, '停用客户', 'TYKH', 3, 1, 0)"));
    Sql(QStringLiteral("INSERT INTO KESH (CORPNO, CUSTNO, COMPANY, ZJM, CATNO, STATE) VALUES "
                       "(0, 201, '苏州面料', 'SZML', 4, 0), (0, 202, '杭州丝绸', 'HZSC', 4, 0)"));
    Sql(QStringLiteral("INSERT INTO CORP (CORPNO, DESCRIPTION, TREENO, UP_NO) VALUES "
                       "(1, '上海分公司', 1, 0), (3, '北京分公司', 2, 0)"));
}

void PickerServerTest::SetUp()
{
    UpdateSession([](SessionValues &v) {
        v.PUB_UserId = 1;
        v.PUB_CORPNO = 0;
        v.PUB_RightsUserId = 1;
    });
    auto prompts = std::make_unique<ScriptedPromptService>();
    // Taken before the move, which leaves the unique_ptr empty.
    m_prompts = prompts.get();
    SetPromptService(std::move(prompts));
}

void PickerServerTest::TearDown()
{
    SetPromptService(nullptr);
    m_prompts = nullptr;
}

} // namespace quendix::test
