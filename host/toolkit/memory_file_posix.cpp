#include "host/toolkit/memory_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "host/toolkit/host_codes.h"
#include "host/toolkit/toolkit_error.h"

namespace toolkit {

// On Linux the file is a memfd: no disk holds it, and /proc names it for the module to open.

namespace {

std::string systemReason() { return std::strerror(errno); }

}  // namespace

MemoryFile::MemoryFile(uint64_t limit) : limit_(limit)
{
    // Close-on-exec, so a program the host starts never inherits the picture.
    descriptor_ = memfd_create("clipboard-file", MFD_CLOEXEC);
    if (descriptor_ < 0)
        throw ToolkitError(HOST_ERR_OPEN, "cannot hold the file in memory: " + systemReason());
    path_ = "/proc/self/fd/" + std::to_string(descriptor_);
}

void MemoryFile::release() noexcept
{
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
}

void MemoryFile::store(std::span<const uint8_t> bytes)
{
    // The descriptor's own offset is the end: every write so far went through it.
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(descriptor_, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const std::string reason = n < 0 ? systemReason() : "no room";
            // Back to what the file held before, so a refused append adds nothing.
            if (::ftruncate(descriptor_, static_cast<off_t>(size_)) == 0) {
                ::lseek(descriptor_, static_cast<off_t>(size_), SEEK_SET);
            }
            throw ToolkitError(HOST_ERR_OPEN, "cannot hold the file in memory: " + reason);
        }
        written += static_cast<size_t>(n);
    }
}

size_t MemoryFile::readInput(int descriptor, uint8_t* into, size_t count)
{
    for (;;) {
        const ssize_t n = ::read(descriptor, into, count);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw ToolkitError(HOST_ERR_OPEN, "cannot read the input: " + systemReason());
        return static_cast<size_t>(n);
    }
}

}  // namespace toolkit
