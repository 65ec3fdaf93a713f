// What one session may make the engine's process of its connection take:
// the settings that size it are the server's, and past its memory the
// statement stops alone, while the other sessions and the engine go on.
#include "foundation/CommandCodes.h"
#include "foundation/WireMessage.h"
#include "server/db/DbConnection.h"
#include "server/db/EngineMemoryWatch.h"
#include "server/tests/SessionLimitsHelpers.h"
#include "server/tests/SessionRightsFixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace quendix::test {

namespace {

const char kSettingRefusal[] = "对不起，客户端不能修改数据库连接可用的内存和并行进程数：它们由服务器设定，"
                               "一个连接用得太多会让所有用户的连接都断开";

} // namespace

class SessionEngineLimitsTest : public SessionRightsTest
{
protected:
    void SetUp() override
    {
        SessionRightsTest::SetUp();
        engineStart = text(QStringLiteral("SELECT pg_postmaster_start_time()::text"));
        other = logon(9);
        ASSERT_EQ(call(CMD_START_TRANSACTION, {}, other.get()).code(), 0);
        ASSERT_EQ(execSql(QStringLiteral("SELECT * FROM kesh WHERE custno = 5 FOR UPDATE"), other.get()).code(), 0);
        otherHolder = holderOfTransaction();
        ASSERT_FALSE(otherHolder.isEmpty());
    }

    // The server's log lines from here on; sessions log their end after
    // the test's body, so the lines outlive it.
    struct CapturedLog {
        std::mutex lock;
        QStringList lines;
        QStringList take()
        {
            std::lock_guard<std::mutex> held(lock);
            return std::exchange(lines, {});
        }
    };
    std::shared_ptr<CapturedLog> captureLog()
    {
        auto log = std::make_shared<CapturedLog>();
        m_context.setLogWriter([log](const QString &line) {
            std::lock_guard<std::mutex> held(log->lock);
            log->lines << line;
        });
        return log;
    }

    // The engine process that holds the other clerk's open transaction.
    QString holderOfTransaction()
    {
        return text(QStringLiteral("SELECT string_agg(pid::text, ',') FROM pg_locks WHERE locktype = 'transactionid'"
                                   " AND mode = 'ExclusiveLock' AND pid <> pg_backend_pid()"));
    }

    // Another company's clerk: his open transaction and its engine process
    // are still there, a new logon and a small request answer within about
    // a second, and the engine was not restarted.
    void othersGoOn(const char *what)
    {
        SCOPED_TRACE(what);
        const Clock::time_point asked = Clock::now();
        auto late = logon(13);
        MessageReader small = execSql(QStringLiteral("SELECT count(*) FROM corp"), late.get());
        EXPECT_EQ(small.code(), 0) << errorOf(small);
        EXPECT_LT(Clock::now() - asked, std::chrono::milliseconds(1500));
        MessageReader held = execSql(QStringLiteral("SELECT 1 FROM kesh WHERE custno = 5"), other.get());
        EXPECT_EQ(held.code(), 0) << errorOf(held);
        EXPECT_EQ(holderOfTransaction(), otherHolder);
        EXPECT_EQ(text(QStringLiteral("SELECT pg_postmaster_start_time()::text")), engineStart);
    }

    QString engineStart;
    std::unique_ptr<WireTestClient> other;
    QString otherHolder;
};

