/*
 * Speaks the client's side of the wire protocol over a blocking IPv4 socket. Requests are built in
 * a MessageWriter and sent whole; reply() takes in progress frames until a real reply comes. A
 * failed connection leaves the object unconnected, the byte-level reads report failure by false,
 * and sending or awaiting a reply throws.
 */
#include "server/tests/WireTestClient.h"

#include "foundation/Exception.h"
#include "foundation/CommandCodes.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace quendix::test {

WireTestClient::WireTestClient(uint16_t port, const char *from)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    const bool bound = !from
        || (m_fd >= 0 && ::inet_pton(AF_INET, from, &source.sin_addr) == 1
            && ::bind(m_fd, reinterpret_cast<sockaddr *>(&source), sizeof source) == 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_fd < 0 || !bound || ::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
}

WireTestClient::~WireTestClient()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool WireTestClient::limitReceiveBuffer(int bytes)
{
    return ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0;
}

void WireTestClient::sendBytes(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // The kernel may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a
        // connection closed by the server into an error here instead of a signal that would end
        // the test program.
        const ssize_t n = ::send(m_fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            throw std::runtime_error("send failed");
        done += n;
    }
}

void WireTestClient::send(uint16_t code, MessageWriter &items)
{
    sendBytes(items.finish(code).toByteArray());
}

bool WireTestClient::readBytes(char *out, qsizetype n, int timeoutMs)
{
    qsizetype got = 0;
    while (got < n) {
        pollfd p{m_fd, POLLIN, 0};
        // The timeout applies to each wait, not to the whole read, so bytes that trickle in can
        // stretch the call well beyond it.
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        const ssize_t r = ::recv(m_fd, out + got, size_t(n - got), 0);
        if (r <= 0)
            return false;
        got += r;
    }
    return true;
}

bool WireTestClient::waitClosed(int timeoutMs)
{
    // What came before the close (a late answer) is read past.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // One deadline covers the whole call here: the time left is worked out again after each
        // piece read, so a server that keeps sending cannot prolong it.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p{m_fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0)
            return false;
        char bytes[256];
        // An orderly close (0) and a reset (-1) both count as closed.
        if (::recv(m_fd, bytes, sizeof bytes, 0) <= 0)
            return true;
    }
}

MessageReader WireTestClient::reply(int timeoutMs, bool compressed)
{
    // The list holds the frames of this reply only; a caller must read it before asking for the
    // next.
    progress.clear();
    for (;;) {
        int32_t first = 0;
        if (!readBytes(reinterpret_cast<char *>(&first), 4, timeoutMs))
            throw std::runtime_error("no reply");
        // The first four bytes are either the marker of a progress frame, followed by its text's
        // length and the text, or the length of the reply itself.
        if (first == Wire::FrameMarker) {
            int32_t n = 0;
            if (!readBytes(reinterpret_cast<char *>(&n), 4, timeoutMs))
                throw std::runtime_error("cut frame");
            QByteArray text(n, '\0');
            if (!readBytes(text.data(), n, timeoutMs))
                throw std::runtime_error("cut frame");
            progress << QString::fromUtf8(text);
            continue;
        }
        // That length includes its own four bytes, and they are put back in front because the
        // reader is given the message whole. For a length of 100, 96 more bytes are read.
        QByteArray whole(first, '\0');
        std::memcpy(whole.data(), &first, 4);
        if (!readBytes(whole.data() + 4, first - 4, timeoutMs))
            throw std::runtime_error("cut reply");
        MessageReader r(WireSide::Client);
        r.loadReply(whole, compressed);
        return r;
    }
}

// The items have no names on the wire, so their order matters. Without sendUser the message ends
// after the connect flag. A refusal comes back as a reply with a non-zero code, which the caller
// must check; only a lost or late answer throws.
MessageReader WireTestClient::login(bool connect, int32_t user, const QString &password, bool sendUser, int timeoutMs)
{
    m_writer.reset();
    m_writer.addByte(1);
    m_writer.addInt32(4242);
    m_writer.addByte(1);
    m_writer.addByte(1);
    m_writer.addShortText(QStringLiteral("TESTPC"));
    m_writer.addShortText(QStringLiteral("127.0.0.1"));
    m_writer.addByte(connect ? 1 : 0);
    if (sendUser) {
        m_writer.addInt32(user);
        m_writer.addShortText(password);
    }
    send(CMD_LOGIN, m_writer);
    return reply(timeoutMs);
}

} // namespace quendix::test
