#pragma once

#include "server/db/DbConnection.h"
#include "server/db/EngineMemoryWatch.h"
#include "server/db/PasswordStore.h"
#include "server/sessions/LogonThrottle.h"
#include "server/sessions/RightsLookup.h"
#include "server/sessions/SessionList.h"
#include "server/sessions/SessionProcesses.h"
#include "server/sessions/TBaseThread.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace quendix {

// What every session of one server shares. Plain values are set before the
// listener starts; what changes while sessions run is atomic or locked.
class ServerContext final
{
public:
    ServerContext();

    FramingSettings framing;
    int16_t serverVersion = 0;
    QString databaseType;
    QString databaseName = QStringLiteral("QOV_JXC");
    DbServerSettings dbSettings;
    SessionList sessions;
    // The users' password hashes, read and written only by the server's own
    // connection; set before the listener starts.
    std::shared_ptr<PasswordStore> passwords;
    LogonThrottle logonThrottle;
    // The largest data packet one read may answer: past it the read is
    // refused, so one client's query cannot take the server's memory.
    std::atomic<qsizetype> maxResultBytes{qsizetype(256) << 20};
    // What all sessions' reads together may hold at one time.
    ResultBudget resultBudget;
    // The longest a client's transaction may stay open between two of its
    // requests, in seconds (keep-alives do not count); past it the server
    // rolls it back. 0: no limit.
    std::atomic<int> transactionIdleSeconds{120};
    // The longest a client's transaction may stay open at all, busy or not,
    // in seconds; past it the server rolls it back. 0: no limit.
    std::atomic<int> transactionLifeSeconds{300};
    // How long one of the server's own saves, numbers or postings waits for
    // a lock before it ends what holds it, in seconds: the transaction of
    // another session's client, or a client's statement running alone, that
    // has been open as long (never user 1's, never the server's own saves
    // and postings). Below the 5 seconds after which the wait is refused, so
    // that the save still gets the lock in its first wait; tests shorten it.
    std::atomic<int> heldForOthersSeconds{3};
    // The sessions' engine processes, for a waiting save to find whose
    // transaction holds its lock.
    SessionProcesses sessionProcesses;
    // The look-ups of users and rights that the server's own checks read, on
    // a connection of the owner to the user database that no client
    // statement reaches; made on first use after a start.
    std::shared_ptr<RightsLookup> rightsLookup();
    // Whether a client's address is this computer's own (a seam for tests).
    std::function<bool(const QString &address)> isLoopbackPeer;
    // What an upload or a backup must leave free on the disk it goes to, so
    // that no client's files fill the disk the database and the others need.
    std::atomic<qint64> minFreeDiskBytes{qint64(1024) << 20};
    // The bytes free for the server on the disk of a folder, -1 when unknown
    // (a seam for tests; unset: the system's figure).
    std::function<qint64(const QString &folder)> freeDiskBytes;
    // The seam's figure when set, else the system's.
    qint64 freeDiskBytesOf(const QString &folder) const;
    // What a client's file or a backup must leave free in `folder`: twice
    // the reserve on the engine's own disk, so that files stop before the
    // sessions' writes do and no clerk's uploads hold everybody's saves.
    qint64 fileReserveBytesOf(const QString &folder) const;
    // The folder of the database engine's files, whose disk keeps the same
    // reserve for everybody; empty: not watched (an external server's).
    QString engineDataFolder;
    // Whether that disk has less than minFreeDiskBytes free: then the
    // sessions (but user 1's, who frees space) write nothing, so that rows
    // a clerk may insert cannot fill the disk and stop the engine for all.
    // Looked at again at most every kDiskLookInterval; the log says when it
    // falls below and rises again. From any thread.
    bool engineDiskLow();
    static constexpr std::chrono::milliseconds kDiskLookInterval{200};
    // The refusal of a write while the engine's disk is low, and the
    // message of a statement stopped then.
    QString diskReserveRefusal() const;
    QString diskReserveStopText() const;
    // What the private cluster's processes together may hold; a clerk's
    // statement is stopped past it (its budget and the cluster's process are
    // set with the settings; it logs to the server log).
    EngineMemoryWatch &engineMemory() { return m_engineMemory; }

