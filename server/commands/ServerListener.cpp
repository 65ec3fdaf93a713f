#include "server/commands/ServerListener.h"

#include "foundation/Exception.h"
#include "server/commands/TAdminThread.h"

#include <QDeadlineTimer>
#include <QMutexLocker>

#include <algorithm>
#include <chrono>
#include <vector>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quendix {

namespace {

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The address to bind: every address for an empty text, an IPv4 address as
// the dual-stack socket sees it (::ffff:a.b.c.d).
bool parseAddress(const QString &text, in6_addr &out)
{
    const QByteArray bytes = text.trimmed().toLatin1();
    if (bytes.isEmpty()) {
        out = in6addr_any;
        return true;
    }
    in_addr v4{};
    if (::inet_pton(AF_INET, bytes.constData(), &v4) == 1) {
        out = in6_addr{};
        out.s6_addr[10] = 0xff;
        out.s6_addr[11] = 0xff;
        std::memcpy(out.s6_addr + 12, &v4, 4);
        return true;
    }
    return ::inet_pton(AF_INET6, bytes.constData(), &out) == 1;
}

} // namespace

ServerListener::ServerListener(ServerContext &context)
    : m_context(context)
{
}

ServerListener::~ServerListener()
{
    stop();
}

bool ServerListener::IsListenAddress(const QString &address)
{
    in6_addr parsed{};
    return parseAddress(address, parsed);
}

void ServerListener::start(uint16_t port, const QString &address)
{
    if (m_listenFd >= 0)
        return;
    sockaddr_in6 addr{};
    if (!parseAddress(address, addr.sin6_addr))
        throw Exception(QStringLiteral("监听地址“%1”不是有效的IP地址").arg(address));
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw Exception(QStringLiteral("不能创建监听端口：") + systemError());
    const int one = 1;
    const int zero = 0;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0
        || ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero) != 0) {
        const QString why = systemError();
        ::close(fd);
        throw Exception(QStringLiteral("不能设置监听端口：") + why);
    }
    addr.sin6_family = AF_INET6;
    addr.sin6_port = htons(port);
    // The system's largest backlog: a burst of connects never overflows
    // the queue, where each overflow costs that client a second's retry.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        const QString why = systemError();
        ::close(fd);
        throw Exception((address.trimmed().isEmpty()
                             ? QStringLiteral("端口 %1 不能监听：").arg(port)
                             : QStringLiteral("地址 %1 的端口 %2 不能监听：").arg(address).arg(port))
                        + why);
    }
    socklen_t len = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        const QString why = systemError();
        ::close(fd);
        throw Exception(QStringLiteral("不能读取监听端口：") + why);
    }
    if (::pipe2(m_wakeFds, O_CLOEXEC) != 0) {
        const QString why = systemError();
        ::close(fd);
        throw Exception(QStringLiteral("不能创建监听线程：") + why);
    }
    m_port = ntohs(addr.sin6_port);
    m_listenFd = fd;
    m_acceptor = std::thread([this] { acceptLoop(); });
}

void ServerListener::acceptLoop()
{
    for (;;) {
        pollfd p[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFds[0], POLLIN, 0}};
        const int rc = ::poll(p, 2, 1000);
        if (rc < 0 && errno != EINTR)
            break;
        if (p[1].revents)
            break;
        reapFinished();
        if (rc <= 0 || !(p[0].revents & POLLIN))
            continue;
        // Blocking: a session's reads and writes wait in the kernel.
        const int client = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue; // a client that went away before we took it
        // Replies go out at once; without it a session still works, slower.
        const int one = 1;
        if (::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0)
            m_context.writeLog(QStringLiteral("不能设置TCP_NODELAY：") + systemError());
        auto session = std::make_shared<TAdminThread>(std::make_unique<ClientSocket>(client), m_context);
        auto done = std::make_shared<std::atomic<bool>>(false);
        QMutexLocker locker(&m_lock);
        m_sessions.push_back(Session{session, std::thread([session, done] {
                                         session->run();
                                         *done = true;
                                     }),
                                     done});
    }
}

void ServerListener::reapFinished()
{
    std::list<Session> finished;
    {
        QMutexLocker locker(&m_lock);
        for (auto it = m_sessions.begin(); it != m_sessions.end();) {
            if (it->done->load()) {
                finished.splice(finished.end(), m_sessions, it++);
            } else {
                ++it;
            }
        }
    }
    for (Session &s : finished)
        s.runner.join();
}

void ServerListener::closeAllSessions()
{
    std::list<Session> all;
    {
        QMutexLocker locker(&m_lock);
        all.swap(m_sessions);
    }
    for (Session &s : all)
        s.thread->terminate();
    for (Session &s : all)
        s.runner.join();
}

bool ServerListener::endAllSessions(int graceMs, int cancelWaitMs)
{
    std::vector<std::pair<std::shared_ptr<TAdminThread>, std::shared_ptr<std::atomic<bool>>>> all;
    {
        QMutexLocker locker(&m_lock);
        for (const Session &s : m_sessions)
            all.emplace_back(s.thread, s.done);
    }
    const auto waitAll = [&all](int ms) {
        QDeadlineTimer deadline(ms);
        for (;;) {
            const bool busy = std::any_of(all.begin(), all.end(), [](const auto &s) { return !s.second->load(); });
            if (!busy)
                return true;
            if (deadline.hasExpired())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    for (const auto &s : all)
        s.first->terminate();
    bool ended = waitAll(graceMs);
    if (!ended) {
        for (const auto &s : all) {
            if (!s.second->load())
                s.first->CancelStatements();
        }
        ended = waitAll(cancelWaitMs);
    }
    reapFinished();
    return ended;
}

int ServerListener::sessionCount() const
{
    QMutexLocker locker(&m_lock);
    int n = 0;
    for (const Session &s : m_sessions)
        n += s.done->load() ? 0 : 1;
    return n;
}

void ServerListener::stop()
{
    stopListening();
    closeAllSessions();
}

void ServerListener::stopListening()
{
    if (m_listenFd < 0)
        return;
    const char byte = 1;
    if (::write(m_wakeFds[1], &byte, 1) != 1) {
        // The acceptor polls once a second, so it still ends; just slower.
    }
    if (m_acceptor.joinable())
        m_acceptor.join();
    ::close(m_listenFd);
    ::close(m_wakeFds[0]);
    ::close(m_wakeFds[1]);
    m_listenFd = -1;
    m_wakeFds[0] = m_wakeFds[1] = -1;
}

} // namespace quendix
