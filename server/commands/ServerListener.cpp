#include "server/commands/ServerListener.h"

#include "foundation/Exception.h"
#include "foundation/WireMessage.h"
#include "server/commands/TAdminThread.h"

#include <QDeadlineTimer>
#include <QMutexLocker>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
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
    // Not blocking: the acceptor takes what came until nothing is left.
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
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
    // Connections waiting for their first bytes hold a descriptor each: a
    // quarter of what the process may open, the rest for the sessions, the
    // engine's connections and the files.
    rlimit files{};
    m_maxWaiting = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
        ? std::max<size_t>(16, size_t(files.rlim_cur / 4))
        : 4096;
    m_acceptor = std::thread([this] { acceptLoop(); });
}

void ServerListener::acceptLoop()
{
    std::vector<pollfd> polled;
    for (;;) {
        polled.assign({{m_listenFd, POLLIN, 0}, {m_wakeFds[0], POLLIN, 0}});
        // A place that a logon gives back is taken up soon by the queue.
        int timeoutMs = m_queued.empty() ? 1000 : 20;
        for (const Waiting &w : m_waiting) {
            timeoutMs = int(std::clamp<qint64>(w.silentUntil.remainingTime(), 0, timeoutMs));
            polled.push_back({w.fd, POLLIN | POLLRDHUP, 0});
        }
        const int rc = ::poll(polled.data(), nfds_t(polled.size()), timeoutMs);
        if (rc < 0 && errno != EINTR)
            break;
        if (polled[1].revents)
            break;
        reapFinished();
        if (rc > 0) {
            // The waiting ones that spoke leave the list, in one pass.
            std::deque<Waiting> still;
            for (size_t i = 0; i < m_waiting.size(); ++i) {
                const short events = polled[i + 2].revents;
                // One that has sent all it will and hung up waits for no
                // answer: a thread for what it sent would only find the end,
                // and a flood of them would keep the acceptor from the logons.
                const FirstWords words = !events                                       ? FirstWords::None
                    : (events & (POLLRDHUP | POLLHUP | POLLERR)) || !(events & POLLIN) ? FirstWords::HungUp
                                                                                       : firstWords(m_waiting[i].fd);
                if (words == FirstWords::None) {
                    still.push_back(m_waiting[i]);
                } else if (words == FirstWords::KeepAlive) {
                    // Not silent: it waits for its idle time anew, never past its logon time.
                    Waiting w = m_waiting[i];
                    w.silentUntil =
                        QDeadlineTimer(std::min<qint64>(w.logonBy.remainingTime(), m_context.framing.idleTimeoutMs));
                    still.push_back(w);
                } else if (words == FirstWords::HungUp) {
                    ::close(m_waiting[i].fd);
                } else {
                    spoke(m_waiting[i], events);
                }
            }
            m_waiting.swap(still);
        }
        closeExpired();
        serveQueued();
        // What a burst of connects queued, up to a bound per round, so
        // that the waiting ones are looked at in between.
        if (rc > 0 && (polled[0].revents & POLLIN)) {
            for (int i = 0; i < 256 && acceptOne(); ++i) { }
        }
    }
}

bool ServerListener::acceptOne()
{
    // Blocking (the listening socket's O_NONBLOCK is not passed on): a
    // session's reads and writes wait in the kernel.
    const int client = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
        // Out of descriptors: the connection that has waited longest gives
        // its own up, so that a new one can still come in.
        if ((errno == EMFILE || errno == ENFILE) && !m_waiting.empty()) {
            ::close(m_waiting.front().fd);
            m_waiting.pop_front();
            return true;
        }
        if (errno == EMFILE || errno == ENFILE)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Else none left, or a client that went away before we took it.
        return errno == ECONNABORTED || errno == EINTR;
    }
    if (m_waiting.size() >= m_maxWaiting) {
        ::close(m_waiting.front().fd);
        m_waiting.pop_front();
    }
    // Silent for the idle time, it is closed as a session would be.
    const FramingSettings &f = m_context.framing;
    m_waiting.push_back(Waiting{client, QDeadlineTimer(f.logonTimeoutMs),
                                QDeadlineTimer(std::min(f.logonTimeoutMs, f.idleTimeoutMs)), QString()});
    return true;
}

