/*
 * Runs a private PostgreSQL cluster as a child process that listens on a Unix socket alone. A
 * start checks the settings, brings the cluster to the configured folder or creates it, starts the
 * engine, waits for its ready line in the log and then sets up roles, database and extension over
 * an administrator connection. A normal stop, a failed start and the destructor share one shutdown
 * path. m_mutex guards the engine's state; a second thread keeps the log small without taking that
 * mutex, and the administrator password has a lock of its own.
 */
#include "server/db/PrivateInstance.h"

#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"
#include "server/db/DbTransaction.h"
#include "server/db/LeakproofComparisons.h"
#include "server/db/SessionRoles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QThread>
#include <QVersionNumber>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <locale.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace quendix {

namespace {

Q_LOGGING_CATEGORY(lcInstance, "quendix.instance")

const char kReadyLine[] = "database system is ready to accept connections";
// Both texts are searched for in English, which works because the engine is started with
// lc_messages=C.
const char kRecoveryLine[] = "redo done at";
constexpr int kQuitWaitMs = 5000;
// Added to the configured start time, because initdb writes a whole cluster: a start limit of
// 60000 ms gives it 180000 ms.
constexpr int kInitdbExtraMs = 120000;
constexpr int kOldEngineWaitMs = 10000;
// How often the engine log's size is looked at: a client's failed
// statements write tens of MB a second there.
constexpr std::chrono::milliseconds kLogLookInterval{200};

// Whether the engine that wrote `pidFile` still holds the folder: its
// postmaster lives, or processes of it are still attached to its shared
// memory (a crashed postmaster's backends end a moment after it).
bool oldEngineHolds(const QString &pidFile)
{
    QFile file(pidFile);
    // Without a pid file there is no engine to wait for.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = file.readAll().split('\n');
    const long pid = lines.value(0).trimmed().toLong();
    // Signal 0 delivers nothing and only tests for the process. EPERM also means that it exists,
    // under another account.
    if (pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM))
        return true;
    // Line 7: the key and id of the shared memory segment.
    const QList<QByteArray> shm = lines.value(6).simplified().split(' ');
    // A line such as "  5432001    196608" becomes two parts, of which the second, 196608, is the
    // id. A file that ends earlier gives an empty value, ok stays false and the folder counts as
    // free.
    bool ok = false;
    const int id = shm.value(1).toInt(&ok);
    if (!ok || id < 0)
        return false;
    struct shmid_ds ds { };
    return ::shmctl(id, IPC_STAT, &ds) == 0 && ds.shm_nattch > 0;
}

QString errnoMessage(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// Creates `path` and the missing folders above it with `mode` (not cut by
// the umask). Answers whether `path` itself was created.
bool makeFolders(const QString &path, mode_t mode)
{
    const QFileInfo info(path);
    if (info.isDir())
        return false;
    if (info.exists())
        throw Exception(QStringLiteral("“%1”不是文件夹").arg(path));
    const QString parent = info.absolutePath();
    // The upper folders come first: for /a/b/c with only /a present, b is made and then c.
    if (parent != path)
        makeFolders(parent, mode);
    const QByteArray p = QFile::encodeName(path);
    // EEXIST is let through, as the folder may have appeared since the check above.
    if (::mkdir(p.constData(), mode) != 0 && errno != EEXIST)
        throw Exception(QStringLiteral("不能创建文件夹“%1”：%2").arg(path, errnoMessage(errno)));
    // mkdir applies the umask: with 077 a wanted 0755 would end as 0700, and another account could
    // not pass through.
    if (::chmod(p.constData(), mode) != 0)
        throw Exception(QStringLiteral("不能设置文件夹“%1”的权限：%2").arg(path, errnoMessage(errno)));
    return true;
}

void changeOwner(const QString &path, const EngineProcess::Account &account)
{
    // Without a switch the child runs as the server's own account, which already owns what the
    // server creates.
    if (!account.switchUser)
        return;
    if (::chown(QFile::encodeName(path).constData(), account.uid, account.gid) != 0)
        throw Exception(QStringLiteral("不能把“%1”交给账户“%2”：%3").arg(path, account.name, errnoMessage(errno)));
}

// The engine account must be able to pass through every folder above its
// own: a clear message here beats the engine's "permission denied".
void checkTraversable(const QString &folder, const EngineProcess::Account &account)
{
    if (!account.switchUser)
        return;
    QString path = QDir::cleanPath(folder);
    for (;;) {
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            throw Exception(QStringLiteral("不能读取文件夹“%1”：%2").arg(path, errnoMessage(errno)));
        // The system looks at one class of permission bits only: owner, else group, else others. A
        // folder with mode 0705 whose group is one of the account's is therefore closed to it,
        // although strangers may enter: 0705 & 0010 is 0.
        mode_t needed = S_IXOTH;
        if (st.st_uid == account.uid)
            needed = S_IXUSR;
        else if (st.st_gid == account.gid
                 || std::find(account.groups.begin(), account.groups.end(), st.st_gid) != account.groups.end())
            needed = S_IXGRP;
        if ((st.st_mode & needed) == 0)
            throw Exception(QStringLiteral("数据库引擎的运行账户“%1”不能进入文件夹“%2”，请设置它的权限")
                                .arg(account.name, path));
        // The root has been checked like the others by now; it is its own parent, so the loop must
        // end here.
        if (path == QLatin1String("/"))
            break;
        path = QFileInfo(path).absolutePath();
    }
}

QString findBinDir(const QString &configured)
{
    // Both programs must sit in the same folder, so that the cluster is created and run by the
    // same installation.
    const auto usable = [](const QString &dir) {
        return QFileInfo(dir + QStringLiteral("/postgres")).isExecutable()
            && QFileInfo(dir + QStringLiteral("/initdb")).isExecutable();
    };
    if (!configured.isEmpty()) {
        // A configured folder is binding: if the programs are not there, no other installation is
        // tried in its place.
        if (!usable(configured))
            throw Exception(QStringLiteral("文件夹“%1”中没有数据库引擎程序（postgres、initdb）").arg(configured));
        return configured;
    }
    // The newest installed version first.
    QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Compared as version numbers, since as text "9.6" would come before "16".
    std::sort(versions.begin(), versions.end(), [](const QString &a, const QString &b) {
        return QVersionNumber::fromString(a) > QVersionNumber::fromString(b);
    });
    for (const QString &v : versions) {
        const QString dir = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(v);
        if (usable(dir))
            return dir;
    }
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("postgres"));
    if (!onPath.isEmpty() && usable(QFileInfo(onPath).absolutePath()))
        return QFileInfo(onPath).absolutePath();
    throw Exception(QStringLiteral("找不到数据库引擎程序（postgres、initdb），请安装PostgreSQL或设置它的程序文件夹"));
}

