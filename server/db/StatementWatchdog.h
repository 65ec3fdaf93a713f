#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quendix {

class DbConnection;

// Why the watchdog cancelled a connection's statement.
enum class StatementStop { None, TimeLimit, ClientGone };

// What the watchdog knows of one connection; a member of the connection.
struct StatementWatch {
    using Clock = std::chrono::steady_clock;

    // Set once, before the connection runs statements.
    std::chrono::milliseconds limit{0}; // 0: no limit
    std::function<bool()> clientGone; // called from the watchdog's thread

    // Of the statement running now; the watchdog's lock guards them.
    Clock::time_point started;
    std::size_t index = 0;
    bool running = false;
    std::atomic<StatementStop> stopped{StatementStop::None};

    bool watched() const { return limit.count() > 0 || clientGone; }
};

// One thread for the whole server that cancels a session's statement when
// it runs past the server's limit (a statement_timeout a client sets for
// itself changes nothing here) or when the client that asked for it has
// gone away, so that an abandoned statement never keeps its engine
// connection and its session's place.
class StatementWatchdog
{
public:
    static StatementWatchdog &instance();
    ~StatementWatchdog();
    StatementWatchdog(const StatementWatchdog &) = delete;
    StatementWatchdog &operator=(const StatementWatchdog &) = delete;

    // Around each statement of a watched connection; `connection` owns
    // `watch`. A watch being cancelled finishes before end() returns, so the
    // connection may be destroyed after it.
    void begin(DbConnection &connection, StatementWatch &watch);
    void end(StatementWatch &watch);

    // How often a running statement's client is looked at.
    static constexpr std::chrono::milliseconds kProbeInterval{200};

    // How many times the watchdog's thread has woken to look (tests).
    std::size_t looks();

private:
    StatementWatchdog() = default;
    void run();

    struct Entry {
        DbConnection *connection;
        StatementWatch *watch;
    };

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<Entry> m_running;
    // When the thread looks next on its own; a statement that needs no look
    // before then does not wake it.
    StatementWatch::Clock::time_point m_nextLook = StatementWatch::Clock::time_point::max();
    std::size_t m_begun = 0;
    std::size_t m_looks = 0;
    bool m_stop = false;
    std::thread m_thread; // started with the first watched statement
};

} // namespace quendix
