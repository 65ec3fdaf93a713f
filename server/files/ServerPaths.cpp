/*
 * Works on names and paths as plain text, and on top of that makes private folders and maps client
 * paths into a server folder. The text routines keep no state and, apart from the temporary
 * folder, locale and canonical path lookups, need only their arguments. ResolveClientPath builds
 * on them: it first refuses bad forms by text alone, then joins the parts to the base, and last
 * asks the disk where links lead.
 */
#include "server/files/ServerPaths.h"

#include "foundation/EngineError.h"
#include "foundation/Exception.h"
#include "server/files/ServerFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace quendix {

QString RemoveExtension(const QString &fileName, const QString &extension)
{
    // The "." must lie behind the last "/": "/a.b/c" has its "." at 2 and its "/" at 4, so it
    // stays whole. A name such as ".profile" has its "." at 0 and comes back empty when no other
    // extension is asked for.
    const qsizetype dot = fileName.lastIndexOf(EXTENSION_DELIMITER);
    if (dot < 0 || dot < fileName.lastIndexOf(PATH_DELIMITER))
        return fileName;
    if (!extension.isEmpty() && fileName.mid(dot).compare(extension, Qt::CaseInsensitive) != 0)
        return fileName;
    return fileName.left(dot);
}

QString ExtractFileNameWithoutExtension(const QString &path, const QString &extension)
{
    return RemoveExtension(path.mid(path.lastIndexOf(PATH_DELIMITER) + 1), extension);
}

qsizetype LastPos(const QString &part, const QString &text)
{
    // lastIndexOf would find an empty part at the end of the text, so it is answered as not found
    // here.
    if (part.isEmpty())
        return 0;
    return text.lastIndexOf(part) + 1;
}

qsizetype LastDelimiter(const QString &delimiters, const QString &text)
{
    for (qsizetype i = text.size() - 1; i >= 0; --i)
        if (delimiters.contains(text.at(i)))
            return i + 1;
    return 0;
}

QString IncludeTrailingPathDelimiter(const QString &path)
{
    if (path.isEmpty() || path.endsWith(PATH_DELIMITER))
        return path;
    return path + PATH_DELIMITER;
}

// The "/" added to folder keeps "/srv/data2" from counting as under "/srv/data". An empty folder
// matches any path, so ResolveClientPath tests its canonical root for empty before calling.
bool IsAtOrUnder(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(IncludeTrailingPathDelimiter(folder));
}

QString ExtractFolderPart(const QString &path)
{
    return path.left(path.lastIndexOf(PATH_DELIMITER) + 1);
}

QString NextToken(const QString &text, qsizetype &position, QChar delimiter)
{
    const qsizetype start = qMax<qsizetype>(position - 1, 0);
    qsizetype end = text.indexOf(delimiter, start);
    if (end < 0)
        end = text.size();
    // One step passes the delimiter and one turns the index 1-based. For "a;b" the position goes
    // 1, 3, 5, and 5 is past the size, which ends the caller's loop. For "a;" it goes to 3 at
    // once, so no empty last token is seen.
    position = end + 2;
    return text.mid(start, end - start).trimmed();
}

bool IsFloatText(const QString &text)
{
    bool ok = false;
    QLocale::system().toDouble(text.trimmed(), &ok);
    // The C format is the second try, so "1.5" also passes where the system writes a decimal
    // comma.
    if (!ok)
        QLocale::c().toDouble(text.trimmed(), &ok);
    return ok;
}

QString LongPathName(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

QString GetSystemTempFolder()
{
    QString temp = QDir::tempPath();
    // The size test keeps a bare "/" from becoming empty.
    while (temp.size() > 1 && temp.endsWith(PATH_DELIMITER))
        temp.chop(1);
    return temp;
}

void MakePrivateFolder(const QString &path)
{
    const QString parent = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(parent))
        throw Exception(QStringLiteral("不能创建文件夹 %1").arg(parent));
    const QByteArray native = QFile::encodeName(path);
    // Reads errno when it is called, so it must directly follow the system call that failed.
    auto failed = [&](const char *what) {
        return Exception(QStringLiteral("不能创建私有文件夹 %1（%2）：%3")
                             .arg(path, QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(errno))));
    };
    // An existing entry is no error yet; the checks below decide whether it will do.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw failed("mkdir");
    struct stat st { };
    // lstat looks at the entry itself, so a symbolic link fails the folder test even when it
    // points to a folder of this user.
    if (::lstat(native.constData(), &st) != 0)
        throw failed("lstat");
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        throw Exception(QStringLiteral("不能使用文件夹 %1：它不是本程序用户自己的文件夹").arg(path));
    // Needed for a folder that was there already, whose mode mkdir did not set.
    if (::chmod(native.constData(), 0700) != 0)
        throw failed("chmod");
}

namespace {

[[noreturn]] void refuseClientPath(const QString &clientPath)
{
    QString shown = clientPath;
    shown.replace(QChar(0), u'?');
    throw QOV_SERVEREngineError(ERR_FILE_IN_USE,
                                QStringLiteral("拒绝访问，文件路径不能超出服务器指定的文件夹：") + shown);
}

} // namespace

QString ResolveClientPath(const QString &base, const QString &clientPath)
{
    // System calls end a path at the first NUL, so the text checked here and the file opened would
    // differ.
    if (clientPath.contains(QChar(0)))
        refuseClientPath(clientPath);
    QString relative = clientPath;
    relative.replace(u'\\', PATH_DELIMITER);
    const bool driveLetter = relative.size() >= 2 && relative.at(1) == u':' && relative.at(0).isLetter();
    if (relative.startsWith(PATH_DELIMITER) || driveLetter)
        refuseClientPath(clientPath);

    QStringList parts;
    for (const QString &part : relative.split(PATH_DELIMITER, Qt::SkipEmptyParts)) {
        if (part == QStringLiteral("."))
            continue;
        // Refused outright rather than folded, so even "a/../b", which would stay inside, fails.
        // Empty and "." parts are merely dropped: "a//.\b" becomes "a/b".
        if (part == QStringLiteral(".."))
            refuseClientPath(clientPath);
        parts.append(part);
    }

    QString root = base;
    while (root.size() > 1 && root.endsWith(PATH_DELIMITER))
        root.chop(1);
    const QString resolved = parts.isEmpty() ? root : IncludeTrailingPathDelimiter(root) + parts.join(PATH_DELIMITER);

    // A symbolic link inside the folder may still point out of it: the part
    // of the path that exists must stay under the folder once links resolve.
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    // With no root on disk there are no links below it to follow, and the joined text is the
    // answer.
    if (!canonicalRoot.isEmpty()) {
        // Climbs to the nearest entry that exists, since a file yet to be created has no canonical
        // form. With root "/srv/q" and no "new" in it, "/srv/q/new/x" goes back to "/srv/q".
        QString existing = resolved;
        // A dangling link counts as existing: creating through it would write outside.
        while (!QFileInfo::exists(existing) && !QFileInfo(existing).isSymLink() && existing != root)
            existing = ExtractFolderPart(existing).chopped(1);
        const QString canonical = QFileInfo(existing).canonicalFilePath();
        // A dangling link has an empty canonical path and is refused here.
        if (canonical.isEmpty() || !IsAtOrUnder(canonical, canonicalRoot))
            refuseClientPath(clientPath);
    }
    return resolved;
}

} // namespace quendix
