/*
 * Plays the server side of the wire format on one background thread, so that a client can be
 * tested over a real socket. run() accepts a connection and hands it to serve(), which reads one
 * unit after another until the client leaves, a handler closes the connection or the server stops.
 * Logons and the last request are recorded under m_lock for the test thread to read. Handlers run
 * on the server thread, so one that sleeps also holds up everything behind it.
 */
#include "client/core/tests/FakeTransportServer.h"

#include "foundation/ByteReader.h"
#include "foundation/CommandCodes.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace quendix::test {

bool FakeConnection::readExact(char *dest, qsizetype size)
{
    qsizetype got = 0;
    while (got < size) {
        // recv may deliver fewer bytes than asked for, so the loop continues from where it
        // stopped. Zero (closed or shut down) and errors both end it.
        const ssize_t n = ::recv(m_fd, dest + got, static_cast<size_t>(size - got), 0);
        if (n <= 0)
            return false;
        got += n;
    }
    return true;
}

void FakeConnection::sendRaw(const QByteArray &bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // Without MSG_NOSIGNAL, writing to a connection the client has closed would raise SIGPIPE
        // and end the test process.
        const ssize_t n = ::send(m_fd, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return; // the client went away; the test sees it on its side
        sent += n;
    }
}

void FakeConnection::reply(MessageWriter &writer, uint16_t status)
{
    const QByteArrayView message = writer.finish(status, true);
    sendRaw(QByteArray(message.data(), message.size()));
}

void FakeConnection::replyError(uint16_t status, const QString &text)
{
    MessageWriter w;
    w.reset();
    w.addShortText(text);
    reply(w, status);
}

void FakeConnection::progress(const QString &text)
{
    sendRaw(ProgressMessageFrame(text));
}

void FakeConnection::close()
{
    if (m_fd >= 0) {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        // Makes closed() true, which ends serve(), and turns the second close in run() into a
        // no-op when a handler has already closed.
        m_fd = -1;
    }
}

FakeTransportServer::FakeTransportServer()
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        throw std::runtime_error("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(m_listenFd, 4) != 0
        || ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        throw std::runtime_error("bind");
    // Binding to port 0 let the system choose, and getsockname filled in the result.
    m_port = ntohs(addr.sin_port);
    // Started last, when the listening socket and the port are ready.
    m_thread = std::thread([this] { run(); });
}

FakeTransportServer::~FakeTransportServer()
{
    // The flag comes first, so that the thread, once woken from recv by the shutdown, leaves its
    // loops instead of waiting again. The listening socket is closed only after the join, while
    // nothing polls it any more.
    m_stop = true;
    dropConnection();
    ::shutdown(m_listenFd, SHUT_RDWR);
    m_thread.join();
    ::close(m_listenFd);
}

void FakeTransportServer::dropConnection()
{
    // Only shuts the socket down, which wakes the server thread; closing the descriptor is left to
    // that thread.
    const int fd = m_current.load();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

std::vector<FakeTransportServer::Logon> FakeTransportServer::logons() const
{
    std::lock_guard lock(m_lock);
    return m_logons;
}

std::vector<QByteArray> FakeTransportServer::lastItems() const
{
    std::lock_guard lock(m_lock);
    return m_lastItems;
}

uint16_t FakeTransportServer::lastCode() const
{
    std::lock_guard lock(m_lock);
    return m_lastCode;
}

void FakeTransportServer::run()
{
    while (!m_stop) {
        pollfd p{m_listenFd, POLLIN, 0};
        // The 100 ms limit makes the loop look at m_stop even when no client comes.
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++connections;
        m_current = fd;
        FakeConnection c(fd);
        serve(c);
        // Cleared before the close, so a later dropConnection cannot hit a descriptor number that
        // has been reused.
        m_current = -1;
        c.close();
    }
}

void FakeTransportServer::serve(FakeConnection &c)
{
    while (!m_stop && !c.closed()) {
        int32_t first = 0;
        if (!c.readExact(reinterpret_cast<char *>(&first), 4))
            return;
        // A heartbeat from the client is the marker alone, with no length or text to read after
        // it.
        if (first == Wire::FrameMarker) {
            ++heartbeats;
            if (answerHeartbeats)
                c.sendRaw(HeartbeatFrame());
            continue;
        }
        // Checked before the buffer is allocated; the upper bound is 67108864 bytes. Returning
        // drops the connection.
        if (first < Wire::HeaderSize || first > (1 << 26))
            return;
        QByteArray message(first, '\0');
        // The length counts its own 4 bytes and is part of the message, so it is put back in front
        // and only first - 4 bytes remain to be read.
        std::memcpy(message.data(), &first, 4);
        if (!c.readExact(message.data() + 4, first - 4))
            return;
        MessageReader request(WireSide::Server);
        request.loadRequest(message);
        // One copy serves both checks below, so a test replacing the handler meanwhile cannot make
        // them disagree.
        const RequestHandler login = onLogin.get();
        if (request.code() == CMD_LOGIN && !login) {
            Logon l;
            // Each read moves the reader on, so these lines must keep the order of the fields on
            // the wire.
            l.clientKind = request.readByte();
            l.processId = request.readInt32();
            l.dlfs = request.readByte();
            l.clientMode = request.readByte();
            l.computerName = request.readShortText();
            l.host = request.readShortText();
            l.reopen = request.readByte();
            l.userId = request.readInt32();
            l.password = request.readShortText();
            {
                std::lock_guard lock(m_lock);
                m_logons.push_back(l);
            }
            MessageWriter w;
            w.reset();
            w.addInt16(1001);
            w.addShortText(QStringLiteral("Quendix数据库"));
            w.addShortText(QStringLiteral("qov_jxc"));
            w.addUInt16(7);
            w.addUInt16(9);
            c.reply(w);
            continue;
        }
        if (request.code() == CMD_LOGIN) {
            login(c, request);
            continue;
        }
        {
            // ItemsOf reads to the end, so it works on a second reader and the handler gets
            // request untouched. Recording comes before the handler runs, so lastCode() is already
            // right when the client has its reply.
            MessageReader copy(WireSide::Server);
            copy.loadRequest(message);
            std::lock_guard lock(m_lock);
            m_lastCode = copy.code();
            m_lastItems = ItemsOf(copy);
        }
        // With no handler set nothing is sent, and the client is left waiting.
        if (const RequestHandler handler = onRequest.get())
            handler(c, request);
    }
}

std::vector<QByteArray> ItemsOf(MessageReader &reader)
{
    std::vector<QByteArray> items;
    while (!reader.atEnd())
        items.push_back(reader.readItem());
    return items;
}

std::vector<QByteArray> ItemsOf(MessageWriter &writer)
{
    // Finished without compression, and loadReply is told the same; the two flags must match.
    const QByteArrayView message = writer.finish(0, false);
    MessageReader reader(WireSide::Server);
    reader.loadReply(message, false);
    return ItemsOf(reader);
}

} // namespace quendix::test
