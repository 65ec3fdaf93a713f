/*
 * Drives a ClientTransport over a real loopback socket against a scripted server and checks what
 * the caller, the hooks and the server each see. Typically a test installs a handler in
 * server.onRequest, connects, and calls a command function such as GET_SESSION_COUNT; the request
 * reaches the server thread, and the answer or an exception comes back to the caller. Command
 * functions take no transport argument, so a test with a transport of its own makes it current
 * through ScopedCurrentTransport. State shared with handlers and hooks is atomic or locked,
 * because they can run on other threads.
 */
#include "client/core/FileRequests.h"
#include "client/core/LogonRequest.h"
#include "client/core/ServerRequests.h"
#include "client/core/SessionValues.h"
#include "client/core/tests/TransportFixture.h"
#include "foundation/EngineError.h"
#include "foundation/CommandCodes.h"

#include <gtest/gtest.h>

#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <thread>
#include <unistd.h>

using namespace quendix;
using namespace quendix::test;
using namespace std::chrono_literals;

namespace {

using ClientTransportTest = TransportFixture;

// Copies the value in the byte order of the machine, which is also how the fake server reads a
// length. On a little-endian machine 18 becomes 12 00 00 00 in hex.
QByteArray int32Bytes(int32_t v)
{
    return QByteArray(reinterpret_cast<const char *>(&v), 4);
}

// A whole compressed reply that carries one int32.
QByteArray replyWithInt32(int32_t v)
{
    MessageWriter w;
    w.reset();
    w.addInt32(v);
    const QByteArrayView m = w.finish(0, true);
    // The view owns no bytes, so they are copied out before the local writer is destroyed.
    return QByteArray(m.data(), m.size());
}

// GET_SESSION_COUNT returns the single int32 of such a reply, which makes it the cheapest way to
// prove that a connection still works.
void answerInt32(FakeConnection &c, int32_t value)
{
    MessageWriter w;
    w.reset();
    w.addInt32(value);
    c.reply(w);
}

// Records what the transport reports, from whichever thread.
struct Recorder {
    std::mutex lock;
    std::vector<NetState> states;
    std::vector<QString> messages;
    // Each pair is the total first, then the bytes received so far.
    std::vector<std::pair<qint64, qint64>> downloads;

