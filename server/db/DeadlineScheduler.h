#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace quendix {

class DeadlineScheduler;

// Something to be done at a time: a statement to look at, a transaction to
// roll back. It lives with its owner, which clears it before it goes.
class Deadline
{
public:
    using Clock = std::chrono::steady_clock;

    Deadline() = default;
    virtual ~Deadline() = default;
    Deadline(const Deadline &) = delete;
    Deadline &operator=(const Deadline &) = delete;

protected:
    // On the scheduler's thread, outside its lock: it may cancel a
    // statement, roll a transaction back or set itself again.
    virtual void due() noexcept = 0;

private:
    friend class DeadlineScheduler;
    Clock::time_point m_when;
    std::size_t m_index = 0;
    bool m_pending = false;
};

// One thread for the whole server that does each deadline's work when its
// time comes, waking only for the nearest one, so that a deadline set and
// cleared long before its time costs no thread switch.
class DeadlineScheduler final
{
public:
    using Clock = Deadline::Clock;

    static DeadlineScheduler &instance();
    // A second thread, for work that waits on the database (a look-up), so
    // that a database slow to answer delays none of the deadlines above.
    static DeadlineScheduler &lookups();
    // A third, for the look at the engine's memory, which reads every
    // process of the cluster.
    static DeadlineScheduler &memory();
    ~DeadlineScheduler();
    DeadlineScheduler(const DeadlineScheduler &) = delete;
    DeadlineScheduler &operator=(const DeadlineScheduler &) = delete;

    // Sets or moves `deadline` to `when`.
    void set(Deadline &deadline, Clock::time_point when);
    // Once clear returns, `deadline`'s work is neither pending nor running
    // (unless cleared from its own work), so its owner may go.
    void clear(Deadline &deadline);

    // How many times the thread has woken (tests).
    std::size_t wakes();

private:
    DeadlineScheduler() = default;
    void run();
    void remove(Deadline &deadline);

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    std::vector<Deadline *> m_pending;
    // What the thread waits for on its own; a deadline after it does not wake it.
    Clock::time_point m_nextWake = Clock::time_point::max();
    Deadline *m_running = nullptr;
    std::size_t m_wakes = 0;
    bool m_stop = false;
    std::thread m_thread; // started with the first deadline
};

} // namespace quendix
