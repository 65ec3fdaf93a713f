// What one session may make the server hold: requests and answers stop at
// their limits, buffers are given back, silent connections cost no thread.
#include "foundation/ByteReader.h"
#include "foundation/CommandCodes.h"
#include "foundation/WireMessage.h"
#include "server/db/DbConnection.h"
#include "server/db/ResultAllowance.h"
#include "server/db/SessionRoles.h"
#include "server/tests/ProcessMemory.h"
#include "server/tests/SessionLimitsHelpers.h"
#include "server/tests/SessionRightsFixture.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quendix::test {

// Four clerks' statements of 250 MB, each sent as 248 KB, at once: each
// is refused when its unpacking reaches the limit (64 MB), so the server
// never holds them, and the sessions go on.
TEST_F(SessionRightsTest, ARequestThatUnpacksPastTheLimitIsRefusedBeforeItIsHeld)
{
    constexpr qsizetype kStatement = qsizetype(250) << 20;
    const QByteArray sql = QByteArray("SELECT '");
    QByteArray items;
    AppendValue<int32_t>(items, 1);
    items.append('\0');
    AppendValue<int32_t>(items, 4);
    AppendValue<int32_t>(items, int32_t(kStatement));
    AppendValue<int32_t>(items, int32_t(kStatement));
    const QByteArray packed = DeflatedRun(items + sql, 'x', items.size() + kStatement, "'");
    QByteArray request(Wire::HeaderSize, '\0');
    PacketHeader{int32_t(packed.size() + Wire::HeaderSize), CMD_EXECSQL, int32_t(packed.size())}.write(request.data());
    request += packed;
    ASSERT_LT(request.size(), 300 << 10);

    std::vector<std::unique_ptr<WireTestClient>> clerks;
    for (int i = 0; i < 4; ++i)
        clerks.push_back(logon(8));
    TrimHeap();
    const qsizetype before = ResidentBytes();
    ResetPeakResident();
    for (auto &c : clerks)
        c->sendBytes(request);
    for (auto &c : clerks) {
        MessageReader r = c->reply(60000);
        EXPECT_NE(r.code(), 0);
        EXPECT_EQ(errorOf(r), "对不起，请求的数据解压后超过了服务器允许的64MB，服务器没有执行");
    }
    const qsizetype grown = PeakResidentBytes() - before;
    EXPECT_LT(grown, qsizetype(600) << 20) << (grown >> 20) << " MB";
    for (auto &c : clerks)
        EXPECT_EQ(execSql(QStringLiteral("SELECT 1"), c.get()).code(), 0);
}

// Reads far larger than the limit of one answer (64 MB and more against
// 16 MB here, standing in for 1 GB against the default 256 MB), through
// every command that answers rows: each is refused with the limit's message
// while its rows arrive, so the server never holds them.
TEST_F(SessionRightsTest, EveryCommandThatAnswersRowsStopsAReadAtTheLimit)
{
    constexpr qsizetype kLimit = qsizetype(16) << 20;
    m_context.maxResultBytes = kLimit;
    auto clerk = logon(8);
    const QString manyRows = QStringLiteral("SELECT repeat('x', 1000) AS t FROM generate_series(1, 65536)");
    const QString largeRows = QStringLiteral("SELECT repeat('x', 1000000) AS t FROM generate_series(1, 64)");
    // Large reads take a while where the tests run side by side.
    const auto slowCall = [&](uint16_t code, const std::function<void(MessageWriter &)> &fill) {
        MessageWriter w;
        w.reset();
        fill(w);
        clerk->send(code, w);
        return clerk->reply(60000);
    };
    const auto page = [&](uint16_t code, const QString &sql, uint16_t perPage) {
        return slowCall(code, [&](MessageWriter &w) {
            w.addByte(0);
            w.addLongText(sql);
            w.addUInt16(perPage);
            w.addInt32(1);
        });
    };
    const auto statement = [&](uint16_t code, const QString &sql, const std::function<void(MessageWriter &)> &more) {
        return slowCall(code, [&](MessageWriter &w) {
            w.addByte(0);
            w.addLongText(sql);
            if (more)
                more(w);
        });
    };
    const std::vector<Attempt> attempts = {
        {"every row of a data set", [&] { return page(CMD_OPEN_DATASET, manyRows, 0xFFFF); }},
        {"one page of large rows", [&] { return page(CMD_OPEN_DATASET, largeRows, 64); }},
        {"a window's page of large rows", [&] { return page(CMD_OPEN_DATASET, largeRows, 20); }},
        {"a stored query's rows", [&] { return statement(CMD_OPEN_READONLY, manyRows, {}); }},
        {"rows as values", [&] { return page(CMD_OPEN_ROWS, manyRows, 0xFFFF); }},
        {"a page of rows as values", [&] { return page(CMD_OPEN_ROWS, largeRows, 64); }},
        {"a column's values",
         [&] {
             return slowCall(CMD_GETVALUE_LIST, [](MessageWriter &w) {
                 w.addByte(0);
                 w.addShortText(QStringLiteral("CARGO"));
                 w.addShortText(QStringLiteral("T"));
                 w.addLongText(QStringLiteral("CROSS JOIN (SELECT repeat('x', 1000) AS t FROM"
                                              " generate_series(1, 65536)) g"));
             });
         }},
        {"one field of a row",
         [&] {
             return statement(CMD_GET_SQLFIELD,
                              QStringLiteral("SELECT repeat('x', 9000000) AS t FROM generate_series(1, 3)"),
                              [](MessageWriter &w) {
                                  w.addShortText(QStringLiteral("T"));
                                  w.addInt32(0);
                              });
         }},
        {"a picture",
         [&] {
             return statement(
                 CMD_READ_BLOB,
                 QStringLiteral("SELECT convert_to(repeat('x', 17000000), 'UTF8') FROM generate_series(1, 3)"), {});
         }},
    };
    const std::string refusal = "对不起，查询的结果超过了服务器允许的16MB，请缩小查询的范围";
    for (const Attempt &a : attempts) {
        TrimHeap();
        const qsizetype before = ResidentBytes();
        ResetPeakResident();
        MessageReader r = a.send();
        const qsizetype grown = PeakResidentBytes() - before;
        EXPECT_NE(r.code(), 0) << a.what;
        EXPECT_EQ(errorOf(r), refusal) << a.what;
        EXPECT_LT(grown, 10 * kLimit) << a.what << ": " << (grown >> 20) << " MB";
        EXPECT_EQ(execSql(QStringLiteral("SELECT 1"), clerk.get()).code(), 0) << a.what;
    }
    // A statement's rows nobody reads are not held either.
    TrimHeap();
    const qsizetype before = ResidentBytes();
    ResetPeakResident();
    MessageReader dropped =
        statement(CMD_EXECSQL, QStringLiteral("SELECT repeat('x', 1000) AS t FROM generate_series(1, 262144)"), {});
    EXPECT_EQ(dropped.code(), 0) << errorOf(dropped);
    EXPECT_LT(PeakResidentBytes() - before, 4 * kLimit) << ((PeakResidentBytes() - before) >> 20) << " MB";
    // The rows of a read within the limit come as before.
    MessageReader rows = page(CMD_OPEN_ROWS, QStringLiteral("SELECT 'a' AS t UNION ALL SELECT 'b'"), 0xFFFF);
    ASSERT_EQ(rows.code(), 0) << errorOf(rows);
    EXPECT_EQ(rows.readInt32(), 1);
    EXPECT_EQ(rows.readInt32(), 2);
}

