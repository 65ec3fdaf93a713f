#include "client/core/NetworkRoutines.h"

#include <QElapsedTimer>
#include <QNetworkInterface>

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quendix {

namespace {

// Owns a socket descriptor and closes it on every way out of a function. A negative descriptor is
// left alone, and copying is deleted because two owners would close the same number twice.
class SocketHandle
{
public:
    explicit SocketHandle(int fd)
        : m_fd(fd)
    {
    }
    ~SocketHandle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SocketHandle(const SocketHandle &) = delete;
    SocketHandle &operator=(const SocketHandle &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Waits for events on fd until the deadline; false on timeout or error.
bool waitFor(int fd, short events, const QElapsedTimer &clock, int timeoutMs)
{
    for (;;) {
        // The time left is worked out anew on each round, so interrupted waits cannot add up to
        // more than the timeout.
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left));
        // poll() also returns a positive count for an error or hangup on the socket, so true means
        // only that the next call will not block; that call has to find the error.
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

QString failureLine(const QString &host)
{
    return QStringLiteral("连接") + host + QStringLiteral("失败");
}

constexpr uint8_t EchoRequest = 8;
constexpr uint8_t EchoReply = 0;
constexpr int EchoDataSize = 20;
constexpr int IcmpHeaderSize = 8;

// The Internet checksum: the data is added up as big-endian 16-bit words, an odd last byte
// counting as a high byte, and the complement of the sum is returned.
uint16_t checksum(const uint8_t *data, size_t size)
{
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2)
        sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    if (size % 2)
        sum += static_cast<uint32_t>(data[size - 1] << 8);
    // Folds the carries back into the low 16 bits. One pass may leave a new carry: 0x2FFFF becomes
    // 0x10001 and only then 0x0002.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// Refused lets PingHost() try TCP instead, whereas Failed and Answered settle the test.
enum class EchoResult { Refused, Failed, Answered };

// An echo on an ICMP datagram socket. Refused when the system does not let
// this process open one.
EchoResult icmpEcho(const QString &host, const sockaddr_in &address, int timeoutMs, QString &line)
{
    SocketHandle s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (s.fd() < 0)
        return (errno == EPERM || errno == EACCES || errno == EPROTONOSUPPORT) ? EchoResult::Refused : EchoResult::Failed;
    const int on = 1;
    // Asks the kernel to deliver each reply's TTL as a control message, because a datagram ICMP
    // socket hands over the reply without its IP header.
    if (::setsockopt(s.fd(), IPPROTO_IP, IP_RECVTTL, &on, sizeof on) != 0)
        return EchoResult::Failed;

    // The data: the beginning of a UTF-16 text, low byte first.
    const QString text = QStringLiteral("Test Net - Sos Admin");
    uint8_t request[IcmpHeaderSize + EchoDataSize] = {};
    request[0] = EchoRequest;
    const uint16_t sequence = 1;
    request[6] = sequence >> 8;
    request[7] = sequence & 0xFF;
    // Ten characters of two bytes each fill the 20 data bytes, so only "Test Net -" is sent.
    for (int i = 0; i < EchoDataSize / 2; ++i) {
        const char16_t c = text.at(i).unicode();
        request[IcmpHeaderSize + 2 * i] = static_cast<uint8_t>(c & 0xFF);
        request[IcmpHeaderSize + 2 * i + 1] = static_cast<uint8_t>(c >> 8);
    }
    // Computed while the checksum bytes 2 and 3 are still zero, as the ICMP rules require, and
    // stored high byte first.
    const uint16_t sum = checksum(request, sizeof request);
    request[2] = sum >> 8;
    request[3] = sum & 0xFF;

    QElapsedTimer clock;
    clock.start();
    if (::sendto(s.fd(), request, sizeof request, 0, reinterpret_cast<const sockaddr *>(&address), sizeof address)
        != static_cast<ssize_t>(sizeof request))
        return EchoResult::Failed;
    for (;;) {
        if (!waitFor(s.fd(), POLLIN, clock, timeoutMs))
            return EchoResult::Failed;
        uint8_t reply[256];
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int)) * 2];
        iovec iov{reply, sizeof reply};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(s.fd(), &msg, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return EchoResult::Failed;
        }
        // The kernel keeps the identifier; other sequences are stale replies.
        if (n < IcmpHeaderSize || reply[0] != EchoReply || (reply[6] << 8 | reply[7]) != sequence)
            continue;
        const qint64 ms = clock.elapsed();
        // Stays -1 when no TTL message came with the reply, which the line below shows as 0; a TTL
        // of 250 is shown as 5.
        int ttl = -1;
        for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL && c->cmsg_len >= CMSG_LEN(sizeof(int)))
                std::memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
        }
        const int dataSize = static_cast<int>(n) - IcmpHeaderSize;
        // If the reply does not begin with the two data bytes sent, it still counts as answered
        // but with an empty line, which PingHost() returns as it is. The size test comes first so
        // that no byte beyond the reply is compared.
        if (dataSize < 2 || reply[IcmpHeaderSize] != request[IcmpHeaderSize]
            || reply[IcmpHeaderSize + 1] != request[IcmpHeaderSize + 1]) {
            line.clear();
            return EchoResult::Answered;
        }
        line = QStringLiteral("连接目标 %1: 数据大小=%2 时间=%3毫秒 中转次数=%4 测试成功")
                   .arg(host).arg(dataSize).arg(ms).arg(ttl < 0 ? 0 : 255 - ttl);
        return EchoResult::Answered;
    }
}

