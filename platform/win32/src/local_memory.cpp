#include "local_memory.h"

#include <windows.h>

#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_set>

#include "faults.h"

namespace win32 {
namespace {

struct LocalBlocks {
    std::mutex mutex;
    std::unordered_set<void*> live;
};

LocalBlocks& localBlocks()
{
    static LocalBlocks instance;
    return instance;
}

}  // namespace

int32_t countLocalBlocks()
{
    LocalBlocks& blocks = localBlocks();
    std::lock_guard lock(blocks.mutex);
    return static_cast<int32_t>(blocks.live.size());
}

}  // namespace win32

using namespace win32;

// Only fixed blocks exist here: a fixed block's handle is its address, which is all callers use.
HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes)
{
    if (faultFires(WIN32_FAULT_LOCAL_ALLOC) || (flags & ~UINT{LMEM_ZEROINIT}) != LMEM_FIXED) {
        return nullptr;
    }
    // A zero-byte request still gets a block of its own, as the caller will free it.
    SIZE_T size = bytes == 0 ? 1 : bytes;
    void* block = (flags & LMEM_ZEROINIT) ? std::calloc(1, size) : std::malloc(size);
    if (!block) {
        return nullptr;
    }
    LocalBlocks& blocks = localBlocks();
    try {
        std::lock_guard lock(blocks.mutex);
        blocks.live.insert(block);
    } catch (const std::bad_alloc&) {
        std::free(block);
        return nullptr;
    }
    return block;
}

HLOCAL WINAPI LocalFree(HLOCAL memory)
{
    LocalBlocks& blocks = localBlocks();
    std::lock_guard lock(blocks.mutex);
    if (blocks.live.erase(memory) == 0) {
        return memory;
    }
    std::free(memory);
    return nullptr;
}
