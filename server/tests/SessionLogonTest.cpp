/*
 * Runs a real server on a local port inside the test process and drives it with clients that speak
 * the wire protocol, to check who may log on, change passwords, read the stored hashes, fill the
 * status columns or stop the server. The fixture creates the users, fills the server context and
 * starts the listener; the tests then change that same context while the server runs and look at
 * the replies, the session table and the database. Two tests need no server: one calls the address
 * check directly, the other feeds the throttle invented times. The timed tests compare elapsed
 * time with the throttle's own constants, so they follow when those change.
 */
#include "foundation/CommandCodes.h"
#include "foundation/EngineError.h"
#include "server/commands/ServerListener.h"
#include "server/sessions/LogonThrottle.h"
#include "server/tests/PrivateClusterFixture.h"
#include "server/tests/WireTestClient.h"
#include "server/util/PasswordHash.h"
#include "server/util/ServerRoutines.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

using namespace quendix;
using quendix::test::WireTestClient;

namespace {

// A server on the test's own schema with three users: 1 without a
// password, 7 with "secret", 8 with "other" (and 9, who left); none holds
// rights.
class SessionLogonTest : public quendix::test::PrivateClusterTest
{
protected:
    void SetUp() override
    {
        // The base class goes first, since the statements below already need its database
        // connection, schema and password store.
        PrivateClusterTest::SetUp();
        db().ExecuteSql(QStringLiteral("CREATE TABLE USERS (USERID integer PRIMARY KEY, NBR varchar(20), PASSWD varchar(128),"
                                       " ISFIRED varchar(2) DEFAULT '否', RIGHTNO integer DEFAULT 0)"));
        db().ExecuteSql(QStringLiteral("CREATE TABLE RIGHTSITM (USERID integer, ID integer, ITEM_ID integer, PRIMARY KEY (USERID, ID, ITEM_ID))"));
        db().ExecuteSql(QStringLiteral(
            "INSERT INTO USERS (USERID, NBR, PASSWD) VALUES (1, 'admin', ''), (7, 'seven', ''), (8, 'eight', '')"));
        // Without a column list the four values fill the columns in table order, so 是 lands in
        // ISFIRED and RIGHTNO keeps its default 0. A column added before ISFIRED would break this
        // row.
        db().ExecuteSql(QStringLiteral("INSERT INTO USERS VALUES (9, 'gone', '', '是')"));
        // Hashes go into the password store and not into USERS.PASSWD, which stays empty for every
        // user here. User 1 gets no hash, and that is what makes him the user without a password.
        passwordStore()->SetHash(7, PasswordHash::hash(QStringLiteral("secret")));
        passwordStore()->SetHash(8, PasswordHash::hash(QStringLiteral("other")));
        passwordStore()->SetHash(9, PasswordHash::hash(QStringLiteral("bye")));
        m_context.passwords = passwordStore();
        m_context.serverVersion = 1001;
        m_context.databaseType = DbTypePrivate();
        m_context.dbSettings = settings();
        m_context.setRunning(true);
        m_listener = std::make_unique<ServerListener>(m_context);
        // Port 0 lets the system choose a free port, so test runs side by side do not collide;
        // clients ask the listener for the port it got.
        m_listener->start(0);
    }

    void TearDown() override
    {
        // The listener stops before the base class cleans up, so that no session still works on
        // the database while it is taken away.
        m_listener->stop();
        PrivateClusterTest::TearDown();
    }

    // Sends a request with an empty body and waits for its reply. The returned status is 0 on
    // success, which makes it a handy probe of whether a session is logged on.
    int16_t call(WireTestClient &c, uint16_t code)
    {
        MessageWriter w;
        w.reset();
        c.send(code, w);
        return static_cast<int16_t>(c.reply().code());
    }

    // The old password is the caller's own, even when user names somebody else: user 10 changes
    // the password of 8 by confirming with his own "pw". The server reads the fields in the order
    // written here.
    int16_t changePassword(WireTestClient &c, int32_t user, const QString &oldPassword, const QString &newPassword)
    {
        MessageWriter w;
        w.reset();
        w.addInt32(user);
        w.addShortText(oldPassword);
        w.addShortText(newPassword);
        c.send(CMD_CHANGE_PASSWORD, w);
        return static_cast<int16_t>(c.reply().code());
    }

    // The listener works on this very object, so a test can alter it after the start and the next
    // logon sees the change. It is declared before the listener and therefore destroyed after it.
    ServerContext m_context;
    std::unique_ptr<ServerListener> m_listener;
};

} // namespace

