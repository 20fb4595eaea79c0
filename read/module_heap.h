// Where the module's buffers come from. The module links the ordinary heap (module_heap.cpp);
// the tests link one that counts blocks and fails on demand, so every allocation failure path
// can be walked without any state in the module.
// Any thread may allocate and release at once, and release a block another thread allocated.
#pragma once

#include <cstdint>

// At least one byte is always handed out, so a zero-length block is not a failure. Null when
// the heap is exhausted or the size does not fit this process's address space.
void* moduleAllocate(uint64_t bytes);
void moduleRelease(void* block);
