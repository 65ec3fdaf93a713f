#include "foundation/CommandCodes.h"
#include "foundation/Compression.h"
#include "foundation/EngineError.h"
#include "foundation/Exception.h"
#include "server/commands/ServerListener.h"
#include "server/sessions/ClientSocket.h"
#include "server/tests/ProcessMemory.h"
#include "server/tests/WireTestClient.h"
#include "server/util/ServerRoutines.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace quendix;
using quendix::test::WireTestClient;

namespace {

// A server without databases: enough for the framing, the gate and the
// session list.
class SessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_context.serverVersion = 1001;
        m_context.databaseType = DbTypePrivate();
        m_context.framing.idleTimeoutMs = 5000;
        m_context.framing.limits.maxMessageBytes = m_maxMessageBytes;
        m_context.setLogWriter([this](const QString &line) {
            QMutexLocker locker(&m_logLock);
            m_log << line;
        });
        m_context.setRunning(true);
        m_listener = std::make_unique<ServerListener>(m_context);
        m_listener->start(0);
    }

    void TearDown() override { m_listener->stop(); }

    QStringList log()
    {
        QMutexLocker locker(&m_logLock);
        return m_log;
    }

    // Waits until the condition holds or two seconds pass.
    template<typename F>
    bool eventually(F condition)
    {
        for (int i = 0; i < 200; ++i) {
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return condition();
    }

    uint16_t port() const { return m_listener->port(); }

    qsizetype m_maxMessageBytes = 1 << 20;
    ServerContext m_context;
    std::unique_ptr<ServerListener> m_listener;
    QMutex m_logLock;
    QStringList m_log;
    MessageWriter m_w;
};

QString errorText(MessageReader &r)
{
    return r.readShortText();
}

} // namespace

TEST_F(SessionTest, GateBeforeAndAfterLogon)
{
    WireTestClient c(port());
    ASSERT_TRUE(c.connected());

    struct Case {
        uint16_t code;
        uint16_t status;
        QString text;
        QString table = QString(); // sent as the one item when not empty
    };
    const QString notConnected = QStringLiteral("对不起，服务器连接没有建立");
    const QString badPacket = QStringLiteral("解压缓存错误，数据包的大小不正确");
    const Case before[] = {
        {18, ERR_UNKNOWN_COMMAND, StandardErrorText(ERR_UNKNOWN_COMMAND)},
        {200, ERR_UNKNOWN_COMMAND, StandardErrorText(ERR_UNKNOWN_COMMAND)},
        {0, ERR_UNKNOWN_COMMAND, StandardErrorText(ERR_UNKNOWN_COMMAND)},
        {CMD_GET_TABLENAMES, ERR_SERVER_EXCEPTION, notConnected},
        {CMD_GET_UPTIME, ERR_SERVER_EXCEPTION, notConnected},
        {CMD_SET_CLIENT_STATUS, ERR_SERVER_EXCEPTION, notConnected},
        // The key fields read their table before the logon check.
        {CMD_GET_KEYFIELDS, ERR_BAD_PACKET, badPacket},
        {CMD_GET_KEYFIELDS, ERR_SERVER_EXCEPTION, notConnected, QStringLiteral("USERS")},
        // Every other command checks first, also when its items are missing.
        {CMD_OPEN_DATASET, ERR_SERVER_EXCEPTION, notConnected},
    };
    for (const Case &k : before) {
        m_w.reset();
        if (!k.table.isEmpty())
            m_w.addShortText(k.table);
        c.send(k.code, m_w);
        MessageReader r = c.reply();
        EXPECT_EQ(r.code(), k.status) << k.code;
        EXPECT_EQ(errorText(r), k.text) << k.code;
    }
    for (uint16_t code : {CMD_GET_DATABASES, CMD_START_SERVER}) {
        m_w.reset();
        c.send(code, m_w);
        MessageReader r = c.reply();
        EXPECT_EQ(r.code(), ERR_NOT_LOGGED_ON);
        EXPECT_TRUE(r.atEnd()) << "no items before logon";
    }

    MessageReader logon = c.login(false);
    ASSERT_EQ(logon.code(), 0);
    EXPECT_EQ(logon.readInt16(), 1001);
    EXPECT_EQ(logon.readShortText(), DbTypePrivate());
    EXPECT_EQ(logon.readShortText(), QStringLiteral("QOV_JXC"));
    logon.readUInt16();
    logon.readUInt16();
    EXPECT_TRUE(logon.atEnd());

    // Logged on without the connect flag: no database is open, and the
    // commands that need one say so.
    const QString noDatabase = QStringLiteral("对不起，程序服务器和数据库之间没有建立连接");
    for (uint16_t code : {CMD_GET_TABLENAMES, CMD_GET_DATABASES, CMD_START_TRANSACTION, CMD_STOP_SERVER}) {
        m_w.reset();
        c.send(code, m_w);
        MessageReader r = c.reply();
        EXPECT_EQ(r.code(), ERR_SERVER_EXCEPTION) << code;
        EXPECT_EQ(errorText(r), noDatabase) << code;
    }
    m_w.reset();
    m_w.addShortText(QStringLiteral("USERS"));
    c.send(CMD_GET_KEYFIELDS, m_w);
    EXPECT_EQ(c.reply().code(), ERR_SERVER_EXCEPTION);
    m_w.reset();
    c.send(CMD_GET_UPTIME, m_w);
    MessageReader up = c.reply();
    ASSERT_EQ(up.code(), 0);
    EXPECT_GE(up.readInt32(), 0);

    m_context.setRunning(false);
    m_w.reset();
    c.send(CMD_GET_UPTIME, m_w);
    MessageReader stopped = c.reply();
    EXPECT_EQ(stopped.readInt32(), -1);

    // A stopped server refuses the logon itself.
    MessageReader refused = c.login(false);
    EXPECT_EQ(refused.code(), ERR_SERVER_EXCEPTION);
    EXPECT_EQ(errorText(refused), QStringLiteral("程序服务器没有启动"));
}