QString tcpConnect(const QString &host, sockaddr_in address, uint16_t port, int timeoutMs)
{
    // address is a copy, so setting the port here does not touch the caller's structure.
    address.sin_port = htons(port);
    SocketHandle s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (s.fd() < 0)
        return failureLine(host);
    QElapsedTimer clock;
    clock.start();
    if (::connect(s.fd(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        // On a non-blocking socket EINPROGRESS is the normal start of a connection; it lets
        // waitFor() apply the timeout instead of the system's much longer one.
        if (errno != EINPROGRESS || !waitFor(s.fd(), POLLOUT, clock, timeoutMs))
            return failureLine(host);
        // A socket also becomes writable when the connection attempt fails, so the outcome has to
        // be read from SO_ERROR.
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
            return failureLine(host);
    }
    return QStringLiteral("连接目标 %1:%2 时间=%3毫秒 测试成功").arg(host).arg(port).arg(clock.elapsed());
}

} // namespace

int GetLocalIPList(QStringList &List)
{
    List.clear();
    // Loopback addresses are collected apart and appended at the end, so the first entry is a real
    // network address whenever there is one.
    QStringList loopback;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &i : interfaces) {
        if (!i.flags().testFlag(QNetworkInterface::IsUp))
            continue;
        QStringList &into = i.flags().testFlag(QNetworkInterface::IsLoopBack) ? loopback : List;
        for (const QNetworkAddressEntry &e : i.addressEntries()) {
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol)
                into.append(e.ip().toString());
        }
    }
    List.append(loopback);
    return static_cast<int>(List.size());
}

// Accepts exactly four decimal numbers from 0 to 255 with at most three digits each. "1.2.3" has
// too few dots, "1..2.3" has an empty part, and "1.2.3." fails at the end because no digit follows
// the last dot.
bool IsIPAddress(QStringView Text)
{
    int parts = 0;
    int digits = 0;
    int value = 0;
    for (const QChar c : Text) {
        if (c == u'.') {
            if (digits == 0 || ++parts > 3)
                return false;
            digits = value = 0;
        } else if (c >= u'0' && c <= u'9') {
            value = value * 10 + (c.unicode() - u'0');
            // Checked at every digit, so value stays small however long the text is.
            if (++digits > 3 || value > 255)
                return false;
        } else {
            return false;
        }
    }
    return parts == 3 && digits > 0;
}

void FillSockAddr(const QString &Host, uint16_t Port, sockaddr_in &Address)
{
    std::memset(&Address, 0, sizeof Address);
    Address.sin_family = AF_INET;
    Address.sin_port = htons(Port);
    const QString trimmed = Host.trimmed();
    if (IsIPAddress(trimmed)) {
        // Built from the numbers, so "010.1.1.1" is 10.1.1.1 as IsIPAddress reads it.
        uint32_t value = 0;
        for (const QStringView part : QStringView(trimmed).split(u'.'))
            value = value << 8 | part.toUInt();
        Address.sin_addr.s_addr = htonl(value);
        return;
    }
    const QByteArray host = trimmed.toUtf8();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    // The address is still all zero here, which is how callers recognise a host that could not be
    // resolved.
    if (host.isEmpty() || ::getaddrinfo(host.constData(), nullptr, &hints, &found) != 0 || !found)
        return; // unresolved: 0.0.0.0
    // Only the first address found is used, even if the name has several.
    Address.sin_addr = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
}

QString PingHost(const QString &Host, uint16_t ServerPort, int TimeoutMs)
{
    sockaddr_in address{};
    FillSockAddr(Host, 0, address);
    if (address.sin_addr.s_addr == htonl(INADDR_ANY))
        return failureLine(Host); // unresolved: the test's answer is its line
    QString line;
    switch (icmpEcho(Host, address, TimeoutMs, line)) {
    case EchoResult::Answered:
        return line;
    case EchoResult::Failed:
        return failureLine(Host);
    // The refusal comes when the socket is opened, before any waiting, so the TCP attempt can be
    // given the full timeout.
    case EchoResult::Refused:
        break;
    }
    return tcpConnect(Host, address, ServerPort, TimeoutMs);
}

} // namespace quendix
