#pragma once

#include "server/db/DeadlineScheduler.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

namespace quendix {

class DbConnection;

// The private memory of all the private cluster's processes together. A
// bound per process leaves room for many sessions of one user to take the
// machine's memory; then the system's out-of-memory killer ends one process
// and the engine restarts every connection. While watched statements run it
// looks, on a thread of its own, and past the budget stops the statement of
// the one whose process holds the most.
class EngineMemoryWatch final : public Deadline
{
public:
    static constexpr std::chrono::milliseconds kLookInterval{200};

    EngineMemoryWatch() = default;
    ~EngineMemoryWatch() override;

    // Bytes; 0: no watch.
    std::atomic<qint64> budget{0};
    // The cluster's main process, whose children are its processes; 0: not
    // watched (an external server's are not this computer's).
    std::atomic<int> enginePid{0};
    // The server log; set before statements run.
    std::function<void(const QString &)> log;

    // Around a statement of `connection`, whose engine process is `pid`.
    void add(DbConnection &connection, int pid);
    void remove(DbConnection &connection);

    // A clerk's connection, for as long as its engine process `pid` serves
    // it, so that what it keeps between statements counts. `applies` answers
    // whether it may be ended (not user 1's). `end`, from the watch's thread,
    // calls what it is given, which ends the process, unless a request of the
    // session is under way, and tells the session; false when it did not.
    // `owner` is the session, whose connections release, or releaseAll,
    // gives up.
    using EndProcess = std::function<bool(const std::function<bool()> &)>;
    void hold(const void *owner, const DbConnection &connection, int pid, std::function<bool()> applies,
              EndProcess end);
    // Once this returns neither is called for the connection, or for any of
    // the owner's.
    void release(const DbConnection &connection);
    void releaseAll(const void *owner);

    // The private memory of a process, in bytes; -1 when unknown.
    static qint64 privateBytes(int pid);
    // That of `parent`'s children together.
    static qint64 childrenBytes(int parent);

private:
    void due() noexcept override;

    struct Running {
        DbConnection *connection;
        int pid;
        bool stopped;
    };
    struct Held {
        const void *owner;
        const DbConnection *connection;
        int pid;
        std::function<bool()> applies;
        EndProcess end;
    };
    std::mutex m_lock;
    std::vector<Running> m_running;
    std::vector<Held> m_held;
    bool m_looking = false; // a look is set
    // The process last ended, until it has gone: one at a time, as with a
    // stopped statement.
    int m_ending = 0;
};

} // namespace quendix
