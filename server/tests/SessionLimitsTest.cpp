// What one session may make the server hold: requests and answers stop at
// their limits, buffers are given back, silent connections cost no thread.
#include "foundation/ByteReader.h"
#include "foundation/CommandCodes.h"
#include "foundation/WireMessage.h"
#include "server/db/DbConnection.h"
#include "server/db/ResultAllowance.h"
#include "server/db/SessionRoles.h"
#include "server/tests/ProcessMemory.h"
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

namespace {

using Clock = std::chrono::steady_clock;

// A request of the items `fill` writes, its reply waited for as long as a
// large read takes where the tests run side by side.
MessageReader slowCall(WireTestClient &client, uint16_t code, const std::function<void(MessageWriter &)> &fill)
{
    MessageWriter w;
    w.reset();
    fill(w);
    client.send(code, w);
    return client.reply(60000);
}

// The items of a command that reads a statement: the connection, the
// statement, then what the command takes after it.
std::function<void(MessageWriter &)> statementItems(const QString &sql,
                                                    const std::function<void(MessageWriter &)> &more = {})
{
    return [sql, more](MessageWriter &w) {
        w.addByte(0);
        w.addLongText(sql);
        if (more)
            more(w);
    };
}

void wholeRead(MessageWriter &w)
{
    w.addUInt16(0xFFFF);
    w.addInt32(-1);
}

int connectTo(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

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

// A sort that spills past the temporary-file limit of the sessions' roles
// (1 MB here) is stopped with its message, its files go with it, and the
// session cannot lift the limit for itself.
TEST_F(SessionRightsTest, ASortPastTheTemporaryFileLimitIsRefusedAndLeavesNoFiles)
{
    const QString owner = PrivateCluster::instance().sessionSettings().privateUser;
    auto admin = PrivateCluster::instance().adminConnection(DbName());
    admin->Open();
    ASSERT_TRUE(LimitSessionRoles(*admin, owner, 1));
    struct Unlimit {
        DbConnection &admin;
        const QString &owner;
        ~Unlimit() { LimitSessionRoles(admin, owner, 0); }
    } unlimit{*admin, owner};
    auto clerk = logon(8);

    MessageReader sorted =
        execSql(QStringLiteral("SELECT g, md5(g::text) FROM generate_series(1, 300000) g ORDER BY 2"), clerk.get());
    EXPECT_NE(sorted.code(), 0);
    EXPECT_EQ(errorOf(sorted), "对不起，这个语句要写的临时文件超过了服务器允许的1MB，已经被停止，请缩小查询的范围");
    EXPECT_EQ(admin->Query(QStringLiteral("SELECT count(*) FROM pg_ls_tmpdir()")).text(0, 0), QStringLiteral("0"));

    EXPECT_NE(execSql(QStringLiteral("SET temp_file_limit = -1"), clerk.get()).code(), 0);
    EXPECT_NE(
        execSql(QStringLiteral("SELECT g FROM generate_series(1, 300000) g ORDER BY md5(g::text)"), clerk.get()).code(),
        0);
    // A sort that fits in memory runs as before.
    EXPECT_EQ(
        execSql(QStringLiteral("SELECT g FROM generate_series(1, 1000) g ORDER BY md5(g::text)"), clerk.get()).code(),
        0);
}

// A clerk's open transaction holds the month's document counter and a
// goods row: another user's new number and his save of that row are
// answered within the server's few seconds, with a message, and go through
// once the clerk's transaction ends. Inside a user's own transaction the
// bound leaves his lock_timeout as it was.
TEST_F(SessionRightsTest, ANumberOrASaveWaitsOnlyAWhileForWhatAClerksTransactionHolds)
{
    const auto number = [&](WireTestClient *client = nullptr) {
        return call(
            CMD_GET_DJBH,
            [](MessageWriter &w) {
                w.addInt32(2026);
                w.addInt32(12);
                w.addInt32(1);
                w.addInt32(96);
            },
            client);
    };
    const auto rename = [&](const char *name) {
        return save(QStringLiteral("CARGO"), QStringLiteral("ID = 'A'"), [name](ClientDataSet &cargo) {
            cargo.Edit();
            cargo.FieldByName(u"NAME").SetAsString(QString::fromUtf8(name));
            cargo.Post();
        });
    };
    ASSERT_EQ(number().code(), 0);
    auto clerk = logon(8);
    ASSERT_EQ(call(CMD_START_TRANSACTION, {}, clerk.get()).code(), 0);
    // The counter row stays locked by the number the clerk's transaction took.
    ASSERT_EQ(number(clerk.get()).code(), 0);
    ASSERT_EQ(execSql(QStringLiteral("SELECT * FROM CARGO WHERE ID = 'A' FOR UPDATE"), clerk.get()).code(), 0);

    const std::vector<std::pair<Attempt, const char *>> attempts = {
        {{"a document number", [&] { return number(); }},
         "对不起，单据号正被其他用户的事务占用，5秒内没有等到，没有取得新的单据号，请稍后再试"},
        {{"a save", [&] { return rename("衬衣"); }},
         "对不起，要保存的数据正被其他用户的事务占用，5秒内没有等到，没有保存，请稍后再试"},
    };
    for (const auto &[attempt, refusal] : attempts) {
        const Clock::time_point asked = Clock::now();
        MessageReader r = attempt.send();
        EXPECT_LT(Clock::now() - asked, std::chrono::seconds(8)) << attempt.what;
        EXPECT_NE(r.code(), 0) << attempt.what;
        EXPECT_EQ(errorOf(r), refusal) << attempt.what;
    }
    ASSERT_EQ(call(CMD_ROLLBACK, {}, clerk.get()).code(), 0);
    MessageReader next = number();
    EXPECT_EQ(next.code(), 0) << errorOf(next);
    MessageReader saved = rename("衬衣");
    EXPECT_EQ(saved.code(), 0) << errorOf(saved);
    EXPECT_EQ(text(QStringLiteral("SELECT name FROM cargo WHERE id = 'A'")), QStringLiteral("衬衣"));

    ASSERT_EQ(call(CMD_START_TRANSACTION, {}, clerk.get()).code(), 0);
    ASSERT_EQ(number(clerk.get()).code(), 0);
    MessageReader setting = call(CMD_GET_SQLFIELD,
                                 statementItems(QStringLiteral("SELECT current_setting('lock_timeout') AS t"),
                                                [](MessageWriter &w) {
                                                    w.addShortText(QStringLiteral("T"));
                                                    w.addInt32(1);
                                                }),
                                 clerk.get());
    ASSERT_EQ(setting.code(), 0) << errorOf(setting);
    EXPECT_EQ(VariantFromBytes(setting.readBlock()).toString(), QStringLiteral("0"));
    EXPECT_EQ(call(CMD_ROLLBACK, {}, clerk.get()).code(), 0);
}

// A transaction kept busy (a request every half second, never idle) that
// holds the supplier's row is rolled back when its life (3 s here) is over,
// the others' postings then go through, and the client is told at its next
// request; a statement running at that moment is stopped.
TEST_F(SessionRightsTest, ABusyTransactionIsRolledBackWhenItsLifeIsOver)
{
    m_context.transactionLifeSeconds = 3;
    letUserPost();
    enterReceipt(QStringLiteral("R1"), 10);
    sql("INSERT INTO rightsitm (userid, id, item_id) VALUES (8, 68, -1), (8, 68, 2)");
    auto clerk = logon(8);
    const std::string told =
        "对不起，您的事务进行了3秒，超过了服务器允许的时间，已经被服务器撤消，事务中的修改都没有保存";

    ASSERT_EQ(call(CMD_START_TRANSACTION, {}, clerk.get()).code(), 0);
    const Clock::time_point started = Clock::now();
    ASSERT_EQ(execSql(QStringLiteral("UPDATE KESH SET COMPANY = COMPANY WHERE CORPNO = 1"), clerk.get()).code(), 0);
    MessageReader busy = execSql(QStringLiteral("SELECT 1"), clerk.get());
    while (busy.code() == 0 && Clock::now() - started < std::chrono::seconds(8)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        busy = execSql(QStringLiteral("SELECT 1"), clerk.get());
    }
    const auto after = Clock::now() - started;
    EXPECT_GE(after, std::chrono::seconds(3));
    EXPECT_LT(after, std::chrono::seconds(5));
    EXPECT_EQ(errorOf(busy), told);
    MessageReader posted = post(QStringLiteral("R1"), 1);
    EXPECT_EQ(posted.code(), 0) << errorOf(posted);
    EXPECT_EQ(stockOfA(), QStringLiteral("10|100"));

    ASSERT_EQ(call(CMD_START_TRANSACTION, {}, clerk.get()).code(), 0);
    const Clock::time_point asked = Clock::now();
    MessageReader stopped = execSql(QStringLiteral("SELECT pg_sleep(20)"), clerk.get());
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(6));
    EXPECT_EQ(errorOf(stopped), DbConnection::TransactionLifeText().toStdString());
    MessageReader next = execSql(QStringLiteral("SELECT 1"), clerk.get());
    EXPECT_EQ(errorOf(next), told);
    EXPECT_EQ(execSql(QStringLiteral("SELECT 1"), clerk.get()).code(), 0);
}

// Statements that sleep or eat the engine's CPU, through each command that
// runs a client's SQL, whatever the session set for itself: each is stopped
// at the server's limit (2 s here) with its message, another user's small
// request answers meanwhile within a second, and the session goes on.
TEST_F(SessionRightsTest, AStatementThatRunsOnIsStoppedWhicheverCommandRunsIt)
{
    m_context.dbSettings.statementTimeoutSeconds = 2;
    auto clerk = logon(9);
    auto other = logon(14);
    ASSERT_EQ(execSql(QStringLiteral("SET statement_timeout = 0"), clerk.get()).code(), 0);
    const QString sleep = QStringLiteral("SELECT pg_sleep(30)::text AS t");
    const QString cross =
        QStringLiteral("SELECT count(*)::text AS t FROM generate_series(1, 100000) a, generate_series(1, 100000) b");
    const QString endless = QStringLiteral("WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r)"
                                           " SELECT n::text AS t FROM r WHERE n < 0");
    const auto page = [](MessageWriter &w) {
        w.addUInt16(20);
        w.addInt32(1);
    };
    struct Runaway {
        const char *what;
        uint16_t code;
        std::function<void(MessageWriter &)> fill;
    };
    const std::vector<Runaway> runaways = {
        {"EXECSQL pg_sleep", CMD_EXECSQL, statementItems(sleep)},
        {"a page of a cross join", CMD_OPEN_DATASET, statementItems(cross, page)},
        {"rows of a recursive query", CMD_OPEN_ROWS, statementItems(endless, wholeRead)},
        {"a stored query's rows", CMD_OPEN_READONLY, statementItems(cross)},
        {"one field", CMD_GET_SQLFIELD,
         statementItems(sleep,
                        [](MessageWriter &w) {
                            w.addShortText(QStringLiteral("T"));
                            w.addInt32(0);
                        })},
        {"a column's values", CMD_GETVALUE_LIST,
         [](MessageWriter &w) {
             w.addByte(0);
             w.addShortText(QStringLiteral("CARGO"));
             w.addShortText(QStringLiteral("T"));
             w.addLongText(QStringLiteral("CROSS JOIN (SELECT pg_sleep(30)::text AS t) g"));
         }},
    };
    const std::string timeLimit = DbConnection::TimeLimitText(2).toStdString();
    for (const Runaway &r : runaways) {
        MessageWriter w;
        w.reset();
        r.fill(w);
        const Clock::time_point asked = Clock::now();
        clerk->send(r.code, w);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const Clock::time_point small = Clock::now();
        EXPECT_EQ(execSql(QStringLiteral("SELECT 1"), other.get()).code(), 0) << r.what;
        EXPECT_LT(Clock::now() - small, std::chrono::seconds(1)) << r.what;
        MessageReader stopped = clerk->reply(30000);
        EXPECT_LT(Clock::now() - asked, std::chrono::seconds(6)) << r.what;
        EXPECT_NE(stopped.code(), 0) << r.what;
        // The recursive query's spool may reach the temporary-file limit first.
        const std::string why = errorOf(stopped);
        EXPECT_TRUE(why == timeLimit || why.rfind("对不起，这个语句要写的临时文件超过了", 0) == 0)
            << r.what << ": " << why;
        EXPECT_EQ(execSql(QStringLiteral("SELECT 1"), clerk.get()).code(), 0) << r.what;
    }
}

// A clerk's transaction holds a supplier's row when his client stops
// half way through a request, or sends requests whose answers it never
// reads: his session waits, but his transaction is rolled back at its idle
// time (2 s here) and another user's save of that row goes through.
TEST_F(SessionRightsTest, AClientThatStopsMidwayHoldsNoRowsPastTheIdleTime)
{
    m_context.transactionIdleSeconds = 2;
    auto other = logon(14);
    const auto rename = [&](const std::string &name) {
        return save(
            QStringLiteral("KESH"), QStringLiteral("CORPNO = 2 AND CUSTNO = 5"),
            [name](ClientDataSet &kesh) {
                kesh.Edit();
                kesh.FieldByName(u"COMPANY").SetAsString(QString::fromStdString(name));
                kesh.Post();
            },
            other.get());
    };
    struct Stall {
        const char *what;
        std::function<void(WireTestClient &)> stop;
    };
    const std::vector<Stall> stalls = {
        {"the length and header of a request, and nothing more",
         [](WireTestClient &c) {
             QByteArray header(Wire::HeaderSize, '\0');
             PacketHeader{1000, CMD_EXECSQL, 990}.write(header.data());
             c.sendBytes(header);
         }},
        {"a large answer never read",
         [](WireTestClient &c) {
             ASSERT_TRUE(c.limitReceiveBuffer(65536));
             MessageWriter w;
             w.reset();
             statementItems(QStringLiteral("SELECT repeat('x', 1000) AS t FROM generate_series(1, 6000)"),
                            wholeRead)(w);
             c.sendBytes(w.finishRawRequest(CMD_OPEN_DATASET).toByteArray());
         }},
        {"a hundred pages asked for ahead, none read",
         [](WireTestClient &c) {
             ASSERT_TRUE(c.limitReceiveBuffer(65536));
             QByteArray ahead;
             for (int i = 0; i < 100; ++i) {
                 MessageWriter w;
                 w.reset();
                 statementItems(QStringLiteral("SELECT repeat('x', 1000) AS t FROM generate_series(1, 100)"),
                                wholeRead)(w);
                 ahead += w.finishRawRequest(CMD_OPEN_DATASET).toByteArray();
             }
             c.sendBytes(ahead);
         }},
    };
    int round = 0;
    for (const Stall &s : stalls) {
        auto clerk = logon(9);
        ASSERT_EQ(call(CMD_START_TRANSACTION, {}, clerk.get()).code(), 0) << s.what;
        ASSERT_EQ(
            execSql(QStringLiteral("UPDATE KESH SET COMPANY = '占用' WHERE CORPNO = 2 AND CUSTNO = 5"), clerk.get())
                .code(),
            0)
            << s.what;
        s.stop(*clerk);
        const Clock::time_point stalled = Clock::now();
        const std::string name = "供应商" + std::to_string(++round);
        MessageReader saved = rename(name);
        EXPECT_EQ(saved.code(), 0) << s.what << ": " << errorOf(saved);
        EXPECT_LT(Clock::now() - stalled, std::chrono::milliseconds(4500)) << s.what;
        EXPECT_EQ(text(QStringLiteral("SELECT company FROM kesh WHERE corpno = 2 AND custno = 5")),
                  QString::fromStdString(name))
            << s.what;
    }
}

// The ways a clerk could lock a whole table or hold a lock past his
// statement: each is refused, inside his transaction too, and another
// user's read of the table answers at once.
TEST_F(SessionRightsTest, NoClientStatementLocksAWholeTableOrOutlivesItsTransaction)
{
    auto clerk = logon(9);
    ASSERT_EQ(call(CMD_START_TRANSACTION, {}, clerk.get()).code(), 0);
    for (const char *sql : {"/* c */ lock table CARGO in access exclusive mode",
                            "CREATE FUNCTION public.hold() RETURNS void LANGUAGE sql AS 'LOCK TABLE CARGO'",
                            "CREATE TEMP TABLE hold AS SELECT * FROM CARGO", "SELECT pg_advisory_lock(1)",
                            "SELECT pg_advisory_xact_lock(1)", "TRUNCATE CARGO"}) {
        EXPECT_NE(execSql(QString::fromUtf8(sql), clerk.get()).code(), 0) << sql;
        ASSERT_EQ(call(CMD_ROLLBACK, {}, clerk.get()).code(), 0) << sql;
        ASSERT_EQ(call(CMD_START_TRANSACTION, {}, clerk.get()).code(), 0) << sql;
        const Clock::time_point asked = Clock::now();
        EXPECT_EQ(execSql(QStringLiteral("SELECT count(*) FROM CARGO")).code(), 0) << sql;
        EXPECT_LT(Clock::now() - asked, std::chrono::seconds(1)) << sql;
    }
    EXPECT_EQ(call(CMD_ROLLBACK, {}, clerk.get()).code(), 0);
}

// A clerk's statement outside a transaction that writes or locks the
// supplier rows and then runs on is a transaction of its own: it is stopped
// with its message when a transaction's life (3 s here) is over, the others'
// saves of those rows then go through, and his session goes on. A statement
// that only reads runs to its end.
TEST_F(SessionRightsTest, AStatementAloneThatHoldsRowsLivesNoLongerThanATransaction)
{
    m_context.transactionLifeSeconds = 3;
    auto clerk = logon(9);
    auto other = logon(14);
    const auto rename = [&](const char *name) {
        return save(
            QStringLiteral("KESH"), QStringLiteral("CORPNO = 2 AND CUSTNO = 5"),
            [name](ClientDataSet &kesh) {
                kesh.Edit();
                kesh.FieldByName(u"COMPANY").SetAsString(QString::fromUtf8(name));
                kesh.Post();
            },
            other.get());
    };
    struct Holder {
        const char *what;
        uint16_t code;
        const char *sql;
        bool stopped;
    };
    const Holder holders[] = {
        {"rows locked", CMD_OPEN_DATASET,
         "WITH l AS (SELECT * FROM KESH WHERE CORPNO = 2 FOR UPDATE)"
         " SELECT (SELECT count(*) FROM l) AS n, pg_sleep(8)::text AS t",
         true},
        {"rows written", CMD_EXECSQL,
         "WITH u AS (UPDATE KESH SET COMPANY = COMPANY WHERE CORPNO = 2 RETURNING 1)"
         " SELECT (SELECT count(*) FROM u), pg_sleep(8)",
         true},
        {"rows read", CMD_EXECSQL, "SELECT count(*), pg_sleep(4) FROM KESH WHERE CORPNO = 2", false},
    };
    const std::string refusal = DbConnection::HeldLocksText(3).toStdString();
    int round = 0;
    for (const Holder &h : holders) {
        const Clock::time_point asked = Clock::now();
        MessageReader r = slowCall(*clerk, h.code, statementItems(QString::fromUtf8(h.sql), [&](MessageWriter &w) {
            if (h.code == CMD_OPEN_DATASET)
                wholeRead(w);
        }));
        if (h.stopped) {
            EXPECT_LT(Clock::now() - asked, std::chrono::seconds(6)) << h.what;
            EXPECT_EQ(errorOf(r), refusal) << h.what;
        } else {
            EXPECT_EQ(r.code(), 0) << h.what << ": " << errorOf(r);
        }
        const std::string name = "供应商" + std::to_string(++round);
        MessageReader saved = rename(name.c_str());
        EXPECT_EQ(saved.code(), 0) << h.what << ": " << errorOf(saved);
        EXPECT_EQ(execSql(QStringLiteral("SELECT 1"), clerk.get()).code(), 0) << h.what;
    }
    EXPECT_EQ(text(QStringLiteral("SELECT company FROM kesh WHERE corpno = 2 AND custno = 5")),
              QStringLiteral("供应商3"));
}

// A thousand connections that send a keep-alive and wait, reopened as the
// server closes them, hold no place of the connections logging on: twenty
// logons in a row each get in within a second.
TEST_F(SessionRightsTest, KeepAlivesBeforeALogonHoldNoPlaceAndLogonsGetIn)
{
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    files.rlim_cur = files.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
    const int count = files.rlim_max > 3000 ? 1000 : int(std::max<rlim_t>(100, (files.rlim_max - 1000) / 2));
    // The listener sizes its waiting list by the descriptors it may open.
    m_listener->stop();
    m_listener->start(0);
    const uint16_t port = m_listener->port();

    const QByteArray keepAlive = HeartbeatFrame();
    std::atomic<bool> stop{false};
    std::atomic<int> opened{0};
    std::thread flood([&] {
        std::vector<pollfd> fds;
        const auto open = [&](pollfd &p) {
            p = {connectTo(port), POLLIN, 0};
            if (p.fd >= 0 && ::send(p.fd, keepAlive.constData(), size_t(keepAlive.size()), MSG_NOSIGNAL) < 0) {
                ::close(p.fd);
                p.fd = -1;
            }
        };
        for (int i = 0; i < count && !stop; ++i) {
            fds.emplace_back();
            open(fds.back());
            ++opened;
        }
        while (!stop) {
            if (::poll(fds.data(), nfds_t(fds.size()), 50) < 0)
                break;
            for (pollfd &p : fds) {
                char answer[64];
                if (p.fd >= 0 && !p.revents)
                    continue;
                if (p.fd >= 0 && ::recv(p.fd, answer, sizeof answer, MSG_DONTWAIT) > 0)
                    continue;
                if (p.fd >= 0)
                    ::close(p.fd);
                open(p);
            }
        }
        for (const pollfd &p : fds) {
            if (p.fd >= 0)
                ::close(p.fd);
        }
    });
    while (opened < count)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    for (int i = 0; i < 20; ++i) {
        const Clock::time_point asked = Clock::now();
        WireTestClient c(port);
        MessageReader r = c.login(true, 8, QStringLiteral("secret"), true, 5000);
        EXPECT_EQ(r.code(), 0) << "logon " << i;
        EXPECT_LT(Clock::now() - asked, std::chrono::seconds(1)) << "logon " << i;
    }
    stop = true;
    flood.join();
}

} // namespace quendix::test
