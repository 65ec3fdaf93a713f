// Backup, restore and catalogue synchronisation of the user database.
#include "foundation/CommandCodes.h"
#include "foundation/EngineError.h"
#include "foundation/Exception.h"
#include "server/backup/DatabaseBackup.h"
#include "server/catalogue/CatalogueSync.h"
#include "server/commands/CommandTable.h"
#include "server/commands/TAdminThread.h"

namespace quendix {

namespace {

// Progress texts reach the waiting client as frames before the reply.
DatabaseBackup::Progress progressOf(TAdminThread &s)
{
    // The callback holds the session by reference, so it may only be used while the command runs.
    return [&s](const QString &text) { s.SendProgressMessage(text); };
}

// Made afresh for each command on the owner's connections. The password store stays owned by the
// context; only a plain pointer to it is passed on.
DatabaseBackup backupOf(TAdminThread &s)
{
    // Stops both backup and restore before a null store could be handed over.
    if (!s.Context().passwords)
        throw Exception(QStringLiteral("对不起，服务器的口令库没有打开"));
    return DatabaseBackup(s.OwnerUserDb(), s.OwnerSystemDb(), s.Context().backupFolder, s.Context().serverVersion,
                          QStringLiteral("master"), s.Context().passwords.get());
}

namespace R = CommandRights;

void backupDatabase(TAdminThread &s)
{
    const QString name = s.Request().readShortText();
    s.CheckRight(R::kBackupModule, R::kBackupItem, QStringLiteral("对不起，您没有备份数据的权限"));
    DatabaseBackup backup = backupOf(s);
    const ServerContext &c = s.Context();
    // Must be set before the backup starts. The reserve is worked out once here, while free space
    // is passed as a function that can be asked again for a folder.
    backup.KeepFree(c.fileReserveBytesOf(c.backupFolder), [&c](const QString &folder) { return c.freeDiskBytesOf(folder); });
    const QString path = backup.BackupDatabase(name, progressOf(s));
    // Reached only when the backup returned its path; a failure throws past it and logs nothing.
    s.Context().writeLog(QStringLiteral("备份数据库到") + path);
}

void restoreDatabase(TAdminThread &s)
{
    MessageReader &r = s.Request();
    const QString name = r.readShortText();
    const QString password = r.readShortText();
    // Comes before the loopback test, so a remote user without the right is told about the right,
    // not about the computer.
    s.CheckRight(R::kBackupModule, R::kRestoreItem, QStringLiteral("对不起，您没有恢复数据的权限"));
    // Every client must log on again after a restore: only somebody at the
    // server computer may start one.
    if (!s.peerIsLoopback())
        throw QOV_SERVEREngineError(
            ERR_SECURITY_CHECK,
            QStringLiteral("对不起，这个恢复数据的命令比较危险，所以不能在非服务器以外的计算机上执行。"
                           "请在服务器上让系统管理员将客户端连接IP改为127.0.0.1即可才可以使用！"));
    const RestoreReport report = backupOf(s).RestoreDatabase(name, password, progressOf(s));
    s.Context().writeLog(QStringLiteral("从备份文件%1恢复了%2个表").arg(name).arg(report.restored.size()));
}

// Reads nothing from the request; the reply is the text the synchronisation returns.
void syncDatabase(TAdminThread &s)
{
    s.CheckRight(R::kMaintenanceModule, R::kOpenItem, QStringLiteral("对不起，您没有数据库维护的权限"));
    CatalogueSync sync(s.OwnerUserDb(), s.OwnerSystemDb());
    s.Reply().addLongText(sync.SyncUserDatabaseWithCatalogue(progressOf(s)));
}

} // namespace

// The gate asks only for a logged-on session, so each handler must check its own right before it
// does any work.
std::vector<CommandEntry> BackupCommands()
{
    using G = CommandGate;
    return {
        {CMD_BACKUP_DATABASE, G::Authenticated, backupDatabase},
        {CMD_RESTORE_DATABASE, G::Authenticated, restoreDatabase},
        {CMD_SYNC_DATABASE, G::Authenticated, syncDatabase},
    };
}

} // namespace quendix
