#pragma once

#include "server/db/DeadlineScheduler.h"

#include <atomic>
#include <chrono>
#include <functional>

namespace quendix {

class DbConnection;
class EngineMemoryWatch;

// Why a connection's statement was cancelled.
enum class StatementStop {
    None,
    TimeLimit,
    ClientGone,
    TransactionLife,
    HeldTooLong,
    WritesHeld,
    EngineMemory,
    // Another session's save waited for what it held.
    HeldForOthers,
    TransactionHeldForOthers,
};

// Cancels a session's statement when it runs past the server's limit (a
// statement_timeout a client sets for itself changes nothing here) or when
// the client that asked for it has gone away, so that an abandoned statement
// never keeps its engine connection and its session's place. A member of
// the connection, looked at by the deadline scheduler.
class StatementWatch final : public Deadline
{
public:
    // How often a running statement's client is looked at.
    static constexpr std::chrono::milliseconds kProbeInterval{200};
    // How often, past heldLimit, whether it holds locks.
    static constexpr std::chrono::milliseconds kHeldInterval{1000};
    // How often, past lockLookAfter, who holds the lock it waits for.
    static constexpr std::chrono::milliseconds kLockLookInterval{500};

    explicit StatementWatch(DbConnection &connection)
        : m_connection(connection)
    {
    }

    // Set once, before the connection runs statements.
    std::chrono::milliseconds limit{0}; // 0: no limit
    std::function<bool()> clientGone; // called from the scheduler's thread
    // A statement run outside a transaction is one of its own: past
    // `heldLimit` it is stopped while its engine process (by its id) holds
    // locks (holdsLocks, from the scheduler's thread), as a transaction
    // past its life is. 0: no limit.
    std::chrono::milliseconds heldLimit{0};
    std::function<bool(int pid)> holdsLocks;
    // While this answers true (from the scheduler's thread) the
    // connection's statements write nothing, and one that runs on (that
    // began before, or a read that may fill the disk with its temporary
    // files) is stopped (DbConnection::SetWritesHeld).
    std::function<bool()> writesHeld;
    // The statements of the connection are among those the engine's memory
    // watch may stop, while `memoryWatched` answers true when one begins.
    EngineMemoryWatch *memory = nullptr;
    std::function<bool()> memoryWatched;
    // While `lockLookAfter` is not zero (set and read on the connection's
    // thread), a statement that has run that long has `endHolders` (on the
    // look-ups' thread, every kLockLookInterval) end what keeps it from a
    // lock it waits for, where it may; `holdersEnded` tells that it did.
    std::function<bool(int pid)> endHolders;
    std::chrono::milliseconds lockLookAfter{0};
    std::atomic<bool> holdersEnded{false};

    bool watched() const
    {
        return limit.count() > 0 || clientGone || (heldLimit.count() > 0 && holdsLocks) || writesHeld || memory
            || (lockLookAfter.count() > 0 && endHolders);
    }
    // Around each statement. Once end returns the watch is not cancelling,
    // so the connection may go after it.
    void begin();
    void end();
    // Why the last statement was cancelled, by the watch or by another
    // thread (CancelRunningStatement).
    std::atomic<StatementStop> stopped{StatementStop::None};

private:
    void due() noexcept override;
    Clock::time_point nextLook(Clock::time_point now) const;

    // The look-up of a statement's locks, on the look-ups' thread: it asks
    // the database, which may be slow to answer.
    class HeldLook final : public Deadline
    {
    public:
        explicit HeldLook(StatementWatch &watch)
            : m_watch(watch)
        {
        }

    private:
        void due() noexcept override;
        StatementWatch &m_watch;
    };
    // The look at who holds the lock a statement waits for, on the look-ups'
    // thread too.
    class LockLook final : public Deadline
    {
    public:
        explicit LockLook(StatementWatch &watch)
            : m_watch(watch)
        {
        }

    private:
        void due() noexcept override;
        StatementWatch &m_watch;
    };

    DbConnection &m_connection;
    HeldLook m_heldLook{*this};
    LockLook m_lockLook{*this};
    Clock::time_point m_started;
    bool m_alone = false; // run outside a transaction, heldLimit applies
    bool m_inMemory = false; // added to `memory`
};

} // namespace quendix