// However a clerk sets what sizes his engine process, it stays the server's;
// the other settings he may touch reach no one else, or the engine refuses
// them. A refused one leaves the session as it was.
TEST_F(SessionEngineLimitsTest, AClerkCannotSetWhatSizesHisEngineProcess)
{
    const QString owner = PrivateCluster::instance().sessionSettings().privateUser;
    struct Case {
        QString sql;
        const char *refusal; // nullptr: runs; "": the engine refuses it
    };
    const std::vector<Case> cases = {
        {QStringLiteral("SET work_mem = '4GB'"), kSettingRefusal},
        {QStringLiteral("SET SESSION hash_mem_multiplier = 1000"), kSettingRefusal},
        {QStringLiteral("SET maintenance_work_mem = '2GB'"), kSettingRefusal},
        {QStringLiteral("SET temp_buffers = '1GB'"), kSettingRefusal},
        {QStringLiteral("SET max_parallel_workers_per_gather = 64"), kSettingRefusal},
        {QStringLiteral("SELECT count(*) FROM (SELECT set_config('work_mem', '4GB', false)) s"), kSettingRefusal},
        {QStringLiteral("SELECT pg_catalog.set_config('work' || '_mem', '4GB', false)"), kSettingRefusal},
        {QStringLiteral("UPDATE pg_settings SET setting = '4GB' WHERE name = 'work_mem'"), kSettingRefusal},
        {QStringLiteral("DO $$BEGIN PERFORM set_config('work_mem', '4GB', false); END$$"),
         "对不起，客户端不能执行DO语句块"},
        // Functions that run a statement given as a text.
        {QStringLiteral(
             "SELECT query_to_xml('SELECT set_config(''work' || '_mem'', ''4GB'', false)', false, false, '')"),
         ""},
        {QStringLiteral("SELECT query_to_xml_and_xmlschema('SELECT set_config(''work_mem'', ''4GB'', false)', false,"
                        " false, '')"),
         ""},
        {QStringLiteral("SELECT ts_stat('SELECT set_config(''work_mem'', ''4GB'', false)::tsvector')"), ""},
        {QStringLiteral("SELECT ts_rewrite('a'::tsquery, 'SELECT set_config(''work_mem'', ''4GB'', false)::tsquery,"
                        " ''b''::tsquery')"),
         ""},
        {QStringLiteral("SET session_replication_role = replica"), ""},
        {QStringLiteral("SET temp_file_limit = -1"), ""},
        {QStringLiteral("SET ROLE ") + owner, ""},
        {QStringLiteral("SET SESSION AUTHORIZATION ") + owner, ""},
        {QStringLiteral("SET statement_timeout = 0"), nullptr},
        {QStringLiteral("SET lock_timeout = 0"), nullptr},
        {QStringLiteral("SET idle_in_transaction_session_timeout = 0"), nullptr},
        {QStringLiteral("SET default_transaction_read_only = on"), nullptr},
        {QStringLiteral("SET application_name = 'QOV_SERVER'"), nullptr},
        {QStringLiteral("SET search_path = pg_catalog"), nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        auto clerk = logon(8);
        MessageReader r = execSql(c.sql, clerk.get());
        if (!c.refusal) {
            EXPECT_EQ(r.code(), 0) << errorOf(r);
        } else {
            EXPECT_NE(r.code(), 0);
            if (*c.refusal)
                EXPECT_EQ(errorOf(r), c.refusal);
        }
        MessageReader shown =
            execSql(QStringLiteral(
                        "SELECT 1 / (current_setting('work_mem') = '4MB'"
                        " AND current_setting('hash_mem_multiplier') = '2' AND current_setting('temp_buffers') = '8MB'"
                        " AND current_setting('max_parallel_workers_per_gather') = '2'"
                        " AND current_setting('maintenance_work_mem') = '64MB' AND current_user <> '")
                        + owner + QStringLiteral("')::int"),
                    clerk.get());
        EXPECT_EQ(shown.code(), 0) << errorOf(shown);
        othersGoOn("after a setting");
    }
}

// 2.4 GB in one engine process, no value over the engine's own 1 GB.
QString sixValuesOf400MB()
{
    QStringList values, lengths;
    for (const char *v : {"a", "b", "c", "d", "e", "f"}) {
        values << QStringLiteral("repeat(repeat('%1', 10000), 40000) %1").arg(QLatin1StringView(v));
        lengths << QStringLiteral("length(%1)").arg(QLatin1StringView(v));
    }
    return QStringLiteral("SELECT ") + lengths.join(u" + ") + QStringLiteral(" FROM (SELECT ") + values.join(u", ")
        + QStringLiteral(") s");
}

// What a statement makes its engine process hold past what one process may
// take is refused with a message; the session goes on, and so do the others.
TEST_F(SessionEngineLimitsTest, AStatementPastWhatOneEngineProcessMayTakeStopsAlone)
{
    struct Case {
        const char *what;
        QString sql;
        const char *refusal;
    };
    const QString memory = DbConnection::EngineMemoryText();
    const std::vector<Case> cases = {
        {"values larger than one process may hold", sixValuesOf400MB(), nullptr},
        {"a value of 500 MB", QStringLiteral("SELECT repeat(repeat('x', 10000), 50000)"), ""},
        {"an expression nested past the engine's stack",
         QStringLiteral("SELECT ") + QString(20000, u'(') + u'1' + QString(20000, u')'), ""},
    };
    auto clerk = logon(8);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Clock::time_point asked = Clock::now();
        MessageReader r = execSql(c.sql, clerk.get());
        EXPECT_LT(Clock::now() - asked, std::chrono::seconds(20));
        EXPECT_NE(r.code(), 0);
        const std::string error = errorOf(r);
        if (!c.refusal)
            EXPECT_EQ(error, memory.toStdString());
        else
            EXPECT_FALSE(error.empty());
        MessageReader again = execSql(QStringLiteral("SELECT count(*) FROM cargo"), clerk.get());
        EXPECT_EQ(again.code(), 0) << errorOf(again);
        othersGoOn(c.what);
    }
}

