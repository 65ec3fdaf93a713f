/*
 * Runs posted tasks on a fixed set of threads, each bound to one database connection for its whole
 * life. A task goes from post() through the queue to a worker, which runs it with the lock
 * released. One mutex guards the queue, the running count, the stop flag and the first failure,
 * and one condition variable serves workers and waiters alike, hence notify_all. A stored failure
 * is never cleared: it empties the queue, makes later posts no-ops and is thrown again by each
 * wait or check.
 */
#include "server/backup/ConnectionCrew.h"

#include "server/db/DbConnection.h"

#include <algorithm>

namespace quendix {

ConnectionCrew::ConnectionCrew(const DbConnection &like, int size)
{
    // A size of zero or less still gives one connection: without a worker a posted task would
    // never run and wait() would not return.
    for (int i = 0; i < std::max(1, size); ++i)
        m_connections.push_back(std::make_unique<DbConnection>(like.databaseType(), like.params()));
    try {
        // Each thread opens its own connection while the caller goes on: a
        // refused one is the crew's first failure.
        for (auto &c : m_connections)
            m_threads.emplace_back([this, connection = c.get()] {
                try {
                    connection->Open();
                } catch (...) {
                    {
                        std::lock_guard locker(m_lock);
                        if (!m_failure)
                            m_failure = std::current_exception();
                        m_queue.clear();
                    }
                    m_changed.notify_all();
                    return;
                }
                work(*connection);
            });
    } catch (...) {
        // The threads started must end before the connections go.
        {
            std::lock_guard locker(m_lock);
            m_stopping = true;
        }
        m_changed.notify_all();
        for (std::thread &t : m_threads)
            t.join();
        throw;
    }
}

ConnectionCrew::~ConnectionCrew()
{
    {
        std::lock_guard locker(m_lock);
        m_stopping = true;
        m_queue.clear();
    }
    m_changed.notify_all();
    for (std::thread &t : m_threads)
        t.join();
}

int ConnectionCrew::defaultSize()
{
    // The engine does most of the work, on the same computer as a rule.
    const unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency() may return 0 when the count is unknown, which gives 2 here; 6 gives
    // 3, and 8 or more gives 4.
    return std::clamp(int(n) / 2, 2, 4);
}

void ConnectionCrew::post(Task task)
{
    {
        std::lock_guard locker(m_lock);
        if (m_failure || m_stopping)
            return;
        m_queue.push_back(std::move(task));
    }
    m_changed.notify_all();
}

void ConnectionCrew::rethrowLocked()
{
    if (m_failure)
        std::rethrow_exception(m_failure);
}

void ConnectionCrew::waitQueuedAtMost(int queued)
{
    std::unique_lock locker(m_lock);
    m_changed.wait(locker, [&] { return m_failure || int(m_queue.size()) <= queued; });
    rethrowLocked();
}

void ConnectionCrew::wait()
{
    std::unique_lock locker(m_lock);
    // An empty queue is not enough: a task taken from it may still be running and may post more.
    // After a failure this returns at once, even while other tasks still run.
    m_changed.wait(locker, [&] { return m_failure || (m_queue.empty() && m_running == 0); });
    rethrowLocked();
}

void ConnectionCrew::check()
{
    std::lock_guard locker(m_lock);
    rethrowLocked();
}

bool ConnectionCrew::stopping()
{
    std::lock_guard locker(m_lock);
    return m_stopping || m_failure;
}

void ConnectionCrew::work(DbConnection &connection)
{
    std::unique_lock locker(m_lock);
    for (;;) {
        m_changed.wait(locker, [&] { return m_stopping || !m_queue.empty(); });
        if (m_stopping)
            return;
        Task task = std::move(m_queue.front());
        m_queue.pop_front();
        ++m_running;
        locker.unlock();
        std::exception_ptr failure;
        try {
            task(connection);
        } catch (...) {
            failure = std::current_exception();
        }
        task = nullptr; // what it holds goes before the crew hears it is done
        locker.lock();
        --m_running;
        if (failure && !m_failure) {
            m_failure = failure;
            m_queue.clear();
        }
        m_changed.notify_all();
    }
}

} // namespace quendix
