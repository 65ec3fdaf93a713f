/*
 * Carries out file, folder and backup operations on the server, each as one request: the arguments
 * are added in a fixed order, transact() sends them, and the reply is read where there is one.
 * Uploads and downloads hold the whole file in memory as a single block. Local file errors are
 * thrown as an Exception by fileError().
 */
#include "client/core/FileRequests.h"

#include "client/core/ServerRequest.h"
#include "foundation/CommandCodes.h"

#include <QFile>

namespace quendix {

namespace {

[[noreturn]] void fileError(const QFile &file)
{
    throw Exception(file.fileName() + QStringLiteral("：") + file.errorString());
}

// For requests that send just a path and read nothing from the reply; a failure shows only as an
// exception from the exchange.
void pathRequest(uint16_t code, const QString &path)
{
    ServerRequest r(code);
    r.request().addLongText(path);
    r.transact();
}

} // namespace

void DOWNLOAD_FILE(const QString &ServerPath, const QString &LocalFile)
{
    QFile file(LocalFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fileError(file);
    QByteArray bytes;
    {
        ServerRequest r(CMD_DOWNLOAD_FILE);
        r.request().addLongText(ServerPath);
        bytes = r.transact().readBlock();
    }
    // QFile buffers its writes, so a full disk may not show until flush(); both results are
    // checked before the download counts as done.
    if (file.write(bytes) != bytes.size() || !file.flush())
        fileError(file);
    file.close();
}

void UPLOAD_FILE(const QString &ServerPath, const QString &LocalFile)
{
    QFile file(LocalFile);
    if (!file.open(QIODevice::ReadOnly))
        fileError(file);
    const QByteArray bytes = file.readAll();
    // readAll() returns whatever it got before an error, so without this check a partly read file
    // would be uploaded as if it were complete.
    if (file.error() != QFileDevice::NoError)
        fileError(file);
    file.close();
    ServerRequest r(CMD_UPLOAD_FILE);
    r.request().addLongText(ServerPath);
    r.request().addBlock(bytes);
    r.transact();
}

void LIST_FILES(const QString &Folder, const QString &Mask, QStringList &List, bool WithFolder)
{
    QString text;
    {
        ServerRequest r(CMD_LIST_FILES);
        MessageWriter &w = r.request();
        w.addLongText(Folder);
        w.addByte(WithFolder ? 1 : 0);
        w.addShortText(Mask);
        text = r.transact().readLongText();
    }
    // The reply is one text with a name per line: "a\r\nb\r\n" splits into "a", "b" and an empty
    // last entry, which is dropped. An empty reply ends as an empty list in the same way.
    text.remove(u'\r');
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the last line break ends a line, it starts none
    // List is assigned last, so it keeps its old names when the request throws.
    List = lines;
}

void RENAME_FILE(const QString &OldPath, const QString &NewPath)
{
    ServerRequest r(CMD_RENAME_FILE);
    r.request().addLongText(OldPath);
    r.request().addLongText(NewPath);
    r.transact();
}

void DELETE_FILE(const QString &Path)
{
    pathRequest(CMD_DELETE_FILE, Path);
}

bool FILE_EXISTS(const QString &Path)
{
    ServerRequest r(CMD_FILE_EXISTS);
    r.request().addLongText(Path);
    return r.transact().readFlag();
}

void DELETE_FOLDER(const QString &Path)
{
    pathRequest(CMD_DELETE_FOLDER, Path);
}

QString CREATE_TEMP_FOLDER(const QString &Path)
{
    ServerRequest r(CMD_CREATE_TEMP_FOLDER);
    r.request().addLongText(Path);
    return r.transact().readLongText();
}

void BACKUP_DATABASE(const QString &BackupName)
{
    ServerRequest r(CMD_BACKUP_DATABASE);
    r.request().addShortText(BackupName);
    r.transact();
}

void RESTORE_DATABASE(const QString &BackupName, const QString &Password)
{
    ServerRequest r(CMD_RESTORE_DATABASE);
    r.request().addShortText(BackupName);
    r.request().addShortText(Password);
    r.transact();
}

} // namespace quendix
