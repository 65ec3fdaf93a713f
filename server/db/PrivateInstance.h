#pragma once

#include "server/db/DbConnection.h"
#include "server/db/EngineProcess.h"

#include <QMutex>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace quendix {

// Settings of the private database instance; the server start-up fills them
// from the settings file. The defaults here are the settings' defaults.
struct PrivateInstanceConfig {
    // The superuser's password of the clusters made before each install got
    // one of its own; such a cluster has it until the server replaces it.
    static QString builtInAdminPassword();
    // A new random password for the cluster's roles.
    static QString NewPassword();

    // The server's program folder F: the cluster is F/DATA, the engine log
    // F/Log/log.txt, the socket folder F/Socket.
    QString programFolder;
    // The cluster's folder when not F/DATA (the setting DATABASE_PATH). A
    // cluster found where the last start left it moves here at the start;
    // F/DATA_LOCATION remembers that place.
    QString dataFolder;
    // Folder of initdb and postgres; empty: the newest installed version.
    QString binDir;
    // The cluster's superuser (used to create the cluster, role and database).
    QString adminUser = QStringLiteral("postgres");
    QString adminPassword;
    // The role the sessions log in as: owns qov_jxc, is not a superuser.
    QString sessionRole = QStringLiteral("qov_server");
    QString sessionPassword;
    // The temporary files one statement of a session may write, in MiB; 0: none.
    int tempFileLimitMiB = 4096;
    // The private memory one process of the engine may take, in MiB (each
    // connection has its own); 0: any. Past it the statement stops alone,
    // not the whole engine, as the system's out-of-memory killer would.
    int engineProcessMemoryMiB = 2048;
    // The unprivileged account the engine runs as when the server runs as root.
    QString engineAccount = QStringLiteral("postgres");
    // The number in the socket's name (no TCP port is opened).
    int port = 5432;
    int maxConnections = 300;
    int startTimeoutMs = 60000;
    int stopTimeoutMs = 30000;
    // The engine log rolls over to F/Log/log.txt.1 once it is past this
    // size: a failed statement writes its text and its values there, so a
    // client's errors alone would fill the disk. 0: never.
    int64_t maxLogBytes = int64_t(64) << 20;
    // Off only for throw-away clusters (tests): nothing is flushed to disk at
    // creation or commit, so a machine crash (not an engine crash) may lose
    // the cluster.
    bool syncToDisk = true;
};

// The private PostgreSQL cluster of the server: created at the first start,
// run as a child process listening only on a Unix-domain socket inside the
// program folder, and stopped with a fast shutdown. Thread-safe.
class PrivateInstance final
{
public:
    explicit PrivateInstance(PrivateInstanceConfig config);
    // Stops a running engine (errors are logged, not thrown).
    ~PrivateInstance();
    PrivateInstance(const PrivateInstance &) = delete;
    PrivateInstance &operator=(const PrivateInstance &) = delete;

    // Creates the cluster when F/DATA holds none, starts the engine, waits
    // for its ready line and makes sure the sessions' role, the database
    // qov_jxc, its schema master and the citext extension exist. Throws with
    // a message naming the engine log when the engine does not come up. Call
    // it from a thread that lives as long as the engine (the main thread):
    // the engine shuts down when the starting thread ends.
    void StartEmbeddedSqlServer();
    // Fast shutdown, then a wait of stopTimeoutMs; an immediate shutdown and
    // a kill only when that fails. Throws when the engine had crashed before
    // or had to be killed (after it has ended either way).
    void StopEmbeddedSqlServer();

    // The engine's log of this start holds the ready line / the line that
    // ends a crash recovery ("redo done at"; the ready line follows it).
    bool EngineLogHasReadyLine() const;
    bool EngineLogHasRecoveryLine() const;

    bool IsRunning();
    // Throws when the engine has ended on its own since the start.
    void CheckEngineRunning();

    // The connection settings of the private database type for sessions.
    DbServerSettings sessionSettings() const;
    // A new, unopened connection as the cluster's superuser to `database`.
    std::unique_ptr<DbConnection> adminConnection(const QString &database) const;
    // Gives the running cluster's superuser `password`: keep (which saves
    // it) runs before the change commits, so the cluster never has a
    // password that was not kept; a failure of either changes nothing.
    void ChangeAdminPassword(const QString &password, const std::function<void()> &keep);

    QString dataFolder() const;
    QString logFilePath() const;
    QString rolledLogFilePath() const;
    QString socketFolder() const;
    pid_t enginePid() const;
    // The file in the program folder naming the folder the cluster was last
    // started in, from which the next start moves it to a new setting.
    static QString LocationFileIn(const QString &programFolder);

private:
    bool logContains(const char *text) const;
    void prepareFolders(const EngineProcess::Account &account);
    QString locationFile() const;
    void moveClusterHere();
    void rememberLocation();
    void createCluster(const QString &binDir, const EngineProcess::Account &account);
    void trustSessionRolesOnSocket();
    void waitForOldEngine();
    void waitUntilReady();
    void provision();
    void stopLocked(bool reportCrash);
    QString withLog(const QString &text) const;
    void startLogWatch();
    void stopLogWatch();
    void rollLogWhenFull();

    const PrivateInstanceConfig m_config;
    mutable QMutex m_mutex;
    mutable QMutex m_passwordLock;
    QString m_adminPassword; // the config's, until changed
    EngineProcess m_engine;
    // Where this start's lines begin; 0 once the log has rolled over.
    std::atomic<int64_t> m_logStart{0};
    bool m_started = false;
    std::thread m_logWatch;
    std::mutex m_logWatchLock;
    std::condition_variable m_logWatchWake;
    bool m_logWatchStop = false;
};

} // namespace quendix