    // The reconnect hook stays unset, so a transport given these hooks reconnects by itself.
    TransportHooks hooks()
    {
        TransportHooks h;
        h.netState = [this](NetState s) {
            std::lock_guard l(lock);
            states.push_back(s);
        };
        h.serverMessage = [this](const QString &t) {
            std::lock_guard l(lock);
            messages.push_back(t);
        };
        h.download = [this](qint64 total, qint64 got) {
            std::lock_guard l(lock);
            downloads.emplace_back(total, got);
        };
        return h;
    }
    // Searches under the lock, since a push from another thread could reallocate the vector in the
    // middle of the search.
    bool saw(NetState s)
    {
        std::lock_guard l(lock);
        return std::find(states.begin(), states.end(), s) != states.end();
    }
};

TEST_F(ClientTransportTest, LogonSendsTheRecordAndKeepsTheAnswer)
{
    // The logon record carries ClientMode, so it is set before ConnectServer. Putting it back to 0
    // keeps the session values from leaking into other tests; the record has already been sent by
    // then.
    UpdateSession([](SessionValues &s) { s.ClientMode = 1; });
    transport.ConnectServer(QStringLiteral("本地"), server.port(), 10, 1, 7, QStringLiteral("secret"));
    UpdateSession([](SessionValues &s) { s.ClientMode = 0; });

    ASSERT_TRUE(transport.connected());
    // logons() returns a copy made under the server's lock, and this local keeps alive the element
    // that l refers to.
    const auto logons = server.logons();
    ASSERT_EQ(logons.size(), 1u);
    const auto &l = logons[0];
    EXPECT_EQ(l.clientKind, 1);
    // The fake server is a thread of the test process, but the id it received came over the wire.
    EXPECT_EQ(l.processId, ::getpid());
    EXPECT_EQ(l.dlfs, 1);
    EXPECT_EQ(l.clientMode, 1);
    EXPECT_EQ(l.computerName, LogonComputerName());
    EXPECT_LE(l.computerName.size(), 16);
    EXPECT_EQ(l.host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(l.reopen, 1);
    EXPECT_EQ(l.userId, 7);
    EXPECT_EQ(l.password, QStringLiteral("secret"));

    const ConnectionData d = GetConnectionData();
    // These are the five values FakeTransportServer::serve writes into its canned logon answer, in
    // the same order, so the two places must change together.
    EXPECT_EQ(d.serverVersion, 1001);
    EXPECT_EQ(d.databaseType, QStringLiteral("Quendix数据库"));
    EXPECT_EQ(d.databaseName, QStringLiteral("qov_jxc"));
    EXPECT_EQ(d.catalogueVersion, 7);
    EXPECT_EQ(d.databaseVersion, 9);
    EXPECT_EQ(LoginDbType(), d.databaseType);
    EXPECT_EQ(LoginDbName(), d.databaseName);
    EXPECT_EQ(transport.GetServerAddress(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(transport.GetSocketAddress(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(transport.GetServerPort(), server.port());
}

// The server reads the logon record field by field in a fixed order, so user 0 and an empty
// password must still take up their places in it.
TEST_F(ClientTransportTest, NoUserStillSendsUserAndPassword)
{
    connect(0, QString());
    const auto logons = server.logons();
    ASSERT_EQ(logons.size(), 1u);
    EXPECT_EQ(logons[0].userId, 0);
    EXPECT_EQ(logons[0].password, QString());
}

TEST_F(ClientTransportTest, ConnectWhileConnectedOnlyStoresTheAddress)
{
    connect();
    // The socket keeps the address it was opened with, dotted or not.
    for (const char *host : {"example.invalid", "10.1.2.3"}) {
        SCOPED_TRACE(host);
        // A name under .invalid never resolves, so a call that really tried to connect would fail
        // here instead of returning.
        transport.ConnectServer(QString::fromUtf8(host), 1234, 10, 1, 7, QStringLiteral("secret"));
        EXPECT_TRUE(transport.connected());
        // Still one logon: the second call opened no new session.
        EXPECT_EQ(server.logons().size(), 1u);
        EXPECT_EQ(transport.GetServerAddress(), QString::fromUtf8(host));
        EXPECT_EQ(transport.GetServerPort(), 1234);
        EXPECT_EQ(transport.GetSocketAddress(), QStringLiteral("127.0.0.1"));
    }
}

TEST_F(ClientTransportTest, RefusedPasswordIsSecurityCheckAndDisconnects)
{
    // Setting onLogin switches off the canned answer, and the refusal travels as an ordinary reply
    // with a nonzero status.
    server.onLogin = [](FakeConnection &c, MessageReader &) {
        c.replyError(ERR_SECURITY_CHECK, QStringLiteral("用户编号或密码不正确"));
    };
    try {
        connect(7, QStringLiteral("wrong"));
        FAIL() << "logon accepted";
    } catch (const QOV_SERVEREngineError &e) {
        EXPECT_EQ(e.ErrorCode(), ERR_SECURITY_CHECK);
        EXPECT_EQ(e.ErrorText(), QStringLiteral("用户编号或密码不正确"));
    }
    // A refused logon must not leave a half-open session, unlike an error reply to a later
    // request, which keeps the connection.
    EXPECT_FALSE(transport.connected());
}

TEST_F(ClientTransportTest, UnreachableServerGivesTheConnectMessage)
{
    ClientTransport t;
    int closedPort = 0;
    {
        // A port that was free a moment ago and has no listener.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        // The port was zero at bind, so the system chose a free one; getsockname reads it back.
        // Closing the socket without ever listening leaves a port that refuses connections.
        ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len), 0);
        closedPort = ntohs(addr.sin_port);
        ::close(fd);
    }
    // A failed connect must arrive as a plain Exception with a readable message. The first handler
    // catches the type that carries a server error code, so that a wrong type is reported as such.
    try {
        t.ConnectServer(QStringLiteral("127.0.0.1"), closedPort, 2, 1, 7, QString());
        FAIL() << "connected to a closed port";
    } catch (const QOV_SERVEREngineError &) {
        FAIL() << "not a general error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), ConnectFailedText(QStringLiteral("127.0.0.1")));
    }
    EXPECT_FALSE(t.connected());
}

TEST_F(ClientTransportTest, ErrorReplyRaisesTheServersCodeAndKeepsTheConnection)
{
    // Longer than the error text that gets through: of these 300 characters the caller sees the
    // first 255.
    const QString longText(300, u'x');
    // Only GET_UPTIME is refused. The other branch lets the request after it succeed, which shows
    // that the stream is still in step after an error reply.
    server.onRequest = [&](FakeConnection &c, MessageReader &r) {
        if (r.code() == CMD_GET_UPTIME)
            c.replyError(ERR_UNKNOWN_COMMAND, longText);
        else
            answerInt32(c, 3);
    };
    connect();
    try {
        GET_UPTIME();
        FAIL() << "no error";
    } catch (const QOV_SERVEREngineError &e) {
        EXPECT_EQ(e.ErrorCode(), ERR_UNKNOWN_COMMAND);
        EXPECT_EQ(e.ErrorText(), longText.left(255));
    }
    EXPECT_TRUE(transport.connected());
    EXPECT_EQ(GET_SESSION_COUNT(), 3);
}

TEST_F(ClientTransportTest, ProgressFramesReachTheHookInOrderBeforeTheReply)
{
    Recorder rec;
    transport.setHooks(rec.hooks());
    server.onRequest = [](FakeConnection &c, MessageReader &) {
        c.progress(QStringLiteral("正在备份 1"));
        // An empty text is still a message: the hook must be called with an empty string, not
        // skipped.
        c.progress(QString());
        // A frame whose text arrives in two pieces.
        const QByteArray frame = ProgressMessageFrame(QStringLiteral("正在备份 3"));
        // Ten bytes are the 4-byte marker, the 4-byte length and two bytes of text, so the
        // receiver has to wait for the rest in the middle of the text.
        c.sendRaw(frame.left(10));
        std::this_thread::sleep_for(50ms);
        c.sendRaw(frame.mid(10));
        // The empty reply ends the exchange. BACKUP_DATABASE returns only after it, so the three
        // messages are already recorded when they are compared.
        MessageWriter w;
        w.reset();
        c.reply(w);
    };
    connect();
    BACKUP_DATABASE(QStringLiteral("daily"));
    EXPECT_EQ(server.lastCode(), CMD_BACKUP_DATABASE);
    std::lock_guard l(rec.lock);
    EXPECT_EQ(rec.messages, (std::vector<QString>{QStringLiteral("正在备份 1"), QString(), QStringLiteral("正在备份 3")}));
}

TEST_F(ClientTransportTest, SlowReplyReportsDownloadProgress)
{
    Recorder rec;
    transport.setHooks(rec.hooks());
    QByteArray blob(300000, 'b');
    // A fixed seed gives the same bytes on every run.
    std::mt19937 random(7);
    for (qsizetype i = 0; i < blob.size(); ++i)
        blob[i] = char(random()); // incompressible, so the reply spans pieces
    server.onRequest = [&](FakeConnection &c, MessageReader &) {
        MessageWriter w;
        w.reset();
        w.addBlock(blob);
        // The message is finished by hand instead of through reply(), so that it can be sent in
        // slices. At a little over 300000 bytes it takes four: three of 100000 and a short last
        // one, which mid() cuts to what is left.
        const QByteArrayView m = w.finish(0, true);
        const QByteArray bytes(m.data(), m.size());
        for (qsizetype at = 0; at < bytes.size(); at += 100000) {
            c.sendRaw(bytes.mid(at, 100000));
            std::this_thread::sleep_for(20ms);
        }
    };
    connect();
    // Set after connect, so the zero delay applies to the download and not to the logon exchange.
    transport.setTimings({.downloadDelay = 0ms});
    const QString local = QString::fromUtf8(::testing::TempDir().c_str()) + QStringLiteral("/download.bin");
    DOWNLOAD_FILE(QStringLiteral("{BACKUP}/a.bin"), local);
    QFile f(local);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), blob);

    std::lock_guard l(rec.lock);
    ASSERT_GE(rec.downloads.size(), 2u);
    // The total counts the whole message, header included, and so exceeds the size of the blob.
    EXPECT_GT(rec.downloads[0].first, blob.size());
    for (size_t i = 1; i < rec.downloads.size(); ++i) {
        // The total must stay fixed while the received count never falls; the last report has both
        // equal, so a progress bar ends full.
        EXPECT_EQ(rec.downloads[i].first, rec.downloads[0].first);
        EXPECT_GE(rec.downloads[i].second, rec.downloads[i - 1].second);
    }
    EXPECT_EQ(rec.downloads.back().second, rec.downloads.back().first);
}

// A server that goes quiet in the middle of a reply, the connection kept:
// the progress window opens once the delay is over, not when the rest comes.
TEST_F(ClientTransportTest, AReplyStalledMidwayShowsTheDownloadWindowAfterTheDelay)
{
    // Written by the server thread and read inside the hook, hence atomic.
    std::atomic<bool> restSent{false};
    std::atomic<int> shownDuringStall{0};
    TransportHooks h;
    h.download = [&](qint64 total, qint64 got) {
        // Counts only reports made while the last bytes are still held back; reports after that
        // would prove nothing about the stall.
        if (!restSent && got < total)
            ++shownDuringStall;
    };
    transport.setHooks(h);
    server.onRequest = [&](FakeConnection &c, MessageReader &) {
        const QByteArray whole = replyWithInt32(5);
        // All but three bytes go out, then nothing for 900 ms. With a delay of 200 ms the hook has
        // some 700 ms in which to fire before the reply is complete.
        c.sendRaw(whole.left(whole.size() - 3));
        std::this_thread::sleep_for(900ms);
        // Set before the send, so that a report caused by the last bytes cannot be counted as one
        // made during the stall.
        restSent = true;
        c.sendRaw(whole.right(3));
    };
    connect();
    transport.setTimings({.downloadDelay = 200ms});
    EXPECT_EQ(GET_SESSION_COUNT(), 5);
    EXPECT_GE(shownDuringStall, 1);
    EXPECT_TRUE(transport.connected());
}

TEST_F(ClientTransportTest, KeepAliveRunsWhenIdleAndIsAnswered)
{
    Recorder rec;
    transport.setHooks(rec.hooks());
    // The answer limit is far above the idle interval, so a slow machine does not turn a late
    // heartbeat answer into a disconnect.
    transport.setTimings({.idleInterval = 100ms, .keepAliveAnswer = 2000ms});
    server.onRequest = [](FakeConnection &c, MessageReader &) { answerInt32(c, 1); };
    connect();
    // Two heartbeats rather than one show that the keep-alive starts again after it has been
    // answered.
    ASSERT_TRUE(waitFor([&] { return server.heartbeats >= 2; }));
    EXPECT_TRUE(transport.connected());
    // A request between keep-alives is never mixed up with one.
    for (int i = 0; i < 20; ++i) {
        // The loop lasts at least 20 times 15 ms, or three idle intervals. A heartbeat answer
        // taken for a reply would spoil the value or raise an error.
        EXPECT_EQ(GET_SESSION_COUNT(), 1);
        std::this_thread::sleep_for(15ms);
    }
    EXPECT_TRUE(transport.connected());
    EXPECT_TRUE(rec.saw(NetState::Sending));
    EXPECT_TRUE(rec.saw(NetState::Connected));
}

TEST_F(ClientTransportTest, UnansweredKeepAliveDisconnectsWithinItsLimit)
{
    Recorder rec;
    transport.setHooks(rec.hooks());
    transport.setTimings({.idleInterval = 100ms, .keepAliveAnswer = 300ms});
    // The server still reads and counts heartbeats but stays silent, so the socket remains open
    // and only the answer limit can end the connection.
    server.answerHeartbeats = false;
    connect();
    const auto started = std::chrono::steady_clock::now();
    // Expected after about 400 ms: 100 ms idle plus 300 ms without an answer. The bounds of 2000
    // and 3000 ms leave room for a loaded machine.
    ASSERT_TRUE(waitFor([&] { return !transport.connected(); }, 3000ms));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2000ms);
    EXPECT_TRUE(rec.saw(NetState::Disconnected));
}

TEST_F(ClientTransportTest, HangUpMidReplyIsTransportErrorAndTheNextRequestReconnects)
{
    std::atomic<int> calls{0};
    server.onRequest = [&](FakeConnection &c, MessageReader &) {
        // The post-increment makes only the first request see 0 and get the cut reply; later ones
        // are answered with 2.
        if (calls++ == 0) {
            MessageWriter w;
            w.reset();
            w.addInt32(5);
            const QByteArrayView m = w.finish(0, true);
            c.sendRaw(QByteArray(m.data(), m.size() - 5));
            // Closing also ends serve() for this connection, which frees the server thread to
            // accept the reconnect.
            c.close();
            return;
        }
        answerInt32(c, 2);
    };
    connect(7, QStringLiteral("secret"));
    try {
        GET_SESSION_COUNT();
        FAIL() << "no error";
    } catch (const QOV_SERVEREngineError &e) {
        EXPECT_EQ(e.ErrorCode(), ERR_TRANSPORT);
        EXPECT_TRUE(e.ErrorText().startsWith(QStringLiteral("接收数据出错："))) << e.ErrorText().toStdString();
    }
    EXPECT_FALSE(transport.connected());

    // Without a main window the transport logs on again by itself.
    EXPECT_EQ(GET_SESSION_COUNT(), 2);
    // The first connection plus the one the transport opened by itself.
    EXPECT_EQ(server.connections, 2);
    const auto logons = server.logons();
    ASSERT_EQ(logons.size(), 2u);
    // The second logon must repeat the user and password of the first, since the caller did not
    // supply them again.
    EXPECT_EQ(logons[1].userId, 7);
    EXPECT_EQ(logons[1].password, QStringLiteral("secret"));
}

// Whether the main window's hook or the transport itself tries again, a
// failed reconnect ends in the not-connected message before anything is sent.
TEST_F(ClientTransportTest, FailedReconnectGivesTheNotConnectedMessage)
{
    for (const bool withHook : {true, false}) {
        SCOPED_TRACE(withHook ? "hook" : "no hook");
        // A new server for each round starts the connection count from zero.
        FakeTransportServer refusing;
        ClientTransport t;
        // Declared after t and therefore destroyed before it, so t is still alive when the scope
        // ends.
        ScopedCurrentTransport use(t);
        int asked = 0;
        if (withHook) {
            TransportHooks h;
            h.reconnect = [&] {
                ++asked;
                return false;
            };
            t.setHooks(h);
        }
        t.ConnectServer(QStringLiteral("127.0.0.1"), refusing.port(), 10, 1, 7, QStringLiteral("secret"));
        // Installed only after the first logon has succeeded, so that just the reconnect is
        // refused.
        refusing.onLogin = [](FakeConnection &c, MessageReader &) { c.replyError(ERR_SERVER_NOT_STARTED, QStringLiteral("程序服务器没有启动")); };
        t.DisconnectServer();
        try {
            GET_SESSION_COUNT();
            // ADD_FAILURE lets the loop go on to the second round, where FAIL would return from
            // the test.
            ADD_FAILURE() << "no error";
        } catch (const QOV_SERVEREngineError &e) {
            // The server's refusal of the logon must not reach the caller as it is; it has to
            // become the not-connected message.
            ADD_FAILURE() << "escaped: " << e.ErrorText().toStdString();
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), NotConnectedText());
        }
        EXPECT_EQ(asked, withHook ? 1 : 0);
        // With the hook the transport leaves reconnecting to it, and the server sees only the
        // first connection. Without it the transport dials again and is refused at logon, which
        // makes two.
        EXPECT_EQ(refusing.connections, withHook ? 1 : 2);
        EXPECT_FALSE(t.connected());
    }
}

