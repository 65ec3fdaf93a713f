#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quendix {

class DbConnection;

// Threads with a database connection each, opened like `like`, that run
// the statements of one long job in parallel: each task runs on whichever
// connection is free, in its own transaction. The first failure stops the
// crew: tasks not yet started are dropped and wait() rethrows it.
class ConnectionCrew final
{
public:
    using Task = std::function<void(DbConnection &)>;

    // The connections open on their threads; a refused one fails the crew.
    ConnectionCrew(const DbConnection &like, int size);
    // Drops what is queued and waits for the running tasks.
    ~ConnectionCrew();
    ConnectionCrew(const ConnectionCrew &) = delete;
    ConnectionCrew &operator=(const ConnectionCrew &) = delete;

    // From any thread, also from a task. Ignored once the crew failed.
    void post(Task task);
    // Waits until at most `queued` tasks wait for a connection; rethrows
    // the first failure.
    void waitQueuedAtMost(int queued);
    // Waits until every task posted has run; rethrows the first failure.
    void wait();
    // Rethrows the first failure, if any.
    void check();
    // True once a task failed or the crew is going: a task that waits for
    // more work gives up.
    bool stopping();

    int size() const { return static_cast<int>(m_connections.size()); }

    static int defaultSize();

private:
    void work(DbConnection &connection);
    void rethrowLocked();

    std::vector<std::unique_ptr<DbConnection>> m_connections;
    std::vector<std::thread> m_threads;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Task> m_queue;
    int m_running = 0;
    bool m_stopping = false;
    std::exception_ptr m_failure;
};

} // namespace quendix
