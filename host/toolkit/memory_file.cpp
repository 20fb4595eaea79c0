#include "host/toolkit/memory_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "host/toolkit/host_codes.h"
#include "host/toolkit/toolkit_error.h"

namespace {

constexpr size_t kChunk = 64 * 1024;

std::string systemReason() { return std::strerror(errno); }

// How much the next read may ask for: never more than one byte past the limit, which is enough
// to know the input passed it.
size_t nextRead(uint64_t size, uint64_t limit)
{
    const uint64_t left = limit - size;
    return left >= kChunk ? kChunk : static_cast<size_t>(left) + 1;
}

}  // namespace

MemoryFile::MemoryFile(uint64_t limit) : limit_(limit)
{
    // Close-on-exec, so a program the host starts never inherits the picture.
    descriptor_ = memfd_create("clipboard-file", MFD_CLOEXEC);
    if (descriptor_ < 0) throw ToolkitError(HOST_ERR_OPEN, "cannot hold the file in memory: " + systemReason());
    path_ = "/proc/self/fd/" + std::to_string(descriptor_);
}

MemoryFile::~MemoryFile()
{
    if (descriptor_ >= 0) ::close(descriptor_);
}

MemoryFile::MemoryFile(MemoryFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      size_(std::exchange(other.size_, 0)),
      limit_(other.limit_),
      path_(std::move(other.path_))
{
}

MemoryFile& MemoryFile::operator=(MemoryFile&& other) noexcept
{
    if (this != &other) {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
        size_ = std::exchange(other.size_, 0);
        limit_ = other.limit_;
        path_ = std::move(other.path_);
    }
    return *this;
}

MemoryFile MemoryFile::fromBytes(std::span<const uint8_t> bytes, uint64_t limit)
{
    MemoryFile file(limit);
    file.append(bytes);
    return file;
}

void MemoryFile::append(std::span<const uint8_t> bytes)
{
    if (bytes.size() > limit_ - size_) {
        throw ToolkitError(HOST_ERR_TOO_LARGE,
                           "the file is larger than the " + std::to_string(limit_) + " bytes a host takes");
    }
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
    size_ += bytes.size();
}

void MemoryFile::appendAll(int descriptor)
{
    std::array<uint8_t, kChunk> chunk;
    for (;;) {
        const ssize_t n = ::read(descriptor, chunk.data(), nextRead(size_, limit_));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw ToolkitError(HOST_ERR_OPEN, "cannot read the input: " + systemReason());
        if (n == 0) return;
        append(std::span(chunk.data(), static_cast<size_t>(n)));
    }
}

void MemoryFile::appendAll(std::istream& stream)
{
    std::array<char, kChunk> chunk;
    for (;;) {
        stream.read(chunk.data(), static_cast<std::streamsize>(nextRead(size_, limit_)));
        const auto n = static_cast<size_t>(stream.gcount());
        if (n > 0) append(std::span(reinterpret_cast<const uint8_t*>(chunk.data()), n));
        if (stream.eof() && !stream.bad()) return;
        if (!stream) throw ToolkitError(HOST_ERR_OPEN, "cannot read the input");
    }
}