TEST_F(ClientTransportTest, SendingOnAClosedConnectionIsTransportError)
{
    // An exchange begun after the connection was lost sends nothing.
    try {
        // Using Exchange directly goes round the reconnect that a command function would attempt.
        // The fixture's transport has not been connected yet at this point.
        ClientTransport::Exchange exchange(transport, CMD_GET_SESSION_COUNT);
        exchange.transact();
        FAIL() << "no error";
    } catch (const QOV_SERVEREngineError &e) {
        EXPECT_EQ(e.ErrorCode(), ERR_TRANSPORT);
        EXPECT_EQ(e.ErrorText(), QStringLiteral("发送数据错误：发送数据包错误"));
    }

    connect();
    server.dropConnection();
    // The client learns of it at the latest when the reply cannot come.
    try {
        for (int i = 0; i < 50; ++i)
            GET_SESSION_COUNT();
        FAIL() << "no error";
    } catch (const QOV_SERVEREngineError &e) {
        EXPECT_EQ(e.ErrorCode(), ERR_TRANSPORT);
        // Timing decides which text appears: the loss is noticed either while sending the request
        // or while waiting for the first bytes of the reply.
        EXPECT_TRUE(e.ErrorText() == QStringLiteral("发送数据错误：发送数据包错误")
                    || e.ErrorText() == QStringLiteral("接收数据出错：接收总数据包包头错误,接收的数据长度不合法"))
            << e.ErrorText().toStdString();
    }
    EXPECT_FALSE(transport.connected());
}

