/*
 * Exchanges framed messages with the application server over one TCP socket. An Exchange takes
 * m_exchange, its caller fills the shared writer, and transact sends, receives and checks the
 * status; the keep-alive thread uses the same lock, but only when it is free. Three smaller
 * mutexes serve other threads: m_fdLock for shutting down a socket in use, m_stateLock for
 * endpoint, hooks and timings, m_idleLock for the idle clock. A failed send or receive closes the
 * socket, and EnsureConnected can later log on again with the stored credentials.
 */
#include "client/core/ClientTransport.h"

#include "client/core/LogonRequest.h"
#include "foundation/AnsiText.h"
#include "foundation/EngineError.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace quendix {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Bounds one wait for a piece of the reply body, not the whole reply: receiveReplyBody waits again
// after it.
const milliseconds kReplyPieceWait{10000};
// How often the progress window of a slow reply is given the figures.
const milliseconds kProgressRefresh{250};

QString systemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void fail(const QString &text)
{
    throw Exception(text);
}

QString causeOf(const std::exception &e)
{
    if (const auto *own = dynamic_cast<const Exception *>(&e))
        return own->message();
    return QString::fromUtf8(e.what());
}

bool isDottedQuad(const QString &host)
{
    in_addr addr{};
    return inet_pton(AF_INET, host.toLatin1().constData(), &addr) == 1;
}

// Null means that this thread uses the process-wide transport.
thread_local ClientTransport *t_current = nullptr;

} // namespace

QString ConnectFailedText(const QString &host)
{
    return QStringLiteral("连接服务器出错，可能是网络有问题或程序服务器没有运行。服务器地址：") + host;
}

QString NotConnectedText()
{
    return QStringLiteral("对不起，和服务器之间没有建立连接");
}

QString ReconnectCaption()
{
    return QStringLiteral("连接网络");
}

QString ReconnectingText()
{
    return QStringLiteral("和服务器之间的网络已经断开，正在重新连接...");
}

QString ReconnectFailedText()
{
    return QStringLiteral("再次连接服务器失败");
}

ClientTransport::Exchange::Exchange(ClientTransport &transport, uint16_t code)
    : m_transport(transport)
    , m_lock(transport.m_exchange, std::defer_lock)
    , m_code(code)
{
    // The lock is deferred so that this check comes first: std::mutex is not recursive, and a
    // thread that locked it twice could wait for itself forever.
    m_transport.refuseNestedExchange();
    m_lock.lock();
    // Written only while the lock is held, so a thread that finds its own id here is certain to
    // hold the lock itself.
    m_transport.m_exchangeOwner = std::this_thread::get_id();
    m_transport.m_writer.reset();
    m_transport.notify(NetState::Sending);
}

ClientTransport::Exchange::~Exchange()
{
    // Cleared here, before the destruction of m_lock releases the mutex. In the other order this
    // could wipe the id that the next exchange has just stored.
    m_transport.m_exchangeOwner = std::thread::id();
    m_transport.markActivity();
}

QString NestedRequestText()
{
    return QStringLiteral("上一个请求还没有完成，请等它完成后再试");
}

void ClientTransport::refuseNestedExchange() const
{
    if (m_exchangeOwner.load() == std::this_thread::get_id())
        RaiseServerError(ERR_TRANSPORT, NestedRequestText());
}

// The returned reader belongs to the transport and is loaded again by the next exchange, so take
// the values out while this Exchange still lives.
MessageReader &ClientTransport::Exchange::transact()
{
    const QByteArrayView message = m_transport.m_writer.finish(m_code, true);
    m_transport.sendRequest(message);
    m_transport.receiveReply();
    CheckReplyStatus(m_transport.m_reader);
    return m_transport.m_reader;
}

ClientTransport::ClientTransport(WireLimits limits)
    : m_limits(limits)
    , m_reader(WireSide::Client, limits)
    , m_lastActivity(Clock::now())
{
}

