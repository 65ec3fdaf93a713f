/*
 * Keeps one deadline per session and lets a single background thread sleep until the earliest,
 * then roll back the sessions whose deadline has passed. The mutex guards the map and the stop
 * flag and stays held during a rollback, so watch and unwatch block until it ends.
 */
#include "server/commands/IdleTransactionWatch.h"

#include "server/commands/TAdminThread.h"

#include <algorithm>
#include <vector>

namespace quendix {

IdleTransactionWatch &IdleTransactionWatch::instance()
{
    static IdleTransactionWatch watch;
    return watch;
}

IdleTransactionWatch::~IdleTransactionWatch()
{
    {
        // Set under the lock, so run cannot miss the notify between testing m_stop and waiting;
        // released before the join, because run must retake it to leave its wait.
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void IdleTransactionWatch::watch(TAdminThread &session, Clock::time_point deadline)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
    // Watching again replaces the old deadline.
    m_sessions[&session] = deadline;
    m_wake.notify_one();
}

void IdleTransactionWatch::unwatch(TAdminThread &session)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Needs no notify: at worst the thread wakes at the removed deadline and recomputes.
    m_sessions.erase(&session);
}

void IdleTransactionWatch::run()
{
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_stop) {
        if (m_sessions.empty()) {
            m_wake.wait(lock);
            continue;
        }
        Clock::time_point next = Clock::time_point::max();
        for (const auto &[session, deadline] : m_sessions)
            next = std::min(next, deadline);
        if (m_wake.wait_until(lock, next) == std::cv_status::no_timeout)
            continue; // watched anew, or stopping: look again
        const Clock::time_point now = Clock::now();
        for (auto it = m_sessions.begin(); it != m_sessions.end();) {
            if (it->second > now) {
                ++it;
                continue;
            }
            // Under the lock, so the session cannot go meanwhile; a session
            // busy with a request is not idle and watches itself again after it.
            it->first->RollBackIdleTransaction();
            it = m_sessions.erase(it);
        }
    }
}

} // namespace quendix
