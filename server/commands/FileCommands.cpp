// File and folder commands. A client names a server path relative to one of
// the server's folders: through the folder's macro at the start, or without
// a macro relative to the server's base folder. Absolute paths are refused.
#include "foundation/CommandCodes.h"
#include "foundation/EngineError.h"
#include "foundation/Exception.h"
#include "server/commands/CommandTable.h"
#include "server/commands/TAdminThread.h"
#include "server/files/ServerFiles.h"
#include "server/files/ServerPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace quendix {

namespace {

struct Macro {
    const char16_t *name;
    QString ServerContext::*folder;
};

const Macro kMacros[] = {
    {u"{DATABASE_PATH}", &ServerContext::databaseFolder},
    {u"{BACKUP}", &ServerContext::backupFolder},
    {u"{IMAGE}", &ServerContext::imageFolder},
    {u"{TEMP}", &ServerContext::tempFolder},
    {u"{SYSTEMP}", &ServerContext::systemTempFolder},
};

struct ServerPath {
    QString shown; // as the client wrote it
    QString root;  // the folder of its macro, or the base folder
    QString path;  // the resolved path under root
};

// The largest file a client uploads outside the backups.
constexpr qsizetype kMaxUploadBytes = qsizetype(64) << 20;

// What a command reaches: the path and what lies under it, or (deleting and
// moving folders) also everything a folder on the path holds.
enum class Reach { Path, Tree };

// The path with the links of its existing part resolved.
QString resolvedPath(const QString &path)
{
    QString existing = path;
    QString tail;
    while (!QFileInfo::exists(existing)) {
        const qsizetype cut = existing.lastIndexOf(u'/');
        if (cut <= 0)
            return path;
        tail.prepend(existing.mid(cut));
        existing.truncate(cut);
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical + tail;
}

void refuseGuarded(TAdminThread &s, const QString &clientPath, const QString &path, Reach reach)
{
    const QStringList forms{path, resolvedPath(path)};
    // The server's log, lock and settings files, and any folder holding one.
    for (const QString &own : s.Context().protectedFiles) {
        const QString f = QDir::cleanPath(own);
        if (f.isEmpty())
            continue;
        for (const QString &file : {f, resolvedPath(f)}) {
            for (const QString &p : forms) {
                if (IsAtOrUnder(p, file) || (reach == Reach::Tree && IsAtOrUnder(file, p)))
                    throw Exception(
                        QStringLiteral("对不起，服务器文件路径“%1”指向服务器自己的文件，不能访问").arg(clientPath));
            }
        }
    }
    for (const QString &guarded : s.Context().protectedFolders) {
        const QString g = QDir::cleanPath(guarded);
        if (g.isEmpty())
            continue;
        for (const QString &folder : {g, resolvedPath(g)}) {
            for (const QString &p : forms) {
                if (IsAtOrUnder(p, folder) || (reach == Reach::Tree && IsAtOrUnder(folder, p)))
                    throw Exception(QStringLiteral("对不起，服务器文件路径“%1”指向数据库文件，不能访问").arg(clientPath));
            }
        }
    }
}

// Only the macro is replaced; what follows must stay inside its folder.
ServerPath expand(TAdminThread &s, const QString &clientPath, Reach reach = Reach::Path)
{
    QString root;
    QString rest = clientPath;
    for (const Macro &m : kMacros) {
        const QString name = QString::fromUtf16(m.name);
        if (!clientPath.startsWith(name, Qt::CaseInsensitive))
            continue;
        root = s.Context().*m.folder;
        if (root.isEmpty())
            throw Exception(QStringLiteral("对不起，服务器没有设定文件夹%1").arg(name));
        rest = clientPath.mid(name.size());
        while (rest.startsWith(u'/') || rest.startsWith(u'\\'))
            rest.remove(0, 1);
        break;
    }
    if (root.isEmpty()) {
        // No macro: relative to the base folder; a leading separator makes
        // it absolute, which ResolveClientPath refuses.
        root = s.Context().baseFolder;
        if (root.isEmpty())
            throw Exception(QStringLiteral("对不起，服务器没有设定程序文件夹"));
    }
    const QString path = ResolveClientPath(root, rest);
    refuseGuarded(s, clientPath, path, reach);
    return {clientPath, root, path};
}

// The client's own path followed by a name, in the separator it writes; a
// name in the base folder itself stays relative.
QString joinShown(const QString &folder, const QString &name)
{
    QString out = folder;
    while (out.endsWith(u'/') || out.endsWith(u'\\'))
        out.chop(1);
    if (out.isEmpty())
        return name;
    return out + (folder.contains(u'\\') ? u'\\' : u'/') + name;
}

bool present(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Whether the path lies in the folder, links resolved.
bool inFolder(const QString &path, const QString &folder)
{
    if (folder.isEmpty())
        return false;
    const QString root = resolvedPath(QDir::cleanPath(folder));
    return IsAtOrUnder(resolvedPath(path), root) || IsAtOrUnder(path, QDir::cleanPath(folder));
}

// A backup holds every table and the users' password hashes, and a restore
// takes whatever file lies there: reading, moving or removing one needs the
// right to make one, `refusal` otherwise.
void checkBackupFile(TAdminThread &s, const ServerPath &p, const QString &refusal)
{
    if (inFolder(p.path, s.Context().backupFolder))
        s.CheckRight(CommandRights::kBackupModule, CommandRights::kBackupItem, refusal);
}

// The backups' names are the backup window's list, shown to whoever may
// open it.
void checkBackupList(TAdminThread &s, const ServerPath &p)
{
    if (inFolder(p.path, s.Context().backupFolder))
        s.CheckRight(CommandRights::kBackupModule, CommandRights::kOpenItem,
                     QStringLiteral("对不起，您没有执行“备份与恢复”的权限"));
}

void fileExists(TAdminThread &s)
{
    const ServerPath p = expand(s, s.Request().readLongText());
    // Whether a backup of a name exists tells its name as the list would.
    checkBackupList(s, p);
    s.Reply().addByte(QFileInfo(p.path).isFile() ? 1 : 0);
}

// The goods pictures belong to the goods cards: only the window that loads
// them writes there, so a write needs the right to open it.
void checkPictureFile(TAdminThread &s, const ServerPath &p)
{
    if (inFolder(p.path, s.Context().imageFolder))
        s.CheckRight(CommandRights::kStyleModule, CommandRights::kOpenItem,
                     QStringLiteral("对不起，您没有服装款式设置的权限，不能修改商品图片"));
}

void downloadFile(TAdminThread &s)
{
    const ServerPath p = expand(s, s.Request().readLongText());
    checkBackupFile(s, p, QStringLiteral("对不起，您没有备份数据的权限，不能下载备份文件"));
    QFile file(p.path);
    if (!QFileInfo(p.path).isFile())
        throw Exception(QStringLiteral("对不起，您要下载的文件不存在") + p.shown);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("对不起，不能打开文件%1：%2").arg(p.shown, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Exception(QStringLiteral("对不起，不能读取文件%1：%2").arg(p.shown, file.errorString()));
    s.Reply().addBlock(bytes);
}

void listFiles(TAdminThread &s)
{
    MessageReader &r = s.Request();
    const QString folder = r.readLongText();
    const bool withFolder = r.readByte() != 0;
    QString mask = r.readShortText();
    if (mask.isEmpty())
        mask = QStringLiteral("*");
    if (mask.contains(u'/') || mask.contains(u'\\') || mask.contains(QChar(0)))
        throw Exception(QStringLiteral("对不起，文件名掩码“%1”中不能含有路径").arg(mask));
    const ServerPath p = expand(s, folder);
    checkBackupList(s, p);
    QString lines;
    const QDir dir(p.path);
    if (dir.exists()) {
        // No case-sensitivity flag: masks match without regard to case.
        const QStringList names =
            dir.entryList(QStringList{mask}, QDir::AllEntries | QDir::Hidden | QDir::System, QDir::Unsorted);
        for (const QString &name : names)
            lines += (withFolder ? joinShown(folder, name) : name) + QStringLiteral("\r\n");
    }
    s.Reply().addLongText(lines);
}

// What a client writes into `folder` must leave the disk's reserve for
// files free; `what` is what it would have done.
void keepDiskReserve(TAdminThread &s, const QString &folder, qint64 bytes, const QString &what)
{
    const ServerContext &c = s.Context();
    const qint64 free = c.freeDiskBytesOf(folder);
    const qint64 reserve = c.fileReserveBytesOf(folder);
    if (free >= 0 && free - bytes < reserve)
        throw Exception(QStringLiteral("对不起，服务器磁盘的剩余空间不足%1MB，不能%2，请通知系统管理员")
                            .arg(reserve >> 20)
                            .arg(what));
}

void uploadFile(TAdminThread &s)
{
    MessageReader &r = s.Request();
    const ServerPath p = expand(s, r.readLongText());
    const QByteArray bytes = r.readBlock();
    checkPictureFile(s, p);
    // Into the backups only for whoever makes or restores them, any size;
    // elsewhere a file of the size pictures and formats have, so no client
    // fills the server's disk.
    if (inFolder(p.path, s.Context().backupFolder)) {
        s.CheckAuthenticated();
        namespace R = CommandRights;
        if (s.userId() != 1 && !s.HoldsRight(R::kBackupModule, R::kBackupItem)
            && !s.HoldsRight(R::kBackupModule, R::kRestoreItem))
            throw QOV_SERVEREngineError(ERR_SECURITY_CHECK,
                                        QStringLiteral("对不起，您没有备份或恢复数据的权限，不能上传备份文件"));
    } else if (bytes.size() > kMaxUploadBytes) {
        throw Exception(QStringLiteral("对不起，您要上传的文件%1太大，服务器只接受%2MB以内的文件")
                            .arg(p.shown)
                            .arg(kMaxUploadBytes >> 20));
    }
    const QString busy = QStringLiteral("对不起，您要上传的文件正在被使用，不能覆盖") + p.shown;
    if (QFileInfo(p.path).isDir())
        throw Exception(busy);
    keepDiskReserve(s, QFileInfo(p.path).absolutePath(), bytes.size(), QStringLiteral("上传文件") + p.shown);
    // Written beside the target and renamed into place when complete, so a
    // failed upload never leaves the old file cut short.
    QSaveFile file(p.path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("对不起，不能创建文件%1：%2").arg(p.shown, file.errorString()));
    if (file.write(bytes) != bytes.size())
        throw Exception(QStringLiteral("对不起，不能写入文件%1：%2").arg(p.shown, file.errorString()));
    if (!file.commit())
        throw Exception(busy + QStringLiteral("：") + file.errorString());
}

bool isOrHoldsServerFolder(TAdminThread &s, const QString &canonical)
{
    QStringList folders{s.Context().baseFolder};
    for (const Macro &m : kMacros)
        folders.append(s.Context().*m.folder);
    for (const QString &folder : folders) {
        const QString root = QFileInfo(folder).canonicalFilePath();
        if (root.isEmpty())
            continue;
        if (IsAtOrUnder(root, canonical))
            return true;
    }
    return false;
}

void deleteFolder(TAdminThread &s)
{
    const ServerPath p = expand(s, s.Request().readLongText(), Reach::Tree);
    // Everyone clears the temporary folders (those in the temporary folders
    // and those CREATE_TEMP_FOLDER names); other folders of the server only
    // the supervisor deletes.
    static const QRegularExpression tempName(QStringLiteral("^TEMP_[0-9]+$"));
    const bool temporary = inFolder(p.path, s.Context().tempFolder) || inFolder(p.path, s.Context().systemTempFolder)
        || tempName.match(QFileInfo(p.path).fileName()).hasMatch();
    if (!temporary)
        s.CheckSupervisor(QStringLiteral("对不起，只有系统管理员才能删除服务器的文件夹"));
    // A temporary folder among the backups may hold backups.
    checkBackupFile(s, p, QStringLiteral("对不起，您没有备份数据的权限，不能删除备份文件夹中的文件夹"));
    checkPictureFile(s, p);
    const QFileInfo info(p.path);
    if (!present(p.path))
        return;
    if (info.isSymLink()) {
        // A link is removed as a link; what it points to stays.
        if (!QFile::remove(p.path))
            throw Exception(QStringLiteral("对不起，不能删除文件夹%1").arg(p.shown));
        return;
    }
    if (!info.isDir())
        throw Exception(QStringLiteral("对不起，%1不是文件夹").arg(p.shown));
    if (isOrHoldsServerFolder(s, info.canonicalFilePath()))
        throw Exception(QStringLiteral("对不起，不能删除服务器的文件夹%1").arg(p.shown));
    if (!DeleteFolderTree(p.path, true, true, {}, true))
        throw Exception(QStringLiteral("对不起，文件夹%1没有能全部删除").arg(p.shown));
}

void createTempFolder(TAdminThread &s)
{
    const ServerPath p = expand(s, s.Request().readLongText());
    // What lies among the backups is for whoever makes them.
    checkBackupFile(s, p, QStringLiteral("对不起，您没有备份数据的权限，不能在备份文件夹中创建文件夹"));
    checkPictureFile(s, p);
    // Each folder takes a block and an inode of its own.
    keepDiskReserve(s, p.path, 4096, QStringLiteral("在%1中创建文件夹").arg(p.shown));
    constexpr int kMaxFolders = 100000;
    for (int n = 0; n < kMaxFolders; ++n) {
        const QString name = QStringLiteral("TEMP_%1").arg(n);
        const QString path = IncludeTrailingPathDelimiter(p.path) + name;
        // mkdir itself decides, so two sessions never get one folder.
        if (::mkdir(QFile::encodeName(path).constData(), 0755) == 0) {
            s.Reply().addLongText(joinShown(p.shown, name));
            return;
        }
        if (errno != EEXIST)
            throw Exception(QStringLiteral("对不起，不能创建文件夹%1：%2")
                                .arg(joinShown(p.shown, name), QString::fromLocal8Bit(std::strerror(errno))));
    }
    throw Exception(QStringLiteral("对不起，%1中的临时文件夹太多").arg(p.shown));
}

void renameFile(TAdminThread &s)
{
    MessageReader &r = s.Request();
    const QString oldPath = r.readLongText();
    const QString newPath = r.readLongText();
    const ServerPath from = expand(s, oldPath, Reach::Tree);
    const ServerPath to = expand(s, newPath, Reach::Tree);
    for (const ServerPath *p : {&from, &to}) {
        checkBackupFile(s, *p, QStringLiteral("对不起，您没有备份数据的权限，不能移动备份文件"));
        checkPictureFile(s, *p);
    }
    if (!present(from.path))
        throw Exception(QStringLiteral("对不起，要改名的文件%1不存在").arg(from.shown));
    if (present(to.path))
        throw Exception(QStringLiteral("对不起，文件%1已经存在").arg(to.shown));
    const QFileInfo info(from.path);
    if (info.isDir() && !info.isSymLink() && isOrHoldsServerFolder(s, info.canonicalFilePath()))
        throw Exception(QStringLiteral("对不起，不能移动服务器的文件夹%1").arg(from.shown));
    const bool moved = info.isDir() && !info.isSymLink() ? QDir().rename(from.path, to.path)
                                                          : QFile::rename(from.path, to.path);
    if (!moved)
        throw Exception(QStringLiteral("对不起，文件%1不能改名为%2").arg(from.shown, to.shown));
}

void deleteFile(TAdminThread &s)
{
    const ServerPath p = expand(s, s.Request().readLongText());
    checkBackupFile(s, p, QStringLiteral("对不起，您没有备份数据的权限，不能删除备份文件"));
    checkPictureFile(s, p);
    // A file that is not there is already what the client wants.
    if (!present(p.path))
        return;
    const QFileInfo info(p.path);
    if (info.isDir() && !info.isSymLink())
        throw Exception(QStringLiteral("对不起，%1是文件夹，不是文件").arg(p.shown));
    QFile file(p.path);
    if (!file.remove())
        throw Exception(QStringLiteral("对不起，不能删除文件%1：%2").arg(p.shown, file.errorString()));
}

} // namespace

std::vector<CommandEntry> FileCommands()
{
    using G = CommandGate;
    return {
        {CMD_FILE_EXISTS, G::Authenticated, fileExists},
        {CMD_DOWNLOAD_FILE, G::Authenticated, downloadFile},
        {CMD_LIST_FILES, G::Authenticated, listFiles},
        {CMD_UPLOAD_FILE, G::Authenticated, uploadFile},
        {CMD_DELETE_FOLDER, G::Authenticated, deleteFolder},
        {CMD_CREATE_TEMP_FOLDER, G::Authenticated, createTempFolder},
        {CMD_RENAME_FILE, G::Authenticated, renameFile},
        {CMD_DELETE_FILE, G::Authenticated, deleteFile},
    };
}

} // namespace quendix
