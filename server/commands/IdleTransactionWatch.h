#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace quendix {

class TAdminThread;

// One thread for the whole server that rolls back a client's transaction
// left open and idle past the server's limit, so that the locks it holds
// never keep the other users' postings waiting for long. A session is
// watched from the end of a request that leaves its transaction open until
// its next request; keep-alives are no requests.
class IdleTransactionWatch final
{
public:
    using Clock = std::chrono::steady_clock;

    static IdleTransactionWatch &instance();
    ~IdleTransactionWatch();
    IdleTransactionWatch(const IdleTransactionWatch &) = delete;
    IdleTransactionWatch &operator=(const IdleTransactionWatch &) = delete;

    // From the session's thread. Once unwatch returns, the watch no longer
    // calls the session, which may then go.
    void watch(TAdminThread &session, Clock::time_point deadline);
    void unwatch(TAdminThread &session);

private:
    IdleTransactionWatch() = default;
    void run();

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::map<TAdminThread *, Clock::time_point> m_sessions;
    bool m_stop = false;
    std::thread m_thread; // started with the first watch
};

} // namespace quendix