TEST_F(SessionLogonTest, ServerChecksUserAndPassword)
{
    struct Case {
        int32_t user;
        const char *password;
        // False leaves the user out of the logon message, whatever the user field above says.
        bool sendUser;
        bool accepted;
    };
    const Case cases[] = {
        {7, "secret", true, true},
        {7, "Secret", true, false},
        {7, "", true, false},
        {1, "", true, true},
        {1, "x", true, false},
        {99, "", true, false},
        {0, "", true, false},
        {7, "secret", false, false}, // an old client that names no user
        {9, "wrong", true, false},
    };
    for (const Case &k : cases) {
        // A new connection for each case, so that no case profits from the logon of the one
        // before.
        WireTestClient c(m_listener->port());
        MessageReader r = c.login(true, k.user, QString::fromUtf8(k.password), k.sendUser);
        if (k.accepted) {
            EXPECT_EQ(r.code(), 0) << k.user << k.password;
            EXPECT_EQ(call(c, CMD_GET_TABLENAMES), 0);
        } else {
            EXPECT_EQ(r.code(), ERR_SECURITY_CHECK) << k.user << k.password;
            // Unknown user, wrong password and a wrong password of a user who left all get this
            // one text, so the reply does not tell which user numbers exist.
            EXPECT_EQ(r.readShortText(), QStringLiteral("操作员或密码错误"));
            // Refused: the session is not logged on at all.
            EXPECT_EQ(call(c, CMD_GET_TABLENAMES), ERR_SERVER_EXCEPTION);
            // The table covers the whole server, so the client of the preceding case, closed at
            // the end of its turn, must have lost its row too.
            EXPECT_EQ(m_context.sessions.rowCount(), 0);
        }
    }
}

TEST_F(SessionLogonTest, AUserWhoLeftIsToldSoOnlyWithTheRightPassword)
{
    // The counterpart is the case {9, "wrong"} above: there user 9 gets the general refusal, here
    // the right password earns him the real reason. Either way he is not logged on.
    WireTestClient c(m_listener->port());
    MessageReader r = c.login(true, 9, QStringLiteral("bye"));
    EXPECT_EQ(r.code(), ERR_SERVER_EXCEPTION);
    EXPECT_EQ(r.readShortText(), QStringLiteral("这个操作员已经离职"));
    EXPECT_EQ(call(c, CMD_GET_TABLENAMES), ERR_SERVER_EXCEPTION);
}

TEST_F(SessionLogonTest, ADatabaseThatCannotBeReachedFailsTheLogonWithItsPrefix)
{
    // A copy taken before anything is broken, from which the settings are restored after each
    // case.
    const DbServerSettings reachable = m_context.dbSettings;
    const QString nowhere = QStringLiteral("/nonexistent-quendix-socket-folder");
    struct Case {
        const char *name;
        // Spoils one setting of the running server. This works without a restart because a logon
        // connects with the settings the context holds at that moment.
        std::function<void(ServerContext &)> breakIt;
        const char *prefix;
    } cases[] = {
        {"private cluster", [&](ServerContext &c) { c.dbSettings.privateSocketFolder = nowhere; },
         "连接Quendix数据库中的系统库出错。"},
        {"external server", [&](ServerContext &c) {
             // The type has to change as well: with the private type the logon would go on using
             // the private cluster, and a wrong serverName would not show.
             c.databaseType = DbTypeExternal();
             c.dbSettings.serverName = nowhere;
         }, "连接Quendix数据库中的用户库出错。"},
    };
    for (const Case &k : cases) {
        k.breakIt(m_context);
        {
            WireTestClient c(m_listener->port());
            MessageReader r = c.login(true, 7, QStringLiteral("secret"));
            EXPECT_EQ(r.code(), ERR_SERVER_EXCEPTION) << k.name;
            // An error reply without text gives an empty string here, so the prefix check below
            // fails with a message instead of reading past the end.
            const QString text = r.atEnd() ? QString() : r.readShortText();
            EXPECT_TRUE(text.startsWith(QString::fromUtf8(k.prefix))) << k.name << ": " << text.toStdString();
            EXPECT_EQ(m_context.sessions.rowCount(), 0) << k.name;
        }
        // Both values go back, since the second case changes both. The inner block has closed the
        // client by now, so the next case starts with nobody connected.
        m_context.databaseType = DbTypePrivate();
        m_context.dbSettings = reachable;
    }
}