QString clusterLocale()
{
    // Only a test whether the system knows the locale; initdb would fail on an unknown one. C is
    // the fallback that exists everywhere.
    locale_t l = ::newlocale(LC_ALL_MASK, "C.UTF-8", nullptr);
    if (!l)
        return QStringLiteral("C");
    ::freelocale(l);
    return QStringLiteral("C.UTF-8");
}

void checkName(const QString &name, const QString &what)
{
    // Such names go unquoted into SQL text, and a dot would turn one into a qualified name.
    if (!IsSqlIdentifier(name) || name.contains(u'.'))
        throw Exception(QStringLiteral("%1“%2”不是有效的名称").arg(what, name));
}

} // namespace

QString PrivateInstanceConfig::builtInAdminPassword()
{
    return QStringLiteral("vexmirtabulonkardy");
}

QString PrivateInstanceConfig::NewPassword()
{
    // 24 random bytes from the system's source, as letters and digits.
    QByteArray bytes(24, '\0');
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    // 24 bytes give exactly 32 characters, as every 3 bytes become 4. The URL alphabet holds no
    // line break, which a password may not contain here.
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// m_adminPassword begins as the configured password and then follows ChangeAdminPassword, while
// m_config keeps the first value.
PrivateInstance::PrivateInstance(PrivateInstanceConfig config)
    : m_config(std::move(config))
    , m_adminPassword(m_config.adminPassword)
{
}

PrivateInstance::~PrivateInstance()
{
    QMutexLocker lock(&m_mutex);
    try {
        // Even without crash reporting this throws when the engine had to be forced down, and an
        // exception must not leave a destructor.
        stopLocked(false);
    } catch (const std::exception &e) {
        qCWarning(lcInstance, "%s", e.what());
    }
}

QString PrivateInstance::dataFolder() const
{
    // With the program folder /srv/app an empty setting gives /srv/app/DATA, "../db" gives
    // /srv/db, and the absolute "/data/db" stays as it is.
    if (m_config.dataFolder.isEmpty())
        return m_config.programFolder + QStringLiteral("/DATA");
    // A relative setting is taken from the program folder.
    return QDir::cleanPath(QDir(m_config.programFolder).absoluteFilePath(m_config.dataFolder));
}

// The file records where the cluster last ran. moveClusterHere compares it with the present
// setting to notice that the data folder was changed.
QString PrivateInstance::LocationFileIn(const QString &programFolder)
{
    return programFolder + QStringLiteral("/DATA_LOCATION");
}

QString PrivateInstance::locationFile() const
{
    return LocationFileIn(m_config.programFolder);
}

void PrivateInstance::moveClusterHere()
{
    const QString target = dataFolder();
    // initdb writes PG_VERSION into each cluster, so its presence means that a cluster is already
    // here. This also covers a start that failed after the move but before the new place was
    // recorded.
    if (QFileInfo::exists(target + QStringLiteral("/PG_VERSION")))
        return;
    // Without a record the cluster is looked for in the default folder.
    QString last = m_config.programFolder + QStringLiteral("/DATA");
    if (QFile file(locationFile()); file.open(QIODevice::ReadOnly)) {
        const QString recorded = QString::fromUtf8(file.readAll()).trimmed();
        if (!recorded.isEmpty())
            last = recorded;
    }
    // Nothing to move: the setting is unchanged, or no cluster exists yet and the start will
    // create one.
    if (last == target || !QFileInfo::exists(last + QStringLiteral("/PG_VERSION")))
        return;
    // The whole folder moves at once: on the same file system a rename, the
    // engine not running. An empty folder made for it beforehand gives way.
    if (QFileInfo::exists(target)
        && !QDir(target).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        throw Exception(QStringLiteral("数据文件夹“%1”不是空的，不能把数据库从“%2”移过去").arg(target, last));
    const QString parent = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(parent))
        throw Exception(QStringLiteral("不能建立文件夹“%1”").arg(parent));
    // rmdir removes an empty folder only, so files that appeared since the check make it fail and
    // are not lost.
    if (QFileInfo::exists(target) && !QDir().rmdir(target))
        throw Exception(QStringLiteral("不能使用文件夹“%1”").arg(target));
    // A rename cannot cross file systems. It then fails with the old folder untouched, and the
    // message asks for a move by hand.
    if (::rename(QFile::encodeName(last).constData(), QFile::encodeName(target).constData()) != 0)
        throw Exception(
            QStringLiteral("不能把数据库从“%1”移到“%2”：%3。请自己移动数据库文件夹，或者把数据文件路径改回原来的文件夹")
                .arg(last, target, errnoMessage(errno)));
    qCInfo(lcInstance, "database cluster moved from %s to %s", qPrintable(last), qPrintable(target));
}

void PrivateInstance::rememberLocation()
{
    QFile file(locationFile());
    // Only a warning, because the engine is already serving. Without the record, a later change of
    // the setting may not find this cluster.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(dataFolder().toUtf8()) < 0)
        qCWarning(lcInstance, "cannot record the cluster's folder in %s", qPrintable(locationFile()));
}

QString PrivateInstance::logFilePath() const
{
    return m_config.programFolder + QStringLiteral("/Log/log.txt");
}

QString PrivateInstance::rolledLogFilePath() const
{
    return logFilePath() + QStringLiteral(".1");
}

QString PrivateInstance::socketFolder() const
{
    return m_config.programFolder + QStringLiteral("/Socket");
}

pid_t PrivateInstance::enginePid() const
{
    QMutexLocker lock(&m_mutex);
    return m_engine.pid();
}

QString PrivateInstance::withLog(const QString &text) const
{
    return text + QStringLiteral("，请查看日志文件 ") + logFilePath();
}

void PrivateInstance::StartEmbeddedSqlServer()
{
    QMutexLocker lock(&m_mutex);
    if (m_started && m_engine.isRunning())
        throw Exception(QStringLiteral("数据库引擎已经在运行"));
    // m_started is still true after an engine has crashed; the check above lets that case through,
    // so that a new start is possible without a stop.
    m_started = false;

    if (m_config.programFolder.isEmpty() || QDir::isRelativePath(m_config.programFolder))
        throw Exception(QStringLiteral("服务器的程序文件夹“%1”必须是绝对路径").arg(m_config.programFolder));
    checkName(m_config.adminUser, QStringLiteral("数据库管理员"));
    checkName(m_config.sessionRole, QStringLiteral("数据库登录角色"));
    // provision() sets NOSUPERUSER on the session role and would strip the administrator of its
    // rights if both were one. Case is ignored because the engine folds unquoted names to lower
    // case.
    if (m_config.sessionRole.compare(m_config.adminUser, Qt::CaseInsensitive) == 0)
        throw Exception(QStringLiteral("数据库登录角色不能是数据库管理员"));
    // initdb takes the password from the first line of a file, so a line break would cut it short.
    for (const QString *password : {&m_config.adminPassword, &m_config.sessionPassword}) {
        if (password->isEmpty() || password->contains(u'\n') || password->contains(u'\r'))
            throw Exception(QStringLiteral("私有数据库实例的口令不能为空，也不能含有换行"));
    }
    // Counted in bytes, with room for the closing zero. On Linux sun_path has 108 bytes;
    // "/Socket", "/.s.PGSQL." and a port of four digits take 21, which leaves 86 for the program
    // folder.
    const QByteArray socketName = QFile::encodeName(socketFolder()) + "/.s.PGSQL." + QByteArray::number(m_config.port);
    if (static_cast<size_t>(socketName.size()) >= sizeof(sockaddr_un::sun_path))
        throw Exception(QStringLiteral("服务器的程序文件夹“%1”的路径太长，数据库的连接文件放不下").arg(m_config.programFolder));

    const QString binDir = findBinDir(m_config.binDir);
    const EngineProcess::Account account = EngineProcess::engineAccount(m_config.engineAccount);
    moveClusterHere();
    prepareFolders(account);

    // Only this start's lines count: the old log moves aside.
    const QByteArray log = QFile::encodeName(logFilePath());
    const QByteArray oldLog = QFile::encodeName(m_config.programFolder + QStringLiteral("/Log/log.old.txt"));
    // ENOENT is normal at the first start, when there is no log yet.
    if (::rename(log.constData(), oldLog.constData()) != 0 && errno != ENOENT)
        qCWarning(lcInstance, "cannot move the old engine log aside: %s", std::strerror(errno));
    // Usually 0. If the rename failed, the old lines are still there: with 5000 bytes of them the
    // search begins at byte 5000, and an earlier ready line is not mistaken for this start's.
    m_logStart = QFileInfo(logFilePath()).size();

    if (!QFileInfo::exists(dataFolder() + QStringLiteral("/PG_VERSION")))
        createCluster(binDir, account);
    // A cluster made by an older server lacks the lines of roles added since.
    trustSessionRolesOnSocket();

    // Options on the command line win over the cluster's own configuration file. The log settings
    // are needed by waitUntilReady: with the collector on or other messages than English, the
    // ready line would not be found in our log file.
    const QStringList args = {
        QStringLiteral("-D"), dataFolder(),
        QStringLiteral("-k"), socketFolder(),
        QStringLiteral("-p"), QString::number(m_config.port),
        QStringLiteral("-c"), QStringLiteral("listen_addresses="),
        QStringLiteral("-c"), QStringLiteral("logging_collector=off"),
        QStringLiteral("-c"), QStringLiteral("log_destination=stderr"),
        QStringLiteral("-c"), QStringLiteral("lc_messages=C"),
        QStringLiteral("-c"), QStringLiteral("unix_socket_permissions=0700"),
        // One connection per client session, two with an external server.
        QStringLiteral("-c"), QStringLiteral("max_connections=%1").arg(m_config.maxConnections),
    };
    // Commits still reach the system's cache: an engine crash loses nothing.
    const QStringList unsynced = {QStringLiteral("-c"), QStringLiteral("fsync=off"), QStringLiteral("-c"),
                                  QStringLiteral("full_page_writes=off")};
    waitForOldEngine();
    // The child is tied to the calling thread and is shut down when that thread ends, so this
    // method must run on a thread that lives as long as the engine is needed.
    m_engine.start(binDir + QStringLiteral("/postgres"), m_config.syncToDisk ? args : args + unsynced, account,
                   m_config.programFolder, logFilePath(), true, m_config.engineProcessMemoryMiB);
    // Set before the wait, because stopLocked does nothing while it is false and a failed start
    // could not be cleaned up.
    m_started = true;
    try {
        waitUntilReady();
        provision();
    } catch (...) {
        // An engine that ended is already in the message.
        if (!m_engine.isRunning())
            m_started = false;
        try {
            // A second error during the cleanup is only logged, so that the caller gets the one
            // that made the start fail.
            stopLocked(false);
        } catch (const std::exception &e) {
            qCWarning(lcInstance, "%s", e.what());
        }
        throw;
    }
    // Recorded only now, so that the file names a folder in which an engine has really come up.
    rememberLocation();
    // Comes last: a log cut during the wait could take the ready line away before it was seen.
    startLogWatch();
    qCInfo(lcInstance, "database engine ready, pid %d", static_cast<int>(m_engine.pid()));
}

void PrivateInstance::prepareFolders(const EngineProcess::Account &account)
{
    makeFolders(m_config.programFolder, 0755);
    // Checked before the folders below are made, so that a closed path stops the start early.
    checkTraversable(m_config.programFolder, account);
    makeFolders(m_config.programFolder + QStringLiteral("/Log"), 0755);
    // Only a new folder changes hands; an existing cluster keeps its owner. The engine refuses a
    // data folder that is open to others, hence 0700.
    if (makeFolders(dataFolder(), 0700))
        changeOwner(dataFolder(), account);
    makeFolders(socketFolder(), 0700);
    // Ours alone: the owner is set at every start, in case the account changed.
    changeOwner(socketFolder(), account);
    // makeFolders leaves the mode of an existing folder alone, so it is set again here. The
    // password-free logon of the session roles rests on this folder being closed to other
    // accounts.
    if (::chmod(QFile::encodeName(socketFolder()).constData(), 0700) != 0)
        throw Exception(QStringLiteral("不能设置文件夹“%1”的权限：%2").arg(socketFolder(), errnoMessage(errno)));
}

void PrivateInstance::createCluster(const QString &binDir, const EngineProcess::Account &account)
{
    // Hidden and system entries count too, so a folder with a single dot file is refused, and
    // unknown files are never mixed with a cluster.
    if (!QDir(dataFolder()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        throw Exception(QStringLiteral("数据文件夹“%1”不是空的，其中也没有数据库").arg(dataFolder()));
    qCInfo(lcInstance, "creating the database cluster in %s", qPrintable(dataFolder()));

    // The password reaches initdb through a file only its account can read.
    QTemporaryFile pwfile(m_config.programFolder + QStringLiteral("/.pwfile-XXXXXX"));
    if (!pwfile.open())
        throw Exception(QStringLiteral("不能建立临时文件：%1").arg(pwfile.errorString()));
    const QByteArray secret = m_config.adminPassword.toUtf8() + '\n';
    if (pwfile.write(secret) != secret.size() || !pwfile.flush())
        throw Exception(QStringLiteral("不能写临时文件：%1").arg(pwfile.errorString()));
    pwfile.close();
    // Handed over after the server has written and closed it; from then on initdb's account can
    // read it.
    changeOwner(pwfile.fileName(), account);

    // The socket asks for a password and TCP connections are refused. trustSessionRolesOnSocket
    // later puts its exceptions for the session roles before these rules.
    const QStringList args = {
        QStringLiteral("-D"), dataFolder(),
        QStringLiteral("-U"), m_config.adminUser,
        QStringLiteral("--pwfile=") + pwfile.fileName(),
        QStringLiteral("-E"), QStringLiteral("UTF8"),
        QStringLiteral("--locale=") + clusterLocale(),
        QStringLiteral("--auth-local=scram-sha-256"),
        QStringLiteral("--auth-host=reject"),
        QStringLiteral("--no-instructions"),
    };
    const QStringList unsynced = {QStringLiteral("--no-sync")};
    EngineProcess initdb;
    initdb.start(binDir + QStringLiteral("/initdb"), m_config.syncToDisk ? args : args + unsynced, account,
                 m_config.programFolder, logFilePath(), false);
    const bool ended = initdb.waitForExit(m_config.startTimeoutMs + kInitdbExtraMs);
    // The process is killed and reaped before the password file goes, so that nothing is still
    // using it.
    if (!ended) {
        initdb.sendSignal(SIGKILL);
        initdb.waitForExit(kQuitWaitMs);
    }
    // Done before either error below is thrown, so that the password does not outlast a failed
    // initdb. An explicit removal can report its failure, which the object's destructor could not.
    if (!pwfile.remove())
        throw Exception(QStringLiteral("不能删除临时文件“%1”：%2").arg(pwfile.fileName(), pwfile.errorString()));
    if (!ended)
        throw Exception(withLog(QStringLiteral("建立数据库集群超时")));
    const int status = initdb.exitStatus().value_or(-1);
    if (status != 0)
        throw Exception(withLog(QStringLiteral("建立数据库集群出错（%1）").arg(EngineProcess::describeStatus(status))));
}

void PrivateInstance::trustSessionRolesOnSocket()
{
    // The socket folder is open to the engine's account alone, so a session
    // connection there needs no password exchange; that exchange costs tens
    // of milliseconds of processor time per connection and made a burst of
    // client logons wait for seconds. The superuser keeps its password.
    if (!IsSqlIdentifier(m_config.sessionRole))
        throw Exception(QStringLiteral("数据库用户名“%1”不是有效的名称").arg(m_config.sessionRole));
    QFile hba(dataFolder() + QStringLiteral("/pg_hba.conf"));
    if (!hba.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("不能读取 %1：%2").arg(hba.fileName(), hba.errorString()));
    const QByteArray rules = hba.readAll();
    hba.close();
    QByteArray missing;
    for (const DbLogin login : {DbLogin::Owner, DbLogin::Ordinary, DbLogin::RightsAdmin}) {
        // Lower case, because the engine stores unquoted names that way but compares the names in
        // this file as they are written.
        const QByteArray line = "local " + DbName().toLower().toUtf8() + ' '
            + DbLoginRole(m_config.sessionRole.toLower(), login).toUtf8() + " trust\n";
        // The whole line must match, at the start of the file or right after a line break, so a
        // commented "#local ..." does not count as present.
        if (!rules.startsWith(line) && !rules.contains('\n' + line))
            missing += line;
    }
    // With the same roles as at the last start the file is not touched. When it is written, the
    // engine is not started yet and reads it as it comes up, so no reload is needed.
    if (missing.isEmpty())
        return;
    // Before the file's own lines: the first matching line decides.
    if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || hba.write(missing + rules) != missing.size() + rules.size() || !hba.flush())
        throw Exception(QStringLiteral("不能写入 %1：%2").arg(hba.fileName(), hba.errorString()));
    hba.close();
}

void PrivateInstance::waitForOldEngine()
{
    // Right after a crash or a stop the old engine may hold the folder for a
    // few seconds; the engine would refuse to start meanwhile.
    const QString pidFile = dataFolder() + QStringLiteral("/postmaster.pid");
    QDeadlineTimer deadline(kOldEngineWaitMs);
    bool logged = false;
    // After the time limit the start goes on all the same; if the folder is still held, the engine
    // refuses and waitUntilReady reports its exit.
    while (oldEngineHolds(pidFile) && !deadline.hasExpired()) {
        if (!logged)
            qCInfo(lcInstance, "waiting for the previous database engine to end");
        logged = true;
        QThread::msleep(100);
    }
}

void PrivateInstance::waitUntilReady()
{
    QDeadlineTimer deadline(m_config.startTimeoutMs);
    for (;;) {
        // Looks only at lines from m_logStart on, which belong to this start.
        if (logContains(kReadyLine))
            return;
        // An engine that has ended is reported at once with its status, without using up the rest
        // of the time limit.
        if (!m_engine.isRunning()) {
            const int status = m_engine.exitStatus().value_or(-1);
            throw Exception(withLog(QStringLiteral("对不起,启动系统错误：数据库引擎没有启动（%1）")
                                        .arg(EngineProcess::describeStatus(status))));
        }
        if (deadline.hasExpired())
            throw Exception(withLog(QStringLiteral("对不起,启动系统错误：数据库引擎在%1秒内没有准备好")
                                        .arg(m_config.startTimeoutMs / 1000)));
        QThread::msleep(50);
    }
}

void PrivateInstance::provision()
{
    // The engine folds the unquoted name in CREATE ROLE, so "AppUser" is stored as "appuser". The
    // lookup compares by value and has to use that form.
    const QString role = m_config.sessionRole.toLower();
    try {
        // The database postgres exists in every new cluster, so it can be used before our own is
        // created.
        std::unique_ptr<DbConnection> admin = adminConnection(QStringLiteral("postgres"));
        admin->Open();
        const bool roleExists =
            admin->Query(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = $1"), {Variant(role)}).rowCount() > 0;
        // The verifier, not the password, goes into the statement.
        const QString verifier = admin->EncryptPassword(role, m_config.sessionPassword);
        // An existing role is altered at each start as well, so a changed password or a right
        // given to it by hand is brought back to what is set here.
        admin->ExecuteSql((roleExists ? QStringLiteral("ALTER ROLE ") : QStringLiteral("CREATE ROLE ")) + role
                          + QStringLiteral(" LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION NOBYPASSRLS"
                                           " PASSWORD ")
                          + QuoteSqlString(verifier));
        // CHECKPOINT of the log maintenance, without superuser rights.
        admin->ExecuteSql(QStringLiteral("GRANT pg_checkpoint TO ") + role);
        // CREATE DATABASE has no IF NOT EXISTS, so the catalogue is asked first.
        const bool dbExists = admin->Query(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = $1"),
                                           {Variant(DbName())})
                                  .rowCount()
            > 0;
        if (!dbExists)
            admin->ExecuteSql(QStringLiteral("CREATE DATABASE ") + DbName() + QStringLiteral(" OWNER ") + role
                              + QStringLiteral(" ENCODING 'UTF8'"));
        admin->Close();

        // Schemas and extensions belong to one database, so a second connection is needed, to the
        // database made above.
        std::unique_ptr<DbConnection> db = adminConnection(DbName());
        db->Open();
        db->ExecuteSql(QStringLiteral("CREATE SCHEMA IF NOT EXISTS master AUTHORIZATION ") + role);
        db->ExecuteSql(QStringLiteral("CREATE EXTENSION IF NOT EXISTS citext SCHEMA public"));
        // Must follow the CREATE EXTENSION: before it there is no citext type and nothing would be
        // marked.
        MarkCitextComparisonsLeakproof(*db);
        ProvideSessionRoles(*db, role, m_config.sessionPassword);
        LimitSessionRoles(*db, role, m_config.tempFileLimitMiB);
        // The catalogue's schema may be older than the roles' default privileges.
        db->ExecuteSql(QStringLiteral("GRANT USAGE ON SCHEMA master TO ") + DbLoginRole(role, DbLogin::Ordinary)
                       + QStringLiteral(", ") + DbLoginRole(role, DbLogin::RightsAdmin));
    } catch (const Exception &e) {
        // The engine's own lines often say more than the error, so the message gains the path of
        // its log.
        throw Exception(withLog(QStringLiteral("初始化私有数据库实例出错：") + e.message()));
    }
}

void PrivateInstance::StopEmbeddedSqlServer()
{
    QMutexLocker lock(&m_mutex);
    // Here a crash since the start is reported to the caller, whereas the destructor and a failed
    // start only log it.
    stopLocked(true);
}

void PrivateInstance::stopLocked(bool reportCrash)
{
    // Before the check below, so that the watcher also ends when the engine was not started or has
    // crashed.
    stopLogWatch();
    if (!m_started)
        return;
    // Cleared before anything can throw, so a second stop finds nothing to do.
    m_started = false;
    if (!m_engine.isRunning()) {
        const QString text = withLog(QStringLiteral("数据库引擎意外退出（%1）")
                                         .arg(EngineProcess::describeStatus(m_engine.exitStatus().value_or(-1))));
        if (reportCrash)
            throw Exception(text);
        qCWarning(lcInstance, "%s", qPrintable(text));
        return;
    }
    // SIGINT is the fast shutdown: clients are cut off, open transactions rolled back and the data
    // written out. SIGQUIT ends at once and leaves recovery to the next start, and SIGKILL is the
    // last resort. With a stop limit of 30 seconds all three take at most about 40.
    m_engine.sendSignal(SIGINT);
    if (m_engine.waitForExit(m_config.stopTimeoutMs))
        return;
    qCWarning(lcInstance, "database engine did not stop in time, immediate shutdown");
    m_engine.sendSignal(SIGQUIT);
    if (!m_engine.waitForExit(kQuitWaitMs)) {
        m_engine.sendSignal(SIGKILL);
        m_engine.waitForExit(kQuitWaitMs);
    }
    // Reported although the engine was forced down, because such an end was not an orderly
    // shutdown.
    throw Exception(withLog(QStringLiteral("数据库引擎没有在%1秒内停止，已被强制结束").arg(m_config.stopTimeoutMs / 1000)));
}

bool PrivateInstance::IsRunning()
{
    QMutexLocker lock(&m_mutex);
    return m_started && m_engine.isRunning();
}

void PrivateInstance::CheckEngineRunning()
{
    QMutexLocker lock(&m_mutex);
    if (!m_started)
        throw Exception(QStringLiteral("数据库引擎没有启动"));
    // m_started stays true, so further calls, and the stop after them, still report the crash.
    if (!m_engine.isRunning())
        throw Exception(withLog(QStringLiteral("数据库引擎意外退出（%1）")
                                    .arg(EngineProcess::describeStatus(m_engine.exitStatus().value_or(-1)))));
}

bool PrivateInstance::logContains(const char *text) const
{
    QFile file(logFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const int64_t start = m_logStart.load();
    // The file is shorter than the start position when it has just been cut and m_logStart is not
    // yet reset; that counts as not found.
    if (file.size() < start || !file.seek(start))
        return false;
    return file.readAll().contains(text);
}

void PrivateInstance::startLogWatch()
{
    // A watcher may be left over from an engine that crashed, and assigning to a std::thread that
    // is still joinable would end the program.
    stopLogWatch();
    if (m_config.maxLogBytes <= 0)
        return;
    // Needs no lock, since no watcher runs at this point.
    m_logWatchStop = false;
    m_logWatch = std::thread([this] {
        std::unique_lock<std::mutex> lock(m_logWatchLock);
        // Gives false when 200 ms have passed, which leads to a look at the size, and true as soon
        // as a stop is asked for. The condition is tested before sleeping, so an early stop is not
        // missed.
        while (!m_logWatchWake.wait_for(lock, kLogLookInterval, [this] { return m_logWatchStop; })) {
            // Released during the copy, so that stopLogWatch can set its flag meanwhile; it still
            // waits in join() until the copy is done.
            lock.unlock();
            rollLogWhenFull();
            lock.lock();
        }
    });
}

void PrivateInstance::stopLogWatch()
{
    // No watcher was started, or it was already joined; this makes repeated calls harmless.
    if (!m_logWatch.joinable())
        return;
    {
        // The flag changes under the lock, otherwise the wake-up could fall between the watcher's
        // test and its sleep and be lost.
        std::lock_guard<std::mutex> lock(m_logWatchLock);
        m_logWatchStop = true;
    }
    m_logWatchWake.notify_all();
    // Callers hold m_mutex here. The watcher must therefore never take that mutex, or both threads
    // would wait for each other.
    m_logWatch.join();
}

void PrivateInstance::rollLogWhenFull()
{
    const QByteArray path = QFile::encodeName(logFilePath());
    struct stat info { };
    if (::stat(path.constData(), &info) != 0 || info.st_size <= m_config.maxLogBytes)
        return;
    // The engine cannot reopen its output: the file is copied and cut, and
    // as the engine appends (O_APPEND) its lines go on from the start. What
    // it writes between the copy's end and the cut is lost.
    QFile log(logFilePath());
    QSaveFile rolled(rolledLogFilePath());
    // Without the fallback the new copy is written beside the former one, which stays whole until
    // commit() replaces it.
    rolled.setDirectWriteFallback(false);
    bool copied = log.open(QIODevice::ReadOnly) && rolled.open(QIODevice::WriteOnly);
    // What comes in meanwhile is taken too, but the copy does not chase the
    // engine for ever.
    int64_t left = info.st_size + m_config.maxLogBytes;
    // The bound is the size seen plus one limit: with a limit of 50 MB and 60 MB found, at most
    // 110 MB are copied, even if the engine writes faster than this loop.
    while (copied && left > 0) {
        // Read in blocks of at most 1 MiB (1 << 20 bytes), so memory use does not grow with the
        // log.
        const QByteArray block = log.read(std::min<int64_t>(left, 1 << 20));
        if (block.isEmpty()) {
            // An empty block is either the end of the file or a failed read; only the error state
            // tells them apart.
            copied = log.error() == QFileDevice::NoError;
            break;
        }
        copied = rolled.write(block) == block.size();
        left -= block.size();
    }
    // Only a complete copy replaces the former one; without commit() the partial file is dropped.
    copied = copied && rolled.commit();
    if (!copied)
        qCWarning(lcInstance, "cannot keep the engine log in %s: %s", qPrintable(rolledLogFilePath()),
                  qPrintable(rolled.errorString()));
    // Cut even so: a full disk would stop the engine for everybody.
    if (::truncate(path.constData(), 0) != 0) {
        qCWarning(lcInstance, "cannot cut the engine log %s: %s", path.constData(), std::strerror(errno));
        return;
    }
    // The file begins anew, so the old position no longer fits: from byte 5000 a search would miss
    // new lines in a log that now holds 300 bytes.
    m_logStart = 0;
}

bool PrivateInstance::EngineLogHasReadyLine() const
{
    QMutexLocker lock(&m_mutex);
    // Searches the present log alone, not the copy that rolling has put aside.
    return logContains(kReadyLine);
}

bool PrivateInstance::EngineLogHasRecoveryLine() const
{
    QMutexLocker lock(&m_mutex);
    // The line appears when the engine had to replay its write-ahead log at this start, as it does
    // after a crash or an immediate shutdown.
    return logContains(kRecoveryLine);
}

DbServerSettings PrivateInstance::sessionSettings() const
{
    DbServerSettings s;
    s.privateSocketFolder = socketFolder();
    s.privatePort = m_config.port;
    // The same lower-case form as the created role and the lines in pg_hba.conf; otherwise the
    // logon would not match them.
    s.privateUser = m_config.sessionRole.toLower();
    s.privatePassword = m_config.sessionPassword;
    return s;
}

std::unique_ptr<DbConnection> PrivateInstance::adminConnection(const QString &database) const
{
    DbConnectionParams p;
    p.host = socketFolder();
    p.port = m_config.port;
    p.user = m_config.adminUser;
    {
        // Not m_mutex: provision() comes here while the start holds that one, and locking it a
        // second time on the same thread would block for ever.
        QMutexLocker lock(&m_passwordLock);
        p.password = m_adminPassword;
    }
    p.database = database;
    return std::make_unique<DbConnection>(DbTypePrivate(), std::move(p));
}

void PrivateInstance::ChangeAdminPassword(const QString &password, const std::function<void()> &keep)
{
    // The same rule as at the start, which would otherwise refuse the new password later.
    if (password.isEmpty() || password.contains(u'\n') || password.contains(u'\r'))
        throw Exception(QStringLiteral("私有数据库实例的口令不能为空，也不能含有换行"));
    std::unique_ptr<DbConnection> admin = adminConnection(QStringLiteral("postgres"));
    admin->Open();
    DbTransaction change(*admin);
    // The verifier, not the password, goes into the statement.
    admin->ExecuteSql(QStringLiteral("ALTER ROLE ") + m_config.adminUser + QStringLiteral(" PASSWORD ")
                      + QuoteSqlString(admin->EncryptPassword(m_config.adminUser, password)));
    // Called before the commit: if the caller cannot keep the new password and throws, the change
    // is not committed and the old password stays valid.
    keep();
    change.commit();
    // Taken over only after the commit, so new administrator connections do not use a password
    // that the engine does not accept yet.
    QMutexLocker lock(&m_passwordLock);
    m_adminPassword = password;
}

} // namespace quendix
