#include "tests/support/peak_heap.h"

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PEAK_HEAP_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PEAK_HEAP_SANITIZED 1
#endif
#endif

// <cstddef> brings in the C library's own headers, which say whether it is glibc.
#if defined(__GLIBC__) && !defined(PEAK_HEAP_SANITIZED)
#define PEAK_HEAP_COUNTS 1
#include <malloc.h>

// glibc's own entry points, which these replacements forward to.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}
#endif

namespace {

std::atomic<int64_t> live{0};
std::atomic<int64_t> base{0};
std::atomic<int64_t> highest{0};

[[maybe_unused]] void added(int64_t bytes)
{
    const int64_t now = live.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    int64_t seen = highest.load(std::memory_order_relaxed);
    while (now > seen && !highest.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {}
}

}  // namespace

#ifdef PEAK_HEAP_COUNTS
// A block's size is what malloc_usable_size says, the same when it is made as when it is freed.
extern "C" {

void* malloc(size_t size)
{
    void* block = __libc_malloc(size);
    if (block) added(static_cast<int64_t>(malloc_usable_size(block)));
    return block;
}

void free(void* block)
{
    if (block) live.fetch_sub(static_cast<int64_t>(malloc_usable_size(block)), std::memory_order_relaxed);
    __libc_free(block);
}

void* calloc(size_t count, size_t size)
{
    void* block = __libc_calloc(count, size);
    if (block) added(static_cast<int64_t>(malloc_usable_size(block)));
    return block;
}

// Counted as the old block freed after the new one is made, as a move would hold them both; glibc
// moves a large block's pages instead, which this overstates.
void* realloc(void* block, size_t size)
{
    const auto had = static_cast<int64_t>(block ? malloc_usable_size(block) : 0);
    void* moved = __libc_realloc(block, size);
    if (moved) {
        added(static_cast<int64_t>(malloc_usable_size(moved)));
        live.fetch_sub(had, std::memory_order_relaxed);
    } else if (size == 0) {
        live.fetch_sub(had, std::memory_order_relaxed);
    }
    return moved;
}

void* memalign(size_t alignment, size_t size)
{
    void* block = __libc_memalign(alignment, size);
    if (block) added(static_cast<int64_t>(malloc_usable_size(block)));
    return block;
}

void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void** out, size_t alignment, size_t size)
{
    void* block = memalign(alignment, size);
    if (!block) return 12;  // ENOMEM
    *out = block;
    return 0;
}

}  // extern "C"
#endif

namespace peak_heap {

bool counting()
{
#ifdef PEAK_HEAP_COUNTS
    return true;
#else
    return false;
#endif
}

void restart()
{
    const int64_t now = live.load();
    base = now;
    highest = now;
}

uint64_t peak()
{
    const int64_t over = highest.load() - base.load();
    return over > 0 ? static_cast<uint64_t>(over) : 0;
}

}  // namespace peak_heap
