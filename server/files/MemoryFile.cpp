/*
 * Keeps a file's content in a byte vector and serves positioned reads and writes from it. The
 * buffer and the logical size m_size change together in resize(), and growing, cutting, emptying
 * and erasing all go through it. Failures to grow set errno, as the disk calls do.
 */
#include "server/files/MemoryFile.h"

#include "server/files/ServerFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace quendix {

namespace {

constexpr int64_t kStep = 4096;

} // namespace

MemoryFile::MemoryFile(QString name)
    : AbstractFile(std::move(name))
{
}

int MemoryFile::Rename(const QString &newName)
{
    std::lock_guard<std::recursive_mutex> lock(mutex());
    if (openHandleCount() > 0)
        return -ERR_FILE_IN_USE;
    setNameLocked(newName);
    return 0;
}

int MemoryFile::Erase()
{
    std::lock_guard<std::recursive_mutex> lock(mutex());
    if (openHandleCount() > 0)
        return -ERR_FILE_IN_USE;
    resize(0);
    return 0;
}

// Rounds the buffer up to whole steps, so 5000 bytes occupy 8192 while m_size stays 5000. When
// memory runs out, m_size and the content are unchanged.
bool MemoryFile::resize(int64_t size)
{
    if (size == 0) {
        // Swapping with an empty vector releases the memory, which clear() would not.
        std::vector<char>().swap(m_buffer);
    } else {
        const int64_t capacity = (size + kStep - 1) / kStep * kStep;
        try {
            m_buffer.resize(size_t(capacity), '\0');
        } catch (const std::bad_alloc &) {
            errno = ENOMEM;
            return false;
        } catch (const std::length_error &) {
            errno = ENOMEM;
            return false;
        }
        // Bytes past a cut must read as zero when the file grows again.
        if (size < int64_t(m_buffer.size()))
            std::memset(m_buffer.data() + size, 0, m_buffer.size() - size_t(size));
    }
    m_size = size;
    return true;
}

int MemoryFile::openStorage(bool truncate)
{
    if (truncate)
        resize(0);
    return 0;
}

int64_t MemoryFile::readAt(int64_t position, char *buffer, int64_t count)
{
    const int64_t n = std::min(count, m_size - position);
    if (n <= 0)
        return 0;
    std::memcpy(buffer, m_buffer.data() + position, size_t(n));
    return n;
}

int64_t MemoryFile::writeAt(int64_t position, const char *buffer, int64_t count)
{
    // Tested before adding, because a signed overflow would be undefined.
    if (position > INT64_MAX - count) {
        errno = EFBIG;
        return -1;
    }
    const int64_t end = position + count;
    // A write that starts past the end leaves a gap of zero bytes.
    if (end > m_size) {
        if (!resize(end))
            return -1;
    }
    std::memcpy(m_buffer.data() + position, buffer, size_t(count));
    return count;
}

bool MemoryFile::truncateAt(int64_t position)
{
    return resize(position);
}

} // namespace quendix
