#include "foundation/BlockCache.h"

#include <atomic>
#include <bit>
#include <cstdlib>

namespace quendix::BlockCache {

namespace {

constexpr int kMinShift = std::countr_zero(kMinBlock);
constexpr int kClasses = std::countr_zero(kCachedBytes) - kMinShift + 1; // the largest class fills the cache alone

struct ThreadCache {
    std::vector<void *> free[kClasses];
    size_t bytes = 0;

    ~ThreadCache();
};

std::atomic<size_t> g_processBytes{0};

// Set once the thread's cache is gone: blocks given back later (by objects
// that outlive it at the thread's or the program's end) are freed at once.
thread_local bool t_cacheGone = false;

ThreadCache::~ThreadCache()
{
    t_cacheGone = true;
    g_processBytes -= bytes;
    for (std::vector<void *> &blocks : free)
        for (void *block : blocks)
            std::free(block);
}

ThreadCache *cache()
{
    if (t_cacheGone)
        return nullptr;
    thread_local ThreadCache c;
    return &c;
}

// The class of a block of `bytes`, or -1 for one too large to keep.
int sizeClass(size_t bytes)
{
    const int shift = std::bit_width(bytes - 1);
    const int c = shift < kMinShift ? 0 : shift - kMinShift;
    return c < kClasses ? c : -1;
}

size_t classBytes(int c)
{
    return kMinBlock << c;
}

} // namespace

void *take(size_t bytes)
{
    const int c = sizeClass(bytes);
    ThreadCache *t = c >= 0 ? cache() : nullptr;
    if (t && !t->free[c].empty()) {
        void *block = t->free[c].back();
        t->free[c].pop_back();
        t->bytes -= classBytes(c);
        g_processBytes -= classBytes(c);
        return block;
    }
    void *block = std::malloc(c >= 0 ? classBytes(c) : bytes);
    if (!block)
        throw std::bad_alloc();
    return block;
}

void give(void *block, size_t bytes) noexcept
{
    const int c = sizeClass(bytes);
    ThreadCache *t = c >= 0 ? cache() : nullptr;
    if (t && t->bytes + classBytes(c) <= kCachedBytes) {
        const size_t b = classBytes(c);
        if (g_processBytes.fetch_add(b) + b <= kProcessCachedBytes) {
            try {
                t->free[c].push_back(block);
                t->bytes += b;
                return;
            } catch (...) {
                // No room to note it: it goes back to the allocator.
            }
        }
        g_processBytes -= b;
    }
    std::free(block);
}

size_t cachedBytes() noexcept
{
    const ThreadCache *t = cache();
    return t ? t->bytes : 0;
}

} // namespace quendix::BlockCache
