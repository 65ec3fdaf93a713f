/*
 * Keeps the handles, positions, size and locked ranges of one file, and leaves the real input and
 * output to the storage primitives of the derived kinds. The first handle opens the storage and
 * the last one to go closes it; handles in between share it. Reads and writes go by a handle's own
 * position, while m_size and the ranges belong to the file as a whole. Each operation holds the
 * recursive mutex from the handle's look-up to its last change, so it may call other locking
 * methods.
 */
#include "server/files/AbstractFile.h"

#include "server/files/ServerFiles.h"

#include <algorithm>

namespace quendix {

using Locker = std::lock_guard<std::recursive_mutex>;

namespace {

// Returns a copy made under the lock, so the caller never holds a reference to a member another
// thread may change.
template<typename T> T readLocked(std::recursive_mutex &mutex, const T &member)
{
    Locker lock(mutex);
    return member;
}

template<typename T> void writeLocked(std::recursive_mutex &mutex, T &member, const T &value)
{
    Locker lock(mutex);
    member = value;
}

} // namespace

AbstractFile::AbstractFile(QString name)
    : m_name(std::move(name))
{
}

AbstractFile::~AbstractFile() = default;

QString AbstractFile::name() const
{
    return readLocked(m_mutex, m_name);
}

int64_t AbstractFile::size() const
{
    return readLocked(m_mutex, m_size);
}

int AbstractFile::openHandleCount() const
{
    Locker lock(m_mutex);
    return int(m_handles.size());
}

bool AbstractFile::isExclusive() const
{
    return readLocked(m_mutex, m_exclusive);
}

bool AbstractFile::isReadOnly() const
{
    return readLocked(m_mutex, m_readOnly);
}

bool AbstractFile::isTemporary() const
{
    return readLocked(m_mutex, m_temporary);
}

void AbstractFile::setExclusive(bool exclusive)
{
    writeLocked(m_mutex, m_exclusive, exclusive);
}

void AbstractFile::setReadOnly(bool readOnly)
{
    writeLocked(m_mutex, m_readOnly, readOnly);
}

void AbstractFile::setTemporary(bool temporary)
{
    writeLocked(m_mutex, m_temporary, temporary);
}

// The index is good only while the caller holds the mutex, since CloseHandle moves the later
// entries down.
int AbstractFile::FindHandle(int handle) const
{
    Locker lock(m_mutex);
    for (size_t i = 0; i < m_handles.size(); ++i)
        if (m_handles[i].number == handle)
            return int(i);
    return -1;
}

int AbstractFile::addHandle()
{
    // Numbers stay positive and unique among the open handles, also after wrapping.
    do {
        // After INT32_MAX comes 1, or 2 if 1 is still open.
        m_lastHandle = m_lastHandle == INT32_MAX ? 1 : m_lastHandle + 1;
    } while (FindHandle(m_lastHandle) >= 0);
    m_handles.push_back({m_lastHandle, 0});
    return m_lastHandle;
}

int AbstractFile::Rewrite()
{
    Locker lock(m_mutex);
    if (m_handles.empty()) {
        // Only the first handle opens the storage; with others open it is cut in place. Their
        // positions stay, so they may now lie past the end, where Read gives 0.
        if (const int rc = openStorage(true); rc < 0)
            return rc;
    } else if (!truncateAt(0)) {
        return -FileErrorCode();
    }
    m_size = 0;
    return addHandle();
}

int AbstractFile::Reset()
{
    Locker lock(m_mutex);
    if (m_handles.empty())
        if (const int rc = openStorage(false); rc < 0)
            return rc;
    return addHandle();
}

int AbstractFile::CloseHandle(int handle)
{
    Locker lock(m_mutex);
    const int index = FindHandle(handle);
    if (index < 0)
        return -ERR_INVALID_HANDLE;
    m_handles.erase(m_handles.begin() + index);
    if (m_handles.empty()) {
        // Ranges do not record which handle locked them, so they last until the file's final
        // handle is closed.
        m_ranges.clear();
        if (!closeStorage())
            return -FileErrorCode();
    }
    return 0;
}

int64_t AbstractFile::Read(int handle, char *buffer, int64_t count)
{
    Locker lock(m_mutex);
    const int index = FindHandle(handle);
    if (index < 0 || count <= 0)
        return 0;
    Handle &h = m_handles[size_t(index)];
    // Also keeps the count below from turning negative. With size 100 and position 90, a count of
    // 20 reads 10 bytes.
    if (h.position >= m_size)
        return 0;
    const int64_t n = readAt(h.position, buffer, std::min(count, m_size - h.position));
    if (n > 0)
        h.position += n;
    return n;
}

int64_t AbstractFile::Write(int handle, const char *buffer, int64_t count)
{
    Locker lock(m_mutex);
    const int index = FindHandle(handle);
    if (index < 0 || count < 0)
        return -1;
    Handle &h = m_handles[size_t(index)];
    // The position may lie past the end after a Seek; m_size then grows to it.
    if (count == 0) {
        if (!truncateAt(h.position))
            return -1;
        m_size = h.position;
        return 0;
    }
    const int64_t n = writeAt(h.position, buffer, count);
    if (n > 0) {
        h.position += n;
        // Writing 10 bytes at 20 in a file of 100 leaves the size at 100; at 95 it becomes 105.
        m_size = std::max(m_size, h.position);
    }
    return n;
}

bool AbstractFile::Flush(int handle)
{
    Locker lock(m_mutex);
    return FindHandle(handle) >= 0 && flushStorage();
}

int64_t AbstractFile::Seek(int handle, int origin, int64_t offset)
{
    Locker lock(m_mutex);
    const int index = FindHandle(handle);
    if (index < 0)
        return -1;
    Handle &h = m_handles[size_t(index)];
    int64_t from;
    switch (origin) {
    case 0: from = 0; break;
    case 1: from = h.position; break;
    case 2: from = m_size; break;
    default: return -1;
    }
    // From position 10 an offset of -10 gives 0 and -11 is refused. The second test compares
    // without adding, as the sum itself could overflow. A position past the end is allowed.
    if (offset < -from || (offset > 0 && from > INT64_MAX - offset))
        return -1;
    h.position = from + offset;
    return h.position;
}

bool AbstractFile::LockRange(int64_t start, int64_t length)
{
    Locker lock(m_mutex);
    if (start < 0 || length <= 0 || start > INT64_MAX - length)
        return false;
    const int64_t end = start + length;
    // The end is exclusive: beside a locked 0 to 10, a range starting at 10 passes and one
    // starting at 9 is refused.
    for (const Range &r : m_ranges)
        if (start < r.start + r.length && r.start < end)
            return false;
    if (!lockStorage(start, length))
        return false;
    m_ranges.push_back({start, length});
    return true;
}

bool AbstractFile::UnlockRange(int64_t start, int64_t length)
{
    Locker lock(m_mutex);
    const auto it = std::find_if(m_ranges.begin(), m_ranges.end(),
                                 [&](const Range &r) { return r.start == start && r.length == length; });
    // If the storage fails to unlock, the range stays listed and goes on blocking overlapping
    // ones.
    if (it == m_ranges.end() || !unlockStorage(start, length))
        return false;
    m_ranges.erase(it);
    return true;
}

} // namespace quendix
