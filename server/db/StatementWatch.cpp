/*
 * Runs deadlines around each statement of a connection and cancels the statement once a reason to
 * stop it applies. begin() resets the state and sets the first look; due() checks the conditions
 * and either cancels or sets its own next look. Questions about locks go to two more deadlines on
 * the look-ups scheduler, because the database may be slow to answer. end() takes all three back,
 * so none is left for a statement that is over.
 */
#include "server/db/StatementWatch.h"

#include "server/db/DbConnection.h"
#include "server/db/EngineMemoryWatch.h"

#include <algorithm>

namespace quendix {

Deadline::Clock::time_point StatementWatch::nextLook(Clock::time_point now) const
{
    auto next = clientGone ? now + kProbeInterval : Clock::time_point::max();
    if (limit.count() > 0)
        next = std::min(next, m_started + limit);
    // With a heldLimit of 5 s the look at 0 s asks for max(5, 1) = 5 s, the one at 5 s for 6 s.
    if (m_alone)
        next = std::min(next, std::max(m_started + heldLimit, now + kHeldInterval));
    if (writesHeld)
        next = std::min(next, now + kProbeInterval);
    return next;
}

void StatementWatch::begin()
{
    stopped = StatementStop::None;
    m_started = Clock::now();
    m_alone = heldLimit.count() > 0 && holdsLocks && !m_connection.InTransaction();
    DeadlineScheduler::instance().set(*this, nextLook(m_started));
    if (lockLookAfter.count() > 0 && endHolders)
        DeadlineScheduler::lookups().set(m_lockLook, m_started + lockLookAfter);
    // The answer is kept, so that end() removes just what was added here even if memoryWatched()
    // has changed since.
    m_inMemory = memory && (!memoryWatched || memoryWatched());
    if (m_inMemory)
        memory->add(m_connection, m_connection.BackendPid());
}

void StatementWatch::end()
{
    // Goes first: due() may set m_heldLook, which would stay set if it had been cleared before.
    DeadlineScheduler::instance().clear(*this);
    DeadlineScheduler::lookups().clear(m_heldLook);
    DeadlineScheduler::lookups().clear(m_lockLook);
    if (m_inMemory)
        memory->remove(m_connection);
    m_inMemory = false;
}

void StatementWatch::HeldLook::due() noexcept
{
    StatementWatch &w = m_watch;
    if (w.stopped == StatementStop::None && w.holdsLocks(w.m_connection.BackendPid()))
        w.m_connection.CancelRunningStatement(StatementStop::HeldTooLong);
}

void StatementWatch::LockLook::due() noexcept
{
    StatementWatch &w = m_watch;
    if (w.stopped != StatementStop::None)
        return;
    if (w.endHolders(w.m_connection.BackendPid()))
        w.holdersEnded = true;
    // A wait may follow another, behind another holder.
    DeadlineScheduler::lookups().set(*this, Clock::now() + kLockLookInterval);
}

void StatementWatch::due() noexcept
{
    if (stopped != StatementStop::None)
        return;
    const Clock::time_point now = Clock::now();
    StatementStop why = StatementStop::None;
    if (limit.count() > 0 && now - m_started >= limit)
        why = StatementStop::TimeLimit;
    else if (clientGone && clientGone())
        why = StatementStop::ClientGone;
    else if (writesHeld && writesHeld())
        why = StatementStop::WritesHeld;
    // Does not decide here: the look-up cancels if locks are held, and this watch goes on looking.
    if (why == StatementStop::None && m_alone && now - m_started >= heldLimit)
        DeadlineScheduler::lookups().set(m_heldLook, now);
    if (why == StatementStop::None) {
        DeadlineScheduler::instance().set(*this, nextLook(now));
        return;
    }
    // end() waits for this: the connection cannot go meanwhile.
    m_connection.CancelRunningStatement(why);
}

} // namespace quendix
