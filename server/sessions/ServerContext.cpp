/*
 * Holds the state the sessions share and hands out the limited places: session slots, shares per
 * user and company, and places for connections not logged on yet. Each successful take must be
 * matched by one release with the same key, since no object gives the place back by itself. It
 * also builds the shared RightsLookup on demand, watches free disk space and passes log lines to
 * the writer. Separate mutexes guard the general state, the session shares and the pending places.
 */
#include "server/sessions/ServerContext.h"

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QStorageInfo>

namespace quendix {

ServerContext::ServerContext()
{
    m_engineMemory.log = [this](const QString &line) { writeLog(line); };
}

void ServerContext::setRunning(bool running)
{
    // The reset below drops only this reference; a caller still holding the old look-up keeps it
    // alive until done.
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
        // The lambda keeps copies, as it runs later, at a look-up, without m_lock.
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
    // With a limit of 200, others stop at 199 and the supervisor at 200. At a limit of 1 nothing
    // is held back, or only he could log on.
    const int allowed = supervisor || limit <= 1 ? limit : limit - 1;
    int taken = m_slotsTaken.load();
    do {
        // A failed exchange reloads `taken`, so the limit is tested again against the new count.
        if (taken >= allowed)
            return false;
    } while (!m_slotsTaken.compare_exchange_weak(taken, taken + 1));
    return true;
}

void ServerContext::releaseSessionSlot()
{
    m_slotsTaken.fetch_sub(1);
}

namespace {

bool takeCounted(QHash<int32_t, int> &counts, int32_t key, int limit)
{
    const int taken = counts.value(key);
    // Tested before the write, so a refusal adds no entry. A limit of 0 still counts, which keeps
    // the numbers right if a limit applies later.
    if (limit > 0 && taken >= limit)
        return false;
    counts[key] = taken + 1;
    return true;
}

void releaseCounted(QHash<int32_t, int> &counts, int32_t key)
{
    const auto found = counts.find(key);
    // Erased at zero, so the hash holds just keys with a session; an unknown key is ignored.
    if (found != counts.end() && --found.value() <= 0)
        counts.erase(found);
}

} // namespace

bool ServerContext::takeUserSession(int32_t user)
{
    QMutexLocker locker(&m_userSessionsLock);
    return takeCounted(m_userSessions, user, userSessionLimit.load());
}

void ServerContext::releaseUserSession(int32_t user)
{
    QMutexLocker locker(&m_userSessionsLock);
    releaseCounted(m_userSessions, user);
}

bool ServerContext::takeCompanySession(int32_t company, bool othersHaveUsers)
{
    QMutexLocker locker(&m_userSessionsLock);
    return takeCounted(m_companySessions, company, othersHaveUsers ? companySessionLimit.load() : 0);
}

void ServerContext::releaseCompanySession(int32_t company)
{
    QMutexLocker locker(&m_userSessionsLock);
    releaseCounted(m_companySessions, company);
}

bool ServerContext::takePendingSlot(const QString &address)
{
    QMutexLocker locker(&m_pendingLock);
    int &ofAddress = m_pendingByAddress[address];
    if (m_pendingTaken.load() >= pendingLimit.load() || ofAddress >= pendingPerAddressLimit.load()) {
        // operator[] has just made a zero entry for a new address; without this, refused strangers
        // would pile up in the hash.
        if (ofAddress == 0)
            m_pendingByAddress.remove(address);
        return false;
    }
    ++ofAddress;
    ++m_pendingTaken;
    return true;
}

void ServerContext::releasePendingSlot(const QString &address)
{
    QMutexLocker locker(&m_pendingLock);
    const auto found = m_pendingByAddress.find(address);
    if (found != m_pendingByAddress.end() && --found.value() <= 0)
        m_pendingByAddress.erase(found);
    --m_pendingTaken;
}

bool ServerContext::pendingAddressFull(const QString &address)
{
    QMutexLocker locker(&m_pendingLock);
    return m_pendingByAddress.value(address) >= pendingPerAddressLimit.load();
}

qint64 ServerContext::freeDiskBytesOf(const QString &folder) const
{
    return freeDiskBytes ? freeDiskBytes(folder) : QStorageInfo(folder).bytesAvailable();
}

qint64 ServerContext::fileReserveBytesOf(const QString &folder) const
{
    const qint64 reserve = minFreeDiskBytes.load();
    if (engineDataFolder.isEmpty())
        return reserve;
    const QStorageInfo files(folder), engine(engineDataFolder);
    // A volume that cannot be read counts as another disk. With a reserve of 1024 MB, files on the
    // engine's own disk must leave 2048 MB.
    const bool sameDisk = files.isValid() && engine.isValid() && files.device() == engine.device()
        && files.rootPath() == engine.rootPath();
    return sameDisk ? 2 * reserve : reserve;
}

bool ServerContext::engineDiskLow()
{
    const qint64 reserve = minFreeDiskBytes.load();
    if (reserve <= 0 || engineDataFolder.isEmpty())
        return false;
    const qint64 now = QDeadlineTimer::current(Qt::CoarseTimer).deadline();
    qint64 last = m_diskLookedAt.load();
    // One thread looks; the others take its last answer meanwhile.
    if ((last != 0 && now - last < kDiskLookInterval.count()) || !m_diskLookedAt.compare_exchange_strong(last, now))
        return m_diskLow.load();
    const qint64 free = freeDiskBytesOf(engineDataFolder);
    // Unknown space (-1) counts as enough, so a failed reading does not stop the saves.
    const bool low = free >= 0 && free < reserve;
    // exchange() returns the former state, so a line is logged only when it changes.
    if (m_diskLow.exchange(low) != low)
        writeLog(low ? QStringLiteral("数据库所在磁盘的剩余空间不足%1MB：除系统管理员外，客户端不能再保存数据")
                           .arg(reserve >> 20)
                     : QStringLiteral("数据库所在磁盘的剩余空间又有%1MB以上，客户端可以保存数据").arg(reserve >> 20));
    return low;
}

QString ServerContext::diskReserveRefusal() const
{
    return QStringLiteral("对不起，服务器磁盘的剩余空间不足%1MB，不能保存数据，请通知系统管理员")
        .arg(minFreeDiskBytes.load() >> 20);
}

QString ServerContext::diskReserveStopText() const
{
    return QStringLiteral("对不起，服务器磁盘的剩余空间不足%1MB，这个语句已经被停止，请通知系统管理员")
        .arg(minFreeDiskBytes.load() >> 20);
}

void ServerContext::writeLog(const QString &line) const
{
    std::function<void(const QString &)> writer;
    {
        // Copied under the lock and called outside it, so a writer may itself use this object
        // without deadlock.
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
