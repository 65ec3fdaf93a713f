/*
 * Gives code one handle on a named file and turns the negative codes and short counts of the layer
 * below into exceptions. Open and Rewrite get the file object and handle number from FileList, and
 * Close gives them back. Reading, writing and seeking go straight to the file object; whatever
 * concerns the file by name, and copying, goes through FileList.
 */
#include "server/files/FileHandler.h"

#include "foundation/EngineError.h"
#include "server/files/AbstractFile.h"

namespace quendix {

namespace {

// Takes the positive code: callers negate what FileList returned.
[[noreturn]] void raiseFileError(int code, const QString &text)
{
    throw QOV_SERVEREngineError(int16_t(code), text);
}

} // namespace

FileHandler::FileHandler(FileList &files)
    : m_files(files)
{
}

FileHandler::~FileHandler()
{
    Close();
}

void FileHandler::Open()
{
    if (m_open)
        return;
    if (!Exists())
        raiseFileError(ERR_FILE_NOT_FOUND, QStringLiteral("打开文件错误，文件不存在:") + m_name);
    bool readOnly = false;
    AbstractFile *file = nullptr;
    const int handle = m_files.OpenFile(m_name, m_memory, m_temporary, m_exclusive, readOnly, file);
    if (handle < 0)
        raiseFileError(-handle, m_name);
    // Set only after success, so a failed Open leaves the handler closed and it can be tried
    // again.
    m_file = file;
    m_handle = handle;
    m_readOnly = readOnly;
    m_open = true;
}

void FileHandler::Close()
{
    if (!m_open)
        return;
    // Nothing to report: writers flush, and the handle is gone either way.
    (void)m_files.CloseFile(m_file, m_handle);
    m_file = nullptr;
    m_handle = 0;
    m_open = false;
}

void FileHandler::Rewrite()
{
    // The members are overwritten below, so a handle still open would never be closed. If creating
    // fails, the handler stays closed.
    Close();
    AbstractFile *file = nullptr;
    const int handle = m_files.CreateFile(m_name, m_memory, m_temporary, file);
    if (handle < 0)
        raiseFileError(-handle, m_name);
    m_file = file;
    m_handle = handle;
    m_readOnly = false;
    m_open = true;
}

void FileHandler::Erase()
{
    if (const int rc = m_files.Delete(m_name, m_memory); rc < 0)
        raiseFileError(-rc, QStringLiteral("删除文件错误：") + m_name);
}

void FileHandler::Rename(const QString &newName)
{
    if (const int rc = m_files.Rename(m_name, m_memory, newName); rc < 0)
        raiseFileError(-rc, QStringLiteral("变更文件名称错误：") + m_name);
    // Only after success, so that a failed rename leaves the handler on the old name.
    m_name = newName;
}

void FileHandler::CopyTo(const QString &target, bool compress, int step, const CopyProgress &progress, void *data)
{
    // A closed handler copies nothing and reports nothing, unlike Read and Write, which raise an
    // error.
    if (!m_open)
        return;
    if (const int rc = m_files.CopyTo(m_file, m_handle, step, progress, data, compress, target, m_memory); rc < 0)
        raiseFileError(-rc, QStringLiteral("拷贝文件错误：") + m_name);
}

void FileHandler::CopyFrom(const QString &source, bool compress, int step, const CopyProgress &progress, void *data)
{
    if (!m_open)
        return;
    if (const int rc = m_files.CopyFrom(m_file, m_handle, step, progress, data, compress, source, m_memory); rc < 0)
        raiseFileError(-rc, QStringLiteral("拷贝文件错误：") + m_name);
}

int64_t FileHandler::Read(char *buffer, int64_t count, bool shortReadAllowed)
{
    if (!m_file)
        raiseFileError(ERR_FILE_READ, QStringLiteral("读文件错误，文件对象没有产生：") + m_name);
    const int64_t n = m_file->Read(m_handle, buffer, count);
    // With 10 bytes left and 16 asked for, this returns 10 or raises an error, by
    // shortReadAllowed; the position has moved by 10 either way.
    if (n < 0 || (n < count && !shortReadAllowed))
        raiseFileError(ERR_FILE_READ, QStringLiteral("读文件错误：") + m_name);
    return n;
}

void FileHandler::Write(const char *buffer, int64_t count)
{
    if (!m_file)
        raiseFileError(ERR_FILE_WRITE, QStringLiteral("写文件错误，文件对象没有产生：") + m_name);
    // A partial write counts as failed, though the position has moved past the bytes written. A
    // count of 0 cuts the file there and passes, as 0 is returned.
    if (m_file->Write(m_handle, buffer, count) != count)
        raiseFileError(ERR_FILE_WRITE, QStringLiteral("写文件错误：") + m_name);
}

void FileHandler::Flush()
{
    if (!m_file || !m_file->Flush(m_handle))
        raiseFileError(ERR_FILE_WRITE, QStringLiteral("文件操作错误：") + m_name);
}

int64_t FileHandler::Seek(int origin, int64_t offset)
{
    const int64_t position = m_file ? m_file->Seek(m_handle, origin, offset) : -1;
    if (position < 0)
        raiseFileError(ERR_FILE_READ, QStringLiteral("文件操作错误：") + m_name);
    return position;
}

bool FileHandler::Exists() const
{
    return m_files.Exists(m_name, m_memory);
}

void FileHandler::Lock()
{
    // Holds off other threads over several calls; the mutex is recursive, so this thread can still
    // Read, Write and Seek. Calls that go through FileList, such as Close, must wait until after
    // Unlock, because FileList's mutex is taken first.
    if (m_file)
        m_file->mutex().lock();
}

void FileHandler::Unlock()
{
    // Needs the same m_file as Lock, and the same thread: after a Close it would release nothing.
    if (m_file)
        m_file->mutex().unlock();
}

} // namespace quendix
