/*
 * Keeps a count of wrong passwords per user and address and turns it into a delay for the next
 * attempt. The caller asks before() ahead of a check and reports the outcome to failed() or
 * succeeded(); nothing here sleeps. A separate set lets one check at a time run for each asker.
 * One mutex guards both tables.
 */
#include "server/sessions/LogonThrottle.h"

#include <algorithm>

namespace quendix {

QString LogonThrottle::keyOf(int32_t user, const QString &address)
{
    return QString::number(user) + u'@' + address;
}

void LogonThrottle::prune(Clock::time_point now)
{
    // Stale entries go once the table grows, so junk logons cannot fill it.
    if (m_entries.size() < 1024)
        return;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (now - it->last > kWindow)
            it = m_entries.erase(it);
        else
            ++it;
    }
}

LogonThrottle::Wait LogonThrottle::before(int32_t user, const QString &address, Clock::time_point now)
{
    QMutexLocker locker(&m_lock);
    const auto it = m_entries.find(keyOf(user, address));
    Wait w;
    if (it == m_entries.end() || now - it->last > kWindow || it->failures < kFreeFailures)
        return w;
    // With 5 failures extra is 0 and the wait 1 s, with 6 it is 2 s, and from 9 on the cap of 4
    // keeps it at 16 s.
    const int extra = std::min(it->failures - kFreeFailures, 4);
    w.delay = std::min(kFirstDelay * (1 << extra), kMaxDelay);
    w.firstOfRun = !it->logged;
    it->logged = true;
    return w;
}

void LogonThrottle::failed(int32_t user, const QString &address, Clock::time_point now)
{
    QMutexLocker locker(&m_lock);
    // Before the reference is taken, since erasing could leave it dangling.
    prune(now);
    Entry &e = m_entries[keyOf(user, address)];
    // A quiet minute starts the count again; a guess that keeps on does not.
    if (e.failures == 0 || now - e.last > kWindow)
        e = Entry{};
    e.last = now;
    ++e.failures;
}

void LogonThrottle::succeeded(int32_t user, const QString &address)
{
    QMutexLocker locker(&m_lock);
    m_entries.remove(keyOf(user, address));
}

bool LogonThrottle::takeCheckOf(int32_t askedBy)
{
    QMutexLocker locker(&m_lock);
    if (m_checkingAskers.contains(askedBy))
        return false;
    m_checkingAskers.insert(askedBy);
    return true;
}

void LogonThrottle::releaseCheckOf(int32_t askedBy)
{
    QMutexLocker locker(&m_lock);
    m_checkingAskers.remove(askedBy);
}

} // namespace quendix