// A reply or progress frame that stops short: the transport error names the
// unit that was cut, and the connection is closed.
TEST_F(ClientTransportTest, CutShortRepliesNameWhatWasCut)
{
    const QByteArray whole = replyWithInt32(5);
    const QString header = QStringLiteral("接收总数据包包头错误,接收的数据长度不合法");
    const QString frameLength = QStringLiteral("接收服务器消息返回数据包错误,接收的数据长度不合法");
    const QString frameText = QStringLiteral("接收服务器消息返回数据包错误,接收的数据长度和数据包开始发来的长度不一致");
    // A reply whose server hangs up in its middle: the network read failed.
    const QString body = QStringLiteral("对不起,从网络读入数据错误.可能是网络不稳定.服务器太忙没有及时返回数据");
    // The first int32 of the answer selects the text. Fewer than its 4 bytes is a header error, -1
    // opens a progress frame with texts of its own, and any other length makes whatever is missing
    // after it a body error. The last case checks that a complete frame returns the reader to
    // expecting a reply.
    const struct {
        const char *name;
        QByteArray bytes;
        bool close; // false: the server goes quiet instead
        QString text;
    } cases[] = {
        {"closed before the header", QByteArray(), true, header},
        {"closed in the header", QByteArray(2, '\x20'), true, header},
        {"frame marker alone", int32Bytes(-1), true, frameLength},
        {"frame length cut", int32Bytes(-1) + QByteArray(2, '\0'), true, frameLength},
        {"frame length never comes", int32Bytes(-1), false, frameLength},
        {"frame text cut", int32Bytes(-1) + int32Bytes(10) + QByteArray("abc"), true, frameText},
        {"frame text never comes", int32Bytes(-1) + int32Bytes(10), false, QStringLiteral("返回数据超时")},
        {"reply of its length alone", whole.left(4), true, body},
        {"reply cut in its payload", whole.left(whole.size() - 3), true, body},
        {"whole frame, then a cut reply", ProgressMessageFrame(QStringLiteral("备份")) + whole.left(12), true, body},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The server handles one connection at a time, so t has to go away at the end of each
        // round before the next can be served. For the same reason the fixture's transport stays
        // unconnected here.
        ClientTransport t;
        ScopedCurrentTransport use(t);
        const QByteArray bytes = c.bytes;
        const bool close = c.close;
        // Captured by value, because the server keeps the handler after the loop and its table are
        // gone.
        server.onRequest = [bytes, close](FakeConnection &conn, MessageReader &) {
            conn.sendRaw(bytes);
            if (close)
                conn.close();
        };
        t.ConnectServer(QStringLiteral("127.0.0.1"), server.port(), 10, 1, 7, QStringLiteral("secret"));
        // Shortened after the logon. The cases where the server goes quiet but keeps the socket
        // open end only through this wait.
        t.setTimings({.dataWait = 300ms});
        try {
            GET_SESSION_COUNT();
            ADD_FAILURE() << "no error";
        } catch (const QOV_SERVEREngineError &e) {
            EXPECT_EQ(e.ErrorCode(), ERR_TRANSPORT);
            EXPECT_EQ(e.ErrorText(), QStringLiteral("接收数据出错：") + c.text);
        }
        EXPECT_FALSE(t.connected());
    }
}