// Connections that never say a word: they wait without a thread, and
// neither the logged-on sessions nor a new logon notice them.
TEST_F(SessionRightsTest, ThousandsOfSilentConnectionsTakeNoThreadsAndALogonStillGetsIn)
{
    // Each connection is two descriptors of this process (client and server).
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    files.rlim_cur = files.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
    const int count = files.rlim_max > 1200 ? int(std::min<rlim_t>(3000, (files.rlim_max - 1000) / 2)) : 100;
    if (count < 3000)
        std::fprintf(stderr, "only %d connections: the descriptor limit is %llu\n", count,
                     static_cast<unsigned long long>(files.rlim_max));
    std::vector<int> silent;
    const auto closeAll = [&] {
        for (int fd : silent)
            ::close(fd);
    };
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        silent.push_back(fd);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(m_listener->port());
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0) << i;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_LT(ThreadCount(), 1000);
    const auto start = std::chrono::steady_clock::now();
    auto clerk = logon(8);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(execSql(QStringLiteral("SELECT 1"), clerk.get()).code(), 0);
    EXPECT_EQ(execSql(QStringLiteral("SELECT 1")).code(), 0);
    closeAll();
}

// After a large answer (150 MB) or request (60 MB) and a small request,
// the session holds within a few MB of what it held before: its buffers, the
// memory the allocator kept for its thread, and libpq's buffers of its
// database connections.
TEST_F(SessionRightsTest, ASessionGivesItsBuffersBackAfterALargeAnswer)
{
    auto clerk = logon(8);
    const auto small = [&] { ASSERT_EQ(execSql(QStringLiteral("SELECT 1"), clerk.get()).code(), 0); };
    // Large answers take a while where the tests run side by side.
    const auto slowCall = [&](uint16_t code, const std::function<void(MessageWriter &)> &fill) {
        MessageWriter w;
        w.reset();
        fill(w);
        clerk->send(code, w);
        return clerk->reply(60000);
    };
    const auto read = [&](uint16_t code, const char *sql, const std::function<void(MessageWriter &)> &more = {}) {
        MessageReader r = slowCall(code, [&](MessageWriter &w) {
            w.addByte(0);
            w.addLongText(QString::fromLatin1(sql));
            if (more)
                more(w);
        });
        EXPECT_EQ(r.code(), 0) << errorOf(r);
        EXPECT_GT(r.payloadSize(), qsizetype(150) << 20);
    };
    const auto wholeRead = [](MessageWriter &w) {
        w.addUInt16(0xFFFF);
        w.addInt32(-1);
    };
    const char *manyRows = "SELECT repeat('x', 1000) AS t FROM generate_series(1, 80000)";
    const QString statement = QStringLiteral("SELECT length('") + QString(60 << 20, u'x') + QStringLiteral("')");
    const std::vector<std::pair<const char *, std::function<void()>>> cases = {
        {"a data set", [&] { read(CMD_OPEN_DATASET, manyRows, wholeRead); }},
        {"rows as values", [&] { read(CMD_OPEN_ROWS, manyRows, wholeRead); }},
        {"one large value",
         [&] {
             read(CMD_GET_SQLFIELD, "SELECT repeat('x', 80000000) AS t", [](MessageWriter &w) {
                 w.addShortText(QStringLiteral("T"));
                 w.addInt32(1);
             });
         }},
        {"a large picture", [&] { read(CMD_READ_BLOB, "SELECT convert_to(repeat('x', 160000000), 'UTF8')"); }},
        {"a large statement",
         [&] {
             EXPECT_EQ(slowCall(CMD_EXECSQL,
                                [&](MessageWriter &w) {
                                    w.addByte(0);
                                    w.addLongText(statement);
                                })
                           .code(),
                       0);
         }},
    };
    // glibc sizes its thresholds by what was freed before (an earlier test's
    // large buffers): one large answer first, so each case starts alike.
    if (!HeapHoldsFreedMemory())
        cases.front().second();
    for (const auto &[what, large] : cases) {
        small();
        const qsizetype residentBefore = ResidentBytes();
        const qsizetype heapBefore = HeapInUseBytes();
        large();
        small();
        const qsizetype heap = HeapInUseBytes() - heapBefore;
        EXPECT_LT(heap, qsizetype(8) << 20) << what << ": " << (heap >> 20) << " MB";
        // AddressSanitizer's allocator keeps what was freed a while, in the
        // resident figure: only the heap in use tells there.
        if (!HeapHoldsFreedMemory()) {
            const qsizetype resident = ResidentBytes() - residentBefore;
            EXPECT_LT(resident, qsizetype(8) << 20) << what << ": " << (resident >> 20) << " MB resident";
        }
    }
    // Inside a transaction the connection stays until the transaction ends:
    // what it wrote is committed, then the memory goes.
    const qsizetype heapBefore = HeapInUseBytes();
    ASSERT_EQ(call(CMD_START_TRANSACTION, {}, clerk.get()).code(), 0);
    ASSERT_EQ(execSql(QStringLiteral("UPDATE CARGO SET NAME = '衬衣' WHERE ID = 'A'"), clerk.get()).code(), 0);
    cases[2].second();
    small();
    ASSERT_EQ(call(CMD_COMMIT, {}, clerk.get()).code(), 0);
    EXPECT_EQ(text(QStringLiteral("SELECT name FROM cargo WHERE id = 'A'")), QStringLiteral("衬衣"));
    small();
    EXPECT_LT(HeapInUseBytes() - heapBefore, qsizetype(8) << 20);
}

