#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace quendix {

// File error codes besides ERR_FILE_READ, ERR_FILE_WRITE and
// ERR_FILE_NOT_FOUND of foundation/EngineError.h.
enum FileErrorCodes : int16_t {
    ERR_TOO_MANY_OPEN_FILES = 11012,
    ERR_FILE_IN_USE = 11013,
    ERR_INVALID_HANDLE = 11014,
    ERR_NOT_ENOUGH_MEMORY = 11016,
    ERR_INVALID_DRIVE = 11023,
    ERR_NOT_SAME_DEVICE = 11025,
    ERR_FILE_OTHER = 11047,
};

// Thin wrappers of the system's file calls. None of them throws; a failure
// answers -1, false or INVALID_FILE_HANDLE, and FileErrorCode() then tells
// why (errno is per thread, so so is the answer).
using FileHandle = int;
inline constexpr FileHandle INVALID_FILE_HANDLE = -1;

// Attribute bits as the file layer reads them.
inline constexpr int FILE_ATTR_READONLY = 0x01; // we may not write it
inline constexpr int FILE_ATTR_HIDDEN = 0x02; // name starts with "."
inline constexpr int FILE_ATTR_DIRECTORY = 0x10;
inline constexpr int FILE_ATTR_NORMAL = 0x80; // none of the above

// Open modes: access in the low two bits, sharing in bits 4 to 7. Sharing is
// an advisory flock(): "none" takes it exclusively, any sharing takes it shared,
// so an exclusive holder shuts out every other opener of ours.
inline constexpr int FILE_MODE_READ = 0x00;
inline constexpr int FILE_MODE_WRITE = 0x01;
inline constexpr int FILE_MODE_READ_WRITE = 0x02;
inline constexpr int FILE_SHARE_EXCLUSIVE = 0x10;
inline constexpr int FILE_SHARE_DENY_WRITE = 0x20; // others may read
inline constexpr int FILE_SHARE_DENY_READ = 0x30; // others may write
inline constexpr int FILE_SHARE_DENY_NONE = 0x40;

int FileAttributes(const QString &path);
// Last-write time in local time as a DOS date-time; -1 for a missing file,
// a folder, or a time a DOS date-time cannot hold.
int32_t FileAgeDos(const QString &path);
bool FileExistsDos(const QString &path);

// Opens an existing file. A temporary file is unlinked at once, so it goes
// when its last descriptor closes.
FileHandle OpenFileHandle(const QString &path, int mode, bool temporary);
// Creates or truncates the file for reading and writing, exclusively. The lock
// is taken before truncating, so a file another process holds is left intact.
FileHandle CreateFileHandle(const QString &path, bool temporary);
bool CloseFileHandle(FileHandle handle);
bool DeleteDiskFile(const QString &path);
bool MoveDiskFile(const QString &from, const QString &to);
bool LockFileRange(FileHandle handle, int64_t offset, int64_t length);
bool UnlockFileRange(FileHandle handle, int64_t offset, int64_t length);
bool FlushFileHandle(FileHandle handle);
// Cuts or extends the file at the current position.
bool SetEndOfFileHandle(FileHandle handle);
// Origin 0 start, 1 current, 2 end; the new position, -1 on failure.
int64_t SeekFileHandle(FileHandle handle, int origin, int64_t offset);
// Bytes transferred (fewer than count only at the end of the file), -1 on failure.
int64_t ReadFileHandle(FileHandle handle, void *buffer, int64_t count);
int64_t WriteFileHandle(FileHandle handle, const void *buffer, int64_t count);

// The file error code of the calling thread's last failed system call.
int16_t FileErrorCode();
int16_t FileErrorCodeOf(int osError);

// Deletes the files of a folder (path is a folder) or matching a file mask
// (path like "/x/*.tmp"), descending into sub-folders when recurse is set,
// then removes the folder itself, or hands it to folderCallback when one is
// given. Symbolic links are deleted as links, never followed. True when every
// folder removal (or callback) succeeded.
bool DeleteFolderTree(const QString &path, bool isFolder, bool deleteFiles,
                      const std::function<bool(const QString &folder)> &folderCallback, bool recurse);

} // namespace quendix
