// The module heap as the tests link it: counts live blocks and fails the nth allocation.
#pragma once

#include <cstdint>

namespace test_heap {
int64_t liveBlocks();
// The nth allocation from now fails (1 = the next one); 0 disarms.
void failNth(uint32_t nth);
// How many allocations were made since the last reset, to walk each one in turn.
uint32_t allocationsSinceReset();
// The largest block asked for since the last reset.
uint64_t largestAllocation();
void reset();
}  // namespace test_heap