ClientTransport::~ClientTransport()
{
    {
        // Set under the lock the loop holds when it tests the flag; otherwise the loop could miss
        // the wake-up and sleep on until its next due time.
        std::lock_guard lock(m_idleLock);
        m_stopping = true;
    }
    m_idleWake.notify_all();
    {
        // Wakes a keep-alive that waits for its answer.
        std::lock_guard lock(m_fdLock);
        if (m_fd >= 0)
            ::shutdown(m_fd, SHUT_RDWR);
    }
    if (m_keepAlive.joinable())
        m_keepAlive.join();
    {
        std::lock_guard lock(m_stateLock);
        // With the hooks gone, the closeSocket below reports to no window that may already be
        // destroyed.
        m_hooks = {};
    }
    std::lock_guard lock(m_exchange);
    closeSocket();
}

void ClientTransport::setHooks(TransportHooks hooks)
{
    std::lock_guard lock(m_stateLock);
    m_hooks = std::move(hooks);
}

void ClientTransport::setTimings(TransportTimings timings)
{
    {
        std::lock_guard lock(m_stateLock);
        m_timings = timings;
    }
    // The keep-alive may be asleep until a time worked out from the old interval; waking it makes
    // it compute the time again.
    m_idleWake.notify_all();
}

ClientTransport::Endpoint ClientTransport::endpoint() const
{
    std::lock_guard lock(m_stateLock);
    return m_endpoint;
}

TransportHooks ClientTransport::hooks() const
{
    std::lock_guard lock(m_stateLock);
    return m_hooks;
}

TransportTimings ClientTransport::timings() const
{
    std::lock_guard lock(m_stateLock);
    return m_timings;
}

QString ClientTransport::GetServerAddress() const
{
    return endpoint().host;
}

int ClientTransport::GetServerPort() const
{
    return endpoint().port;
}

QString ClientTransport::GetSocketAddress() const
{
    return endpoint().socketAddress;
}

ConnectionData ClientTransport::connectionData() const
{
    std::lock_guard lock(m_stateLock);
    return m_connection;
}

int32_t ClientTransport::userId() const
{
    return endpoint().userId;
}

void ClientTransport::setCredentials(int32_t userId, const QString &password)
{
    std::lock_guard lock(m_stateLock);
    m_endpoint.userId = userId;
    m_endpoint.password = password;
}

void ClientTransport::notify(NetState state) const
{
    // Works on a copy, so m_stateLock is free while the hook runs and the hook may call the
    // getters or setHooks.
    const TransportHooks h = hooks();
    if (h.netState)
        h.netState(state);
}

void ClientTransport::markActivity()
{
    std::lock_guard lock(m_idleLock);
    m_lastActivity = Clock::now();
}

void ClientTransport::ConnectServer(const QString &hostArg, int port, int timeoutSeconds, uint8_t reopenDatabases,
                                    int32_t userId, const QString &password)
{
    const QString host = hostArg == QStringLiteral("本地") ? QStringLiteral("127.0.0.1") : hostArg;
    {
        std::lock_guard lock(m_stateLock);
        m_endpoint.host = host;
        m_endpoint.port = port;
        m_endpoint.timeoutSeconds = timeoutSeconds;
    }
    refuseNestedExchange();
    {
        // The lock covers only the opening of the socket. It is released before LOGIN, because the
        // logon is an exchange and needs the lock itself; m_logon keeps the keep-alive out in the
        // meantime.
        std::unique_lock lock(m_exchange);
        if (m_connected)
            return;
        if (isDottedQuad(host)) {
            std::lock_guard state(m_stateLock);
            m_endpoint.socketAddress = host;
        }
        try {
            openSocket(host, port, timeoutSeconds);
        } catch (const std::exception &) {
            closeSocket();
            fail(ConnectFailedText(host));
        }
        setCredentials(userId, password);
        m_connected = true;
        m_logon = true;
    }
    try {
        LOGIN(*this, reopenDatabases);
    } catch (...) {
        m_logon = false;
        throw;
    }
    m_logon = false;
    {
        std::lock_guard lock(m_stateLock);
        // Set only after a completed logon: without a reconnect hook, EnsureConnected tries by
        // itself only if the credentials have worked once.
        m_endpoint.everConnected = true;
    }
    {
        std::lock_guard lock(m_idleLock);
        m_lastActivity = Clock::now();
        // The thread is started once and outlives disconnects, so a later connect finds it
        // joinable and leaves it running.
        if (!m_keepAlive.joinable())
            m_keepAlive = std::thread([this] { keepAliveLoop(); });
    }
    notify(NetState::Connected);
}