TEST_F(SessionLogonTest, PasswordChangeNeedsTheCurrentPassword)
{
    WireTestClient c(m_listener->port());
    ASSERT_EQ(c.login(true, 7, QStringLiteral("secret")).code(), 0);
    // The status tells the reasons apart: a wrong current password is ERR_SECURITY_CHECK, while a
    // new password of bad length or a missing right is ERR_SERVER_EXCEPTION.
    EXPECT_EQ(changePassword(c, 7, QStringLiteral("wrong"), QStringLiteral("newpass")), ERR_SECURITY_CHECK);
    // Three characters are too few and the 21 of the next line too many; the accepted password
    // further down has seven.
    EXPECT_EQ(changePassword(c, 7, QStringLiteral("secret"), QStringLiteral("abc")), ERR_SERVER_EXCEPTION);
    EXPECT_EQ(changePassword(c, 7, QStringLiteral("secret"), QString(21, u'a')), ERR_SERVER_EXCEPTION);
    // User 7 confirms correctly with his own password and is still refused, because he lacks the
    // right to change that of 8.
    EXPECT_EQ(changePassword(c, 8, QStringLiteral("secret"), QStringLiteral("stolen")), ERR_SERVER_EXCEPTION);
    EXPECT_EQ(changePassword(c, 7, QStringLiteral("secret"), QStringLiteral("新密码1234")), 0);

    // New connections prove that the change reached the store: the old password must fail and the
    // new one work, not just the reply be 0.
    WireTestClient again(m_listener->port());
    EXPECT_EQ(again.login(true, 7, QStringLiteral("secret")).code(), ERR_SECURITY_CHECK);
    WireTestClient fresh(m_listener->port());
    EXPECT_EQ(fresh.login(true, 7, QStringLiteral("新密码1234")).code(), 0);

    // The supervisor may set another user's password with his own.
    WireTestClient admin(m_listener->port());
    ASSERT_EQ(admin.login(true, 1, QString()).code(), 0);
    // The empty old password is the supervisor's own, as he has none. The password of user 8 is
    // not asked for.
    EXPECT_EQ(changePassword(admin, 8, QString(), QStringLiteral("reset88")), 0);
    WireTestClient eight(m_listener->port());
    EXPECT_EQ(eight.login(true, 8, QStringLiteral("reset88")).code(), 0);

    // No clear password is ever stored, and none in USERS.
    EXPECT_TRUE(passwordStore()->Hash(8).startsWith(QStringLiteral("$argon2")));
    EXPECT_EQ(db().Query(QStringLiteral("SELECT PASSWD FROM USERS WHERE USERID=8")).text(0, 0), QString());
}

TEST_F(SessionLogonTest, AnotherUsersPasswordNeedsTheSupervisorOrTheStaffPasswordRight)
{
    // The right is item 6 of the staff module 181, held by the user whose
    // rights one inherits (RIGHTNO, when he exists), else by oneself.
    struct User {
        int32_t id;
        // The user whose rights count instead of one's own; 0 stands for nobody. User 12 has the
        // right item himself, but 7 exists and holds nothing, so 12 is refused.
        int32_t rightNo;
        // Pairs of module and item, stored as ID and ITEM_ID. User 14 has item 5 of the right
        // module and item 6 of two wrong ones, so a check of just one half of the pair would let
        // him through.
        std::vector<std::pair<int32_t, int32_t>> rights;
    } users[] = {
        {10, 0, {{181, 6}}},
        {11, 10, {}},                          // inherits 10's rights
        {12, 7, {{181, 6}}},                   // inherits 7's, which lack it
        {13, 99, {{181, 6}}},                  // names nobody: his own count
        {14, 0, {{181, 5}, {-1, 6}, {180, 6}}}, // other items only
    };
    for (const User &u : users) {
        db().ExecuteSql(QStringLiteral("INSERT INTO USERS (USERID, NBR, PASSWD, RIGHTNO) VALUES ($1, 'u', '', $2)"),
                        {Variant(u.id), Variant(u.rightNo)});
        passwordStore()->SetHash(u.id, PasswordHash::hash(QStringLiteral("pw")));
        for (const auto &[module, item] : u.rights)
            db().ExecuteSql(QStringLiteral("INSERT INTO RIGHTSITM VALUES ($1, $2, $3)"),
                            {Variant(u.id), Variant(module), Variant(item)});
    }
    struct Case {
        int32_t caller;
        const char *login;   // the caller's password
        const char *confirm; // what he confirms the change with
        int32_t target;
        int16_t status;
    } cases[] = {
        {10, "pw", "pw", 8, 0},
        {10, "pw", "wrong", 8, ERR_SECURITY_CHECK},
        {10, "pw", "pw", 1, ERR_SERVER_EXCEPTION}, // the supervisor's password is his own affair
        {11, "pw", "pw", 8, 0},
        {12, "pw", "pw", 8, ERR_SERVER_EXCEPTION},
        {13, "pw", "pw", 8, 0},
        {14, "pw", "pw", 8, ERR_SERVER_EXCEPTION},
        {7, "secret", "secret", 8, ERR_SERVER_EXCEPTION},
        {1, "", "", 10, 0},
    };
    int n = 0;
    for (const Case &k : cases) {
        // A different password per case, "new1pass", "new2pass" and so on. If it were the same, a
        // logon after a refused change could succeed with what an earlier case had set.
        const QString fresh = QStringLiteral("new%1pass").arg(++n);
        {
            WireTestClient c(m_listener->port());
            ASSERT_EQ(c.login(true, k.caller, QString::fromLatin1(k.login)).code(), 0) << k.caller;
            EXPECT_EQ(changePassword(c, k.target, QString::fromLatin1(k.confirm), fresh), k.status)
                << k.caller << " -> " << k.target;
        }
        WireTestClient t(m_listener->port());
        // Checks the effect and not just the status: after a refusal the target's logon with the
        // new password has to fail.
        EXPECT_EQ(t.login(true, k.target, fresh).code(), k.status == 0 ? 0 : ERR_SECURITY_CHECK)
            << k.caller << " -> " << k.target;
    }
}

