// The kernel's file calls on Windows: the runtime's low-level _open family, whose flag and
// permission values are the ones the kernel's callers pass.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <atomic>
#include <climits>

#include "host/kernel/system_file.h"
#include "kernel/kernel.h"

namespace krn::system {
namespace {

constexpr int32_t ACCESS_MODE_BITS = 0x3;  // the runtime's access mode: read, write or both
constexpr int32_t KNOWN_FLAGS = ACCESS_MODE_BITS | KRN_O_APPEND | KRN_O_CREAT | KRN_O_TRUNC | KRN_O_EXCL;

std::atomic<uint64_t> readCalls{0};

// One call moves at most INT_MAX bytes, the most the runtime's count and result can hold.
unsigned int callSize(uint32_t count) { return count > INT_MAX ? INT_MAX : count; }

}  // namespace

// Always untranslated and not inherited, as on Linux: the buffered file's read-ahead and its
// seek back count bytes of the file, which text translation would not keep.
int openFile(const char* path, int32_t runtimeFlags, int32_t permission)
{
    if ((runtimeFlags & ACCESS_MODE_BITS) == ACCESS_MODE_BITS) {
        return -1;  // no such access mode
    }
    int flags = (runtimeFlags & KNOWN_FLAGS) | _O_BINARY | _O_NOINHERIT;
    int mode = (permission & KRN_S_IWRITE) ? _S_IREAD | _S_IWRITE : _S_IREAD;
    return _open(path, flags, mode);
}

int64_t readFile(int file, void* buffer, uint32_t count)
{
    readCalls.fetch_add(1, std::memory_order_relaxed);
    return _read(file, buffer, callSize(count));
}

int64_t writeFile(int file, const void* buffer, uint32_t count)
{
    return _write(file, buffer, callSize(count));
}

int64_t seekFile(int file, int64_t offset, int32_t origin)
{
    int whence = origin == KRN_SEEK_CUR ? SEEK_CUR : origin == KRN_SEEK_END ? SEEK_END : SEEK_SET;
    return _lseeki64(file, offset, whence);
}

bool closeFile(int file) { return _close(file) == 0; }

uint64_t systemReadCount() { return readCalls.load(std::memory_order_relaxed); }

}  // namespace krn::system