void ClientTransport::reconnect()
{
    const Endpoint ep = endpoint();
    ConnectServer(ep.host, ep.port, 10, 1, ep.userId, ep.password);
}

void ClientTransport::DisconnectServer() noexcept
{
    {
        // A request or keep-alive of another thread that waits on the socket
        // wakes up, fails and lets go of the lock.
        std::lock_guard lock(m_fdLock);
        // Shutdown rather than close: it wakes a blocked thread but keeps the descriptor number
        // taken, so that thread cannot end up on an unrelated file. The close follows under
        // m_exchange.
        if (m_fd >= 0)
            ::shutdown(m_fd, SHUT_RDWR);
    }
    // Called from inside this thread's own exchange: the exchange fails on
    // the shut socket and closes it.
    if (m_exchangeOwner.load() == std::this_thread::get_id())
        return;
    std::lock_guard lock(m_exchange);
    closeSocket();
}

bool ClientTransport::EnsureConnected()
{
    if (m_connected)
        return true;
    const TransportHooks h = hooks();
    if (h.reconnect) {
        // The hook's own result is not used; m_connected decides what is returned.
        h.reconnect();
    } else if (endpoint().everConnected) {
        try {
            reconnect();
        } catch (const std::exception &) {
            // Nobody to show the cause to: the request reports NotConnectedText.
        }
    }
    return m_connected;
}

// Tries the resolved addresses in turn until one connects, and reports only the last failure. The
// timeout applies to each address: with 10 seconds, a host with two silent addresses takes about
// 20 to fail.
void ClientTransport::openSocket(const QString &host, int port, int timeoutSeconds)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const QByteArray service = QByteArray::number(port);
    const int rc = ::getaddrinfo(host.toUtf8().constData(), service.constData(), &hints, &found);
    if (rc != 0)
        fail(QString::fromLocal8Bit(gai_strerror(rc)));
    QString lastError;
    int fd = -1;
    for (addrinfo *a = found; a && fd < 0; a = a->ai_next) {
        const int s = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (s < 0) {
            lastError = systemErrorText(errno);
            continue;
        }
        int error = 0;
        if (::connect(s, a->ai_addr, a->ai_addrlen) != 0) {
            error = errno;
            // The normal answer of a non-blocking connect. poll reports the socket as writable
            // once the attempt is over, whether it worked or not; SO_ERROR then tells which, with
            // 0 for success.
            if (error == EINPROGRESS) {
                pollfd p{s, POLLOUT, 0};
                int n;
                do
                    n = ::poll(&p, 1, timeoutSeconds * 1000);
                while (n < 0 && errno == EINTR);
                socklen_t len = sizeof error;
                if (n < 0)
                    error = errno;
                else if (n == 0)
                    error = ETIMEDOUT;
                else if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
                    error = errno;
            }
        }
        if (error != 0) {
            lastError = systemErrorText(error);
            ::close(s);
            continue;
        }
        // Non-blocking only for the connect's own timeout: from here each
        // read and write blocks, bounded by the socket's timeouts.
        const int one = 1;
        const int flags = ::fcntl(s, F_GETFL);
        // TCP_NODELAY sends a small request at once instead of holding it back until earlier data
        // is acknowledged.
        if (::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0 || flags < 0
            || ::fcntl(s, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            lastError = systemErrorText(errno);
            ::close(s);
            continue;
        }
        fd = s;
    }
    ::freeaddrinfo(found);
    if (fd < 0)
        fail(lastError);
    std::lock_guard lock(m_fdLock);
    m_fd = fd;
    // Bytes left from an earlier connection must not be read as the start of a reply on this one.
    // The -1 matches no real timeout, so the first setSocketTimeout for each direction reaches the
    // new socket.
    m_aheadPos = m_aheadEnd = 0;
    m_readTimeoutMs = m_writeTimeoutMs = -1;
}