ServerListener::FirstWords ServerListener::firstWords(int fd)
{
    int32_t marker = 0;
    const ssize_t n = ::recv(fd, &marker, sizeof marker, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
        return FirstWords::HungUp;
    if (n != sizeof marker || marker != Wire::FrameMarker)
        return FirstWords::Request;
    // A keep-alive is answered here: it asks for no thread and no place.
    const QByteArray answer = HeartbeatFrame();
    if (::recv(fd, &marker, sizeof marker, MSG_DONTWAIT) != sizeof marker
        || ::send(fd, answer.constData(), size_t(answer.size()), MSG_DONTWAIT | MSG_NOSIGNAL) != answer.size())
        return FirstWords::HungUp;
    return FirstWords::KeepAlive;
}

bool ServerListener::dropOldestPending()
{
    QMutexLocker locker(&m_lock);
    // In the order they started: the oldest first.
    for (const Session &s : m_sessions) {
        if (!s.done->load() && s.thread->GiveUpPendingSlot(kLogonGrace))
            return true;
    }
    return false;
}

bool ServerListener::takePlace(const QString &address)
{
    return m_context.takePendingSlot(address)
        || (!m_context.pendingAddressFull(address) && dropOldestPending() && m_context.takePendingSlot(address));
}

void ServerListener::spoke(const Waiting &waiting, short events)
{
    // Hung up before a word: closed at once.
    if (!(events & POLLIN)) {
        ::close(waiting.fd);
        return;
    }
    Waiting w = waiting;
    w.address = ClientSocket::PeerAddressOf(w.fd);
    // With every place taken it queues, without a thread, behind those
    // that spoke before it: a burst of logons (every till after a restart)
    // is served in turn, not refused. The place of a connection that has
    // waited past kLogonGrace for the bytes of its request goes to the
    // newcomer, so that connections that only hold places keep no logon
    // out for long. Those of an address that holds its share wait while
    // the others go by.
    const bool queueAhead = std::any_of(m_queued.begin(), m_queued.end(),
                                        [&](const Waiting &q) { return !m_context.pendingAddressFull(q.address); });
    if (!queueAhead && takePlace(w.address)) {
        startSession(w);
        return;
    }
    if (m_queued.size() >= m_maxWaiting) {
        ::close(m_queued.front().fd);
        m_queued.pop_front();
    }
    m_queued.push_back(w);
}

void ServerListener::serveQueued()
{
    for (auto it = m_queued.begin(); it != m_queued.end();) {
        if (it->logonBy.hasExpired()) {
            ::close(it->fd);
            it = m_queued.erase(it);
        } else if (m_context.pendingAddressFull(it->address)) {
            ++it;
        } else if (takePlace(it->address)) {
            startSession(*it);
            it = m_queued.erase(it);
        } else {
            return;
        }
    }
}

void ServerListener::startSession(const Waiting &w)
{
    // Replies go out at once; without it a session still works, slower.
    const int one = 1;
    if (::setsockopt(w.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0)
        m_context.writeLog(QStringLiteral("不能设置TCP_NODELAY：") + systemError());
    auto session = std::make_shared<TAdminThread>(std::make_unique<ClientSocket>(w.fd), m_context);
    session->AdoptPendingSlot();
    session->SetLogonDeadline(w.logonBy);
    auto done = std::make_shared<std::atomic<bool>>(false);
    QMutexLocker locker(&m_lock);
    m_sessions.push_back(Session{session, std::thread([session, done] {
                                     session->run();
                                     *done = true;
                                 }),
                                 done});
}

void ServerListener::closeExpired()
{
    // A keep-alive moves a connection's time on: the expired ones are
    // anywhere. Each is looked at once, so none leaves the list unclosed.
    m_waiting.erase(std::remove_if(m_waiting.begin(), m_waiting.end(),
                                   [](const Waiting &w) {
                                       if (!w.silentUntil.hasExpired())
                                           return false;
                                       ::close(w.fd);
                                       return true;
                                   }),
                    m_waiting.end());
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
    for (const std::deque<Waiting> *list : {&m_waiting, &m_queued}) {
        for (const Waiting &w : *list)
            ::close(w.fd);
    }
    m_waiting.clear();
    m_queued.clear();
    ::close(m_listenFd);
    ::close(m_wakeFds[0]);
    ::close(m_wakeFds[1]);
    m_listenFd = -1;
    m_wakeFds[0] = m_wakeFds[1] = -1;
}

} // namespace quendix