    // The server's folders (macros of the file commands); a path without a
    // macro is under the base folder.
    QString baseFolder, databaseFolder, imageFolder, backupFolder, tempFolder, systemTempFolder;
    // Folders no file command may touch, wherever the macros point (the
    // private cluster's files).
    QStringList protectedFolders;
    // Files no file command may touch: the server's log, lock and settings.
    QStringList protectedFiles;

    // Versions read when the server opened its databases.
    std::atomic<uint16_t> catalogueVersion{0};
    std::atomic<uint16_t> databaseVersion{0};

    // Raised after a session that may change rights ran a command that may
    // have written; each session then chooses its login role again.
    std::atomic<uint64_t> rightsGeneration{0};

    bool stopped() const { return m_stopped.load(); }
    void setRunning(bool running);
    // Whole seconds since the last start, -1 while stopped.
    int32_t uptimeSeconds() const;

    // The server log; callable from every thread. The log adds the time
    // in front and the line end.
    void writeLog(const QString &line) const;
    void setLogWriter(std::function<void(const QString &)> writer);

    // Logged-on sessions holding database connections: at most
    // `sessionLimit`. A logon takes a slot, the session's end gives it back.
    // The last slot is kept for the supervisor (user 1), so that he can
    // always log on to see and end what holds the others.
    std::atomic<int> sessionLimit{200};
    bool takeSessionSlot(bool supervisor);
    void releaseSessionSlot();
    int sessionSlotsTaken() const { return m_slotsTaken.load(); }
    // Of those, at most `userSessionLimit` for one user, so that one user's
    // client cannot take every place; 0: no limit. False when the user has
    // as many already. User 1's exemption is the caller's.
    std::atomic<int> userSessionLimit{50};
    bool takeUserSession(int32_t user);
    void releaseUserSession(int32_t user);
    // And at most `companySessionLimit` for the users of one company
    // (their USERS.CORPNO), so that a few users of one company leave the
    // other companies places; 0: no limit. `othersHaveUsers`: whether
    // users of another company exist; a company alone is held by no share,
    // its places are counted all the same.
    std::atomic<int> companySessionLimit{150};
    bool takeCompanySession(int32_t company, bool othersHaveUsers);
    void releaseCompanySession(int32_t company);

    // Connections that have sent something but not logged on yet hold a
    // thread each: at most `pendingLimit` of them, so that a flood of
    // strangers cannot take the threads the logged-on sessions need; past
    // it the listener closes a new one at once. A logon gives the place
    // back, and so does the session's end. Of those, at most
    // `pendingPerAddressLimit` for one client address, so that the logons
    // of one computer, however many, leave the others' places free (tills
    // behind one router queue for theirs in turn).
    std::atomic<int> pendingLimit{64};
    std::atomic<int> pendingPerAddressLimit{16};
    bool takePendingSlot(const QString &address);
    void releasePendingSlot(const QString &address);
    int pendingSlotsTaken() const { return m_pendingTaken.load(); }
    // Whether `address` holds as many places as one address may.
    bool pendingAddressFull(const QString &address);

    // Start and stop asked for by a client; run off the session's thread.
    std::function<void()> requestStart;
    std::function<void()> requestStop;

private:
    std::atomic<bool> m_stopped{true};
    std::atomic<int> m_slotsTaken{0};
    std::atomic<int> m_pendingTaken{0};
    std::atomic<qint64> m_diskLookedAt{0}; // steady clock ms; 0: never
    std::atomic<bool> m_diskLow{false};
    QMutex m_pendingLock;
    QHash<QString, int> m_pendingByAddress;
    QMutex m_userSessionsLock;
    QHash<int32_t, int> m_userSessions;
    QHash<int32_t, int> m_companySessions;
    mutable QMutex m_lock;
    QDateTime m_startTime;
    std::function<void(const QString &)> m_logWriter;
    std::shared_ptr<RightsLookup> m_rightsLookup;
    // Last: its look writes to the log.
    EngineMemoryWatch m_engineMemory;
};

} // namespace quendix
