#include "server/sessions/ServerContext.h"

#include <QMutexLocker>
#include <QStorageInfo>

namespace quendix {

ServerContext::ServerContext() = default;

void ServerContext::setRunning(bool running)
{
    QMutexLocker locker(&m_lock);
    if (running)
        m_startTime = QDateTime::currentDateTime();
    // The settings may have changed while the server stood.
    m_rightsLookup.reset();
    m_stopped = !running;
}

std::shared_ptr<RightsLookup> ServerContext::rightsLookup()
{
    QMutexLocker locker(&m_lock);
    if (!m_rightsLookup) {
        const QString type = databaseType;
        const DbServerSettings settings = dbSettings;
        m_rightsLookup = std::make_shared<RightsLookup>(
            [type, settings] { return DbConnection::CreateDbConnection(type, settings, DbLogin::Owner); });
    }
    return m_rightsLookup;
}

int32_t ServerContext::uptimeSeconds() const
{
    QMutexLocker locker(&m_lock);
    if (m_stopped)
        return -1;
    return static_cast<int32_t>(m_startTime.secsTo(QDateTime::currentDateTime()));
}

bool ServerContext::takeSessionSlot(bool supervisor)
{
    const int limit = sessionLimit.load();
    const int allowed = supervisor || limit <= 1 ? limit : limit - 1;
    int taken = m_slotsTaken.load();
    do {
        if (taken >= allowed)
            return false;
    } while (!m_slotsTaken.compare_exchange_weak(taken, taken + 1));
    return true;
}

void ServerContext::releaseSessionSlot()
{
    m_slotsTaken.fetch_sub(1);
}

bool ServerContext::takeUserSession(int32_t user)
{
    const int limit = userSessionLimit.load();
    QMutexLocker locker(&m_userSessionsLock);
    const int taken = m_userSessions.value(user);
    if (limit > 0 && taken >= limit)
        return false;
    m_userSessions[user] = taken + 1;
    return true;
}

void ServerContext::releaseUserSession(int32_t user)
{
    QMutexLocker locker(&m_userSessionsLock);
    const auto found = m_userSessions.find(user);
    if (found != m_userSessions.end() && --found.value() <= 0)
        m_userSessions.erase(found);
}

bool ServerContext::takePendingSlot()
{
    const int limit = pendingLimit.load();
    int taken = m_pendingTaken.load();
    do {
        if (taken >= limit)
            return false;
    } while (!m_pendingTaken.compare_exchange_weak(taken, taken + 1));
    return true;
}

void ServerContext::releasePendingSlot()
{
    m_pendingTaken.fetch_sub(1);
}

qint64 ServerContext::freeDiskBytesOf(const QString &folder) const
{
    return freeDiskBytes ? freeDiskBytes(folder) : QStorageInfo(folder).bytesAvailable();
}

void ServerContext::writeLog(const QString &line) const
{
    std::function<void(const QString &)> writer;
    {
        QMutexLocker locker(&m_lock);
        writer = m_logWriter;
    }
    if (writer)
        writer(line);
}

void ServerContext::setLogWriter(std::function<void(const QString &)> writer)
{
    QMutexLocker locker(&m_lock);
    m_logWriter = std::move(writer);
}

} // namespace quendix
