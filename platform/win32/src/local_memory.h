// Blocks from LocalAlloc that have not been freed yet.
#pragma once

#include <cstdint>

namespace win32 {

int32_t countLocalBlocks();

}  // namespace win32
