#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "host/kernel/system_file.h"
#include "kernel/kernel.h"

namespace krn::system {
namespace {

constexpr int32_t ACCESS_MODE_BITS = 0x3;  // the runtime's access mode: read, write or both

std::atomic<uint64_t> readCalls{0};

// The runtime's flag values mapped to POSIX ones; text translation does not exist here.
int posixFlags(int32_t runtimeFlags)
{
    int access = runtimeFlags & ACCESS_MODE_BITS;
    int flags = access == KRN_O_WRONLY ? O_WRONLY : access == KRN_O_RDWR ? O_RDWR : O_RDONLY;
    flags |= O_CLOEXEC;
    flags |= (runtimeFlags & KRN_O_APPEND) ? O_APPEND : 0;
    flags |= (runtimeFlags & KRN_O_CREAT) ? O_CREAT : 0;
    flags |= (runtimeFlags & KRN_O_TRUNC) ? O_TRUNC : 0;
    flags |= (runtimeFlags & KRN_O_EXCL) ? O_EXCL : 0;
    return flags;
}

// A created file is writable by all unless the permission withholds writing; the umask applies.
mode_t creationMode(int32_t permission) { return (permission & KRN_S_IWRITE) ? 0666 : 0444; }

template <typename Call> auto retryInterrupted(Call call)
{
    decltype(call()) result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

}  // namespace

int openFile(const char* path, int32_t runtimeFlags, int32_t permission)
{
    if ((runtimeFlags & ACCESS_MODE_BITS) == ACCESS_MODE_BITS) {
        return -1;  // no such access mode
    }
    int flags = posixFlags(runtimeFlags);
    mode_t mode = creationMode(permission);
    return retryInterrupted([&] { return ::open(path, flags, mode); });
}

int64_t readFile(int file, void* buffer, uint32_t count)
{
    return retryInterrupted([&] {
        readCalls.fetch_add(1, std::memory_order_relaxed);
        return ::read(file, buffer, count);
    });
}

int64_t writeFile(int file, const void* buffer, uint32_t count)
{
    return retryInterrupted([&] { return ::write(file, buffer, count); });
}

int64_t seekFile(int file, int64_t offset, int32_t origin)
{
    int whence = origin == KRN_SEEK_CUR ? SEEK_CUR : origin == KRN_SEEK_END ? SEEK_END : SEEK_SET;
    return ::lseek(file, offset, whence);
}

// Not retried: after an interrupted close the descriptor is gone on Linux.
bool closeFile(int file) { return ::close(file) == 0; }

uint64_t systemReadCount() { return readCalls.load(std::memory_order_relaxed); }

}  // namespace krn::system