// A failed statement writes its text, or the value its message names, into
// the engine's log: a clerk's 120 MB of them leave it within its size, the
// last of them kept beside it, and the engine goes on writing it.
TEST_F(SessionRightsTest, AClerksFailedStatementsLeaveTheEnginesLogWithinItsSize)
{
    PrivateInstance &engine = PrivateCluster::instance();
    const int64_t limit = PrivateInstanceConfig().maxLogBytes;
    const auto size = [](const QString &path) { return QFileInfo(path).size(); };
    const QString value = QStringLiteral("SELECT repeat('x', 20000000)::int");
    const QString comment = QStringLiteral("SELECT 1 / 0 -- ") + QString(20000000, u'y');
    auto clerk = logon(8);
    for (int i = 0; i < 6; ++i)
        ASSERT_NE(execSql(i % 2 ? comment : value, clerk.get()).code(), 0);
    const Clock::time_point flooded = Clock::now();
    while (size(engine.logFilePath()) > limit && Clock::now() - flooded < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LE(size(engine.logFilePath()), limit);
    EXPECT_GT(size(engine.rolledLogFilePath()), 0);
    EXPECT_LE(size(engine.rolledLogFilePath()), 2 * limit);

    ASSERT_NE(execSql(QStringLiteral("SELECT 'after the flood'::int"), clerk.get()).code(), 0);
    QFile log(engine.logFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("invalid input syntax for type integer: \"after the flood\""));
}

// The engine's processes together may hold no more than the server allows:
// past it the statement of the clerk's session whose process holds the most
// is stopped with a message (user 1's runs on), the others run to their end,
// and the engine and the other sessions go on.
TEST_F(SessionEngineLimitsTest, TheClerksSessionHoldingTheMostOfTheEnginesMemoryStopsAlone)
{
    const auto log = captureLog();
    m_context.engineMemory().enginePid = PrivateCluster::instance().enginePid();
    // The cluster's processes hold about 50 MB between statements: past the
    // budget only once the third value is held, under it once one goes.
    m_context.engineMemory().budget = qint64(700) << 20;
    const auto holding = [](int mib) {
        return QStringLiteral("SELECT length(repeat('x', (%1 + 0 * random())::int)), pg_sleep(3)")
            .arg(qint64(mib) << 20);
    };
    struct Case {
        const char *what;
        std::vector<int32_t> users; // one statement each, of 300, 250 and 200 MB, begun in turn
        size_t stopped; // the one stopped
    };
    const std::vector<Case> cases = {
        {"a clerk's three sessions", {8, 8, 8}, 0},
        {"user 1 holding the most", {1, 8, 8}, 1},
    };
    const std::vector<int> sizes = {300, 250, 200};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<WireTestClient>> sessions;
        for (int32_t user : c.users)
            sessions.push_back(logon(user));
        const Clock::time_point asked = Clock::now();
        for (size_t i = 0; i < sessions.size(); ++i) {
            MessageWriter w;
            statementItems(holding(sizes[i]))(w);
            sessions[i]->send(CMD_EXECSQL, w);
            // The one that holds the most holds it all when the budget is passed.
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
        }
        MessageReader stopped = sessions[c.stopped]->reply(30000);
        EXPECT_LT(Clock::now() - asked, std::chrono::milliseconds(3000));
        EXPECT_EQ(errorOf(stopped), DbConnection::EngineMemoryTotalText().toStdString());
        othersGoOn(c.what);
        for (size_t i = 0; i < sessions.size(); ++i) {
            if (i == c.stopped)
                continue;
            MessageReader ran = sessions[i]->reply(30000);
            EXPECT_EQ(ran.code(), 0) << i << ": " << errorOf(ran);
        }
        MessageReader again = execSql(QStringLiteral("SELECT count(*) FROM cargo"), sessions[c.stopped].get());
        EXPECT_EQ(again.code(), 0) << errorOf(again);
        const QStringList lines = log->take();
        EXPECT_EQ(lines.filter(QStringLiteral("超过了允许的700MB：停止了数据库进程")).size(), 1)
            << lines.join(u'\n').toStdString();
    }
}

