/*
 * Checks the address, name lookup, local address list and ping helpers against the loopback
 * interface and names that cannot resolve. The ping test adapts to the machine: icmpAllowed()
 * finds out whether echoes may be sent, and LoopbackPort supplies a port that accepts or refuses
 * for the TCP route.
 */
#include "client/core/NetworkRoutines.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace quendix;

namespace {

// Whether this process may send ICMP echoes; where not, PingHost connects.
bool icmpAllowed()
{
    // Linux grants this unprivileged ICMP socket only to groups in a configured range, so the
    // result depends on the machine.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// A TCP socket on a free loopback port; listening or merely bound.
class LoopbackPort
{
public:
    explicit LoopbackPort(bool listening)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // EXPECT is used because the fatal ASSERT macros contain a return that a constructor does
        // not allow.
        EXPECT_GE(m_fd, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        socklen_t size = sizeof a;
        EXPECT_EQ(::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &size), 0);
        m_port = ntohs(a.sin_port);
        if (listening) {
            EXPECT_EQ(::listen(m_fd, 4), 0);
        }
    }
    ~LoopbackPort() { ::close(m_fd); }
    uint16_t port() const { return m_port; }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

} // namespace

TEST(NetworkRoutinesTest, IsIPAddressWantsFourNumbersUpTo255)
{
    // Among the refusals are a group of four digits even though its value is 4, and a full-width
    // digit, which a general Unicode digit test would let through.
    const struct {
        const char16_t *text;
        bool ip;
    } cases[] = {
        {u"127.0.0.1", true},       {u"255.255.255.255", true}, {u"0.0.0.0", true},
        {u"192.168.1.256", false},  {u"192.168.1", false},      {u"1.2.3.4.5", false},
        {u"1..2.3", false},         {u"1.2.3.", false},         {u" 1.2.3.4", false},
        {u"1.2.3.4a", false},       {u"localhost", false},      {u"", false},
        {u"1.2.3.0004", false},     {u"１.2.3.4", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsIPAddress(QStringView(c.text)), c.ip) << QString::fromUtf16(c.text).toStdString();
}

TEST(NetworkRoutinesTest, FillSockAddrResolvesOrGivesTheAnyAddress)
{
    // mask: how many leading bits of the address must equal `address`.
    const struct {
        const char *host;
        uint32_t address;
        int mask;
    } cases[] = {
        {"127.0.0.1", INADDR_LOOPBACK, 32},
        {"192.168.1.20", 0xC0A80114u, 32},
        {"localhost", INADDR_LOOPBACK, 8},
        {"no-such-host.invalid", INADDR_ANY, 32},
        {"", INADDR_ANY, 32},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.host);
        sockaddr_in a{};
        // All ones, so a failed lookup that left the field alone would not pass for INADDR_ANY.
        a.sin_addr.s_addr = 0xFFFFFFFFu; // stale
        FillSockAddr(QString::fromUtf8(c.host), 8090, a);
        EXPECT_EQ(a.sin_family, AF_INET);
        EXPECT_EQ(ntohs(a.sin_port), 8090);
        // For 8 bits, 0xFFFFFFFF >> 8 is 0x00FFFFFF and its complement 0xFF000000, so any
        // 127.x.x.x passes for localhost. 32 is handled apart because shifting a 32-bit value by
        // 32 is undefined.
        const uint32_t keep = c.mask == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> c.mask);
        EXPECT_EQ(ntohl(a.sin_addr.s_addr) & keep, c.address & keep);
    }
}

TEST(NetworkRoutinesTest, LocalListHoldsLoopbackLast)
{
    // The old entry shows that the list is replaced and not appended to.
    QStringList list{QStringLiteral("stale")};
    const int n = GetLocalIPList(list);
    EXPECT_EQ(n, list.size());
    ASSERT_FALSE(list.isEmpty());
    EXPECT_FALSE(list.contains(QStringLiteral("stale")));
    for (const QString &ip : list)
        EXPECT_TRUE(IsIPAddress(ip)) << ip.toStdString();
    EXPECT_EQ(list.last(), QStringLiteral("127.0.0.1"));
}

TEST(NetworkRoutinesTest, PingHostReportsSuccessOrFailure)
{
    const QString host = QStringLiteral("127.0.0.1");
    LoopbackPort open(true);
    const QString ok = PingHost(host, open.port());
    EXPECT_TRUE(ok.startsWith(QStringLiteral("连接目标 127.0.0.1"))) << ok.toStdString();
    EXPECT_TRUE(ok.endsWith(QStringLiteral("测试成功"))) << ok.toStdString();
    if (icmpAllowed()) {
        // Only the echo route reports a data size; the TCP route names the port instead, which
        // tells the two apart.
        EXPECT_TRUE(ok.contains(QStringLiteral("数据大小=20 "))) << ok.toStdString();
    } else {
        EXPECT_TRUE(ok.startsWith(QStringLiteral("连接目标 127.0.0.1:%1 时间=").arg(open.port()))) << ok.toStdString();
        LoopbackPort closed(false); // bound, so nothing else takes it, but refusing
        EXPECT_EQ(PingHost(host, closed.port(), 1000), QStringLiteral("连接127.0.0.1失败"));
    }
    // The name cannot be resolved, so the failure text is the same by either route, even though
    // the port is open on loopback.
    EXPECT_EQ(PingHost(QStringLiteral("no-such-host.invalid"), open.port()), QStringLiteral("连接no-such-host.invalid失败"));
}
