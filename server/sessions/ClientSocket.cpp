#include "server/sessions/ClientSocket.h"

#include "foundation/WireMessage.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quendix {

ClientSocket::ClientSocket(int fd)
    : m_fd(fd)
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0) {
        char text[INET6_ADDRSTRLEN] = {};
        if (addr.ss_family == AF_INET) {
            const auto *a = reinterpret_cast<const sockaddr_in *>(&addr);
            if (::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text))
                m_peer = QString::fromLatin1(text);
        } else if (addr.ss_family == AF_INET6) {
            const auto *a = reinterpret_cast<const sockaddr_in6 *>(&addr);
            if (IN6_IS_ADDR_V4MAPPED(&a->sin6_addr)) {
                in_addr v4;
                std::memcpy(&v4, a->sin6_addr.s6_addr + 12, 4);
                if (::inet_ntop(AF_INET, &v4, text, sizeof text))
                    m_peer = QString::fromLatin1(text);
            } else if (::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text)) {
                m_peer = QString::fromLatin1(text);
            }
        }
    }
}

ClientSocket::~ClientSocket()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void ClientSocket::shutdown()
{
    if (!m_closed.exchange(true))
        ::shutdown(m_fd, SHUT_RDWR); // wakes a thread blocked in poll or recv
}

ClientSocket::Wait ClientSocket::waitReadable(int timeoutMs)
{
    if (m_closed)
        return Wait::Failed;
    pollfd p{m_fd, POLLIN, 0};
    for (;;) {
        const int rc = ::poll(&p, 1, timeoutMs);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0)
            return Wait::Failed;
        if (rc == 0)
            return Wait::Timeout;
        return m_closed ? Wait::Failed : Wait::Ready;
    }
}

qsizetype ClientSocket::readSome(char *buffer, qsizetype max, int timeoutMs)
{
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer, static_cast<size_t>(std::min<qsizetype>(max, Wire::ChunkSize)), 0);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        // Nothing yet: wait, then try again.
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
        if (waitReadable(timeoutMs) != Wait::Ready)
            return -1;
    }
}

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

bool ClientSocket::writeAll(const char *data, qsizetype n, int timeoutMs)
{
    qsizetype done = 0;
    bool mustWait = false;
    while (done < n) {
        if (m_closed)
            return false;
        if (mustWait) {
            pollfd p{m_fd, POLLOUT, 0};
            const int rc = ::poll(&p, 1, timeoutMs);
            if (rc < 0 && errno == EINTR)
                continue;
            if (rc <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
                return false;
        }
        const size_t piece = static_cast<size_t>(std::min<qsizetype>(n - done, Wire::ChunkSize));
        const ssize_t w = ::send(m_fd, data + done, piece, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            mustWait = true; // no room: wait for it, up to the time given
            continue;
        }
        if (w <= 0)
            return false;
        done += w;
        mustWait = false;
    }
    return true;
}

} // namespace quendix