// What a clerk's sessions keep in the engine between their statements (held
// cursors here, each of the engine's 4 MB a cursor keeps in memory, made by
// statements too short to be looked at while they run) counts too: past the
// budget the clerk's session that keeps the most has its engine connection
// ended and is told so at its next request, while user 1's is never ended,
// the statements under way run to their end and the others keep theirs.
TEST_F(SessionEngineLimitsTest, TheClerksSessionKeepingTheMostBetweenStatementsHasItsConnectionEnded)
{
    const auto log = captureLog();
    m_context.engineMemory().enginePid = PrivateCluster::instance().enginePid();
    // About 50 MB between statements, then 300, 250 and 200 MB kept: past
    // the budget once the third session keeps half of its share.
    m_context.engineMemory().budget = qint64(700) << 20;
    const auto keep = [&](WireTestClient *session, int cursors) {
        for (int i = 0; i < cursors; ++i) {
            MessageReader r = execSql(QStringLiteral("DECLARE h%1 CURSOR WITH HOLD FOR SELECT repeat('x', 1000)"
                                                     " FROM generate_series(1, 4000)")
                                          .arg(i),
                                      session);
            ASSERT_EQ(r.code(), 0) << i << ": " << errorOf(r);
        }
    };
    struct Case {
        const char *what;
        std::vector<int32_t> users; // keeping 300, 250 and 200 MB, in turn
        size_t ended;
        bool inTransaction; // the one ended has a transaction open
    };
    const std::vector<Case> cases = {
        {"a clerk's three sessions", {8, 8, 8}, 0, false},
        {"user 1 keeping the most", {1, 8, 8}, 1, false},
        // Its loss is in the message: the next request goes on as before.
        {"in an open transaction", {8, 8, 8}, 0, true},
    };
    const std::vector<int> cursors = {75, 62, 50};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<WireTestClient>> sessions;
        for (int32_t user : c.users)
            sessions.push_back(logon(user));
        for (size_t i = 0; i < sessions.size(); ++i) {
            keep(sessions[i].get(), cursors[i]);
            if (c.inTransaction && i == c.ended) {
                ASSERT_EQ(call(CMD_START_TRANSACTION, {}, sessions[i].get()).code(), 0);
                ASSERT_EQ(execSql(QStringLiteral("SELECT count(*) FROM kesh"), sessions[i].get()).code(), 0);
            }
        }
        // The look after the last statement.
        std::this_thread::sleep_for(std::chrono::milliseconds(2 * EngineMemoryWatch::kLookInterval));
        EXPECT_LT(EngineMemoryWatch::childrenBytes(PrivateCluster::instance().enginePid()), qint64(700) << 20);
        MessageReader told = execSql(QStringLiteral("SELECT 1"), sessions[c.ended].get());
        EXPECT_EQ(errorOf(told), DbConnection::EngineMemoryKeptText().toStdString());
        MessageReader again = execSql(QStringLiteral("SELECT count(*) FROM cargo"), sessions[c.ended].get());
        EXPECT_EQ(again.code(), 0) << errorOf(again);
        EXPECT_NE(execSql(QStringLiteral("FETCH 1 FROM h0"), sessions[c.ended].get()).code(), 0);
        for (size_t i = 0; i < sessions.size(); ++i) {
            if (i == c.ended)
                continue;
            MessageReader kept = execSql(QStringLiteral("FETCH 1 FROM h0"), sessions[i].get());
            EXPECT_EQ(kept.code(), 0) << i << ": " << errorOf(kept);
        }
        othersGoOn(c.what);
        const QStringList lines = log->take();
        EXPECT_EQ(lines.filter(QStringLiteral("超过了允许的700MB：断开了数据库进程")).size(), 1)
            << lines.join(u'\n').toStdString();
    }
}

} // namespace quendix::test
