#include "read/module_heap.h"

#include <cstdint>
#include <cstdlib>

void* moduleAllocate(uint64_t bytes)
{
    if (bytes > SIZE_MAX) return nullptr;
    return std::malloc(bytes == 0 ? 1 : static_cast<size_t>(bytes));
}

void moduleRelease(void* block) { std::free(block); }
