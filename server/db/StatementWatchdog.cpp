#include "server/db/StatementWatchdog.h"

#include "server/db/DbConnection.h"

#include <algorithm>

namespace quendix {

StatementWatchdog &StatementWatchdog::instance()
{
    static StatementWatchdog watchdog;
    return watchdog;
}

StatementWatchdog::~StatementWatchdog()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void StatementWatchdog::begin(DbConnection &connection, StatementWatch &watch)
{
    watch.stopped = StatementStop::None;
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
    watch.started = StatementWatch::Clock::now();
    watch.index = m_running.size();
    watch.running = true;
    m_running.push_back({&connection, &watch});
    ++m_begun;
    // Most statements end long before their first look: the thread is woken
    // only when it would otherwise look too late: after a statement it keeps
    // looking for one more interval, so that a session running statements one
    // after the other wakes it once per interval at most.
    auto firstLook = StatementWatch::Clock::time_point::max();
    if (watch.clientGone)
        firstLook = watch.started + kProbeInterval;
    if (watch.limit.count() > 0)
        firstLook = std::min(firstLook, watch.started + watch.limit);
    if (firstLook < m_nextLook) {
        m_nextLook = firstLook;
        m_wake.notify_one();
    }
}

void StatementWatchdog::end(StatementWatch &watch)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!watch.running)
        return;
    const Entry last = m_running.back();
    m_running[watch.index] = last;
    last.watch->index = watch.index;
    m_running.pop_back();
    watch.running = false;
}

std::size_t StatementWatchdog::looks()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_looks;
}

void StatementWatchdog::run()
{
    using Clock = StatementWatch::Clock;
    std::unique_lock<std::mutex> lock(m_lock);
    std::size_t seen = 0;
    while (!m_stop) {
        if (m_running.empty() && seen == m_begun) {
            m_nextLook = Clock::time_point::max();
            m_wake.wait(lock);
            ++m_looks;
            continue;
        }
        seen = m_begun;
        Clock::time_point next = Clock::now() + kProbeInterval;
        for (const Entry &e : m_running) {
            if (e.watch->limit.count() > 0 && e.watch->stopped == StatementStop::None)
                next = std::min(next, e.watch->started + e.watch->limit);
        }
        m_nextLook = next;
        m_wake.wait_until(lock, next);
        ++m_looks;
        const Clock::time_point now = Clock::now();
        for (const Entry &e : m_running) {
            StatementWatch &w = *e.watch;
            if (w.stopped != StatementStop::None)
                continue;
            StatementStop why = StatementStop::None;
            if (w.limit.count() > 0 && now - w.started >= w.limit)
                why = StatementStop::TimeLimit;
            else if (w.clientGone && now - w.started >= kProbeInterval && w.clientGone())
                why = StatementStop::ClientGone;
            if (why != StatementStop::None) {
                w.stopped = why;
                // Under the lock: the connection cannot end its statement
                // and go away meanwhile.
                e.connection->CancelRunningStatement();
            }
        }
    }
}

} // namespace quendix