TEST_F(SessionTest, SessionListFollowsLogonsAndStatus)
{
    WireTestClient a(port());
    ASSERT_EQ(a.login(false).code(), 0);
    ASSERT_EQ(m_context.sessions.rowCount(), 1);
    // A second logon on the same session replaces its row.
    ASSERT_EQ(a.login(false).code(), 0);
    EXPECT_EQ(m_context.sessions.rowCount(), 1);

    auto row = m_context.sessions.rows().front();
    auto columns = m_context.sessions.columns();
    auto cell = [&](const QString &caption) {
        const auto rows = m_context.sessions.rows();
        const auto cols = m_context.sessions.columns();
        for (size_t i = 1; i < cols.size(); ++i) {
            if (cols[i].caption == caption)
                return rows.front().cells[qsizetype(i - 1)];
        }
        return QStringLiteral("<missing>");
    };
    EXPECT_EQ(row.caption, QStringLiteral("N/A"));
    EXPECT_EQ(row.image, 1);
    EXPECT_EQ(cell(QStringLiteral("IP地址")), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(cell(QStringLiteral("客户端名称")), QStringLiteral("TESTPC"));
    EXPECT_EQ(cell(QStringLiteral("子版本")), QStringLiteral("1"));

    // Without a checked user the session list takes no status: such a
    // logon must not fill the list's shared columns.
    m_w.reset();
    m_w.addInt16(100);
    m_w.addShortText(QStringLiteral("名称"));
    m_w.addShortText(QStringLiteral("张三[7]"));
    a.send(CMD_SET_CLIENT_STATUS, m_w);
    EXPECT_EQ(a.reply().code(), ERR_SERVER_EXCEPTION);
    EXPECT_EQ(m_context.sessions.rows().front().caption, QStringLiteral("N/A"));
    EXPECT_EQ(m_context.sessions.columns().size(), columns.size());

    {
        WireTestClient b(port());
        ASSERT_EQ(b.login(false).code(), 0);
        m_w.reset();
        b.send(CMD_GET_SESSION_COUNT, m_w);
        MessageReader r = b.reply();
        EXPECT_EQ(r.readInt32(), 2);
    }
    // Closing a client removes its row and logs its address.
    EXPECT_TRUE(eventually([&] { return m_context.sessions.rowCount() == 1; }));
    EXPECT_TRUE(eventually([&] { return log().join(QString()).contains(QStringLiteral("断开连接[127.0.0.1]")); }));
}

TEST_F(SessionTest, FramingEdgeCases)
{
    WireTestClient c(port());
    ASSERT_EQ(c.login(false).code(), 0);

    // Keep-alive is answered with the same four bytes.
    c.sendBytes(HeartbeatFrame());
    int32_t answer = 0;
    ASSERT_TRUE(c.readBytes(reinterpret_cast<char *>(&answer), 4, 5000));
    EXPECT_EQ(answer, -1);

    // A raw request gets an uncompressed reply.
    m_w.reset();
    c.sendBytes(m_w.finishRawRequest(CMD_GET_UPTIME).toByteArray());
    MessageReader raw = c.reply(5000, false);
    EXPECT_EQ(raw.code(), 0);
    EXPECT_GE(raw.readInt32(), 0);

    // A request sent in tiny pieces is read whole.
    m_w.reset();
    const QByteArray whole = m_w.finish(CMD_GET_UPTIME).toByteArray();
    for (char byte : whole) {
        c.sendBytes(QByteArray(1, byte));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(c.reply().code(), 0);

    // A keep-alive and requests sent in one write, one larger than a read,
    // are each answered, in order.
    m_w.reset();
    QByteArray together = HeartbeatFrame() + m_w.finish(CMD_GET_UPTIME).toByteArray();
    m_w.reset();
    m_w.addItem(QByteArray(100000, 'x'));
    together += m_w.finishRawRequest(CMD_GET_UPTIME).toByteArray();
    m_w.reset();
    together += m_w.finish(CMD_GET_UPTIME).toByteArray();
    c.sendBytes(together);
    answer = 0;
    ASSERT_TRUE(c.readBytes(reinterpret_cast<char *>(&answer), 4, 5000));
    EXPECT_EQ(answer, -1);
    EXPECT_EQ(c.reply().code(), 0);
    EXPECT_EQ(c.reply(5000, false).code(), 0);
    EXPECT_EQ(c.reply().code(), 0);

    // Lengths that disagree are refused and the session goes on.
    const QByteArray packed = DeflateBytes(QByteArray());
    QByteArray bad(10, '\0');
    PacketHeader{int32_t(10 + packed.size()), CMD_GET_UPTIME, 3}.write(bad.data());
    bad += packed;
    c.sendBytes(bad);
    MessageReader refused = c.reply();
    EXPECT_EQ(refused.code(), ERR_BAD_PACKET);
    EXPECT_EQ(errorText(refused), QStringLiteral("解压缓存错误，数据包的大小不正确"));

    // An item read past the end of the request: bad packet, session goes on.
    m_w.reset();
    m_w.addInt16(5);
    c.send(CMD_SET_CLIENT_STATUS, m_w);
    EXPECT_EQ(c.reply().code(), ERR_BAD_PACKET);

    m_w.reset();
    c.send(CMD_GET_UPTIME, m_w);
    EXPECT_EQ(c.reply().code(), 0);
}

TEST_F(SessionTest, HostileClientsEndOnlyTheirOwnSession)
{
    WireTestClient good(port());
    ASSERT_EQ(good.login(false).code(), 0);

    {
        // A header claiming 2 GiB.
        WireTestClient huge(port());
        QByteArray h(10, '\0');
        PacketHeader{0x7FFFFFFF, 6, 0x7FFFFFF5}.write(h.data());
        huge.sendBytes(h);
        EXPECT_TRUE(huge.waitClosed(5000));
    }
    {
        // Half a message, then the client hangs up.
        WireTestClient half(port());
        ASSERT_EQ(half.login(false).code(), 0);
        QByteArray h(10, '\0');
        PacketHeader{1000, 6, 990}.write(h.data());
        half.sendBytes(h + QByteArray(100, 'x'));
    }
    {
        // Garbage that inflates to nothing: the session ends, logged.
        WireTestClient garbage(port());
        QByteArray h(10, '\0');
        PacketHeader{30, 6, 20}.write(h.data());
        garbage.sendBytes(h + QByteArray(20, 'z'));
        EXPECT_TRUE(garbage.waitClosed(5000));
    }
    EXPECT_TRUE(eventually([&] { return log().join(QString()).contains(QStringLiteral("Internal error [")); }));
    EXPECT_TRUE(eventually([&] { return m_listener->sessionCount() == 1; }));
    EXPECT_TRUE(eventually([&] { return m_context.sessions.rowCount() == 1; }));

    m_w.reset();
    good.send(CMD_GET_UPTIME, m_w);
    EXPECT_EQ(good.reply().code(), 0);
}

// The server's own limits, as it is delivered: a request may be 256 MiB.
class SessionLimitsTest : public SessionTest
{
protected:
    SessionLimitsTest() { m_maxMessageBytes = qsizetype(256) << 20; }
};

TEST_F(SessionLimitsTest, AnnouncedLengthsAndPackedBombsAreHeldOnlyAsFarAsTheyAreAllowed)
{
    const auto usedMiB = [] { return double(ProcessMemoryFigure()) / 10000.0; };
    const double before = usedMiB();
    constexpr int32_t announced = 256 << 20;
    QByteArray header(10, '\0');
    PacketHeader{announced, CMD_GET_UPTIME, announced - 10}.write(header.data());

    // Before logon a request larger than the logon ends the session at its header.
    std::vector<std::unique_ptr<WireTestClient>> strangers;
    for (int i = 0; i < 8; ++i) {
        strangers.push_back(std::make_unique<WireTestClient>(port()));
        strangers.back()->sendBytes(header + QByteArray(4096, 'x'));
    }
    for (const auto &c : strangers)
        EXPECT_TRUE(c->waitClosed(5000));

    // Logged on, a request is held as far as its bytes have come.
    std::vector<std::unique_ptr<WireTestClient>> senders;
    for (int i = 0; i < 8; ++i) {
        senders.push_back(std::make_unique<WireTestClient>(port()));
        ASSERT_EQ(senders.back()->login(false).code(), 0);
        senders.back()->sendBytes(header + QByteArray(1 << 20, 'x'));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_LT(usedMiB() - before, 100.0);
    senders.clear();

    // A few packed KB that unpack to 4 MiB: more than a logon may be.
    const QByteArray bomb = DeflateBytes(QByteArray(4 << 20, '\0'), BestCompression);
    ASSERT_LT(bomb.size(), 8000);
    QByteArray packed(10, '\0');
    PacketHeader{int32_t(10 + bomb.size()), CMD_GET_UPTIME, int32_t(bomb.size())}.write(packed.data());
    WireTestClient stranger(port());
    stranger.sendBytes(packed + bomb);
    EXPECT_TRUE(stranger.waitClosed(5000));
    // Logged on, it is an ordinary request.
    WireTestClient user(port());
    ASSERT_EQ(user.login(false).code(), 0);
    user.sendBytes(packed + bomb);
    EXPECT_EQ(user.reply().code(), 0);
    EXPECT_TRUE(eventually([&] { return m_listener->sessionCount() == 1; }));
}

TEST_F(SessionTest, EachSessionThreadRunsOneStepBelowTheServer)
{
    errno = 0;
    const int base = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    ASSERT_EQ(errno, 0);
    if (base >= 19)
        GTEST_SKIP() << "the tests already run at the lowest priority";
    // Threads of this process by their nice value (field 19 of their stat).
    const auto threadsAt = [](int nice) {
        int count = 0;
        for (const QString &tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 16 && fields.at(16).toInt() == nice)
                ++count;
        }
        return count;
    };
    WireTestClient a(port());
    WireTestClient b(port());
    ASSERT_EQ(a.login(false).code(), 0);
    ASSERT_EQ(b.login(false).code(), 0);
    EXPECT_EQ(threadsAt(base + 1), 2);
    EXPECT_FALSE(log().join(u'\n').contains(QStringLiteral("优先级")));
}

TEST_F(SessionTest, SilentClientIsClosedAfterIdleTime)
{
    m_listener->stop();
    m_context.framing.idleTimeoutMs = 1500;
    m_listener->start(0);

    WireTestClient chatty(port());
    WireTestClient silent(port());
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 8; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        chatty.sendBytes(HeartbeatFrame());
        int32_t answer = 0;
        ASSERT_TRUE(chatty.readBytes(reinterpret_cast<char *>(&answer), 4, 5000));
    }
    // The silent one has been closed by now; the chatty one, never silent
    // for long, is still served.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_TRUE(silent.waitClosed(5000));
    EXPECT_FALSE(chatty.waitClosed(100));
}

// Whether a TCP connection to address:port is taken.
bool connects(const char *address, uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    const bool taken = ::inet_pton(AF_INET, address, &addr.sin_addr) == 1
        && ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    ::close(fd);
    return taken;
}

TEST_F(SessionTest, TheServerListensOnTheAddressItIsGiven)
{
    // Every address of the computer, as without the setting.
    EXPECT_TRUE(connects("127.0.0.1", port()));
    EXPECT_TRUE(connects("127.0.0.2", port()));
    m_listener->stop();
    m_listener->start(0, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(connects("127.0.0.1", port()));
    EXPECT_FALSE(connects("127.0.0.2", port()));
    WireTestClient c(port());
    EXPECT_EQ(c.login(false).code(), 0);
    m_listener->stop();
    try {
        m_listener->start(0, QStringLiteral("服务器"));
        ADD_FAILURE() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("监听地址“服务器”不是有效的IP地址"));
    }
    EXPECT_FALSE(m_listener->listening());
}

// Connections that speak but do not log on: keep-alives are answered
// without a thread or a place; at most pendingLimit connections that are
// sending a request get a thread, one that has held its place past a second
// gives it up to a logon, and each is closed at its logon time however
// often it sends a heartbeat.
TEST_F(SessionTest, ConnectionsNotLoggedOnAreBoundedInNumberAndTime)
{
    m_listener->stop();
    m_context.framing.logonTimeoutMs = 3000;
    m_context.pendingLimit = 4;
    m_listener->start(0);
    const int threadsBefore = quendix::test::ThreadCount();
    const auto start = std::chrono::steady_clock::now();
    const auto answered = [](WireTestClient &c, int timeoutMs) {
        int32_t answer = 0;
        return c.readBytes(reinterpret_cast<char *>(&answer), 4, timeoutMs) && answer == Wire::FrameMarker;
    };
    std::vector<std::unique_ptr<WireTestClient>> chatty;
    for (int i = 0; i < 10; ++i) {
        chatty.push_back(std::make_unique<WireTestClient>(port()));
        chatty.back()->sendBytes(HeartbeatFrame());
    }
    int served = 0;
    for (auto &c : chatty)
        served += answered(*c, 1000) ? 1 : 0;
    EXPECT_EQ(served, 10);
    EXPECT_EQ(m_context.pendingSlotsTaken(), 0);
    EXPECT_LE(quendix::test::ThreadCount() - threadsBefore, 1);

    // The length of a request, and nothing more.
    std::vector<std::unique_ptr<WireTestClient>> stalled;
    for (int i = 0; i < 6; ++i) {
        stalled.push_back(std::make_unique<WireTestClient>(port()));
        stalled.back()->sendBytes(QByteArray("\x40\0\0\0", 4));
    }
    EXPECT_TRUE(eventually([&] { return m_context.pendingSlotsTaken() == 4; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(m_context.pendingSlotsTaken(), 4);
    EXPECT_LE(quendix::test::ThreadCount() - threadsBefore, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    {
        const auto asked = std::chrono::steady_clock::now();
        WireTestClient late(port());
        EXPECT_EQ(late.login(false).code(), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
        EXPECT_TRUE(stalled.front()->waitClosed(1000));
    }

    // The heartbeats do not keep any past its logon time.
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(3500)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (auto &c : chatty) {
            try {
                c->sendBytes(HeartbeatFrame());
                answered(*c, 100);
            } catch (const std::runtime_error &) {
                // Closed already.
            }
        }
    }
    for (size_t i = 0; i < chatty.size(); ++i)
        EXPECT_TRUE(chatty[i]->waitClosed(1000)) << i;
    for (size_t i = 0; i < stalled.size(); ++i)
        EXPECT_TRUE(stalled[i]->waitClosed(1000)) << i;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(7000));
    chatty.clear();
    stalled.clear();
    // A place given back serves a logon at once.
    EXPECT_TRUE(eventually([&] { return m_context.pendingSlotsTaken() == 0; }));
    WireTestClient late(port());
    EXPECT_EQ(late.login(false).code(), 0);
}

// Connections that hold every place before logon while they keep sending
// something: the bytes of a request that never ends, or keep-alives after a
// request. Past a second without a whole request they give their places up
// to a logon as a silent one does.
TEST_F(SessionTest, BytesThatTrickleInKeepNoPlaceFromALogon)
{
    m_listener->stop();
    m_context.framing.logonTimeoutMs = 4000;
    m_context.pendingLimit = 2;
    m_listener->start(0);
    struct Holder {
        const char *what;
        std::function<void(WireTestClient &)> begin;
        std::function<void(WireTestClient &)> tick;
    };
    const std::vector<Holder> holders = {
        {"a request sent a byte at a time", [](WireTestClient &c) { c.sendBytes(QByteArray("\xC8\0\0\0", 4)); },
         [](WireTestClient &c) { c.sendBytes(QByteArray(1, 'x')); }},
        {"keep-alives after a request",
         [this](WireTestClient &c) {
             m_w.reset();
             c.send(CMD_GET_UPTIME, m_w);
             c.reply(2000);
         },
         [](WireTestClient &c) {
             c.sendBytes(HeartbeatFrame());
             int32_t answer = 0;
             c.readBytes(reinterpret_cast<char *>(&answer), 4, 1000);
         }},
    };
    for (const Holder &h : holders) {
        std::vector<std::unique_ptr<WireTestClient>> held;
        for (int i = 0; i < 2; ++i) {
            held.push_back(std::make_unique<WireTestClient>(port()));
            h.begin(*held.back());
        }
        ASSERT_TRUE(eventually([&] { return m_context.pendingSlotsTaken() == 2; })) << h.what;
        std::atomic<bool> stop{false};
        std::thread feeder([&] {
            while (!stop) {
                for (auto &c : held) {
                    try {
                        h.tick(*c);
                    } catch (const std::runtime_error &) {
                        // Closed by the server.
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(1300));
        {
            const auto asked = std::chrono::steady_clock::now();
            WireTestClient late(port());
            EXPECT_EQ(late.login(false, 0, QString(), true, 5000).code(), 0) << h.what;
            EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1)) << h.what;
        }
        stop = true;
        feeder.join();
        held.clear();
        EXPECT_TRUE(eventually([&] { return m_context.pendingSlotsTaken() == 0; })) << h.what;
    }
}

// Connections opened and dropped as fast as four threads can, silent or
// after the first bytes of a request: those that hung up get no thread, so
// the listener keeps up and logons in between each get in within 2.5 s
// (longer only where a logon alone is slower).
TEST_F(SessionTest, ConnectionsDroppedAtOnceKeepNoLogonOut)
{
    const std::vector<std::pair<const char *, QByteArray>> floods = {
        {"connect and close", QByteArray()},
        {"connect, a request's length, close", QByteArray("\x40\0\0\0", 4)},
    };
    // On a busy machine a logon alone is slower too: the bound follows it.
    std::chrono::nanoseconds quiet{0};
    for (int i = 0; i < 3; ++i) {
        const auto asked = std::chrono::steady_clock::now();
        WireTestClient c(port());
        ASSERT_EQ(c.login(false, 0, QString(), true, 5000).code(), 0);
        quiet = std::max<std::chrono::nanoseconds>(quiet, std::chrono::steady_clock::now() - asked);
    }
    // Kept out, a logon would wait past its 5 s or get no answer.
    const auto within = std::max<std::chrono::nanoseconds>(std::chrono::milliseconds(2500), 4 * quiet);
    for (const auto &[what, first] : floods) {
        std::atomic<bool> stop{false};
        std::atomic<int> dropped{0};
        std::vector<std::thread> flood;
        for (int t = 0; t < 4; ++t) {
            flood.emplace_back([&, bytes = first] {
                while (!stop) {
                    WireTestClient c(port());
                    if (!bytes.isEmpty() && c.connected()) {
                        try {
                            c.sendBytes(bytes);
                        } catch (const std::runtime_error &) {
                            // Closed first.
                        }
                    }
                    ++dropped;
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (int i = 0; i < 10; ++i) {
            const auto asked = std::chrono::steady_clock::now();
            WireTestClient c(port());
            EXPECT_EQ(c.login(false, 0, QString(), true, 5000).code(), 0) << what << " " << i;
            EXPECT_LT(std::chrono::steady_clock::now() - asked, within) << what << " " << i;
        }
        stop = true;
        for (std::thread &t : flood)
            t.join();
        EXPECT_GT(dropped.load(), 100) << what;
    }
}

TEST_F(SessionTest, StopEndsEverySession)
{
    WireTestClient a(port());
    WireTestClient b(port());
    ASSERT_EQ(a.login(false).code(), 0);
    ASSERT_EQ(b.login(false).code(), 0);
    m_listener->stop();
    EXPECT_TRUE(a.waitClosed(2000));
    EXPECT_TRUE(b.waitClosed(2000));
    EXPECT_EQ(m_context.sessions.rowCount(), 0);
}

// A session's socket waits in the kernel: the time given must still end a
// read nobody answers and a write nobody takes, and a shutdown from another
// thread must still end a read that waits.
TEST(ClientSocketTest, WaitsEndAtTheirTimeOrAtAShutdown)
{
    int fds[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    ClientSocket socket(fds[0]);
    const auto elapsed = [](std::chrono::steady_clock::time_point since) {
        return std::chrono::steady_clock::now() - since;
    };

    char byte = 0;
    bool timedOut = false;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(socket.readSome(&byte, 1, 200, &timedOut), -1);
    EXPECT_TRUE(timedOut);
    EXPECT_GE(elapsed(start), std::chrono::milliseconds(150));

    ASSERT_EQ(::send(fds[1], "ab", 2, MSG_NOSIGNAL), 2);
    char two[2] = {};
    EXPECT_TRUE(socket.readExactly(two, 2, 200));
    EXPECT_EQ(QByteArray(two, 2), QByteArray("ab"));

    // Far more than the socket buffers hold, and the peer reads nothing.
    const QByteArray big(32 << 20, 'x');
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(socket.writeAll(big.constData(), big.size(), 200));
    EXPECT_LT(elapsed(start), std::chrono::seconds(5));

    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        socket.shutdown();
    });
    start = std::chrono::steady_clock::now();
    timedOut = true;
    EXPECT_EQ(socket.readSome(&byte, 1, 60000, &timedOut), -1);
    EXPECT_FALSE(timedOut);
    EXPECT_LT(elapsed(start), std::chrono::seconds(5));
    stopper.join();
    EXPECT_FALSE(socket.connected());
    ::close(fds[1]);
}
