/*
 * Provides the login tests with one running server, a fixed set of users and a clean client state.
 * The first call of LoginServerPort starts the server and prepares the users; later calls reuse
 * the port. LoginServerTest points the client's settings at that port before each test and undoes
 * the connection, session and prompt service afterwards. The connection is process-wide, so each
 * helper that opens one closes it again.
 */
#include "client/shell/tests/LoginServerFixture.h"

#include "client/core/RequestFunctions.h"
#include "client/core/ServerRequests.h"
#include "client/shell/RightsChecks.h"
#include "client/shell/TFmDBHead1.h"
#include "server/tests/TestServer.h"

#include <memory>

namespace quendix::test {

namespace {

class ClientEnvironment final : public ::testing::Environment
{
public:
    void TearDown() override { DisconnectServer(); }
};

// Registered during static initialization, before the tests run; the test framework owns the
// object and calls its TearDown after the last test.
[[maybe_unused]] ::testing::Environment *const g_environment =
    ::testing::AddGlobalTestEnvironment(new ClientEnvironment);

void prepareUsers(int Port)
{
    using U = LoginUsers;
    // The administrator starts with an empty password. Once it is changed, the transport must be
    // given the new one, or the calls that follow would still carry the old credentials.
    ConnectServer(QStringLiteral("127.0.0.1"), Port, 10, 1, U::Admin, QString());
    CHANGE_PASSWORD(U::Admin, QString(), U::AdminPassword);
    ProcessTransport().setCredentials(U::Admin, U::AdminPassword);
    AddLoginUser(U::NoPassword, QStringLiteral("张三"), QStringLiteral("否"));
    AddLoginUser(U::Limited, QStringLiteral("李四"), QStringLiteral("否"));
    AddLoginUser(U::Left, QStringLiteral("王五"), QStringLiteral("是"));
    AddLoginUser(U::Borrower, QStringLiteral("赵六"), QStringLiteral("否"), U::Limited);
    AddLoginUser(U::Orphan, QStringLiteral("钱七"), QStringLiteral("否"), 99);
    AddLoginUser(U::Counted, QStringLiteral("孙八"), QStringLiteral("否"));
    // The second argument is the password of the connected administrator, not the old one of the
    // user being changed: these users were just created with an empty password.
    CHANGE_PASSWORD(U::Limited, U::AdminPassword, U::LimitedPassword);
    CHANGE_PASSWORD(U::Left, U::AdminPassword, U::LeftPassword);
    for (int user : {U::Borrower, U::Orphan, U::Counted})
        CHANGE_PASSWORD(user, U::AdminPassword, U::PasswordOf(user));
    for (int module : {96, 2003})
        GrantModule(U::Limited, module);
    for (int user : {U::Borrower, U::Orphan})
        GrantModule(user, 97);
    DisconnectServer();
}

} // namespace

void AddLoginUser(int Id, const QString &Name, const QString &Fired, int RightNo)
{
    // The values follow the order of the field list: Name goes to NBR, the empty string to PASSWD,
    // 0 to CORPNO, then RightNo and Fired. USERID is the key.
    WRITEVALUE(QStringLiteral("USERS"), QStringLiteral("NBR;PASSWD;CORPNO;RIGHTNO;ISFIRED"), QStringLiteral("USERID"),
               {Variant(Id)}, {Variant(Name), Variant(QString()), Variant(0), Variant(RightNo), Variant(Fired)}, 2);
}

void GrantModule(int User, int Module)
{
    WRITEVALUE(QStringLiteral("RIGHTSITM"), QStringLiteral("USERID;ID;ITEM_ID"), QStringLiteral("USERID;ID;ITEM_ID"),
               {Variant(User), Variant(Module), Variant(-1)}, {Variant(User), Variant(Module), Variant(-1)}, 4);
}

int LoginServerPort()
{
    // Both outcomes are remembered. The port is stored only after the users are ready, so a
    // half-prepared server is not handed out. After a failure there is no second attempt: each
    // call reports the stored error again and returns 0.
    static QString error;
    static int port = 0;
    if (port == 0 && error.isEmpty()) {
        try {
            const int p = SharedTestServer().port();
            prepareUsers(p);
            port = p;
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
    }
    if (!error.isEmpty())
        ADD_FAILURE() << "test server: " << qPrintable(error);
    return port;
}

void AsAdmin(const std::function<void()> &Steps)
{
    // Connecting stays outside the try block, so the handler only closes a connection that was
    // opened.
    ConnectServer(QStringLiteral("127.0.0.1"), LoginServerPort(), 10, 1, LoginUsers::Admin, LoginUsers::AdminPassword);
    try {
        Steps();
    } catch (...) {
        // The connection is closed before the exception goes on to the caller unchanged.
        DisconnectServer();
        throw;
    }
    DisconnectServer();
}

void LoginServerTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    const int port = LoginServerPort();
    // A fatal failure in SetUp skips the test body, but TearDown still runs.
    ASSERT_NE(port, 0);
    // The path must be set before the port is written, so that the port lands in the temporary
    // file and not in the usual settings.
    SetSettingsFilePath(m_dir.filePath(QStringLiteral("QUENDIX.INI")));
    WriteRegValue(QStringLiteral("服务器连接端口"), 1, QString::number(port));
    auto prompts = std::make_unique<ScriptedPromptService>();
    // The raw pointer is taken before ownership moves to SetPromptService; tests may use it only
    // until TearDown replaces the service.
    m_prompts = prompts.get();
    SetPromptService(std::move(prompts));
    ResetSession();
    SetRightsCheck({});
}

void LoginServerTest::TearDown()
{
    DisconnectServer();
    CloseUserRights();
    ResetSession();
    SetPromptService(nullptr);
    SetSettingsFilePath(QString());
}

} // namespace quendix::test
