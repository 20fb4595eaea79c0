// Blocks from LocalAlloc that have not been freed yet.
// The blocks are listed under a lock of their own: any thread may call this, LocalAlloc and
// LocalFree at once.
#pragma once

#include <cstdint>

namespace win32 {

int32_t countLocalBlocks();

}  // namespace win32