// One value wider than the limit of an answer (48 MB against 16 MB),
// through every command that answers rows: it is refused by its length as
// it came, before it is made into texts and packets, so the server holds
// only what libpq holds of it (its buffer and its result's copy), and gives
// that back with the reply.
TEST_F(SessionRightsTest, AWideValueIsRefusedBeforeItIsConvertedWhicheverCommandReadsIt)
{
    constexpr qsizetype kLimit = qsizetype(16) << 20;
    constexpr qsizetype kValue = qsizetype(48) << 20;
    m_context.maxResultBytes = kLimit;
    auto clerk = logon(8);
    const QString wide = QStringLiteral("SELECT repeat('x', %1) AS t").arg(kValue);
    const auto sqlField = [](MessageWriter &w) {
        w.addShortText(QStringLiteral("T"));
        w.addInt32(1);
    };
    const auto onePage = [](MessageWriter &w) {
        w.addUInt16(20);
        w.addInt32(1);
    };
    struct Case {
        const char *what;
        uint16_t code;
        std::function<void(MessageWriter &)> items;
    };
    const std::vector<Case> cases = {
        {"every row of a data set", CMD_OPEN_DATASET, statementItems(wide, wholeRead)},
        {"a page of a data set", CMD_OPEN_DATASET, statementItems(wide, onePage)},
        {"a stored query's rows", CMD_OPEN_READONLY, statementItems(wide)},
        {"rows as values", CMD_OPEN_ROWS, statementItems(wide, wholeRead)},
        {"one field of a row", CMD_GET_SQLFIELD, statementItems(wide, sqlField)},
        {"a statement's rows nobody reads", CMD_EXECSQL, statementItems(wide)},
        // Its bytes come as hex text, twice as long.
        {"a picture", CMD_READ_BLOB,
         statementItems(QStringLiteral("SELECT convert_to(repeat('x', %1), 'UTF8')").arg(kValue / 2))},
        {"a column's values", CMD_GETVALUE_LIST,
         [&](MessageWriter &w) {
             w.addByte(0);
             w.addShortText(QStringLiteral("CARGO"));
             w.addShortText(QStringLiteral("T"));
             w.addLongText(QStringLiteral("CROSS JOIN (") + wide + QStringLiteral(") g"));
         }},
    };
    const auto small = [&] { ASSERT_EQ(execSql(QStringLiteral("SELECT 1"), clerk.get()).code(), 0); };
    for (const Case &c : cases) {
        small();
        const qsizetype heapBefore = HeapInUseBytes();
        qsizetype grown = 0;
        MessageReader r = [&] {
            const HeapPeak peak;
            MessageReader reply = slowCall(*clerk, c.code, c.items);
            grown = peak.grown();
            return reply;
        }();
        EXPECT_NE(r.code(), 0) << c.what;
        EXPECT_EQ(errorOf(r), "对不起，查询的结果超过了服务器允许的16MB，请缩小查询的范围") << c.what;
        EXPECT_LT(grown, kLimit + 2 * kValue + (qsizetype(16) << 20)) << c.what << ": " << (grown >> 20) << " MB";
        small();
        const qsizetype kept = HeapInUseBytes() - heapBefore;
        EXPECT_LT(kept, qsizetype(8) << 20) << c.what << ": " << (kept >> 20) << " MB kept";
    }
}

