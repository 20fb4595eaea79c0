#include <algorithm>
#include <cstring>
#include <set>

#include "win32_fixture.h"

namespace {

using LocalMemoryTest = Win32Test;

TEST_F(LocalMemoryTest, ZeroInitFillsWithZeros)
{
    // A block freed dirty is likely handed out again, so unzeroed memory would show.
    for (int round = 0; round < 4; ++round) {
        HLOCAL dirty = LocalAlloc(LMEM_FIXED, 1000);
        ASSERT_NE(dirty, nullptr);
        std::memset(dirty, 0xA5, 1000);
        EXPECT_EQ(LocalFree(dirty), nullptr);
        auto* clean = static_cast<uint8_t*>(LocalAlloc(LPTR, 1000));
        ASSERT_NE(clean, nullptr);
        EXPECT_TRUE(std::all_of(clean, clean + 1000, [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(LocalFree(clean), nullptr);
    }
}

TEST_F(LocalMemoryTest, BlocksAreCountedUntilFreed)
{
    std::set<HLOCAL> blocks;
    for (int i = 0; i < 3; ++i) {
        HLOCAL block = LocalAlloc(LPTR, 0);  // even empty requests get a block of their own
        ASSERT_NE(block, nullptr);
        blocks.insert(block);
    }
    EXPECT_EQ(blocks.size(), 3u);
    EXPECT_EQ(win32ObjectCounts().LocalBlocks, 3);
    for (HLOCAL block : blocks) {
        EXPECT_EQ(LocalFree(block), nullptr);
        EXPECT_EQ(LocalFree(block), block) << "a freed block is no longer known";
    }
    EXPECT_EQ(win32ObjectCounts().LocalBlocks, 0);
}

TEST_F(LocalMemoryTest, OnlyFixedBlocksAreMade)
{
    constexpr UINT MOVEABLE = 0x0002;
    EXPECT_EQ(LocalAlloc(MOVEABLE, 16), nullptr);
    EXPECT_EQ(LocalAlloc(MOVEABLE | LMEM_ZEROINIT, 16), nullptr);
    int notABlock = 0;
    EXPECT_EQ(LocalFree(&notABlock), &notABlock);
    EXPECT_EQ(LocalFree(nullptr), nullptr);
}

}  // namespace
