/*
 * Reads the server's settings into a ServerSettings and writes back the entries a first start must
 * leave behind. load() goes through value() and number(), which put in a fallback for an empty or
 * unusable entry, and then brings the numeric limits into range. Some defaults are built from
 * settings read earlier, so the order of its lines matters. provideEnginePasswords() works on an
 * object already loaded and completes its passwords.
 */
#include "server/ServerSettings.h"

#include "foundation/SettingsFile.h"
#include "foundation/TextScrambler.h"
#include "server/db/DbConnection.h"
#include "server/db/PrivateInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <utility>

namespace quendix {

namespace {

// An entry set to nothing counts like a missing one, so blanking a setting brings its fallback
// back.
QString value(const char *key, const QString &fallback = QString())
{
    const QString v = GetRegValue(QString::fromUtf8(key), ServerSettings::Section);
    return v.isEmpty() ? fallback : v;
}

// Text that is not a whole number, such as "64MB", gives the fallback; keeping the range is left
// to the caller.
int number(const char *key, int fallback)
{
    bool ok = false;
    const int v = value(key).trimmed().toInt(&ok);
    return ok ? v : fallback;
}

// The machine's memory, 0 when unknown.
int MachineMemoryMiB()
{
    QFile file(QStringLiteral("/proc/meminfo"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // A line "MemTotal: 16384000 kB" loses its nine-character label, its first word is taken as
    // KiB, and the shift by 10 makes it 16000 MiB. The cap keeps the result within an int.
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith("MemTotal:"))
            return int(std::min<qint64>(line.mid(9).trimmed().split(' ').value(0).toLongLong() >> 10, 100000000));
    return 0;
}

} // namespace

QString ServerSettings::defaultBaseFolder()
{
    // The environment variable goes before the user's data folder, but a BASE_FOLDER setting
    // overrides both in load().
    const QString env = qEnvironmentVariable("QUENDIX_SERVER_HOME");
    if (!env.isEmpty())
        return QDir::cleanPath(env);
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/quendix/server");
}

QString ServerSettings::passwordKey()
{
    return value("SERVERPASS_KEY", QStringLiteral("kolvat"));
}

bool ServerSettings::provideEnginePasswords()
{
    // The file keeps them in the clear: its owner alone may read it.
    SetSettingsFilePrivate(true);
    // The sessions' role gets its password anew at every start.
    if (sessionPassword.isEmpty()) {
        const QString made = PrivateInstanceConfig::NewPassword();
        WriteRegValue(QStringLiteral("PG_SESSION_PASSWORD"), Section, made);
        sessionPassword = made;
    }
    if (!adminPassword.isEmpty())
        return false;
    // PG_VERSION exists once a cluster has been initialised. A password made now would not match
    // that cluster, so the built-in one is only held in memory and nothing is saved.
    if (QFileInfo::exists(baseFolder + QStringLiteral("/DATA/PG_VERSION"))) {
        adminPassword = PrivateInstanceConfig::builtInAdminPassword();
        return true;
    }
    const QString made = PrivateInstanceConfig::NewPassword();
    // Saved first: if the write throws, the new password is not taken into the object either.
    saveAdminPassword(made);
    adminPassword = made;
    return false;
}

void ServerSettings::saveAdminPassword(const QString &password)
{
    SetSettingsFilePrivate(true);
    WriteRegValue(QStringLiteral("PG_ADMIN_PASSWORD"), Section, password);
}

void ServerSettings::writeDefaultsWhenMissing(uint16_t Port)
{
    // Must run before anything else writes settings: passwords saved earlier would create the
    // file, and the defaults would then be left out.
    if (QFileInfo::exists(SettingsFilePath()))
        return;
    // Without a file this yields the defaults. The folders are written out as whole paths, so a
    // later change of the base folder does not move them.
    const ServerSettings s = load();
    const std::pair<const char *, QString> defaults[] = {
        {"端口", QString::number(Port != 0 ? Port : s.port)},
        {"IMAGE", s.imageFolder},
        {"BACKUP", s.backupFolder},
        {"TEMP", s.tempFolder},
        {"DATABASE_TYPE", s.databaseType},
        {"SERVERNAME", s.serverName},
        {"SERVERUSERNAME", s.serverUserName},
        {"CAPTION", QStringLiteral("新的数据库")},
        {"TRANSACTION_IDLE_TIMEOUT", QString::number(s.transactionIdleSeconds)},
        {"LISTEN_ADDRESS", s.listenAddress},
    };
    for (const auto &[key, text] : defaults)
        WriteRegValue(QString::fromUtf8(key), Section, text);
}

ServerSettings ServerSettings::load()
{
    ServerSettings s;
    // Settled first, because the image, backup and temp folders default to places below it.
    s.baseFolder = QDir::cleanPath(value("BASE_FOLDER", defaultBaseFolder()));
    const int port = number("端口", 2000);
    s.port = port > 0 && port < 65536 ? static_cast<uint16_t>(port) : 2000;
    s.listenAddress = value("LISTEN_ADDRESS").trimmed();
    const QString ni = value("No User Interface").trimmed();
    s.noUserInterface = ni == QLatin1String("1") || ni.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    s.databasePath = value("DATABASE_PATH");
    s.imageFolder = value("IMAGE", s.baseFolder + QStringLiteral("/IMAGE"));
    s.backupFolder = value("BACKUP", s.baseFolder + QStringLiteral("/BACKUP"));
    s.tempFolder = value("TEMP", s.baseFolder + QStringLiteral("/TEMP"));
    s.databaseType = value("DATABASE_TYPE", DbTypePrivate());
    s.serverName = value("SERVERNAME", QStringLiteral("."));
    s.serverUserName = value("SERVERUSERNAME", QStringLiteral("sa"));
    const QString scrambled = value("SERVERUSERPASS");
    s.serverUserPass = scrambled.isEmpty() ? QString() : ScrambleText(scrambled, passwordKey(), false);
    s.engineBinDir = value("PG_BINDIR");
    s.engineAccount = value("PG_ENGINE_ACCOUNT", QStringLiteral("postgres"));
    s.adminPassword = value("PG_ADMIN_PASSWORD");
    s.sessionPassword = value("PG_SESSION_PASSWORD");
    s.maxRequestMiB = std::clamp(number("MAX_REQUEST_MB", s.maxRequestMiB), 1, 2000);
    s.maxInflateMiB = std::clamp(number("MAX_INFLATE_MB", s.maxInflateMiB), 1, 2000);
    // Needed before the total is set, which is raised to at least twice this: 600 here lifts a
    // total of 1024 to 1200.
    s.maxResultMiB = std::max(1, number("MAX_RESULT_MB", 256));
    // One read at its limit, counted with its packed reply, always fits.
    s.maxAllResultsMiB = std::max(2 * s.maxResultMiB, number("MAX_ALL_RESULTS_MB", s.maxAllResultsMiB));
    s.tempFileLimitMiB = std::clamp(number("TEMP_FILE_LIMIT_MB", s.tempFileLimitMiB), 0, 2000000);
    s.engineProcessMemoryMiB = std::clamp(number("MAX_ENGINE_PROCESS_MB", s.engineProcessMemoryMiB), 0, 100000000);
    // With 16000 MiB in the machine the default is 8000; when the memory is unknown it is 0, which
    // means no watch.
    s.engineMemoryMiB = std::clamp(number("MAX_ENGINE_MEMORY_MB", MachineMemoryMiB() / 2), 0, 100000000);
    s.minFreeDiskMiB = std::clamp(number("MIN_FREE_DISK_MB", s.minFreeDiskMiB), 0, 100000000);
    s.maxSessions = std::clamp(number("MAX_SESSIONS", 200), 1, 5000);
    s.maxSessionsPerUser = std::clamp(number("MAX_SESSIONS_PER_USER", s.maxSessionsPerUser), 0, 5000);
    // The default uses maxSessions after its clamp: 200 gives 150. A lower bound of 0 lets "no
    // limit" through.
    s.maxSessionsPerCompany = std::clamp(number("MAX_SESSIONS_PER_COMPANY", s.maxSessions * 3 / 4), 0, 5000);
    s.maxPendingLogons = std::clamp(number("MAX_PENDING_LOGONS", s.maxPendingLogons), 1, 5000);
    s.maxPendingLogonsPerAddress =
        std::clamp(number("MAX_PENDING_LOGONS_PER_ADDRESS", s.maxPendingLogonsPerAddress), 1, 5000);
    s.logonTimeoutSeconds = std::clamp(number("LOGON_TIMEOUT", s.logonTimeoutSeconds), 1, 3600);
    // A negative number becomes 0 and so means no limit, as in the two transaction limits below.
    s.statementTimeoutSeconds = std::max(0, number("STATEMENT_TIMEOUT", 1800));
    s.transactionIdleSeconds = std::max(0, number("TRANSACTION_IDLE_TIMEOUT", 120));
    s.transactionLifeSeconds = std::max(0, number("TRANSACTION_TIMEOUT", s.transactionLifeSeconds));
    s.minReplyKBPerSecond = std::clamp(number("MIN_REPLY_KB_PER_SECOND", s.minReplyKBPerSecond), 0, 1000000);
    return s;
}

} // namespace quendix
