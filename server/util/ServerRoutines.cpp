/*
 * Independent helpers for the server: reading command-line switches, wording durations, judging
 * where a client connects from and measuring the process's memory. The remote check brings the
 * client's address to dotted IPv4 form and compares its first three parts with those of this
 * computer's own addresses. The loopback check works on the address text alone. No state is kept
 * between calls.
 */
#include "server/util/ServerRoutines.h"

#include <QFile>
#include <unistd.h>

#include <arpa/inet.h>
#include <cstring>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace quendix {

// The key is matched as a prefix without regard to case, and whatever follows is the value,
// separator included: with key "port", "/PORT8080" gives "8080" and "-port=80" gives "=80". A key
// that begins another key matches that one's switches too. On failure the value is left empty.
bool FindSwitchValue(const QString &parameter, const QString &key, QString &value)
{
    value.clear();
    if (parameter.isEmpty() || !QStringLiteral("-/\\").contains(parameter.at(0)))
        return false;
    const QString rest = parameter.mid(1);
    if (!rest.startsWith(key, Qt::CaseInsensitive))
        return false;
    value = rest.mid(key.size());
    return true;
}

QString FormatDuration(int64_t seconds)
{
    struct Unit {
        int64_t seconds;
        const char16_t *word;
    };
    // Largest first, as each unit takes its share of what the ones before left over. A month
    // counts as 31 days.
    static constexpr Unit units[] = {
        {2678400, u"月"}, {604800, u" 星期"}, {86400, u"天"}, {3600, u"小时"}, {60, u"分钟"}, {1, u"秒"},
    };
    QString text;
    int64_t left = seconds < 0 ? 0 : seconds;
    bool started = false;
    for (const Unit &unit : units)
    {
        const int64_t count = left / unit.seconds;
        left %= unit.seconds;
        // Units before the first non-zero one are left out, and all after it are written even when
        // zero: 3600 gives 1 hour, 0 minutes, 0 seconds. Zero or negative input gives an empty
        // text.
        started = started || count != 0;
        if (!started)
            continue;
        text += QString::number(count) + u' ' + QString::fromUtf16(unit.word);
        if (unit.seconds != 1)
            text += QStringLiteral(", ");
    }
    return text;
}

// Part seconds are dropped towards zero: 1999 ms gives 1. The result is negative when `later` is
// in fact the earlier one.
int64_t SecondsBetween(const QDateTime &later, const QDateTime &earlier)
{
    return earlier.msecsTo(later) / 1000;
}

QStringList LocalIpv4Addresses()
{
    QStringList addresses;
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return addresses; // no list: every client counts as local
    for (const ifaddrs *entry = list; entry; entry = entry->ifa_next)
    {
        // An interface may have no address at all, so the pointer is tested before the family is
        // read.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN];
        const auto *in = reinterpret_cast<const sockaddr_in *>(entry->ifa_addr);
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
            addresses.append(QString::fromLatin1(text));
    }
    ::freeifaddrs(list);
    return addresses;
}

namespace {

// The dotted IPv4 form of an address or host name; "" when there is none.
// The listener takes both families, so an IPv4 client may arrive in its
// IPv4-mapped IPv6 form, and a local one as "::1".
QString dottedAddress(const QString &client)
{
    const QString address = client.trimmed();
    const QByteArray latin = address.toLatin1();
    in_addr parsed;
    if (::inet_pton(AF_INET, latin.constData(), &parsed) == 1)
        return address;
    in6_addr parsed6;
    if (::inet_pton(AF_INET6, latin.constData(), &parsed6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&parsed6))
            return QStringLiteral("127.0.0.1");
        if (!IN6_IS_ADDR_V4MAPPED(&parsed6))
            return QString(); // a native IPv6 client lies in no /24 network
        char text[INET_ADDRSTRLEN];
        std::memcpy(&parsed, parsed6.s6_addr + 12, 4);
        return ::inet_ntop(AF_INET, &parsed, text, sizeof text) ? QString::fromLatin1(text) : QString();
    }
    // Anything else is looked up as a host name, which can wait on the resolver. Asking for IPv4
    // only is what makes the cast to sockaddr_in below valid; the first address found is used.
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    addrinfo *found = nullptr;
    if (::getaddrinfo(address.toUtf8().constData(), nullptr, &hints, &found) != 0 || !found)
        return QString();
    char text[INET_ADDRSTRLEN];
    QString dotted;
    const auto *in = reinterpret_cast<const sockaddr_in *>(found->ai_addr);
    if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
        dotted = QString::fromLatin1(text);
    ::freeaddrinfo(found);
    return dotted;
}

QString network24(const QString &dotted)
{
    return dotted.section(u'.', 0, 2);
}

} // namespace

bool IsRemoteAddress(const QString &clientAddress, const QStringList &localAddresses)
{
    if (localAddresses.isEmpty())
        return false;
    const QString client = dottedAddress(clientAddress);
    if (client.isEmpty())
        return true;
    if (client == QStringLiteral("127.0.0.1"))
        return false;
    for (const QString &local : localAddresses)
        if (network24(client) == network24(local))
            return false;
    return true;
}

// Reads the interfaces afresh on each call, so a changed address counts at once.
bool IsRemoteAddress(const QString &clientAddress)
{
    return IsRemoteAddress(clientAddress, LocalIpv4Addresses());
}

// Accepts the whole 127.x.x.x range, plain or IPv4-mapped, and ::1. Names are not looked up, so
// "localhost" gives false.
bool IsLoopbackAddress(const QString &clientAddress)
{
    const QByteArray text = clientAddress.trimmed().toLatin1();
    in_addr v4{};
    if (::inet_pton(AF_INET, text.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.constData(), &v6) != 1)
        return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6))
        return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

int64_t ProcessMemoryFigure()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = statm.readAll().split(' ');
    if (parts.size() < 2)
        return 0;
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // The second field of statm is the resident size in pages. The result is megabytes times
    // 10000, which keeps four decimals in a whole number: 25600 pages of 4096 bytes are 100 MB and
    // give 1000000.
    const double mb = double(parts[1].toLongLong()) * double(pageSize > 0 ? pageSize : 4096) / (1024.0 * 1024.0);
    return static_cast<int64_t>(mb * 10000);
}

} // namespace quendix