// Eight sessions read 12 MB each at once, each within the limit of one
// answer (16 MB) but together past what the server lets all reads hold
// (40 MB; an answer counts twice, with its packed reply): those that come
// past it are refused with its message, the others get their rows, the
// server never holds much more than it, and once the replies went one read
// alone is served again.
TEST_F(SessionRightsTest, EightLargeReadsAtOnceStayWithinTheServersBudget)
{
    constexpr qsizetype kBudget = qsizetype(40) << 20;
    m_context.maxResultBytes = qsizetype(16) << 20;
    m_context.resultBudget.setLimit(kBudget);
    std::vector<std::unique_ptr<WireTestClient>> clerks;
    for (int i = 0; i < 8; ++i)
        clerks.push_back(logon(8));
    // Each row a moment late, so that the reads overlap.
    const QString rows = QStringLiteral("SELECT repeat('x', 1000) || pg_sleep(0.0002)::text AS t"
                                        " FROM generate_series(1, 6000)");
    int served = 0, refused = 0;
    qsizetype grown = 0;
    {
        const HeapPeak peak;
        for (auto &c : clerks) {
            MessageWriter w;
            w.reset();
            statementItems(rows, wholeRead)(w);
            c->send(CMD_OPEN_DATASET, w);
        }
        for (auto &c : clerks) {
            MessageReader r = c->reply(60000);
            if (r.code() == 0) {
                ++served;
                ClientDataSet data;
                data.LoadFromStream(r.readBlock());
                EXPECT_EQ(data.RecordCount(), 6000);
            } else {
                ++refused;
                EXPECT_EQ(errorOf(r), ResultBudgetText(kBudget).toStdString());
            }
        }
        grown = peak.grown();
    }
    EXPECT_EQ(served + refused, 8);
    EXPECT_GT(refused, 0);
    // The test's own clients and the engine library's buffers share this
    // process's heap with the server; without the budget it grew by about
    // 144 MB.
    EXPECT_LT(grown, kBudget + (qsizetype(48) << 20)) << (grown >> 20) << " MB";
    // What the reads took is the others' again once their replies went.
    for (auto &c : clerks)
        EXPECT_EQ(execSql(QStringLiteral("SELECT 1"), c.get()).code(), 0);
    EXPECT_EQ(m_context.resultBudget.used(), 0);
    MessageReader alone = slowCall(*clerks.back(), CMD_OPEN_DATASET, statementItems(rows, wholeRead));
    EXPECT_EQ(alone.code(), 0) << errorOf(alone);
}

// Eight large statements (20 MB each) at once take the server's memory
// only within the budget of answers (200 MB here): the ones past it are
// refused with a message, the budget is whole again afterwards, and another
// clerk's small request answers all along.
TEST_F(SessionRightsTest, EightLargeRequestsAtOnceStayWithinTheServersBudget)
{
    constexpr qsizetype kBudget = qsizetype(200) << 20;
    m_context.resultBudget.setLimit(kBudget);
    std::vector<std::unique_ptr<WireTestClient>> clerks;
    for (int i = 0; i < 8; ++i)
        clerks.push_back(logon(8));
    auto other = logon(9);
    const QString statement = QStringLiteral("SELECT length('") + QString(20 << 20, u'x') + QStringLiteral("')");
    std::vector<QByteArray> requests;
    for (int i = 0; i < 8; ++i) {
        MessageWriter w;
        w.reset();
        statementItems(statement)(w);
        requests.push_back(w.finish(CMD_EXECSQL).toByteArray());
    }
    int served = 0, refused = 0;
    qsizetype grown = 0;
    {
        const HeapPeak peak;
        for (int i = 0; i < 8; ++i)
            clerks[i]->sendBytes(requests[i]);
        const Clock::time_point asked = Clock::now();
        EXPECT_EQ(execSql(QStringLiteral("SELECT 1"), other.get()).code(), 0);
        EXPECT_LT(Clock::now() - asked, std::chrono::seconds(1));
        for (auto &c : clerks) {
            MessageReader r = c->reply(60000);
            if (r.code() == 0) {
                ++served;
            } else {
                ++refused;
                EXPECT_EQ(errorOf(r), RequestBudgetText(qsizetype(20) << 20, kBudget).toStdString());
            }
        }
        grown = peak.grown();
    }
    EXPECT_EQ(served + refused, 8);
    EXPECT_GT(served, 0);
    EXPECT_GT(refused, 0);
    // Without the budget it grew by about 840 MB.
    EXPECT_LT(grown, kBudget + (qsizetype(100) << 20)) << (grown >> 20) << " MB";
    EXPECT_EQ(m_context.resultBudget.used(), 0);
    MessageReader alone = slowCall(*clerks.back(), CMD_EXECSQL, statementItems(statement));
    EXPECT_EQ(alone.code(), 0) << errorOf(alone);
}

