#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace quendix {

// Large blocks kept by the thread that gave them back, for the next block of
// the same size class. A read of many rows builds its dataset in fresh memory
// each time; the allocator returns such memory to the system at once, so
// every read paid a page fault per page again (costly on virtual machines).
// Blocks of kMinBlock bytes and more are sized to a power of two; a thread
// keeps at most kCachedBytes of them and all threads together at most
// kProcessCachedBytes (a server has a thread per session); the rest go back
// to the allocator.
namespace BlockCache {
inline constexpr size_t kMinBlock = size_t(64) << 10;
inline constexpr size_t kCachedBytes = size_t(32) << 20;
inline constexpr size_t kProcessCachedBytes = size_t(256) << 20;

// A block of at least `bytes` (kMinBlock or more); throws std::bad_alloc.
void *take(size_t bytes);
// Gives back a block from take() with the same byte count.
void give(void *block, size_t bytes) noexcept;
// Bytes held by this thread's cache.
size_t cachedBytes() noexcept;
} // namespace BlockCache

// For the vectors of big datasets: small arrays come from the ordinary
// allocator, large ones through the block cache.
template<typename T> struct CachedAllocator {
    using value_type = T;

    CachedAllocator() noexcept = default;
    template<typename U> CachedAllocator(const CachedAllocator<U> &) noexcept { }

    T *allocate(size_t n)
    {
        if (n > size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        const size_t bytes = n * sizeof(T);
        if (bytes < BlockCache::kMinBlock)
            return std::allocator<T>().allocate(n);
        return static_cast<T *>(BlockCache::take(bytes));
    }
    void deallocate(T *p, size_t n) noexcept
    {
        const size_t bytes = n * sizeof(T);
        if (bytes < BlockCache::kMinBlock)
            std::allocator<T>().deallocate(p, n);
        else
            BlockCache::give(p, bytes);
    }
    template<typename U> bool operator==(const CachedAllocator<U> &) const noexcept { return true; }
};

template<typename T> using CachedVector = std::vector<T, CachedAllocator<T>>;

} // namespace quendix
