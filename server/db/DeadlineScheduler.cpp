/*
 * Runs the work of deadlines on a background thread, one per scheduler. Owners set and clear
 * deadlines under m_lock, while run repeatedly picks the earliest, sleeps until it is due and then
 * calls it with the lock released. m_running and m_finished let clear wait for work already under
 * way, so that an owner can be destroyed after it.
 */
#include "server/db/DeadlineScheduler.h"

#include <algorithm>

namespace quendix {

DeadlineScheduler &DeadlineScheduler::instance()
{
    static DeadlineScheduler scheduler;
    return scheduler;
}

DeadlineScheduler &DeadlineScheduler::lookups()
{
    static DeadlineScheduler scheduler;
    return scheduler;
}

DeadlineScheduler &DeadlineScheduler::memory()
{
    static DeadlineScheduler scheduler;
    return scheduler;
}

DeadlineScheduler::~DeadlineScheduler()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void DeadlineScheduler::set(Deadline &deadline, Clock::time_point when)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
    deadline.m_when = when;
    if (!deadline.m_pending) {
        deadline.m_index = m_pending.size();
        deadline.m_pending = true;
        m_pending.push_back(&deadline);
    }
    // With the thread due to wake in 5 s, a deadline in 2 s wakes it early, while one in 8 s is
    // found when it next scans.
    if (when < m_nextWake) {
        m_nextWake = when;
        m_wake.notify_one();
    }
}

// Needs m_lock held and the deadline pending. The last entry takes the freed place, so removal
// needs no search: removing index 1 of 4 moves entry 3 to index 1. The order is lost, which is why
// run scans for the minimum.
void DeadlineScheduler::remove(Deadline &deadline)
{
    Deadline *last = m_pending.back();
    m_pending[deadline.m_index] = last;
    last->m_index = deadline.m_index;
    m_pending.pop_back();
    deadline.m_pending = false;
}

void DeadlineScheduler::clear(Deadline &deadline)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // On the scheduler's own thread the running work is the caller itself, and waiting for it
    // would never end.
    if (std::this_thread::get_id() != m_thread.get_id())
        m_finished.wait(lock, [&] { return m_running != &deadline; });
    // Its work may have set it again before it ended.
    if (deadline.m_pending)
        remove(deadline);
}

std::size_t DeadlineScheduler::wakes()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_wakes;
}

void DeadlineScheduler::run()
{
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_stop) {
        const auto earliest =
            std::min_element(m_pending.begin(), m_pending.end(),
                             [](const Deadline *a, const Deadline *b) { return a->m_when < b->m_when; });
        const Clock::time_point now = Clock::now();
        if (earliest == m_pending.end() || (*earliest)->m_when > now) {
            m_nextWake = earliest == m_pending.end() ? Clock::time_point::max() : (*earliest)->m_when;
            if (m_nextWake == Clock::time_point::max())
                m_wake.wait(lock);
            else
                m_wake.wait_until(lock, m_nextWake);
            // A wake proves nothing: it may be spurious, or the deadline may have been moved or
            // cleared, so the loop scans again.
            ++m_wakes;
            continue;
        }
        Deadline *d = *earliest;
        // Taken out before its work runs, so that due can set it again.
        remove(*d);
        m_running = d;
        lock.unlock();
        // Nothing of the scheduler is held: the others' deadlines are set
        // and cleared meanwhile.
        d->due();
        // From here d is not touched: once m_running is null, clear may return and the owner may
        // destroy it.
        lock.lock();
        m_running = nullptr;
        m_finished.notify_all();
    }
}

} // namespace quendix
