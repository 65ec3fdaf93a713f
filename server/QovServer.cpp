#include "server/QovServer.h"

#include "foundation/Exception.h"
#include "foundation/ProgramVersion.h"
#include "foundation/SettingsFile.h"
#include "server/catalogue/CatalogueFiles.h"
#include "server/catalogue/CatalogueLoader.h"
#include "server/catalogue/CatalogueSync.h"
#include "server/catalogue/SessionPrivileges.h"
#include "server/catalogue/ShippedRows.h"
#include "server/catalogue/UserDatabase.h"
#include "server/commands/ServerListener.h"
#include "server/db/DbTransaction.h"
#include "server/db/LeakproofComparisons.h"
#include "server/db/PasswordStore.h"
#include "server/db/PrivateInstance.h"
#include "server/db/SessionRoles.h"
#include "server/files/ServerLog.h"
#include "server/files/ServerPaths.h"
#include "server/util/PasswordHash.h"

#include <QDir>
#include <QMutexLocker>

namespace quendix {

namespace {

QString messageOf(const std::exception &e)
{
    if (const auto *q = dynamic_cast<const Exception *>(&e))
        return q->message();
    return QString::fromUtf8(e.what());
}

// Engine connections beyond the sessions': the start's, the superuser's and
// the engine's reserved ones.
constexpr int kEngineReserve = 20;

QString newerDatabaseText(int database, int program)
{
    return QStringLiteral("数据库的系统目录版本是%1，比这个程序服务器的版本%2新，请使用新版本的程序服务器")
        .arg(database)
        .arg(program);
}

} // namespace

QovServer::QovServer(ServerSettings settings, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
{
    m_context.serverVersion = static_cast<int16_t>(GetVersion());
    // {SYSTEMP}: a folder of this server's own, never the shared /tmp.
    m_context.systemTempFolder = m_settings.baseFolder + QStringLiteral("/SYSTEMP");
    // The log, the single-instance lock, the settings, and the record of
    // where the cluster lies (replaced or removed, a later move of the data
    // folder would start an empty database).
    const QString program = m_settings.baseFolder + u'/' + m_settings.programName;
    m_context.protectedFiles = {
        m_settings.baseFolder + u'/' + m_settings.programName.toUpper() + QStringLiteral(".LOG"),
        m_settings.baseFolder + u'/' + m_settings.programName.toUpper() + QStringLiteral(".LGB"),
        m_settings.baseFolder + u'/' + m_settings.programName.toUpper() + QStringLiteral(".LOG.1"),
        program + QStringLiteral(".lock"),
        SettingsFilePath(),
        PrivateInstance::LocationFileIn(m_settings.baseFolder)};
    applySettings();
    m_context.setLogWriter([this](const QString &line) { WriteLog(line); });
    // Clients' start and stop run here, on this object's thread, never on
    // the session that asked (the stop ends that session too).
    m_context.requestStart = [this] { QMetaObject::invokeMethod(this, [this] { StartServer(false); }, Qt::QueuedConnection); };
    m_context.requestStop = [this] { QMetaObject::invokeMethod(this, [this] { StopServer(false); }, Qt::QueuedConnection); };
    m_listener = std::make_unique<ServerListener>(m_context);
    // The engine is a child of this thread: its end is noticed here.
    m_engineWatch.setInterval(500);
    connect(&m_engineWatch, &QTimer::timeout, this, &QovServer::watchEngine);
}

QovServer::~QovServer()
{
    StopServer(false);
    m_listener.reset();
    if (m_log)
        m_log->Stop();
}

void QovServer::InitServer()
{
    if (!QDir().mkpath(m_settings.baseFolder))
        throw Exception(QStringLiteral("不能创建服务器文件夹 %1").arg(m_settings.baseFolder));
    // The folders the file commands name by macro.
    for (const QString &folder : {m_settings.imageFolder, m_settings.backupFolder, m_settings.tempFolder}) {
        if (!folder.isEmpty() && !QDir().mkpath(folder))
            throw Exception(QStringLiteral("不能创建文件夹 %1").arg(folder));
    }
    MakePrivateFolder(m_context.systemTempFolder);
    ServerLogConfig config;
    config.folder = m_settings.baseFolder;
    config.programName = m_settings.programName;
    m_log = std::make_unique<ServerLog>(config);
    m_log->Start();
}

void QovServer::WriteLog(const QString &text)
{
    if (!m_log)
        return;
    try {
        m_log->WriteLog(text);
    } catch (const std::exception &) {
        // A full disk must not take the server down; the next line tries again.
    }
}

QString QovServer::lastError() const
{
    QMutexLocker locker(&m_errorLock);
    return m_lastError;
}

uint16_t QovServer::listeningPort() const
{
    return m_listener->port();
}

bool QovServer::listening() const
{
    return m_listener->listening();
}

void QovServer::applySettings()
{
    m_context.databaseType = m_settings.databaseType;
    m_context.framing.limits.maxMessageBytes = RequestLimitBytes(m_settings.maxRequestMiB);
    m_context.framing.limits.maxInflatedBytes = RequestLimitBytes(m_settings.maxInflateMiB);
    m_context.maxResultBytes = qsizetype(m_settings.maxResultMiB) << 20;
    m_context.transactionIdleSeconds = m_settings.transactionIdleSeconds;
    m_context.transactionLifeSeconds = m_settings.transactionLifeSeconds;
    m_context.resultBudget.setLimit(qsizetype(m_settings.maxAllResultsMiB) << 20);
    m_context.pendingLimit = m_settings.maxPendingLogons;
    m_context.pendingPerAddressLimit = m_settings.maxPendingLogonsPerAddress;
    m_context.userSessionLimit = m_settings.maxSessionsPerUser;
    m_context.companySessionLimit = m_settings.maxSessionsPerCompany;
    m_context.minFreeDiskBytes = qint64(m_settings.minFreeDiskMiB) << 20;
    m_context.engineMemory().budget = qint64(m_settings.engineMemoryMiB) << 20;
    m_context.framing.logonTimeoutMs = m_settings.logonTimeoutSeconds * 1000;
    m_context.framing.minReplyKiBPerSecond = m_settings.minReplyKBPerSecond;
    m_context.baseFolder = m_settings.baseFolder;
    m_context.databaseFolder = m_settings.databasePath;
    // The private cluster's files (where the setting puts them), its socket
    // and its engine log.
    m_context.protectedFolders = {m_settings.baseFolder + QStringLiteral("/DATA"),
                                  m_settings.baseFolder + QStringLiteral("/Socket"),
                                  m_settings.baseFolder + QStringLiteral("/Log")};
    if (!m_settings.databasePath.isEmpty())
        m_context.protectedFolders.append(
            QDir::cleanPath(QDir(m_settings.baseFolder).absoluteFilePath(m_settings.databasePath)));
    m_context.imageFolder = m_settings.imageFolder;
    m_context.backupFolder = m_settings.backupFolder;
    m_context.tempFolder = m_settings.tempFolder;
}

bool QovServer::StartServer(bool interactive)
{
    if (!m_context.stopped())
        return true;
    if (m_settingsSource) {
        // The program's folder, name and port stay those it was started with.
        ServerSettings fresh = m_settingsSource();
        fresh.baseFolder = m_settings.baseFolder;
        fresh.programName = m_settings.programName;
        fresh.port = m_settings.port;
        fresh.noUserInterface = m_settings.noUserInterface;
        m_settings = fresh;
        applySettings();
    }
    WriteLog(QStringLiteral("正在做一些必要的检查..."));
    try {
        const bool builtInAdminPassword = m_settings.provideEnginePasswords();
        PrivateInstanceConfig config;
        config.programFolder = m_settings.baseFolder;
        config.dataFolder = m_settings.databasePath;
        config.binDir = m_settings.engineBinDir;
        config.adminPassword = m_settings.adminPassword;
        config.sessionPassword = m_settings.sessionPassword;
        config.engineAccount = m_settings.engineAccount;
        config.tempFileLimitMiB = m_settings.tempFileLimitMiB;
        config.engineProcessMemoryMiB = m_settings.engineProcessMemoryMiB;
        config.syncToDisk = m_settings.engineSyncToDisk;
        // Two connections of the private engine per session (with an
        // external server the system ones): its own, and the owner's that
        // posts its documents and does its other work as the owner; and
        // room for the server's own.
        config.maxConnections = 2 * m_settings.maxSessions + kEngineReserve;
        config.stopTimeoutMs = engineStopMs;
        m_instance = std::make_unique<PrivateInstance>(config);
        m_instance->StartEmbeddedSqlServer();
        if (builtInAdminPassword) {
            const QString made = PrivateInstanceConfig::NewPassword();
            m_instance->ChangeAdminPassword(made, [&made] { ServerSettings::saveAdminPassword(made); });
            m_settings.adminPassword = made;
            WriteLog(QStringLiteral("私有数据库实例的管理员口令已经换成本机自己的口令"));
        }
        DbServerSettings db = m_instance->sessionSettings();
        db.serverName = m_settings.serverName;
        db.serverUserName = m_settings.serverUserName;
        db.serverUserPass = m_settings.serverUserPass;
        db.statementTimeoutSeconds = m_settings.statementTimeoutSeconds;
        m_context.dbSettings = db;
        // An external server's disk is not this computer's to watch.
        m_context.engineDataFolder = m_settings.databaseType == DbTypePrivate() ? m_instance->dataFolder() : QString();
        m_context.engineMemory().enginePid = m_settings.databaseType == DbTypePrivate() ? m_instance->enginePid() : 0;
        m_context.sessionLimit = m_settings.maxSessions;
        // The hashes live in the private cluster whatever the database type;
        // only this connection of the cluster's superuser reaches them.
        PrivateInstance *instance = m_instance.get();
        m_context.passwords =
            std::make_shared<PasswordStore>([instance] { return instance->adminConnection(DbName()); });
        openDatabases(interactive);
    } catch (const std::exception &e) {
        const QString message = messageOf(e);
        m_context.passwords.reset();
        m_context.engineMemory().enginePid = 0;
        if (m_instance) {
            try {
                m_instance->StopEmbeddedSqlServer();
            } catch (const std::exception &stopError) {
                WriteLog(QStringLiteral("停止数据库失败 ") + messageOf(stopError));
            }
            m_instance.reset();
        }
        {
            QMutexLocker locker(&m_errorLock);
            m_lastError = message;
        }
        WriteLog(QStringLiteral("启动程序服务器失败 ") + message);
        if (interactive && m_operator)
            m_operator->showError(QStringLiteral("启动程序服务器出错 - ") + message);
        Q_EMIT stateChanged();
        return false;
    }
    // Clients only now: a session keeps the settings it found when it began.
    try {
        WriteLog(QStringLiteral("启动程序服务器，端口： %1").arg(m_settings.port)
                 + (m_settings.listenAddress.isEmpty() ? QString()
                                                       : QStringLiteral("，地址： ") + m_settings.listenAddress));
        m_listener->start(m_settings.port, m_settings.listenAddress);
        if (m_settings.port == 0)
            WriteLog(QStringLiteral("启动程序服务器，端口： %1").arg(listeningPort()));
    } catch (const std::exception &e) {
        // Clients cannot connect, but the server runs (the console may stop
        // and start it again).
        WriteLog(QStringLiteral("启动程序服务器失败 ") + messageOf(e));
    }
    m_engineFailed = false;
    m_context.setRunning(true);
    m_engineWatch.start();
    WriteLog(QStringLiteral("程序服务器已经运行"));
    Q_EMIT stateChanged();
    return true;
}

void QovServer::watchEngine()
{
    if (m_context.stopped() || !m_instance || m_instance->IsRunning())
        return;
    m_engineWatch.stop();
    QString why = QStringLiteral("数据库引擎意外退出");
    try {
        m_instance->StopEmbeddedSqlServer();
    } catch (const std::exception &e) {
        why = messageOf(e);
    }
    WriteLog(why + QStringLiteral("，正在重新启动数据库引擎..."));
    try {
        // The engine recovers from the crash itself; the sessions'
        // connections reconnect at their next request.
        m_instance->StartEmbeddedSqlServer();
        WriteLog(QStringLiteral("数据库引擎已经重新启动"));
        m_engineWatch.start();
        return;
    } catch (const std::exception &e) {
        const QString message = QStringLiteral("数据库引擎不能重新启动：") + messageOf(e);
        WriteLog(message);
        {
            QMutexLocker locker(&m_errorLock);
            m_lastError = message;
        }
        StopServer(false);
        m_engineFailed = true;
        Q_EMIT engineLost(message);
    }
}

bool QovServer::StopServer(bool interactive)
{
    if (m_context.stopped()) {
        m_listener->stop();
        return true;
    }
    if (interactive && m_operator && m_context.sessions.rowCount() > 0
        && !m_operator->confirm(QStringLiteral("这个服务器上还有客户端程序在连接，是否强制断开 ?")))
        return false;
    m_engineWatch.stop();
    m_listener->stopListening();
    // A statement of a session never waits out the stop: after a short
    // grace it is cancelled, and the engine's fast shutdown ends whatever
    // still runs.
    if (!m_listener->endAllSessions(stopGraceMs, cancelWaitMs))
        WriteLog(QStringLiteral("有会话没有及时结束，正在停止数据库引擎"));
    m_context.passwords.reset();
    m_context.engineMemory().enginePid = 0;
    if (m_instance) {
        try {
            m_instance->StopEmbeddedSqlServer();
        } catch (const std::exception &e) {
            m_engineFailed = true;
            WriteLog(QStringLiteral("停止程序服务器失败 ") + messageOf(e));
            if (interactive && m_operator)
                m_operator->showError(QStringLiteral("不能停止程序服务器 - ") + messageOf(e));
        }
        m_instance.reset();
    }
    m_listener->closeAllSessions();
    WriteLog(QStringLiteral("停止程序服务器"));
    m_context.setRunning(false);
    WriteLog(QStringLiteral("停止程序服务器，端口： %1").arg(m_settings.port));
    m_listener->stop();
    Q_EMIT stateChanged();
    return true;
}

void QovServer::openDatabases(bool interactive)
{
    // Connections of the start's own, never a session's; the sessions' time
    // limit is not for the creation or the synchronisation.
    DbServerSettings own = m_context.dbSettings;
    own.statementTimeoutSeconds = 0;
    auto system = DbConnection::CreateDbConnection(DbTypePrivate(), own);
    std::unique_ptr<DbConnection> external;
    if (m_context.databaseType != DbTypePrivate())
        external = DbConnection::CreateDbConnection(m_context.databaseType, own);
    DbConnection &user = external ? *external : *system;
    OpenSystemDatabase(*system);

    const CatalogueFiles files =
        CatalogueFiles::Read(m_catalogueFolder.isEmpty() ? CatalogueFiles::FindCatalogueFolder() : m_catalogueFolder);
    CatalogueLoader loader(*system);
    if (!loader.IsCatalogueLoaded()) {
        WriteLog(QStringLiteral("装入系统目录"));
        loader.LoadCatalogue(files);
    } else {
        upgradeCatalogue(*system, files);
    }
    // Also at the catalogue's version: a query shipped later reaches it.
    if (const int added = loader.InsertShippedRows(files))
        WriteLog(QStringLiteral("系统目录写入了%1组预置数据").arg(added));

    UserDatabase database(user, *system);
    // A store made now takes the hashes an older server kept in USERS.
    bool takeHashes = m_context.passwords->Prepare();
    if (!database.OpenServerDatabases()) {
        takeHashes = true;
        // A failed creation leaves the database as empty as it was, so the
        // operator may try again.
        ServerOperator *op = interactive ? m_operator : nullptr;
        const ServerOperator::CreateDatabase create = [this, &database, op](const QString &password) {
            WriteLog(QStringLiteral("创建帐套 %1").arg(m_context.databaseName));
            try {
                database.CreateUserDatabase(1, PasswordHash::hash(password), [this, op](const QString &step) {
                    WriteLog(step);
                    if (op)
                        op->creationStep(step);
                });
            } catch (const std::exception &e) {
                WriteLog(QStringLiteral("创建帐套失败 ") + messageOf(e));
                throw;
            }
        };
        if (!op)
            create(QString());
        else if (!op->createDatabase(create))
            throw Exception(QStringLiteral("连接数据库失败"));
    }
    // The sessions' login roles; the private cluster has made its own.
    if (external) {
        ProvideSessionRoles(*external, m_context.dbSettings.serverUserName, m_context.dbSettings.serverUserPass);
        if (!LimitSessionRoles(*external, m_context.dbSettings.serverUserName, m_settings.tempFileLimitMiB)
            && m_settings.tempFileLimitMiB > 0)
            WriteLog(QStringLiteral("警告：外部数据库用户“%1”不是超级用户，不能限制客户端语句的临时文件"
                                    "（TEMP_FILE_LIMIT_MB）：请数据库管理员为两个登录角色设定temp_file_limit")
                         .arg(m_context.dbSettings.serverUserName));
        warnOfExternalPowers(*external);
    }
    int databaseVersion = database.databaseVersion();
    if (databaseVersion > database.catalogueVersion())
        throw Exception(newerDatabaseText(databaseVersion, database.catalogueVersion()));
    if (databaseVersion < database.catalogueVersion()) {
        syncUserDatabase(user, *system, databaseVersion, database.catalogueVersion());
        databaseVersion = database.catalogueVersion();
    }
    ShippedRows::Write(user, QString(), files.tables, files.userShipped);
    // Also when an earlier start failed after the creation and before the
    // hashes moved.
    if (takeHashes || m_context.passwords->IsEmpty()) {
        DbTransaction unit(user);
        // The store first: should USERS then fail to be blanked, it only
        // keeps copies of what the store holds.
        m_context.passwords->BeginReplaceAll(PasswordStore::TakeFromUsersTable(user))->commit();
        unit.commit();
    }
    // Also for a database already at the catalogue's version, made by a
    // server that granted less.
    SessionPrivileges::Apply(user, files.tables, QString(), QString());
    SessionPrivileges::Apply(*system, files.masterTableList(), QStringLiteral("master"),
                             user.Query(QStringLiteral("SELECT current_schema()")).text(0, 0));
    // No engine process of an earlier run serves anybody now.
    user.ExecuteSql(QStringLiteral("DELETE FROM ") + SessionUserTable());
    m_context.catalogueVersion = static_cast<uint16_t>(database.catalogueVersion());
    m_context.databaseVersion = static_cast<uint16_t>(databaseVersion);
}

void QovServer::warnOfExternalPowers(DbConnection &external)
{
    const DbResult super = external.Query(QStringLiteral("SELECT rolsuper FROM pg_roles WHERE rolname = current_user"));
    if (super.rowCount() > 0 && super.text(0, 0) == QStringLiteral("t"))
        WriteLog(QStringLiteral("警告：外部数据库用户“%1”是超级用户，程序服务器不执行系统管理员提交的存储过程和函数。"
                                "请为程序服务器建立一个不是超级用户的数据库用户")
                     .arg(m_context.dbSettings.serverUserName));
    if (!CitextComparisonsLeakproof(external))
        WriteLog(
            QStringLiteral("警告：外部数据库的citext比较函数没有标记为LEAKPROOF，按单据编号查找明细时不能使用索引，"
                           "请数据库管理员执行 ALTER FUNCTION citext_eq(citext, citext) LEAKPROOF"
                           "（以及citext_ne、citext_lt、citext_le、citext_gt、citext_ge）"));
    const QStringList left = SessionPowersLeft(external, m_context.dbSettings.serverUserName);
    if (!left.isEmpty())
        WriteLog(QStringLiteral("警告：客户端的数据库角色仍然可以使用%1，请数据库管理员收回（REVOKE ... FROM PUBLIC）")
                     .arg(left.join(QStringLiteral("、"))));
}

void QovServer::upgradeCatalogue(DbConnection &system, const CatalogueFiles &files)
{
    CatalogueLoader loader(system);
    const int loaded = loader.LoadedVersion(files.database);
    if (loaded > files.version)
        throw Exception(newerDatabaseText(loaded, files.version));
    if (loaded == files.version)
        return;
    WriteLog(QStringLiteral("系统目录从版本%1升级到版本%2").arg(loaded).arg(files.version));
    loader.UpgradeCatalogue(files);
}

void QovServer::syncUserDatabase(DbConnection &user, DbConnection &system, int from, int to)
{
    // A failure leaves VERSION as it was, so the next start tries again.
    WriteLog(QStringLiteral("用户数据库从版本%1同步到版本%2").arg(from).arg(to));
    CatalogueSync sync(user, system);
    const QString report = sync.SyncUserDatabaseWithCatalogue();
    for (const QString &line : report.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        WriteLog(line);
    // The data conversions commit with the new version: each runs once.
    DbTransaction unit(user);
    for (const QString &name : sync.RunDataUpgrades(from, to))
        WriteLog(QStringLiteral("转换数据[%1]").arg(name));
    user.ExecuteSql(QStringLiteral("UPDATE VERSION SET VERSION = $1 WHERE QOV_KEY = $2"),
                    {Variant(to), Variant(UserDatabase::Marker())});
    unit.commit();
    WriteLog(QStringLiteral("用户数据库已经同步到版本%1").arg(to));
}

} // namespace quendix