TEST_F(SessionLogonTest, LoadOfManyClients)
{
    constexpr int kClients = 100;
    // The deadline is fixed before the first thread starts and is shared, so the time a client
    // spends on its logon is taken from its time for requests.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The clients count here from their own threads. Only the one that finds the count at 0
    // reports, so a general breakdown gives one message and not a hundred.
    std::atomic<int> errors{0};
    std::atomic<int> requests{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            // Tells the handler below how far this client had come when an exception struck.
            const char *phase = "connect";
            try {
                WireTestClient c(m_listener->port());
                // Clients 0, 20, 40, 60 and 80 log on as user 7; the other 95 as user 1, for whom
                // no hash is stored.
                phase = "logon";
                // A few check a real hash; the rest keep the burst short.
                const bool hashed = i % 20 == 0;
                // Opening a hundred database connections at once takes this
                // machine several seconds; the logon waits for its own.
                MessageReader logon = c.login(true, hashed ? 7 : 1, hashed ? QStringLiteral("secret") : QString(), true, 60000);
                if (logon.code() != 0) {
                    if (errors++ == 0)
                        ADD_FAILURE() << "logon refused: " << logon.readShortText().toStdString();
                    return;
                }
                phase = "requests";
                while (std::chrono::steady_clock::now() < until) {
                    const int16_t a = call(c, CMD_GET_TABLENAMES);
                    const int16_t b = call(c, CMD_GET_UPTIME);
                    // The order of the condition matters: errors is raised only when one of the
                    // two requests has failed.
                    if ((a != 0 || b != 0) && errors++ == 0)
                        ADD_FAILURE() << "request failed: " << a << " " << b;
                    requests += 2;
                }
            } catch (const std::exception &e) {
                // An exception that left the thread function would end the whole test program, so
                // it is turned into a test failure here.
                if (errors++ == 0)
                    ADD_FAILURE() << "client failed in " << phase << ": " << e.what();
            }
        });
    }
    // The threads use local variables of this test by reference, so all of them must have ended
    // before the counts are read or the test returns.
    for (auto &t : clients)
        t.join();
    EXPECT_EQ(errors.load(), 0);
    // One round adds 2, so 100 clients with a single round each give 200, which is not enough:
    // some must have gone round again.
    EXPECT_GT(requests.load(), kClients * 2);

    // Every session and its database connection are gone afterwards.
    bool drained = false;
    // The server notices closed connections in its own time, so this polls for up to 500 × 10 ms,
    // about 5 s, and stops at the first success.
    for (int i = 0; i < 500 && !drained; ++i) {
        drained = m_listener->sessionCount() == 0 && m_context.sessions.rowCount() == 0;
        if (!drained)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(drained);
    int64_t others = -1;
    // Up to 200 × 20 ms, about 4 s, as a closed connection may stay listed in pg_stat_activity for
    // a moment. The query's own connection runs under the role name without a suffix and is not
    // counted.
    for (int i = 0; i < 200; ++i) {
        // The sessions' connections (their two roles); the password store
        // and the rights look-ups keep their own.
        const DbResult r =
            db().Query(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname='qov_jxc'"
                                      " AND usename IN (current_user || '_user', current_user || '_rights')"));
        others = r.value(0, 0).toInt64();
        if (others == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(others, 0);
}

namespace {

// Runs one statement through the session, with the rights the server gives it, unlike db(), which
// goes to the database directly. Returns the status alone; 0 means the statement ran.
int16_t execSql(WireTestClient &c, const QString &sql)
{
    MessageWriter w;
    w.reset();
    w.addByte(0);
    w.addLongText(sql);
    c.send(CMD_EXECSQL, w);
    return static_cast<int16_t>(c.reply().code());
}

} // namespace

TEST_F(SessionLogonTest, ASessionCanNeitherReadNorWriteTheHashes)
{
    WireTestClient c(m_listener->port());
    ASSERT_EQ(c.login(true, 7, QStringLiteral("secret")).code(), 0);
    // USERS holds no hash to read, and what a session writes there counts
    // for nothing.
    EXPECT_EQ(db().Query(QStringLiteral("SELECT COUNT(*) FROM USERS WHERE COALESCE(PASSWD, '') <> ''")).text(0, 0),
              QStringLiteral("0"));
    // Both updates are meant to succeed. The first would open all accounts if an empty PASSWD
    // still counted, the second would give user 8 the password "mine"; the logons at the end show
    // that neither does.
    EXPECT_EQ(execSql(c, QStringLiteral("UPDATE USERS SET PASSWD = ''")), 0);
    EXPECT_EQ(execSql(c,
                      QStringLiteral("UPDATE USERS SET PASSWD = '%1' WHERE USERID = 8")
                          .arg(PasswordHash::hash(QStringLiteral("mine")))),
              0);
    // The store itself is out of the sessions' reach.
    const QString store = schema() + QStringLiteral("_logon.passwd");
    // Reading, changing, emptying and dropping the store must fail, and so must granting oneself
    // access to its schema, which would open the way to the rest.
    for (const QString &sql :
         {QStringLiteral("SELECT passwd FROM ") + store,
          QStringLiteral("UPDATE ") + store + QStringLiteral(" SET passwd = ''"),
          QStringLiteral("DELETE FROM ") + store, QStringLiteral("DROP TABLE ") + store,
          QStringLiteral("GRANT USAGE ON SCHEMA ") + schema() + QStringLiteral("_logon TO PUBLIC")})
        EXPECT_NE(execSql(c, sql), 0) << sql.toStdString();

    WireTestClient blank(m_listener->port());
    // One logon per attempt made above: the emptied password of 7, the planted one of 8, and last
    // the untouched real one of 8.
    EXPECT_EQ(blank.login(true, 7, QString()).code(), ERR_SECURITY_CHECK);
    WireTestClient planted(m_listener->port());
    EXPECT_EQ(planted.login(true, 8, QStringLiteral("mine")).code(), ERR_SECURITY_CHECK);
    WireTestClient right(m_listener->port());
    EXPECT_EQ(right.login(true, 8, QStringLiteral("other")).code(), 0);
}

TEST_F(SessionLogonTest, AUserWithoutPasswordLogsOnOnlyAtTheServer)
{
    // The test's clients connect from this machine, so the check is replaced by one that calls
    // every peer remote.
    m_context.isLoopbackPeer = [](const QString &) { return false; };
    WireTestClient remote(m_listener->port());
    MessageReader r = remote.login(true, 1, QString());
    // A code of its own and not ERR_SECURITY_CHECK, so a client can tell a password still to be
    // set from a wrong one.
    EXPECT_EQ(r.code(), ERR_PASSWORD_NOT_SET);
    EXPECT_TRUE(r.readShortText().contains(QStringLiteral("请先在服务器所在的计算机上登录并设置口令")));
    EXPECT_EQ(m_context.sessions.rowCount(), 0);
    // With a password, a remote logon is as before.
    WireTestClient seven(m_listener->port());
    EXPECT_EQ(seven.login(true, 7, QStringLiteral("secret")).code(), 0);

    // An empty function brings back the server's own check, for which this client is local again.
    m_context.isLoopbackPeer = {};
    WireTestClient local(m_listener->port());
    EXPECT_EQ(local.login(true, 1, QString()).code(), 0);
}

TEST(LoopbackAddress, OnlyTheLoopbackNetworkIsLocal)
{
    // The whole 127 network counts, and so does an IPv4 address written in IPv6 form, judged by
    // its inner part. Names are not resolved: "localhost" is refused like the empty string.
    const std::pair<const char *, bool> cases[] = {
        {"127.0.0.1", true},        {"127.1.2.3", true},     {"::1", true},
        {"::ffff:127.0.0.1", true}, {"192.168.1.10", false}, {"10.0.0.1", false},
        {"::ffff:10.0.0.1", false}, {"localhost", false},    {"", false},
        {"128.0.0.1", false},
    };
    for (const auto &[address, loopback] : cases)
        EXPECT_EQ(IsLoopbackAddress(QString::fromLatin1(address)), loopback) << address;
}

TEST_F(SessionLogonTest, RepeatedWrongPasswordsAreSlowedDown)
{
    using Clock = std::chrono::steady_clock;
    // Uses up the failures that cost nothing. One more logon of user 7 from this address, right or
    // wrong, then has to wait.
    for (int i = 0; i < LogonThrottle::kFreeFailures; ++i) {
        WireTestClient c(m_listener->port());
        ASSERT_EQ(c.login(true, 7, QStringLiteral("guess%1").arg(i)).code(), ERR_SECURITY_CHECK);
    }
    // Guesses from one address slow down that address only: the user's own
    // logon from his computer does not wait for them.
    const auto elsewhere = Clock::now();
    // The second argument has the client connect from another loopback address, which the throttle
    // counts separately. The ASSERT stops the test on a machine where that address cannot be used.
    WireTestClient other(m_listener->port(), "127.0.0.2");
    ASSERT_TRUE(other.connected());
    EXPECT_EQ(other.login(true, 7, QStringLiteral("secret")).code(), 0);
    EXPECT_LT(Clock::now() - elsewhere, LogonThrottle::kFirstDelay);
    const auto start = Clock::now();
    WireTestClient slow(m_listener->port());
    EXPECT_EQ(slow.login(true, 7, QStringLiteral("secret")).code(), 0);
    // The right password waits as well. If it were answered at once, the delay itself would tell a
    // guesser that he was wrong.
    EXPECT_GE(Clock::now() - start, LogonThrottle::kFirstDelay);
    // The right password ends the run: the next logon does not wait.
    const auto again = Clock::now();
    WireTestClient fast(m_listener->port());
    EXPECT_EQ(fast.login(true, 7, QStringLiteral("secret")).code(), 0);
    EXPECT_LT(Clock::now() - again, LogonThrottle::kFirstDelay);
}

// A guesser who keeps on, one guess every 10 s as the waits allow, keeps
// waiting; only a minute without a wrong password frees the next ones.
TEST(LogonThrottle, OnlyAQuietMinuteStartsTheCountAgain)
{
    using namespace std::chrono_literals;
    LogonThrottle throttle;
    const QString address = QStringLiteral("10.0.0.5");
    // The throttle takes the time as an argument, so the test moves a clock of its own and covers
    // minutes without sleeping.
    auto now = LogonThrottle::Clock::now();
    for (int i = 0; i < 15; ++i, now += 10s) {
        SCOPED_TRACE(i);
        // Asked before the failure is recorded, as in a logon: the wait depends on the earlier
        // guesses and not on the present one.
        const LogonThrottle::Wait wait = throttle.before(7, address, now);
        if (i < LogonThrottle::kFreeFailures)
            EXPECT_EQ(wait.delay.count(), 0);
        else
            EXPECT_GE(wait.delay, LogonThrottle::kFirstDelay);
        throttle.failed(7, address, now);
    }
    EXPECT_GE(throttle.before(7, address, now + 50s).delay, LogonThrottle::kFirstDelay);
    EXPECT_EQ(throttle.before(7, address, now + 61s).delay.count(), 0);
    // Another user's number from that address was never slowed.
    EXPECT_EQ(throttle.before(8, address, now).delay.count(), 0);
}

// Each way a session can try a password of user 7 counts with the logons
// from its address: past the free failures a guess waits as a wrong logon
// does, and so does the next logon there.
TEST_F(SessionLogonTest, EveryWayOfTryingAPasswordCostsWhatAWrongLogonCosts)
{
    using Clock = std::chrono::steady_clock;
    // Has the server check the password of user 7 for a session that is logged on as somebody
    // else.
    const auto authorise = [](WireTestClient &c, const QString &password) {
        MessageWriter w;
        w.reset();
        w.addInt32(7);
        w.addShortText(password);
        c.send(CMD_CHECK_PASSWORD, w);
        return static_cast<int16_t>(c.reply().code());
    };
    struct Case {
        const char *way;
        // Whom the session is logged on as. For the password change it must be 7, because a change
        // checks the caller's own password.
        int32_t sessionUser;
        const char *sessionPassword;
        std::function<int16_t(WireTestClient &, const QString &)> guess;
    };
    const Case cases[] = {
        {"logon", 8, "other",
         [this](WireTestClient &, const QString &password) {
             // Leaves the given session alone and tries a logon on a new connection, from the same
             // address.
             WireTestClient c(m_listener->port());
             return static_cast<int16_t>(c.login(true, 7, password).code());
         }},
        {"another's authorisation", 8, "other", authorise},
        {"the current password of a change", 7, "secret",
         [this](WireTestClient &c, const QString &password) {
             // The new password never takes effect, since the guesses passed in are all wrong;
             // user 7 keeps "secret" for the logons that follow.
             return changePassword(c, 7, password, QStringLiteral("newpass"));
         }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.way);
        WireTestClient session(m_listener->port());
        ASSERT_EQ(session.login(true, k.sessionUser, QString::fromUtf8(k.sessionPassword)).code(), 0);
        for (int i = 0; i < LogonThrottle::kFreeFailures; ++i)
            ASSERT_EQ(k.guess(session, QStringLiteral("guess%1").arg(i)), ERR_SECURITY_CHECK);
        const auto guessed = Clock::now();
        // The first guess beyond the free ones: same answer as before, but it must take at least
        // the first delay.
        EXPECT_EQ(k.guess(session, QStringLiteral("guess")), ERR_SECURITY_CHECK);
        EXPECT_GE(Clock::now() - guessed, LogonThrottle::kFirstDelay);
        // The right logon waits too, and ends the run for the next case.
        const auto logon = Clock::now();
        WireTestClient seven(m_listener->port());
        // Without this success the failures of user 7 would carry over, and the free guesses of
        // the next case would already wait.
        EXPECT_EQ(seven.login(true, 7, QStringLiteral("secret")).code(), 0);
        EXPECT_GE(Clock::now() - logon, LogonThrottle::kFirstDelay);
    }
}

// One user's sessions have one authorisation checked at a time: his many
// sessions would otherwise guess many passwords for the wait of one.
TEST_F(SessionLogonTest, AUsersSessionsHaveOneAuthorisationCheckedAtATime)
{
    using Clock = std::chrono::steady_clock;
    // Sends without reading the reply, so the test can leave one request waiting while it uses
    // other connections. Each reply has to be fetched later from the same client.
    const auto send = [](WireTestClient &c, const char *password) {
        MessageWriter w;
        w.reset();
        w.addInt32(7);
        w.addShortText(QString::fromUtf8(password));
        c.send(CMD_CHECK_PASSWORD, w);
    };
    WireTestClient a(m_listener->port());
    WireTestClient b(m_listener->port());
    WireTestClient other(m_listener->port());
    for (WireTestClient *c : {&a, &b})
        ASSERT_EQ(c->login(true, 8, QStringLiteral("other")).code(), 0);
    ASSERT_EQ(other.login(true, 1, QString()).code(), 0);
    // With the free failures gone, the next guess is held back by the delay. That gives the time
    // in which the other session can be tried.
    for (int i = 0; i < LogonThrottle::kFreeFailures; ++i) {
        send(a, "guess");
        ASSERT_EQ(a.reply().code(), ERR_SECURITY_CHECK);
    }
    send(a, "guess");
    // Until that guess is under way.
    for (int i = 0; i < 1000 && m_context.logonThrottle.takeCheckOf(8); ++i) {
        // Success means the guess has not taken the check yet and the test now holds it itself. It
        // has to give it back at once, or the server could not take it for the guess. The loop
        // ends when the take fails, or after about 5 s.
        m_context.logonThrottle.releaseCheckOf(8);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The right password from his other session is not checked meanwhile.
    const auto asked = Clock::now();
    send(b, "secret");
    MessageReader busy = b.reply();
    // Refused at once and not queued behind the wait; the general error code shows that the
    // password was not judged at all.
    EXPECT_LT(Clock::now() - asked, LogonThrottle::kFirstDelay);
    EXPECT_EQ(busy.code(), ERR_SERVER_EXCEPTION);
    EXPECT_EQ(busy.readShortText(), QStringLiteral("对不起，您的另一个连接正在检查授权口令，请稍后再试"));
    // Another user's session is slowed down as before, not refused.
    send(other, "secret");
    // User 1 asks about the same user 7, so his request waits, but the check in progress belongs
    // to user 8 and does not block him.
    EXPECT_EQ(other.reply().code(), 0);
    // This reply must be read before b asks again: once the guess is answered, the check of user 8
    // is free.
    EXPECT_EQ(a.reply().code(), ERR_SECURITY_CHECK);
    // Then his next one is checked.
    send(b, "secret");
    EXPECT_EQ(b.reply().code(), 0);
}

TEST_F(SessionLogonTest, ClientStatusIsCappedPerSessionAndUser)
{
    WireTestClient a(m_listener->port());
    ASSERT_EQ(a.login(true, 7, QStringLiteral("secret")).code(), 0);
    auto setStatus = [](WireTestClient &c, const QString &caption, const QString &text) {
        MessageWriter w;
        w.reset();
        w.addInt16(60);
        w.addShortText(caption);
        w.addShortText(text);
        c.send(CMD_SET_CLIENT_STATUS, w);
        return static_cast<int16_t>(c.reply().code());
    };
    EXPECT_EQ(setStatus(a, QStringLiteral("名称"), QStringLiteral("张三[7]")), 0);
    // Only one session exists so far, so the first row is that of client a.
    EXPECT_EQ(m_context.sessions.rows().front().caption, QStringLiteral("张三[7]"));
    int refused = 0;
    for (int i = 0; i < 100; ++i)
        refused += setStatus(a, QStringLiteral("junk%1").arg(i), QStringLiteral("x")) != 0 ? 1 : 0;
    // With 100 different captions, at most 19 may have been accepted. The bound leaves room for
    // the exact limit to change.
    EXPECT_GT(refused, 80);
    // A caption already set may be set again.
    EXPECT_EQ(setStatus(a, QStringLiteral("名称"), QStringLiteral("张三")), 0);

    // Nor do his logons again and his further sessions fill the columns
    // the others' logons need.
    std::vector<std::unique_ptr<WireTestClient>> more;
    // Each round logs on again over the same connection and adds a session that stays open, in
    // case either gives a fresh allowance. The 8 × 40 attempts use different captions, and their
    // results do not matter.
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(a.login(true, 7, QStringLiteral("secret")).code(), 0);
        more.push_back(std::make_unique<WireTestClient>(m_listener->port()));
        ASSERT_EQ(more.back()->login(true, 7, QStringLiteral("secret")).code(), 0);
        for (int j = 0; j < 20; ++j) {
            setStatus(a, QStringLiteral("again%1-%2").arg(i).arg(j), QStringLiteral("x"));
            setStatus(*more.back(), QStringLiteral("more%1-%2").arg(i).arg(j), QStringLiteral("x"));
        }
    }

    // Another client still sets its own status.
    WireTestClient b(m_listener->port());
    ASSERT_EQ(b.login(true, 8, QStringLiteral("other")).code(), 0);
    // A caption not used before, so this fails if user 7 has taken all the room.
    EXPECT_EQ(setStatus(b, QStringLiteral("登录公司"), QStringLiteral("总公司")), 0);
}

TEST_F(SessionLogonTest, OnlyTheSupervisorStopsTheServer)
{
    std::atomic<int> stops{0};
    // Replaces the real stop by a counter, atomic because the server may call it from a thread of
    // its own.
    m_context.requestStop = [&] { ++stops; };
    WireTestClient seven(m_listener->port());
    ASSERT_EQ(seven.login(true, 7, QStringLiteral("secret")).code(), 0);
    MessageWriter w;
    w.reset();
    seven.send(CMD_STOP_SERVER, w);
    MessageReader r = seven.reply();
    EXPECT_EQ(r.code(), ERR_SECURITY_CHECK);
    EXPECT_EQ(r.readShortText(), QStringLiteral("对不起，只有系统管理员才能停止程序服务器"));
    EXPECT_EQ(stops.load(), 0);

    WireTestClient admin(m_listener->port());
    ASSERT_EQ(admin.login(true, 1, QString()).code(), 0);
    w.reset();
    admin.send(CMD_STOP_SERVER, w);
    // No reply is read here: the sign of success is that the server closes the connection, within
    // 10 s. The count is looked at only after that.
    EXPECT_TRUE(admin.waitClosed(10000));
    EXPECT_EQ(stops.load(), 1);
}