// Each caller holds m_exchange, so no other thread is inside send or recv when the descriptor is
// closed and its number becomes free for reuse.
void ClientTransport::closeSocket()
{
    {
        std::lock_guard lock(m_fdLock);
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    // Reports the loss once per connection: a second close, or one after a failed connect, finds
    // false and stays silent.
    if (m_connected.exchange(false))
        notify(NetState::Disconnected);
}

void ClientTransport::setSocketTimeout(int option, milliseconds wait, int &currentMs)
{
    // Zero would mean no timeout at all.
    const int ms = static_cast<int>(std::clamp<int64_t>(wait.count(), 1, INT_MAX));
    if (ms == currentMs)
        return;
    // For example, 2500 ms becomes 2 s and 500000 µs.
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    if (::setsockopt(m_fd, SOL_SOCKET, option, &tv, sizeof tv) != 0)
        fail(systemErrorText(errno));
    currentMs = ms;
}

void ClientTransport::sendAll(const char *data, qsizetype size)
{
    if (m_connected)
        setSocketTimeout(SO_SNDTIMEO, milliseconds(int64_t(endpoint().timeoutSeconds) * 1000), m_writeTimeoutMs);
    qsizetype sent = 0;
    while (m_connected && sent < size) {
        const size_t piece = static_cast<size_t>(std::min<qsizetype>(size - sent, Wire::ChunkSize));
        // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE,
        // which ends the process by default; with it, send fails and the loop breaks.
        const ssize_t w = ::send(m_fd, data + sent, piece, MSG_NOSIGNAL);
        if (w < 0) {
            // A write that timed out waiting for room is tried again.
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            break; // a lost connection: the count below tells
        }
        sent += w;
    }
    if (sent != size)
        fail(QStringLiteral("发送数据包错误"));
}

ClientTransport::ReadEnd ClientTransport::readExact(char *dest, qsizetype size, milliseconds wait, bool repeatWaits,
                                                    qsizetype &got)
{
    // Takes first what an earlier read left over. If a progress frame with 20 bytes of text
    // arrives whole, the read of its 4-byte marker fetches all 28 bytes, and the length and text
    // are then copied from here without another recv.
    got = std::min(size, m_aheadEnd - m_aheadPos);
    if (got > 0) {
        std::memcpy(dest, m_ahead.constData() + m_aheadPos, static_cast<size_t>(got));
        m_aheadPos += got;
    }
    while (got < size) {
        if (!m_connected)
            return ReadEnd::Disconnected;
        setSocketTimeout(SO_RCVTIMEO, wait, m_readTimeoutMs);
        // A large rest goes straight to its place; a small one through the
        // read-ahead buffer, with whatever came after it.
        const bool direct = size - got >= Wire::ChunkSize;
        if (!direct) {
            m_ahead.ensure(Wire::ChunkSize);
            // Nothing is lost: as got is still below size, everything buffered has been taken
            // already.
            m_aheadPos = m_aheadEnd = 0;
        }
        char *to = direct ? dest + got : m_ahead.data();
        // A direct read has at least ChunkSize bytes still to fill, so asking for a full chunk
        // cannot run past dest.
        const ssize_t n = ::recv(m_fd, to, static_cast<size_t>(Wire::ChunkSize), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (repeatWaits)
                continue;
            return ReadEnd::TimedOut;
        }
        // Zero is an orderly end of the stream, also seen after DisconnectServer shuts the socket
        // down from another thread; below zero is a socket error.
        if (n <= 0)
            return ReadEnd::PeerClosed;
        if (direct) {
            got += n;
            continue;
        }
        m_aheadEnd = n;
        const qsizetype take = std::min<qsizetype>(size - got, n);
        std::memcpy(dest + got, m_ahead.constData(), static_cast<size_t>(take));
        m_aheadPos = take;
        got += take;
    }
    return ReadEnd::Complete;
}

void ClientTransport::sendRequest(QByteArrayView message)
{
    try {
        sendAll(message.data(), message.size());
    } catch (const std::exception &e) {
        // After a partly sent request the server would take the next one for its remainder, so the
        // connection cannot be used again.
        closeSocket();
        RaiseServerError(ERR_TRANSPORT, QStringLiteral("发送数据错误：") + causeOf(e));
    }
}

void ClientTransport::receiveReply()
{
    const TransportHooks h = hooks();
    const TransportTimings t = timings();
    try {
        // Reads any number of progress frames and then one reply. The first four bytes tell them
        // apart: FrameMarker starts a frame of length and text, any other value is the total
        // length of the reply.
        for (;;) {
            int32_t first = 0;
            qsizetype got = 0;
            // With repeatWaits on, dataWait ends one wait but not the request: a long-running
            // query is waited for as long as the connection is up.
            const ReadEnd header = readExact(reinterpret_cast<char *>(&first), 4, t.dataWait, true, got);
            if (header == ReadEnd::Disconnected && got == 0)
                fail(QStringLiteral("网络端口已经断开，不能再接收数据"));
            if (header != ReadEnd::Complete)
                fail(QStringLiteral("接收总数据包包头错误,接收的数据长度不合法"));
            if (first != Wire::FrameMarker) {
                if (h.progressDone)
                    h.progressDone();
                // Checked before receiveReplyBody sizes its buffer by this number.
                MessageReader::checkTotalLength(first, WireSide::Client, m_limits);
                receiveReplyBody(first);
                break;
            }
            int32_t n = 0;
            // Once a frame has begun, its waits are not repeated: a single silent dataWait fails
            // the request. The length is checked before a buffer of that size is made.
            if (readExact(reinterpret_cast<char *>(&n), 4, t.dataWait, false, got) != ReadEnd::Complete || n < 0
                || n > m_limits.maxMessageBytes)
                fail(QStringLiteral("接收服务器消息返回数据包错误,接收的数据长度不合法"));
            QByteArray text(n, '\0');
            const ReadEnd body = readExact(text.data(), n, t.dataWait, false, got);
            if (body == ReadEnd::TimedOut && got == 0)
                fail(QStringLiteral("返回数据超时"));
            if (body != ReadEnd::Complete)
                fail(QStringLiteral("接收服务器消息返回数据包错误,接收的数据长度和数据包开始发来的长度不一致"));
            // The text ends at its first zero byte: of 10 bytes with a zero at index 6, the first
            // 6 are shown.
            const qsizetype zero = text.indexOf('\0');
            if (zero >= 0)
                text.truncate(zero);
            if (h.serverMessage)
                h.serverMessage(FromAnsi(text));
        }
        m_reader.loadReply(QByteArrayView(m_replyBytes.constData(), PacketHeader::read(m_replyBytes.constData()).totalLength));
    } catch (const std::exception &e) {
        if (h.progressDone)
            h.progressDone();
        // After any failure, one in loadReply included, the place in the byte stream can no longer
        // be relied on, so the connection is given up and not just the request.
        closeSocket();
        RaiseServerError(ERR_TRANSPORT, QStringLiteral("接收数据出错：") + causeOf(e));
    }
    if (h.progressDone)
        h.progressDone();
    notify(NetState::Received);
}

void ClientTransport::receiveReplyBody(int32_t totalLength)
{
    const TransportHooks h = hooks();
    const milliseconds delay = timings().downloadDelay;
    m_replyBytes.ensure(totalLength);
    char *buffer = m_replyBytes.data();
    // The length has already been read off the socket. Putting it back makes the buffer a whole
    // message with its header, which is why got starts at 4.
    std::memcpy(buffer, &totalLength, 4);
    const auto started = Clock::now();
    qsizetype got = 4;
    while (got < totalLength) {
        const auto waited = std::chrono::duration_cast<milliseconds>(Clock::now() - started);
        const bool late = waited > delay;
        if (h.download && late)
            h.download(totalLength, got);
        const qsizetype piece = std::min<qsizetype>(totalLength - got, Wire::ChunkSize);
        // Waits repeat while the connection is up: a stalled reply keeps
        // waiting, but not unseen. A wait ends when the progress window is
        // due and, while it shows, often enough for it to be painted.
        milliseconds wait = kReplyPieceWait;
        // With a delay of 2000 ms and 300 ms gone, the wait is 1701 ms. The extra millisecond
        // takes the elapsed time past the delay, so the next pass counts as late and waits in
        // steps of 250 ms.
        if (h.download)
            wait = late ? kProgressRefresh
                        : std::clamp(delay - waited + milliseconds(1), milliseconds(1), kReplyPieceWait);
        qsizetype read = 0;
        const ReadEnd end = readExact(buffer + got, piece, wait, false, read);
        // A timeout is no error here: whatever part of the piece arrived is counted, and the next
        // pass asks for the rest.
        got += read;
        // The server hung up in the middle of the reply.
        if (end == ReadEnd::PeerClosed || end == ReadEnd::Disconnected)
            fail(QStringLiteral("对不起,从网络读入数据错误.可能是网络不稳定.服务器太忙没有及时返回数据"));
    }
    // The loop ends before it can report the last piece, so this call brings the gauge to its full
    // value.
    if (h.download && Clock::now() - started > delay)
        h.download(totalLength, got);
}

void ClientTransport::keepAliveLoop()
{
    std::unique_lock lock(m_idleLock);
    while (!m_stopping) {
        // Worked out again after each wake, since markActivity moves the time without waking the
        // thread. With 5000 ms and an exchange that ends 3 s into the sleep, the thread wakes at 5
        // s, finds 8 s due and sleeps on.
        const auto due = m_lastActivity + timings().idleInterval;
        if (Clock::now() < due) {
            m_idleWake.wait_until(lock, due);
            continue;
        }
        // Counted before the attempt, so a skipped or failed keep-alive also waits a full
        // interval; otherwise the loop would spin while disconnected.
        m_lastActivity = Clock::now();
        // Released during the network traffic, because the end of an exchange and the destructor
        // need this lock and would have to wait for the server's answer.
        lock.unlock();
        keepAlive();
        lock.lock();
    }
}

void ClientTransport::keepAlive()
{
    if (!m_connected || m_logon)
        return;
    // An exchange under way is traffic enough.
    std::unique_lock lock(m_exchange, std::try_to_lock);
    // Tested again under the lock: the connection may have closed, or a logon begun, since the
    // first test.
    if (!lock.owns_lock() || !m_connected || m_logon)
        return;
    notify(NetState::Sending);
    try {
        const QByteArray frame = HeartbeatFrame();
        sendAll(frame.constData(), frame.size());
        int32_t answer = 0;
        qsizetype got = 0;
        // A timeout closes the connection too: an answer arriving late would be read by the next
        // exchange as the start of a progress frame.
        if (readExact(reinterpret_cast<char *>(&answer), 4, timings().keepAliveAnswer, false, got) != ReadEnd::Complete)
            fail(QStringLiteral("空闲进程出错，返回的数据长度不够"));
        if (answer != Wire::FrameMarker)
            fail(QStringLiteral("空闲进程出错，返回数据关键字不符"));
    } catch (const std::exception &) {
        // A lost connection shows as the disconnected state; the next request reconnects.
        closeSocket();
        return;
    }
    notify(NetState::Connected);
}

ClientTransport &ProcessTransport()
{
    // Created on first use and destroyed at program exit, where its destructor joins the
    // keep-alive thread.
    static ClientTransport transport;
    return transport;
}

ClientTransport &CurrentTransport()
{
    return t_current ? *t_current : ProcessTransport();
}

// Must end on the thread where it began, nested scopes in reverse order, and the transport must
// outlive it, as only its address is kept.
ScopedCurrentTransport::ScopedCurrentTransport(ClientTransport &transport)
    : m_previous(t_current)
{
    t_current = &transport;
}

ScopedCurrentTransport::~ScopedCurrentTransport()
{
    t_current = m_previous;
}

// This and the functions below look up the transport at each call, so within a
// ScopedCurrentTransport they act on that one.
void ConnectServer(const QString &host, int port, int timeoutSeconds, uint8_t reopenDatabases, int32_t userId,
                   const QString &password)
{
    CurrentTransport().ConnectServer(host, port, timeoutSeconds, reopenDatabases, userId, password);
}

void DisconnectServer() noexcept
{
    CurrentTransport().DisconnectServer();
}

bool EnsureConnected()
{
    return CurrentTransport().EnsureConnected();
}

QString GetServerAddress()
{
    return CurrentTransport().GetServerAddress();
}

int GetServerPort()
{
    return CurrentTransport().GetServerPort();
}

QString GetSocketAddress()
{
    return CurrentTransport().GetSocketAddress();
}

} // namespace quendix
