#pragma once

#include "server/sessions/ServerContext.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QString>

#include <atomic>
#include <chrono>
#include <deque>
#include <list>
#include <memory>
#include <thread>

namespace quendix {

class TAdminThread;

// The listening socket and the sessions it accepted: one thread per client
// that has spoken. A connection waits without a thread until its first bytes
// come, and each must log on within the logon time; those that have spoken
// but not logged on are bounded by ServerContext::pendingLimit, so that no
// flood of strangers takes the threads of the sessions or of a new logon,
// and those of one address by ServerContext::pendingPerAddressLimit.
// Keep-alives before a logon are answered here and take no place; a request
// that comes while every place is taken takes the place of the connection
// that has waited longest for its logon.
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
    // How long a connection may hold its place waiting for the bytes of its
    // request while a newcomer waits: a client sends its logon at once.
    static constexpr std::chrono::milliseconds kLogonGrace{1000};

    // An accepted connection that has sent nothing yet: it waits here,
    // without a thread, until its first bytes or its logon time.
    struct Waiting {
        int fd;
        QDeadlineTimer logonBy;
        QDeadlineTimer silentUntil; // the logon time or the idle time, the sooner
        QString address; // the client's, once it has spoken
    };

    void acceptLoop();
    // False when there was nothing (more) to take.
    bool acceptOne();
    // What a waiting connection that polled readable sent first; a
    // keep-alive is answered and taken.
    enum class FirstWords { None, KeepAlive, Request, HungUp };
    static FirstWords firstWords(int fd);
    // The first bytes of a request have come (or it hung up).
    void spoke(const Waiting &w, short events);
    // The oldest session that holds a place while it has waited past
    // kLogonGrace for the bytes of a request gives it up for a newcomer to
    // take over; false when none can.
    bool dropOldestPending();
    // A place for a connection from `address`: a free one, else one that
    // dropOldestPending gives up.
    bool takePlace(const QString &address);
    // Those that spoke while every place was taken, as places come free.
    void serveQueued();
    // A thread for a connection that holds a place (takePendingSlot).
    void startSession(const Waiting &w);
    void closeExpired();
    void reapFinished();

    ServerContext &m_context;
    int m_listenFd = -1;
    int m_wakeFds[2] = {-1, -1};
    uint16_t m_port = 0;
    std::thread m_acceptor;
    // Only the acceptor's thread touches these while it runs.
    std::deque<Waiting> m_waiting;
    std::deque<Waiting> m_queued; // spoke, waiting for a place
    size_t m_maxWaiting = 256;
    mutable QMutex m_lock;
    std::list<Session> m_sessions;
};

} // namespace quendix
