#pragma once

#include <QString>
#include <QStringList>

namespace quendix {

// Files and folders on the server, and the backups it keeps. Server paths may
// begin with a folder macro such as "{BACKUP}".

// LocalFile is created (or emptied) before the request, so a failure on the
// server leaves it empty.
void DOWNLOAD_FILE(const QString &ServerPath, const QString &LocalFile);
void UPLOAD_FILE(const QString &ServerPath, const QString &LocalFile);
// The names in Folder matching Mask replace List.
void LIST_FILES(const QString &Folder, const QString &Mask, QStringList &List, bool WithFolder = false);
void RENAME_FILE(const QString &OldPath, const QString &NewPath);
void DELETE_FILE(const QString &Path);
bool FILE_EXISTS(const QString &Path);
void DELETE_FOLDER(const QString &Path);
// The numbered work folder the server created below Path.
QString CREATE_TEMP_FOLDER(const QString &Path);

// Progress arrives through the transport's serverMessage hook.
void BACKUP_DATABASE(const QString &BackupName);
void RESTORE_DATABASE(const QString &BackupName, const QString &Password);

} // namespace quendix