// Sixteen clerks' statements of 30 MB, each sent but for its last MB and
// left so for a while: what the server holds of them while they arrive
// stays within the budget of answers (100 MB here), as the ones past it are
// read without being kept and then refused with its message; another
// clerk's small request answers meanwhile, and once they are all answered
// the budget is whole again.
TEST_F(SessionRightsTest, LargeRequestsArrivingSlowlyStayWithinTheServersBudget)
{
    constexpr qsizetype kBudget = qsizetype(100) << 20;
    m_context.resultBudget.setLimit(kBudget);
    std::vector<std::unique_ptr<WireTestClient>> clerks;
    for (int i = 0; i < 16; ++i)
        clerks.push_back(logon(8));
    auto other = logon(9);
    const QString statement = QStringLiteral("SELECT length('") + QString(30 << 20, u'x') + QStringLiteral("')");
    MessageWriter w;
    w.reset();
    statementItems(statement)(w);
    // As it stands on the wire, so that every byte sent is one to hold.
    const QByteArray request = w.finishRawRequest(CMD_EXECSQL).toByteArray();
    const qsizetype head = request.size() - (qsizetype(1) << 20);
    qsizetype grown = 0;
    {
        const HeapPeak peak;
        for (auto &c : clerks)
            c->sendBytes(QByteArray::fromRawData(request.constData(), head));
        // The bytes sent have come.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const Clock::time_point asked = Clock::now();
        EXPECT_EQ(execSql(QStringLiteral("SELECT 1"), other.get()).code(), 0);
        EXPECT_LT(Clock::now() - asked, std::chrono::seconds(1));
        grown = peak.grown();
    }
    // Without the count it grew by about 16 times 30 MB.
    EXPECT_LT(grown, kBudget + (qsizetype(48) << 20)) << (grown >> 20) << " MB";
    int served = 0, refused = 0;
    for (auto &c : clerks) {
        c->sendBytes(request.mid(head));
        MessageReader r = c->reply(60000, false);
        if (r.code() == 0) {
            ++served;
        } else {
            ++refused;
            EXPECT_EQ(errorOf(r), RequestBudgetText(request.size(), kBudget).toStdString());
        }
    }
    EXPECT_EQ(served + refused, 16);
    EXPECT_GT(refused, 0);
    EXPECT_EQ(m_context.resultBudget.used(), 0);
    for (auto &c : clerks)
        EXPECT_EQ(execSql(QStringLiteral("SELECT 1"), c.get()).code(), 0);
    MessageReader alone = slowCall(*clerks.back(), CMD_EXECSQL, statementItems(statement));
    EXPECT_EQ(alone.code(), 0) << errorOf(alone);
}