// Replies that cannot be a message: each closes the connection with a
// transport error naming the cause, nothing is allocated for a huge length.
TEST_F(ClientTransportTest, GarbageRepliesAreTransportErrors)
{
    QByteArray corrupt = replyWithInt32(1);
    // XOR with a nonzero value is certain to change a byte, where a fixed value might match what
    // is there. Both bytes lie in the payload, past the length fields, so the lengths still agree
    // and only unpacking can fail.
    corrupt[12] = char(corrupt[12] ^ 0x5a);
    corrupt[13] = char(corrupt[13] ^ 0x5a);
    // The outer length is right: 4 + 2 + 4 + 8 = 18 bytes, counting itself. The inner one says 3
    // while 8 payload bytes follow.
    QByteArray wrongPayloadLength = int32Bytes(18) + QByteArray(2, '\0') + int32Bytes(3) + QByteArray(8, '\0');
    // Of the negative lengths only -1 has a meaning, as the frame marker, so -7 must be refused
    // like any other impossible length.
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"oversized length", int32Bytes(0x7fffffff)},
        {"length below the header", int32Bytes(5)},
        {"negative length", int32Bytes(-7)},
        {"progress text longer than the cap", int32Bytes(-1) + int32Bytes(0x7ffffff0)},
        {"corrupt compressed payload", corrupt},
        {"payload length disagrees", wrongPayloadLength},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Limits of 1048576 bytes put both huge lengths far out of range.
        ClientTransport t({.maxMessageBytes = 1 << 20, .maxInflatedBytes = 1 << 20});
        ScopedCurrentTransport use(t);
        const QByteArray garbage = c.bytes;
        // The server keeps the socket open, so the client has to give up on its own judgement of
        // the bytes.
        server.onRequest = [garbage](FakeConnection &conn, MessageReader &) { conn.sendRaw(garbage); };
        t.ConnectServer(QStringLiteral("127.0.0.1"), server.port(), 10, 1, 7, QStringLiteral("secret"));
        try {
            GET_SESSION_COUNT();
            ADD_FAILURE() << "no error";
        } catch (const QOV_SERVEREngineError &e) {
            EXPECT_EQ(e.ErrorCode(), ERR_TRANSPORT);
            EXPECT_TRUE(e.ErrorText().startsWith(QStringLiteral("接收数据出错："))) << e.ErrorText().toStdString();
            // The prefix is 7 characters long, so a longer text means that a cause follows it.
            EXPECT_GT(e.ErrorText().size(), 7);
        }
        EXPECT_FALSE(t.connected());
    }
}

// The message itself is well formed and fully read; only its item is of the wrong kind. The stream
// is therefore still in step, and the connection can stay.
TEST_F(ClientTransportTest, ShortReplyItemIsBadPacketAndKeepsTheConnection)
{
    server.onRequest = [](FakeConnection &c, MessageReader &) {
        MessageWriter w;
        w.reset();
        w.addInt16(1); // an int32 is expected
        c.reply(w);
    };
    connect();
    try {
        GET_SESSION_COUNT();
        FAIL() << "no error";
    } catch (const QOV_SERVEREngineError &e) {
        EXPECT_EQ(e.ErrorCode(), ERR_BAD_PACKET);
    }
    EXPECT_TRUE(transport.connected());
}

} // namespace
