/*
 * Backs a file object with one operating system descriptor, kept in m_handle and invalid while the
 * storage is closed. openStorage obtains it and records the length in m_size; the positioned calls
 * then use it, and closeStorage gives it up. Since all handles share the descriptor's position,
 * reads, writes and cuts seek first, and no other call may come between the seek and the transfer.
 * Failed system calls leave their reason in errno, which FileErrorCode() turns into a code.
 */
#include "server/files/PhysicalFile.h"

#include "foundation/EngineError.h"

namespace quendix {

PhysicalFile::PhysicalFile(QString name)
    : AbstractFile(std::move(name))
{
}

PhysicalFile::~PhysicalFile()
{
    if (m_handle != INVALID_FILE_HANDLE)
        (void)CloseFileHandle(m_handle); // nothing left to tell; writers flush before
}

int PhysicalFile::Rename(const QString &newName)
{
    std::lock_guard<std::recursive_mutex> lock(mutex());
    if (openHandleCount() > 0)
        return -ERR_FILE_IN_USE;
    if (!MoveDiskFile(name(), newName))
        return -FileErrorCode();
    setNameLocked(newName);
    return 0;
}

int PhysicalFile::Erase()
{
    std::lock_guard<std::recursive_mutex> lock(mutex());
    if (openHandleCount() > 0)
        return -ERR_FILE_IN_USE;
    return DeleteDiskFile(name()) ? 0 : -FileErrorCode();
}

int PhysicalFile::openStorage(bool truncate)
{
    if (truncate) {
        m_handle = CreateFileHandle(name(), isTemporary());
        if (m_handle == INVALID_FILE_HANDLE)
            return -FileErrorCode();
        m_size = 0;
        return 0;
    }
    const int attributes = FileAttributes(name());
    if (attributes == -1)
        return -FileErrorCode();
    if (attributes & FILE_ATTR_DIRECTORY)
        return -ERR_FILE_NOT_FOUND;
    setReadOnly(attributes & FILE_ATTR_READONLY);
    // Exclusive opening becomes a lock on the file itself, so it also holds against other
    // processes that take such locks.
    const int mode = (isReadOnly() ? FILE_MODE_READ : FILE_MODE_READ_WRITE)
        | (isExclusive() ? FILE_SHARE_EXCLUSIVE : FILE_SHARE_DENY_NONE);
    m_handle = OpenFileHandle(name(), mode, isTemporary());
    if (m_handle == INVALID_FILE_HANDLE)
        return -FileErrorCode();
    const int64_t end = SeekFileHandle(m_handle, 2, 0);
    if (end < 0) {
        // Read before closing, since CloseFileHandle may overwrite errno.
        const int code = FileErrorCode();
        (void)CloseFileHandle(m_handle);
        m_handle = INVALID_FILE_HANDLE;
        return -code;
    }
    m_size = end;
    return 0;
}

bool PhysicalFile::closeStorage()
{
    const bool closed = CloseFileHandle(m_handle);
    // Cleared even when closing failed: the descriptor is gone, and the destructor must not close
    // it a second time.
    m_handle = INVALID_FILE_HANDLE;
    return closed;
}

int64_t PhysicalFile::readAt(int64_t position, char *buffer, int64_t count)
{
    if (SeekFileHandle(m_handle, 0, position) != position)
        return -1;
    return ReadFileHandle(m_handle, buffer, count);
}

int64_t PhysicalFile::writeAt(int64_t position, const char *buffer, int64_t count)
{
    if (SeekFileHandle(m_handle, 0, position) != position)
        return -1;
    return WriteFileHandle(m_handle, buffer, count);
}

bool PhysicalFile::truncateAt(int64_t position)
{
    // SetEndOfFileHandle cuts at the descriptor's current position, so the seek must come first.
    return SeekFileHandle(m_handle, 0, position) == position && SetEndOfFileHandle(m_handle);
}

bool PhysicalFile::flushStorage()
{
    return FlushFileHandle(m_handle);
}

bool PhysicalFile::lockStorage(int64_t start, int64_t length)
{
    return LockFileRange(m_handle, start, length);
}

bool PhysicalFile::unlockStorage(int64_t start, int64_t length)
{
    return UnlockFileRange(m_handle, start, length);
}

} // namespace quendix