// A clerk's large request (12 MB) that his client sends a little at a time
// holds its share of the server's budget (40 MB here) only as long as it may
// take at the slowest rate a reply may go (4 MB a second here, past one
// read's second): then he is cut off, and another clerk's large request,
// which the budget refused meanwhile, goes through.
TEST_F(SessionRightsTest, ARequestSentSlowlyHoldsTheBudgetOnlyAWhile)
{
    constexpr qsizetype kBudget = qsizetype(40) << 20;
    m_context.resultBudget.setLimit(kBudget);
    m_context.framing.ioTimeoutMs = 1000;
    m_context.framing.minReplyKiBPerSecond = 4096;
    auto slow = logon(8);
    auto other = logon(9);
    const QString statement = QStringLiteral("SELECT length('") + QString(12 << 20, u'x') + QStringLiteral("')");
    MessageWriter w;
    w.reset();
    statementItems(statement)(w);
    const QByteArray request = w.finishRawRequest(CMD_EXECSQL).toByteArray();
    const Clock::time_point started = Clock::now();
    std::atomic<bool> enough{false};
    std::thread sending([&] {
        try {
            for (qsizetype sent = 0; sent < request.size() && !enough; sent += 65536) {
                slow->sendBytes(request.mid(sent, 65536));
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
        } catch (const std::exception &) {
            // Cut off.
        }
    });
    while (m_context.resultBudget.used() == 0 && Clock::now() - started < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(m_context.resultBudget.used(), 0);
    MessageReader large = execSql(QStringLiteral("SELECT 1"), other.get());
    bool served = false;
    // Sent whole at that pace the request would take about 96 s.
    while (!served && Clock::now() - started < std::chrono::seconds(40)) {
        large = slowCall(*other, CMD_EXECSQL, statementItems(statement));
        served = large.code() == 0;
        if (!served) {
            EXPECT_EQ(errorOf(large), RequestBudgetText(w.payloadSize(), kBudget).toStdString());
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    }
    enough = true;
    sending.join();
    EXPECT_TRUE(served) << errorOf(large);
    // 1 s and 12 MB at 4 MB a second, and the time the large requests take
    // here on a loaded machine.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(25));
    EXPECT_TRUE(slow->waitClosed(1000));
    EXPECT_EQ(m_context.resultBudget.used(), 0);
}

// A clerk's large answer (12 MB, unpacked) that his client takes slowly or
// not at all holds its share of the server's budget (40 MB here) only as
// long as a reply may take at the slowest rate (4 MB a second here, past one
// write's second): then he is cut off, and another clerk's large read, which
// the budget refused meanwhile, goes through. Small requests answer at once
// all along.
TEST_F(SessionRightsTest, AnAnswerTakenSlowlyHoldsTheBudgetOnlyAWhile)
{
    constexpr qsizetype kBudget = qsizetype(40) << 20;
    m_context.maxResultBytes = qsizetype(16) << 20;
    m_context.resultBudget.setLimit(kBudget);
    m_context.framing.ioTimeoutMs = 1000;
    m_context.framing.minReplyKiBPerSecond = 4096;
    const QString rows = QStringLiteral("SELECT repeat('x', 1000) AS t FROM generate_series(1, 6000)");
    struct Reader {
        const char *what;
        int pieceBytes; // taken every half second; 0: none
    };
    for (const Reader &reader :
         {Reader{"a client that never reads", 0}, Reader{"one that reads 64 KB at a time", 65536}}) {
        auto slow = logon(8);
        ASSERT_TRUE(slow->limitReceiveBuffer(65536));
        auto other = logon(9);
        MessageWriter w;
        w.reset();
        statementItems(rows, wholeRead)(w);
        // Unpacked, so that the reply is as large on the wire as the answer.
        slow->sendBytes(w.finishRawRequest(CMD_OPEN_DATASET).toByteArray());
        const Clock::time_point asked = Clock::now();
        std::atomic<qsizetype> taken{0};
        std::atomic<bool> enough{false};
        std::thread taking([&] {
            std::vector<char> piece(size_t(std::max(reader.pieceBytes, 1)));
            while (reader.pieceBytes > 0 && !enough && Clock::now() - asked < std::chrono::seconds(30)) {
                if (!slow->readBytes(piece.data(), reader.pieceBytes, 2000))
                    return;
                taken += reader.pieceBytes;
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
        });
        // The answer is made (twice its 12 MB with its reply) and waits to go.
        const qsizetype held = qsizetype(20) << 20;
        while (m_context.resultBudget.used() < held && Clock::now() - asked < std::chrono::seconds(10))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_GE(m_context.resultBudget.used(), held) << reader.what;
        const Clock::time_point heldAt = Clock::now();
        MessageReader large = execSql(QStringLiteral("SELECT 1"), other.get());
        bool served = false;
        while (!served && Clock::now() - heldAt < std::chrono::seconds(25)) {
            const Clock::time_point small = Clock::now();
            EXPECT_EQ(execSql(QStringLiteral("SELECT 1"), other.get()).code(), 0) << reader.what;
            EXPECT_LT(Clock::now() - small, std::chrono::seconds(1)) << reader.what;
            large = slowCall(*other, CMD_OPEN_DATASET, statementItems(rows, wholeRead));
            served = large.code() == 0;
            if (!served)
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        EXPECT_TRUE(served) << reader.what << ": " << errorOf(large);
        // Cut off 4 s after the reply began, then one large read of the other.
        EXPECT_LT(Clock::now() - heldAt, std::chrono::seconds(12)) << reader.what;
        enough = true;
        taking.join();
        EXPECT_LT(taken.load(), qsizetype(12) << 20) << reader.what;
        EXPECT_TRUE(slow->waitClosed(5000)) << reader.what;
        for (int i = 0; i < 100 && m_context.resultBudget.used() != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(m_context.resultBudget.used(), 0) << reader.what;
    }
}

// One clerk's client logs on again and again (3 places for one user here):
// past his share he is refused with its message, while another user still
// gets in at once; a session logging on anew keeps its place, and one that
// ends gives it back.
TEST_F(SessionRightsTest, OneUserCannotTakeEverySessionPlace)
{
    m_context.userSessionLimit = 3;
    const std::string refusal = "对不起，操作员8已经有3个连接，达到了服务器允许的上限，请先退出不用的连接";
    const auto logonAs = [&](WireTestClient &c, int32_t user) {
        const Clock::time_point asked = Clock::now();
        MessageReader r = c.login(true, user, QStringLiteral("secret"));
        EXPECT_LT(Clock::now() - asked, std::chrono::seconds(1)) << "logon of " << user;
        return r;
    };
    std::vector<std::unique_ptr<WireTestClient>> his;
    for (int i = 0; i < 3; ++i)
        his.push_back(logon(8));
    const int taken = m_context.sessionSlotsTaken();
    for (int i = 0; i < 3; ++i) {
        WireTestClient more(m_listener->port());
        MessageReader r = logonAs(more, 8);
        EXPECT_NE(r.code(), 0);
        EXPECT_EQ(errorOf(r), refusal);
    }
    EXPECT_EQ(m_context.sessionSlotsTaken(), taken);
    WireTestClient other(m_listener->port());
    EXPECT_EQ(logonAs(other, 9).code(), 0);
    EXPECT_EQ(logonAs(*his.front(), 8).code(), 0);
    EXPECT_EQ(execSql(QStringLiteral("SELECT 1"), his.front().get()).code(), 0);
    his.pop_back();
    std::string last;
    bool back = false;
    for (int i = 0; i < 100 && !back; ++i) {
        WireTestClient next(m_listener->port());
        MessageReader r = next.login(true, 8, QStringLiteral("secret"));
        back = r.code() == 0;
        last = errorOf(r);
        if (!back)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(back) << last;
}

// Clerks of one company (users 11, 12, 13 and 14 of company 2, 4 places for
// a company here) take their company's share of the places: the next of
// them is refused with its message, while a clerk of company 1 and user 1
// still get in, and a place given back serves his company again.
TEST_F(SessionRightsTest, TheUsersOfOneCompanyLeaveTheOtherCompaniesPlaces)
{
    m_context.companySessionLimit = 4;
    const std::string refusal = "对不起，公司2的操作员已经有4个连接，达到了服务器允许的上限，请先退出不用的连接";
    std::vector<std::unique_ptr<WireTestClient>> theirs;
    for (int32_t user : {11, 12, 13, 14})
        theirs.push_back(logon(user));
    const int taken = m_context.sessionSlotsTaken();
    for (int32_t user : {14, 9}) {
        WireTestClient more(m_listener->port());
        MessageReader r = more.login(true, user, QStringLiteral("secret"));
        EXPECT_NE(r.code(), 0) << user;
        EXPECT_EQ(errorOf(r), refusal) << user;
    }
    EXPECT_EQ(m_context.sessionSlotsTaken(), taken);
    for (int32_t user : {8, 1}) {
        const Clock::time_point asked = Clock::now();
        WireTestClient other(m_listener->port());
        EXPECT_EQ(other.login(true, user, QStringLiteral("secret")).code(), 0) << user;
        EXPECT_LT(Clock::now() - asked, std::chrono::seconds(1)) << user;
    }
    theirs.pop_back();
    bool back = false;
    for (int i = 0; i < 100 && !back; ++i) {
        WireTestClient next(m_listener->port());
        back = next.login(true, 9, QStringLiteral("secret")).code() == 0;
        if (!back)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(back);

    // Where every user is of one company, no place is kept for another.
    sql("UPDATE users SET corpno = 2 WHERE userid <> 1");
    std::vector<std::unique_ptr<WireTestClient>> alone;
    for (int32_t user : {14, 9, 8})
        alone.push_back(logon(user));
}

// Many connections of one address log on again and again with wrong
// passwords, for a user who exists (his logons then wait, throttled) or for
// user numbers that change (each costs a password check), more of them than
// there are places for connections logging on: a clerk at another address
// still logs on within a second each time (longer only where a logon alone is slower).
TEST_F(SessionRightsTest, ALogonStormFromOneAddressKeepsNoOtherAddressOut)
{
    struct Storm {
        const char *what;
        std::function<int32_t(int connection, int attempt)> user;
    };
    const std::vector<Storm> storms = {
        {"wrong passwords of one user", [](int, int) { return 13; }},
        {"user numbers that change", [](int c, int a) { return 100000 + c * 10000 + a; }},
    };
    // On a busy machine a logon alone is slower too: the bound follows it.
    Clock::duration quiet{0};
    for (int i = 0; i < 3; ++i) {
        const Clock::time_point asked = Clock::now();
        WireTestClient clerk(m_listener->port(), "127.0.0.3");
        ASSERT_EQ(clerk.login(true, 8, QStringLiteral("secret"), true, 30000).code(), 0);
        quiet = std::max(quiet, Clock::now() - asked);
    }
    const Clock::duration within = std::max<Clock::duration>(std::chrono::seconds(1), 4 * quiet);
    const int connections = m_context.pendingLimit.load() + 16;
    for (const Storm &storm : storms) {
        std::atomic<bool> stop{false};
        std::atomic<int> attempts{0};
        std::vector<std::thread> attackers;
        for (int c = 0; c < connections; ++c) {
            attackers.emplace_back([&, c] {
                for (int a = 0; !stop; ++a) {
                    WireTestClient guesser(m_listener->port(), "127.0.0.1");
                    try {
                        while (!stop) {
                            ++attempts;
                            guesser.login(true, storm.user(c, a++), QStringLiteral("guess"), true, 1000);
                        }
                    } catch (const std::exception &) {
                        // Closed by the server: the next connection.
                    }
                }
            });
        }
        while (attempts < connections)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (int i = 0; i < 10; ++i) {
            const Clock::time_point asked = Clock::now();
            WireTestClient clerk(m_listener->port(), "127.0.0.3");
            std::string why;
            int16_t code = -1;
            try {
                MessageReader r = clerk.login(true, 8, QStringLiteral("secret"), true, 30000);
                code = int16_t(r.code());
                why = errorOf(r);
            } catch (const std::exception &e) {
                why = e.what();
            }
            EXPECT_EQ(code, 0) << storm.what << ", logon " << i << ": " << why;
            EXPECT_LT(Clock::now() - asked, within)
                << storm.what << ", logon " << i << ": "
                << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count() << " ms";
        }
        stop = true;
        for (std::thread &t : attackers)
            t.join();
    }
}

// While the engine's disk has less free than its reserve (64 MB here,
// through the free-space seam), a clerk's sessions write nothing, whichever
// way he sends it, and are told why; a statement that was writing when the
// disk fell below is stopped, and so is a sort that would fill it with its
// temporary files; small reads still answer, user 1 still writes (he frees
// the space), and once the space is back the clerk writes again.
TEST_F(SessionRightsTest, RowsAClerkMayInsertLeaveTheEnginesDiskReserveFree)
{
    std::atomic<qint64> free{qint64(4096) << 20};
    m_context.minFreeDiskBytes = qint64(64) << 20;
    m_context.engineDataFolder = m_context.databaseFolder;
    m_context.freeDiskBytes = [&](const QString &) { return free.load(); };
    const auto diskBecomes = [&](qint64 mib) {
        free = mib << 20;
        std::this_thread::sleep_for(ServerContext::kDiskLookInterval + std::chrono::milliseconds(100));
    };
    const QString logLine =
        QStringLiteral("INSERT INTO QUENDIX_LOG (CZ_DATE, CZY, CZMK, CZNR) VALUES (LOCALTIMESTAMP, 9, 3, '登录')");
    const auto logRows = [&] { return text(QStringLiteral("SELECT count(*) FROM quendix_log")); };
    const std::string refusal = "对不起，服务器磁盘的剩余空间不足64MB，不能保存数据，请通知系统管理员";
    const std::string stop = "对不起，服务器磁盘的剩余空间不足64MB，这个语句已经被停止，请通知系统管理员";
    auto clerk = logon(9);
    enterReceipt(QStringLiteral("R1"), 4, clerk.get(), 2);
    auto opened = logon(9);
    ASSERT_EQ(call(CMD_START_TRANSACTION, {}, opened.get()).code(), 0);

    const Clock::time_point asked = Clock::now();
    execSql(QStringLiteral("SELECT 1"), clerk.get());
    MessageWriter w;
    w.reset();
    statementItems(QStringLiteral("WITH i AS (") + logLine
                   + QStringLiteral(" RETURNING 1) SELECT count(*), pg_sleep(20) FROM i"))(w);
    clerk->send(CMD_EXECSQL, w);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const QString before = logRows();
    diskBecomes(63);
    MessageReader stopped = clerk->reply(30000);
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(3));
    EXPECT_EQ(errorOf(stopped), stop) << "a statement writing when the disk fell below";
    EXPECT_EQ(logRows(), before);
    const Clock::time_point sorted = Clock::now();
    MessageReader sort = execSql(
        QStringLiteral("SELECT count(*) FROM (SELECT g, md5(g::text) FROM generate_series(1, 3000000) g ORDER BY 2) s"),
        clerk.get());
    EXPECT_LT(Clock::now() - sorted, std::chrono::seconds(1));
    EXPECT_EQ(errorOf(sort), stop) << "a sort begun while the disk is low";

    struct Write {
        const char *what;
        WireTestClient *client;
        std::function<MessageReader()> send;
    };
    const std::vector<Write> writes = {
        {"a line of the operation log", clerk.get(), [&] { return execSql(logLine, clerk.get()); }},
        {"a batch that sets its session read-write first", clerk.get(),
         [&] {
             return call(
                 CMD_EXEC_BATCH,
                 [&](MessageWriter &b) {
                     b.addByte(0);
                     b.addInt32(3);
                     b.addInt32(2);
                     for (const QString &sql :
                          {QStringLiteral("SELECT set_config('default_transaction_read_only', 'off', false)"),
                           logLine}) {
                         b.addShortText(QString());
                         b.addLongText(sql);
                     }
                 },
                 clerk.get());
         }},
        {"after the session set itself read-write", clerk.get(),
         [&] {
             execSql(QStringLiteral("SELECT set_config('default_transaction_read_only', 'off', false)"), clerk.get());
             execSql(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ WRITE"), clerk.get());
             return execSql(logLine, clerk.get());
         }},
        {"inside a transaction begun before", opened.get(), [&] { return execSql(logLine, opened.get()); }},
        {"a receipt saved", clerk.get(), [&] { return saveReceipt(QStringLiteral("R2"), 1, clerk.get(), 2, 20); }},
        {"a receipt posted", clerk.get(), [&] { return post(QStringLiteral("R1"), 1, clerk.get(), 2); }},
        {"a receipt saved and posted in one request", clerk.get(),
         [&] { return saveReceipt(QStringLiteral("R3"), 1, clerk.get(), 2, 20, true); }},
        {"a document number", clerk.get(),
         [&] {
             return call(
                 CMD_GET_DJBH,
                 [](MessageWriter &n) {
                     n.addInt32(2026);
                     n.addInt32(12);
                     n.addInt32(2);
                     n.addInt32(96);
                 },
                 clerk.get());
         }},
    };
    const auto written = [&] {
        return logRows() + u'|' + journal()
            + text(QStringLiteral("SELECT '|' || count(*) || '|' || COALESCE(max(state), 0) FROM bscargo"))
            + text(QStringLiteral("SELECT '|' || COALESCE(string_agg(lastno::text, ','), '') FROM djbh_counter"));
    };
    const QString state = written();
    for (const Write &write : writes) {
        MessageReader r = write.send();
        EXPECT_NE(r.code(), 0) << write.what;
        EXPECT_EQ(errorOf(r), refusal) << write.what;
        EXPECT_EQ(execSql(QStringLiteral("SELECT count(*) FROM quendix_log"), write.client).code(), 0) << write.what;
    }
    EXPECT_EQ(written(), state);
    EXPECT_EQ(call(CMD_ROLLBACK, {}, opened.get()).code(), 0);
    auto one = logon(1);
    MessageReader own = execSql(
        QStringLiteral("INSERT INTO QUENDIX_LOG (CZ_DATE, CZY, CZMK, CZNR) VALUES (LOCALTIMESTAMP, 1, 3, '清除日志')"),
        one.get());
    EXPECT_EQ(own.code(), 0) << errorOf(own);

    diskBecomes(65);
    MessageReader again = execSql(logLine, clerk.get());
    EXPECT_EQ(again.code(), 0) << errorOf(again);
    MessageReader posted = post(QStringLiteral("R1"), 1, clerk.get(), 2);
    EXPECT_EQ(posted.code(), 0) << errorOf(posted);
}

} // namespace quendix::test
