// The operating system's file calls: the only ones the kernel makes. A Windows build swaps this
// file's implementation for one over the runtime's _open and _read family.
// Any thread may call these at once, as it may the system's calls; the read count is atomic.
#pragma once

#include <cstdint>

namespace krn::system {

// A system file descriptor, or -1 when the open failed. Flags and permission take the Windows
// runtime's values (KRN_O_*, KRN_S_*).
int openFile(const char* path, int32_t runtimeFlags, int32_t permission);
// One system read or write: the bytes moved, 0 at the end of the file, -1 on error. An
// interrupted call is retried.
int64_t readFile(int file, void* buffer, uint32_t count);
int64_t writeFile(int file, const void* buffer, uint32_t count);
// The new position, or -1 on error; origin is KRN_SEEK_*.
int64_t seekFile(int file, int64_t offset, int32_t origin);
bool closeFile(int file);

// System read calls made by this process so far.
uint64_t systemReadCount();

}  // namespace krn::system
