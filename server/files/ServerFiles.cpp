/*
 * Wraps the POSIX calls for opening, locking, moving data, and removing files and folders. Both
 * ways of opening run through openRetrying and finishOpen, which takes a flock before anything is
 * cut. Reading and writing loop over partial transfers, and FileErrorCodeOf maps errno to the file
 * error codes. Because the code is fetched from errno afterwards, cleanup on the failure paths of
 * an open preserves it, and callers must ask before making another system call.
 */
#include "server/files/ServerFiles.h"

#include "foundation/EngineError.h"

#include <QFile>

#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quendix {

namespace {

QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

// Keeps errno across cleanup calls, so FileErrorCode() reports the first failure.
class ErrnoKeeper
{
public:
    ErrnoKeeper()
        : m_saved(errno)
    {
    }
    ~ErrnoKeeper() { errno = m_saved; }

private:
    int m_saved;
};

void closeKeepingErrno(int fd)
{
    ErrnoKeeper keep;
    ::close(fd);
}

// Bits 4 to 7 of mode hold the sharing: 0 or 1 ask for an exclusive flock, larger values for a
// shared one, so 0x12 excludes and 0x42 shares. The lock belongs to the open file description, so
// two opens in one process conflict as well. LOCK_NB makes a conflict fail at once with
// EWOULDBLOCK, which maps to ERR_FILE_IN_USE.
bool takeShareLock(int fd, int mode)
{
    const int share = (mode >> 4) & 0x0F;
    const int op = (share <= 1 ? LOCK_EX : LOCK_SH) | LOCK_NB;
    int rc;
    do {
        rc = ::flock(fd, op);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

int openRetrying(const QByteArray &path, int flags, mode_t permissions = 0)
{
    int fd;
    do {
        fd = ::open(path.constData(), flags, permissions);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The open descriptor keeps the data reachable after the name is gone, and the system frees it on
// the last close. On failure the descriptor is closed here, so the caller must not close it again.
bool unlinkIfTemporary(int fd, const QByteArray &path, bool temporary)
{
    if (!temporary)
        return true;
    if (::unlink(path.constData()) == 0)
        return true;
    closeKeepingErrno(fd);
    return false;
}

// The last steps of every open: the share lock (before a truncation, so an
// open file is never cut), the name of a temporary file gone at once, the
// read-ahead hint. Closes the descriptor on failure.
FileHandle finishOpen(int fd, const QByteArray &path, int mode, bool temporary, bool truncate)
{
    if (!takeShareLock(fd, mode) || (truncate && ::ftruncate(fd, 0) != 0)) {
        closeKeepingErrno(fd);
        return INVALID_FILE_HANDLE;
    }
    if (!unlinkIfTemporary(fd, path, temporary))
        return INVALID_FILE_HANDLE;
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL); // only a hint
    return fd;
}

bool setRangeLock(FileHandle handle, int64_t offset, int64_t length, short type)
{
    // fcntl takes a length of 0 as "to the end of the file", so it is refused here instead of
    // locking more than was asked.
    if (offset < 0 || length <= 0) {
        errno = EINVAL;
        return false;
    }
    // Zeroed because open-file-description locks require l_pid to be 0.
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = length;
    // Open-file-description locks: they conflict between two descriptors of
    // one process too, unlike classic POSIX record locks.
    return ::fcntl(handle, F_OFD_SETLK, &fl) == 0;
}

} // namespace

// Answers -1 when stat fails. Read-only means that this process may not write, whatever the mode
// bits say; hidden means that the last path part starts with a dot.
int FileAttributes(const QString &path)
{
    const QByteArray native = nativePath(path);
    struct stat st;
    if (::stat(native.constData(), &st) != 0)
        return -1;
    int attributes = 0;
    if (S_ISDIR(st.st_mode))
        attributes |= FILE_ATTR_DIRECTORY;
    if (::access(native.constData(), W_OK) != 0)
        attributes |= FILE_ATTR_READONLY;
    const qsizetype slash = path.lastIndexOf(u'/');
    if (path.mid(slash + 1).startsWith(u'.'))
        attributes |= FILE_ATTR_HIDDEN;
    return attributes == 0 ? FILE_ATTR_NORMAL : attributes;
}

// Packs the local modification time into 32 bits, the date above the time; seconds are halved to
// fit 5 bits, so 14:30:10 gives 14 << 11 | 30 << 5 | 5 = 29637. Seven bits for the year allow 1980
// to 2107. Years from 2044 on set the sign bit, yet no valid time gives -1, since the month never
// reaches 15.
int32_t FileAgeDos(const QString &path)
{
    struct stat st;
    if (::stat(nativePath(path).constData(), &st) != 0)
        return -1;
    if (S_ISDIR(st.st_mode))
        return -1;
    struct tm local = {};
    if (::localtime_r(&st.st_mtime, &local) == nullptr)
        return -1;
    const int year = local.tm_year + 1900;
    if (year < 1980 || year > 2107)
        return -1;
    const uint32_t date = (uint32_t(year - 1980) << 9) | (uint32_t(local.tm_mon + 1) << 5) | uint32_t(local.tm_mday);
    const uint32_t time = (uint32_t(local.tm_hour) << 11) | (uint32_t(local.tm_min) << 5) | uint32_t(local.tm_sec / 2);
    return int32_t((date << 16) | time);
}

bool FileExistsDos(const QString &path)
{
    return FileAgeDos(path) != -1;
}

FileHandle OpenFileHandle(const QString &path, int mode, bool temporary)
{
    int flags = O_CLOEXEC;
    switch (mode & 0x03) {
    case 0: flags |= O_RDONLY; break;
    case 1: flags |= O_WRONLY; break;
    case 2: flags |= O_RDWR; break;
    default: errno = EINVAL; return INVALID_FILE_HANDLE;
    }
    const QByteArray native = nativePath(path);
    const int fd = openRetrying(native, flags);
    if (fd < 0)
        return INVALID_FILE_HANDLE;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        closeKeepingErrno(fd);
        return INVALID_FILE_HANDLE;
    }
    // Linux lets a folder be opened for reading, so it is caught here; errno is set after the
    // close, which could overwrite it.
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return INVALID_FILE_HANDLE;
    }
    return finishOpen(fd, native, mode, temporary, false);
}

FileHandle CreateFileHandle(const QString &path, bool temporary)
{
    const QByteArray native = nativePath(path);
    // No O_TRUNC: the content may be cut only once finishOpen holds the lock.
    const int fd = openRetrying(native, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return INVALID_FILE_HANDLE;
    return finishOpen(fd, native, FILE_SHARE_EXCLUSIVE, temporary, true);
}

bool CloseFileHandle(FileHandle handle)
{
    // No retry on EINTR: the descriptor is gone either way on Linux.
    return ::close(handle) == 0;
}

bool DeleteDiskFile(const QString &path)
{
    return ::unlink(nativePath(path).constData()) == 0;
}

// Replaces an existing file of the new name in one step; a move to another file system fails with
// EXDEV.
bool MoveDiskFile(const QString &from, const QString &to)
{
    return ::rename(nativePath(from).constData(), nativePath(to).constData()) == 0;
}

bool LockFileRange(FileHandle handle, int64_t offset, int64_t length)
{
    return setRangeLock(handle, offset, length, F_WRLCK);
}

bool UnlockFileRange(FileHandle handle, int64_t offset, int64_t length)
{
    return setRangeLock(handle, offset, length, F_UNLCK);
}

bool FlushFileHandle(FileHandle handle)
{
    return ::fsync(handle) == 0;
}

bool SetEndOfFileHandle(FileHandle handle)
{
    const off_t position = ::lseek(handle, 0, SEEK_CUR);
    return position >= 0 && ::ftruncate(handle, position) == 0;
}

int64_t SeekFileHandle(FileHandle handle, int origin, int64_t offset)
{
    int whence;
    switch (origin) {
    case 0: whence = SEEK_SET; break;
    case 1: whence = SEEK_CUR; break;
    case 2: whence = SEEK_END; break;
    default: errno = EINVAL; return -1;
    }
    return ::lseek(handle, offset, whence);
}

// Repeats until count bytes are in or the file ends, so a short result means the end of the file.
// An error discards the count of what was already read.
int64_t ReadFileHandle(FileHandle handle, void *buffer, int64_t count)
{
    if (count < 0) {
        errno = EINVAL;
        return -1;
    }
    auto *out = static_cast<char *>(buffer);
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(handle, out + done, size_t(count - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

// Answers count or -1; after an error part of the data may already be in the file.
int64_t WriteFileHandle(FileHandle handle, const void *buffer, int64_t count)
{
    if (count < 0) {
        errno = EINVAL;
        return -1;
    }
    const auto *in = static_cast<const char *>(buffer);
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(handle, in + done, size_t(count - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        done += n;
    }
    return done;
}

int16_t FileErrorCodeOf(int osError)
{
    switch (osError) {
    case ENOENT:
    case ENOTDIR: return ERR_FILE_NOT_FOUND;
    case EMFILE:
    case ENFILE: return ERR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EWOULDBLOCK:
    case EBUSY:
    case ETXTBSY:
    case EROFS:
    case EISDIR: return ERR_FILE_IN_USE;
    case EBADF: return ERR_INVALID_HANDLE;
    case ENOMEM: return ERR_NOT_ENOUGH_MEMORY;
    case ENODEV:
    case ENXIO: return ERR_INVALID_DRIVE;
    case EXDEV: return ERR_NOT_SAME_DEVICE;
    default: return ERR_FILE_OTHER;
    }
}

int16_t FileErrorCode()
{
    return FileErrorCodeOf(errno);
}

bool DeleteFolderTree(const QString &path, bool isFolder, bool deleteFiles,
                      const std::function<bool(const QString &folder)> &folderCallback, bool recurse)
{
    bool result = true;
    if (deleteFiles) {
        QString folder;
        QByteArray mask;
        if (isFolder) {
            folder = path;
            mask = "*";
        } else {
            const qsizetype slash = path.lastIndexOf(u'/');
            folder = slash < 0 ? QStringLiteral(".") : path.left(slash + 1);
            mask = nativePath(path.mid(slash + 1));
        }
        const QByteArray nativeFolder = nativePath(folder);
        if (DIR *dir = ::opendir(nativeFolder.constData())) {
            // A folder without the write bit cannot lose its entries.
            struct stat self;
            if (::stat(nativeFolder.constData(), &self) == 0 && (self.st_mode & S_IWUSR) == 0)
                (void)::chmod(nativeFolder.constData(), self.st_mode | S_IWUSR);
            const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
            while (const dirent *entry = ::readdir(dir)) {
                const QByteArray name(entry->d_name);
                if (name == "." || name == "..")
                    continue;
                // With no flags set, the pattern "*" also matches names that start with a dot,
                // which must go before rmdir can work.
                if (::fnmatch(mask.constData(), name.constData(), 0) != 0)
                    continue;
                const QString child = prefix + QFile::decodeName(name);
                const QByteArray nativeChild = nativePath(child);
                struct stat st;
                // lstat does not follow links, so a link to a folder is unlinked like a file and
                // its target is left alone.
                if (::lstat(nativeChild.constData(), &st) != 0)
                    continue;
                if (S_ISDIR(st.st_mode)) {
                    if (recurse && !DeleteFolderTree(child, true, true, folderCallback, true))
                        result = false;
                } else {
                    (void)::unlink(nativeChild.constData()); // a failure shows as the folder staying
                }
            }
            ::closedir(dir);
        }
    }
    if (isFolder) {
        // The removal stands first in each expression, so it is tried even after a failure further
        // down the tree.
        if (folderCallback)
            result = folderCallback(path) && result;
        else
            result = ::rmdir(nativePath(path).constData()) == 0 && result;
    }
    return result;
}

} // namespace quendix
