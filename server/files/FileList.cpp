/*
 * Opens, closes, renames, deletes and copies files by name, handling the disk and memory kinds
 * through the same AbstractFile calls. An operation looks its name up among the registered
 * objects, refuses when open handles stand in the way, and then lets the object do the work. A
 * disk object stays registered only while a handle is open, so a disk name with no object goes
 * straight to the file system. The copies call CreateFile, OpenFile and CloseFile while already
 * holding the registry's mutex, which therefore has to be recursive.
 */
#include "server/files/FileList.h"

#include "foundation/Compression.h"
#include "foundation/EngineError.h"
#include "foundation/Exception.h"
#include "server/files/MemoryFile.h"
#include "server/files/PhysicalFile.h"
#include "server/files/ServerFiles.h"

#include <algorithm>

namespace quendix {

namespace {

using Locker = std::lock_guard<std::recursive_mutex>;

constexpr int64_t kCopyBlock = 65536;

} // namespace

FileList::FileList() = default;
FileList::~FileList() = default;

FileList &FileList::instance()
{
    static FileList list;
    return list;
}

AbstractFile *FileList::find(const QString &name, bool memory) const
{
    const QString wanted = name.trimmed();
    const Qt::CaseSensitivity cs = memory ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (const auto &file : m_files)
        if (file->isMemory() == memory && file->name().compare(wanted, cs) == 0)
            return file.get();
    return nullptr;
}

// Compares addresses without following the pointer, so it can be asked about an object that is
// already gone; null answers false.
bool FileList::isRegistered(const AbstractFile *file) const
{
    return file && std::any_of(m_files.begin(), m_files.end(), [&](const auto &f) { return f.get() == file; });
}

// The registry owns its objects, so this destroys the file object, and the pointer passed in must
// not be used afterwards.
void FileList::unregister(const AbstractFile *file)
{
    m_files.erase(std::remove_if(m_files.begin(), m_files.end(), [&](const auto &f) { return f.get() == file; }),
                  m_files.end());
}

std::unique_ptr<AbstractFile> FileList::makeFile(const QString &name, bool memory) const
{
    if (memory)
        return std::make_unique<MemoryFile>(name.trimmed());
    return std::make_unique<PhysicalFile>(name.trimmed());
}

int FileList::CreateFile(const QString &name, bool memory, bool temporary, AbstractFile *&file)
{
    Locker lock(m_mutex);
    file = nullptr;
    AbstractFile *object = find(name, memory);
    const bool fresh = object == nullptr;
    if (object && object->openHandleCount() > 0)
        return -ERR_FILE_IN_USE;
    if (fresh) {
        m_files.push_back(makeFile(name, memory));
        object = m_files.back().get();
    }
    // Both flags go in before Rewrite because PhysicalFile reads the temporary flag while it opens
    // its storage.
    object->setExclusive(true);
    object->setTemporary(temporary);
    const int handle = object->Rewrite();
    if (handle < 0) {
        // A disk object that failed to open has no handles and must not linger in the registry; a
        // memory object may stay without handles.
        if (!memory)
            unregister(object);
        return handle;
    }
    file = object;
    return handle;
}

int FileList::OpenFile(const QString &name, bool memory, bool temporary, bool exclusive, bool &readOnly,
                       AbstractFile *&file)
{
    Locker lock(m_mutex);
    file = nullptr;
    AbstractFile *object = find(name, memory);
    // A file that is already open keeps the flags of its first opening; the temporary argument
    // counts only when no handle is open.
    if (object && object->openHandleCount() > 0) {
        if (object->isExclusive() || exclusive)
            return -ERR_FILE_IN_USE;
    } else {
        if (!object) {
            if (memory)
                return -ERR_FILE_NOT_FOUND;
            m_files.push_back(makeFile(name, memory));
            object = m_files.back().get();
        }
        object->setExclusive(exclusive);
        object->setTemporary(temporary);
    }
    const int handle = object->Reset();
    if (handle < 0) {
        // A failed further open must not destroy an object that other handles still use, hence the
        // count.
        if (!memory && object->openHandleCount() == 0)
            unregister(object);
        return handle;
    }
    readOnly = object->isReadOnly();
    file = object;
    return handle;
}

int FileList::CloseFile(AbstractFile *file, int handle)
{
    Locker lock(m_mutex);
    if (!isRegistered(file) || file->FindHandle(handle) < 0)
        return -ERR_FILE_NOT_FOUND;
    const int rc = file->CloseHandle(handle);
    if (file->openHandleCount() == 0 && (!file->isMemory() || file->isTemporary()))
        unregister(file);
    return rc;
}

int FileList::Rename(const QString &name, bool memory, const QString &newName)
{
    Locker lock(m_mutex);
    AbstractFile *object = find(name, memory);
    if (object && object->openHandleCount() > 0)
        return -ERR_FILE_IN_USE;
    AbstractFile *target = find(newName, memory);
    // A new name can find the same object, as when memory file "log" becomes "LOG"; that is no
    // conflict, and the object must not be unregistered below.
    if (target && target != object && target->openHandleCount() > 0)
        return -ERR_FILE_IN_USE;
    if (!object) {
        if (memory)
            return -ERR_FILE_NOT_FOUND;
        return MoveDiskFile(name.trimmed(), newName.trimmed()) ? 0 : -FileErrorCode();
    }
    const int rc = object->Rename(newName.trimmed());
    if (rc == 0 && target && target != object)
        unregister(target); // replaced, as a move over a disk file replaces it
    return rc;
}

int FileList::Delete(const QString &name, bool memory)
{
    Locker lock(m_mutex);
    AbstractFile *object = find(name, memory);
    if (object && object->openHandleCount() > 0)
        return -ERR_FILE_IN_USE;
    if (!object) {
        if (memory)
            return -ERR_FILE_NOT_FOUND;
        return DeleteDiskFile(name.trimmed()) ? 0 : -FileErrorCode();
    }
    const int rc = object->Erase();
    if (rc == 0)
        unregister(object);
    return rc;
}

// Copies from the start to the end of the source wherever its handle stood, and writes from the
// target handle's current position. Both file locks are held throughout, progress calls included,
// so a callback runs with the two files and the registry locked.
int FileList::copy(AbstractFile *from, int fromHandle, AbstractFile *to, int toHandle, int step,
                   const CopyProgress &progress, void *data, bool compress)
{
    std::scoped_lock locks(from->mutex(), to->mutex());
    const int64_t total = from->Seek(fromHandle, 2, 0);
    if (total < 0 || from->Seek(fromHandle, 0, 0) != 0)
        return -ERR_INVALID_HANDLE;
    std::vector<char> block(static_cast<size_t>(kCopyBlock));
    int64_t done = 0;
    int reported = 0;
    for (;;) {
        const int64_t n = from->Read(fromHandle, block.data(), kCopyBlock);
        if (n < 0)
            return -ERR_FILE_READ;
        if (n > 0) {
            // Compressed, each block is a zlib stream of its own.
            QByteArray packed;
            if (compress) {
                try {
                    packed = DeflateBytes(block.data(), n);
                } catch (const Exception &) {
                    return -ERR_FILE_WRITE;
                }
            }
            const char *bytes = compress ? packed.constData() : block.data();
            const int64_t size = compress ? packed.size() : n;
            if (to->Write(toHandle, bytes, size) != size)
                return -ERR_FILE_WRITE;
        }
        done += n;
        // Counts source bytes, not compressed ones. With 200000 bytes and step 25 the blocks give
        // 32, 65, 98 and 100 percent; the first three are reported, the last is not, being only 2
        // above the previous report. An empty source counts as 100.
        const int percent = total > 0 ? int(done * 100 / total) : 100;
        if (progress && percent - reported >= std::max(step, 1)) {
            reported = percent;
            progress(data, percent);
        }
        // A short block marks the end. A source of exactly 65536 bytes needs a second read, which
        // returns 0 and writes nothing.
        if (n < kCopyBlock)
            return 0;
    }
}

int FileList::CopyTo(AbstractFile *file, int handle, int step, const CopyProgress &progress, void *data, bool compress,
                     const QString &target, bool targetMemory)
{
    Locker lock(m_mutex);
    if (!isRegistered(file) || file->FindHandle(handle) < 0)
        return -ERR_FILE_NOT_FOUND;
    AbstractFile *targetFile = nullptr;
    // Fails when the target has open handles, which also rules out copying a file onto itself.
    const int targetHandle = CreateFile(target, targetMemory, false, targetFile);
    if (targetHandle < 0)
        return targetHandle;
    const int rc = copy(file, handle, targetFile, targetHandle, step, progress, data, compress);
    // The target is closed even after a failed copy, and what was written so far stays; the copy's
    // error takes precedence over the closing one.
    const int closed = CloseFile(targetFile, targetHandle);
    return rc < 0 ? rc : closed;
}

int FileList::CopyFrom(AbstractFile *file, int handle, int step, const CopyProgress &progress, void *data,
                       bool compress, const QString &source, bool sourceMemory)
{
    Locker lock(m_mutex);
    if (!isRegistered(file) || file->FindHandle(handle) < 0)
        return -ERR_FILE_NOT_FOUND;
    AbstractFile *sourceFile = nullptr;
    bool readOnly = false;
    const int sourceHandle = OpenFile(source, sourceMemory, false, true, readOnly, sourceFile);
    if (sourceHandle < 0)
        return sourceHandle;
    const int rc = copy(sourceFile, sourceHandle, file, handle, step, progress, data, compress);
    const int closed = CloseFile(sourceFile, sourceHandle);
    return rc < 0 ? rc : closed;
}

bool FileList::Exists(const QString &name, bool memory)
{
    Locker lock(m_mutex);
    // Registration alone is enough, which also covers an open temporary disk file whose name has
    // already left the directory.
    if (find(name, memory))
        return true;
    if (memory)
        return false;
    const int attributes = FileAttributes(name.trimmed());
    return attributes != -1 && (attributes & FILE_ATTR_DIRECTORY) == 0;
}

} // namespace quendix
