#include "tests/support/test_heap.h"

#include <atomic>
#include <cstdlib>

#include "read/module_heap.h"

namespace {
std::atomic<int64_t> live{0};
std::atomic<uint32_t> countdown{0};
std::atomic<uint32_t> made{0};
std::atomic<uint64_t> largest{0};
}  // namespace

void* moduleAllocate(uint64_t bytes)
{
    ++made;
    if (bytes > largest.load()) largest = bytes;
    if (countdown.load() != 0 && --countdown == 0) return nullptr;
    if (bytes > SIZE_MAX) return nullptr;
    void* block = std::malloc(bytes == 0 ? 1 : static_cast<size_t>(bytes));
    if (block) ++live;
    return block;
}

void moduleRelease(void* block)
{
    if (block) --live;
    std::free(block);
}

namespace test_heap {
int64_t liveBlocks() { return live.load(); }
void failNth(uint32_t nth) { countdown = nth; }
uint32_t allocationsSinceReset() { return made.load(); }
uint64_t largestAllocation() { return largest.load(); }
void reset()
{
    countdown = 0;
    made = 0;
    largest = 0;
}
}  // namespace test_heap
