#include "foundation/BlockCache.h"
#include "foundation/RecordStore.h"

#include <gtest/gtest.h>

#include <thread>

using namespace quendix;

namespace {

constexpr size_t kBlock = BlockCache::kMinBlock;

// Each case on a thread of its own: its cache starts empty, and its end is
// seen (the leak checker of the sanitized build tells if blocks stay).
TEST(BlockCacheTest, AGivenBlockIsTakenAgainForItsSizeClassOnly)
{
    std::thread([] {
        void *block = BlockCache::take(3 * kBlock); // class of 4 blocks
        BlockCache::give(block, 3 * kBlock);
        EXPECT_EQ(BlockCache::cachedBytes(), 4 * kBlock);

        void *other = BlockCache::take(kBlock); // another class: not that one
        EXPECT_NE(other, block);
        void *again = BlockCache::take(4 * kBlock); // the same class
        EXPECT_EQ(again, block);
        EXPECT_EQ(BlockCache::cachedBytes(), 0u);
        BlockCache::give(other, kBlock);
        BlockCache::give(again, 4 * kBlock);
    }).join();
}

TEST(BlockCacheTest, AThreadKeepsNoMoreThanItsShareAndFreesItAtItsEnd)
{
    std::thread([] {
        std::vector<void *> blocks;
        const size_t count = BlockCache::kCachedBytes / kBlock + 8;
        for (size_t i = 0; i < count; ++i)
            blocks.push_back(BlockCache::take(kBlock));
        for (void *b : blocks)
            BlockCache::give(b, kBlock);
        EXPECT_EQ(BlockCache::cachedBytes(), BlockCache::kCachedBytes);

        // Larger than the whole share: never kept.
        void *huge = BlockCache::take(2 * BlockCache::kCachedBytes);
        BlockCache::give(huge, 2 * BlockCache::kCachedBytes);
        EXPECT_EQ(BlockCache::cachedBytes(), BlockCache::kCachedBytes);
    }).join();
}

TEST(BlockCacheTest, AStoreBuiltInReusedMemoryHoldsOnlyItsOwnValues)
{
    const std::vector<FieldDef> defs = {FieldDef{QStringLiteral("ID"), FieldType::ftInteger},
                                        FieldDef{QStringLiteral("NAME"), FieldType::ftWideString, 40}};
    const int32_t rows = 20000; // columns far above the cached block size
    for (int round = 0; round < 2; ++round) {
        RecordStore store;
        store.reset(defs);
        for (int32_t r = 0; r < rows; ++r) {
            const int32_t slot = store.appendSlots(1);
            if (round == 0 || r % 2 == 0) {
                store.setInt(slot, 0, r);
                store.setText(slot, 1, QStringLiteral("款号%1").arg(r));
            }
        }
        // The second round leaves odd rows empty: nothing of the first shows.
        for (int32_t r = 0; r < rows; r += 997) {
            SCOPED_TRACE(r);
            const bool filled = round == 0 || r % 2 == 0;
            EXPECT_EQ(store.isNull(r, 0), !filled);
            EXPECT_EQ(store.isNull(r, 1), !filled);
            if (filled) {
                EXPECT_EQ(store.intValue(r, 0), r);
                EXPECT_EQ(store.text(r, 1), QStringLiteral("款号%1").arg(r));
            }
        }
    }
}

} // namespace
