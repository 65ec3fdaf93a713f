#pragma once

#include "server/sessions/ServerContext.h"

#include <QMutex>
#include <QString>

#include <atomic>
#include <list>
#include <memory>
#include <thread>

namespace quendix {

class TAdminThread;

// The listening socket and the sessions it accepted: one thread per client.
class ServerListener final
{
public:
    explicit ServerListener(ServerContext &context);
    ~ServerListener();
    ServerListener(const ServerListener &) = delete;
    ServerListener &operator=(const ServerListener &) = delete;

    // Listens at `port` (0: a free port) on `address` (an IPv4 or IPv6
    // address; empty: every address); throws with the system's reason when
    // it cannot.
    void start(uint16_t port, const QString &address = QString());
    // Whether start takes the text as its address.
    static bool IsListenAddress(const QString &address);
    // Ends every session and stops listening; never called from a session.
    void stop();
    // Takes no more clients; the sessions go on.
    void stopListening();
    bool listening() const { return m_listenFd >= 0; }
    uint16_t port() const { return m_port; }

    // Ends every session but keeps listening.
    void closeAllSessions();
    // Asks every session to end; the statements of those still busy after
    // `graceMs` are cancelled, and those are waited for up to `cancelWaitMs`
    // more. True when all have ended; the others stay for closeAllSessions.
    bool endAllSessions(int graceMs, int cancelWaitMs);
    int sessionCount() const;

private:
    struct Session {
        std::shared_ptr<TAdminThread> thread;
        std::thread runner;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void acceptLoop();
    void reapFinished();

    ServerContext &m_context;
    int m_listenFd = -1;
    int m_wakeFds[2] = {-1, -1};
    uint16_t m_port = 0;
    std::thread m_acceptor;
    mutable QMutex m_lock;
    std::list<Session> m_sessions;
};

} // namespace quendix
