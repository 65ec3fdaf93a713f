/*
 * Gives benchmarks their baselines: statements run through libpq alone, and a small message sent
 * over TCP loopback and back. The connection is opened in the constructor, and each query reads
 * its whole result before releasing it. The echo object owns a listener, a client socket and a
 * thread that answers on the accepted end until the client closes. Per-round timings are reduced
 * to minimum, median and maximum, then printed next to those of an anchor.
 */
#include "server/tests/PlainLibpq.h"

#include "foundation/Exception.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quendix::test {

PlainLibpq::PlainLibpq(const DbConnectionParams &params)
{
    QByteArray options;
    if (!params.schema.isEmpty())
        options = "-c search_path=" + params.schema.toUtf8() + ",public";
    // These arrays must outlive the connect call, since the values array holds only raw pointers
    // into them.
    const QByteArray host = params.host.toUtf8();
    const QByteArray port = QByteArray::number(params.port);
    const QByteArray user = params.user.toUtf8();
    const QByteArray password = params.password.toUtf8();
    const QByteArray database = params.database.toUtf8();
    const char *keys[] = {"host", "port", "user", "password", "dbname", "options", nullptr};
    const char *values[] = {host.constData(), port.constData(), user.constData(), password.constData(),
                            database.constData(), options.constData(), nullptr};
    // The final 0 makes libpq take dbname literally instead of expanding it as a connection
    // string.
    m_conn = PQconnectdbParams(keys, values, 0);
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
        // The text belongs to the connection, so it is copied before PQfinish frees it. The
        // destructor does not run when the constructor throws, hence the cleanup here.
        const QString message = m_conn ? QString::fromUtf8(PQerrorMessage(m_conn)) : QStringLiteral("out of memory");
        PQfinish(m_conn);
        m_conn = nullptr;
        throw Exception(message);
    }
}

PlainLibpq::~PlainLibpq()
{
    PQfinish(m_conn);
}

int64_t PlainLibpq::query(const QByteArray &sql)
{
    PGresult *r = PQexec(m_conn, sql.constData());
    const ExecStatusType status = PQresultStatus(r);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        const QString message = QString::fromUtf8(PQresultErrorMessage(r));
        PQclear(r);
        throw Exception(message);
    }
    const int rows = PQntuples(r);
    const int fields = PQnfields(r);
    size_t bytes = 0;
    // A command without a result set has no rows, so it adds nothing and returns 0, not the number
    // of rows affected.
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < fields; ++j)
            bytes += std::char_traits<char>::length(PQgetvalue(r, i, j));
    PQclear(r);
    m_touched += bytes;
    return rows;
}

RoundTimes RoundTimesOf(std::vector<double> perRound)
{
    RoundTimes t;
    if (perRound.empty())
        return t;
    std::sort(perRound.begin(), perRound.end());
    t.min = perRound.front();
    // With 5 rounds this is index 2, the middle one; with 4 it is also index 2, the upper of the
    // two middle values, with no averaging.
    t.median = perRound[perRound.size() / 2];
    t.max = perRound.back();
    return t;
}

void PrintSideBySide(const char *what, const RoundTimes &ours, const char *anchor, const RoundTimes &theirs,
                     const char *unit)
{
    // A ratio above 1 means ours is slower: medians of 3 and 2 print 1.50. A zero anchor median
    // prints 0 instead of dividing by it.
    std::printf("%-30s min %8.3f median %8.3f max %8.3f %s | %s min %8.3f median %8.3f max %8.3f %s | ratio %5.2f\n",
                what, ours.min, ours.median, ours.max, unit, anchor, theirs.min, theirs.median, theirs.max, unit,
                theirs.median > 0 ? ours.median / theirs.median : 0.0);
    std::fflush(stdout);
}

namespace {

bool sendAll(int fd, const char *p, size_t n)
{
    while (n > 0) {
        // One call may take only part of the bytes, so the loop goes on with the rest.
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE.
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

bool recvAll(int fd, char *p, size_t n)
{
    while (n > 0) {
        const ssize_t r = ::recv(fd, p, n, 0);
        // Zero means the peer has closed, which is how the echo thread learns to end.
        if (r <= 0)
            return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

} // namespace

LoopbackEcho::LoopbackEcho()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0)
        throw Exception(QStringLiteral("socket failed"));
    // The port stays 0, so the kernel picks a free one; getsockname writes it back into addr for
    // the connect below.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(m_listener, 1) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        ::close(m_listener);
        throw Exception(QStringLiteral("loopback listen failed"));
    }
    m_echo = std::thread([listener = m_listener] {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0)
            return;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        char buffer[16];
        // Both ends must agree on 10 bytes per message, or each would wait for the other.
        while (recvAll(fd, buffer, 10) && sendAll(fd, buffer, 10)) { }
        ::close(fd);
    });
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0
        || ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) {
        // The thread is already running, and destroying a joinable std::thread would terminate the
        // process.
        stop();
        throw Exception(QStringLiteral("loopback connect failed"));
    }
}

LoopbackEcho::~LoopbackEcho()
{
    stop();
}

void LoopbackEcho::stop()
{
    // Closing the client first ends the echo loop, and shutting down the listener wakes an accept
    // still waiting; only then can the join return.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    ::shutdown(m_listener, SHUT_RDWR);
    ::close(m_listener);
    if (m_echo.joinable())
        m_echo.join();
}

void LoopbackEcho::roundTrip()
{
    char buffer[16] = {};
    if (!sendAll(m_fd, buffer, 10) || !recvAll(m_fd, buffer, 10))
        throw Exception(QStringLiteral("loopback echo failed"));
}

} // namespace quendix::test
