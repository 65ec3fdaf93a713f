/*
 * Wraps one connected blocking socket, letting the kernel's send and receive timeouts bound each
 * wait. Reads and writes first set their timeout when it differs from the one remembered, then
 * loop over system calls that move at most one chunk. m_closed is the state shared between
 * threads: shutdown sets it and wakes blocked calls, which then end in failure. The descriptor
 * stays open until the destructor, so no other thread may still be using the object by then.
 */
#include "server/sessions/ClientSocket.h"

#include "foundation/WireMessage.h"

#include <algorithm>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace quendix {

// The address is fetched now and kept, because getpeername fails once the connection is gone.
ClientSocket::ClientSocket(int fd)
    : m_fd(fd)
    , m_peer(PeerAddressOf(fd))
{
}

QString ClientSocket::PeerAddressOf(int fd)
{
    QString peer;
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0) {
        char text[INET6_ADDRSTRLEN] = {};
        if (addr.ss_family == AF_INET) {
            const auto *a = reinterpret_cast<const sockaddr_in *>(&addr);
            if (::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text))
                peer = QString::fromLatin1(text);
        } else if (addr.ss_family == AF_INET6) {
            const auto *a = reinterpret_cast<const sockaddr_in6 *>(&addr);
            // An IPv4 client on an IPv6 socket has its address in the last 4 of the 16 bytes; it
            // is given in plain IPv4 form, the same text as on an IPv4 socket.
            if (IN6_IS_ADDR_V4MAPPED(&a->sin6_addr)) {
                in_addr v4;
                std::memcpy(&v4, a->sin6_addr.s6_addr + 12, 4);
                if (::inet_ntop(AF_INET, &v4, text, sizeof text))
                    peer = QString::fromLatin1(text);
            } else if (::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text)) {
                peer = QString::fromLatin1(text);
            }
        }
    }
    return peer;
}

ClientSocket::~ClientSocket()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// POLLRDHUP also reports a peer that closed only its sending side, and does so while unread bytes
// still wait. An interrupted poll counts as still connected.
bool ClientSocket::peerClosed() const
{
    if (m_closed)
        return true;
    pollfd p{m_fd, POLLRDHUP, 0};
    const int n = ::poll(&p, 1, 0);
    if (n < 0)
        return errno != EINTR;
    return n > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void ClientSocket::shutdown()
{
    if (!m_closed.exchange(true))
        ::shutdown(m_fd, SHUT_RDWR); // wakes a thread blocked in recv or send
}

bool ClientSocket::setTimeout(int option, int timeoutMs, int &current)
{
    // A zero timeout would mean none at all.
    const int ms = std::max(timeoutMs, 1);
    if (ms == current)
        return true;
    // 1500 ms becomes 1 s and 500000 µs.
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    if (::setsockopt(m_fd, SOL_SOCKET, option, &tv, sizeof tv) != 0)
        return false;
    // Remembered only after success, so a failed call is tried again next time.
    current = ms;
    return true;
}

// max must be above 0: recv answers 0 for an empty buffer, which would read as the peer having
// closed.
qsizetype ClientSocket::readSome(char *buffer, qsizetype max, int timeoutMs, bool *timedOut)
{
    if (timedOut)
        *timedOut = false;
    if (m_closed || !setTimeout(SO_RCVTIMEO, timeoutMs, m_readTimeoutMs))
        return -1;
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer, static_cast<size_t>(std::min<qsizetype>(max, Wire::ChunkSize)), 0);
        if (n > 0)
            return n;
        // shutdown() from another thread ends a blocked read with 0 too.
        if (n == 0)
            return m_closed ? -1 : 0;
        // The retry waits the full timeout anew.
        if (errno == EINTR)
            continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && timedOut)
            *timedOut = true;
        return -1;
    }
}

// The timeout starts over with each piece, so the whole read may take longer. On false, bytes
// already taken from the stream are not put back.
bool ClientSocket::readExactly(char *buffer, qsizetype n, int timeoutMs)
{
    qsizetype got = 0;
    while (got < n) {
        const qsizetype r = readSome(buffer + got, n - got, timeoutMs);
        if (r <= 0)
            return false;
        got += r;
    }
    return true;
}

// On false, part of the data may already have gone out, so the peer can be left with a broken-off
// message.
bool ClientSocket::writeAll(const char *data, qsizetype n, int timeoutMs, QDeadlineTimer whole)
{
    if (!setTimeout(SO_SNDTIMEO, timeoutMs, m_writeTimeoutMs))
        return false;
    qsizetype done = 0;
    while (done < n) {
        if (m_closed)
            return false;
        // Looked at between pieces only: a piece's own wait stays as set, so
        // that a small reply costs no further system call.
        if (whole.hasExpired())
            return false;
        // 150000 bytes go as 65536, 65536 and 18928 when each send takes its whole piece; a
        // shorter send just moves done less far.
        const size_t piece = static_cast<size_t>(std::min<qsizetype>(n - done, Wire::ChunkSize));
        // Blocks until the piece is queued; the timeout ends a wait for room
        // with what went out so far, or with EAGAIN when nothing did.
        const ssize_t w = ::send(m_fd, data + done, piece, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        done += w;
    }
    return true;
}

} // namespace quendix
