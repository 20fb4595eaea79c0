#include "host/toolkit/memory_file.h"

#include <array>
#include <string>
#include <utility>

#include "host/toolkit/host_codes.h"
#include "host/toolkit/toolkit_error.h"

namespace toolkit {

// What every system's memory file shares: the limit and how input is read up to it. How the
// file is made, written and read from a descriptor is the system's (memory_file_posix.cpp,
// memory_file_windows.cpp).

namespace {

constexpr size_t CHUNK = 64 * 1024;

// How much the next read may ask for: never more than one byte past the limit, which is enough
// to know the input passed it.
size_t nextRead(uint64_t size, uint64_t limit)
{
    const uint64_t left = limit - size;
    return left >= CHUNK ? CHUNK : static_cast<size_t>(left) + 1;
}

}  // namespace

MemoryFile::~MemoryFile() { release(); }

MemoryFile::MemoryFile(MemoryFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), size_(std::exchange(other.size_, 0)),
      limit_(other.limit_), path_(std::move(other.path_))
{
}

MemoryFile& MemoryFile::operator=(MemoryFile&& other) noexcept
{
    if (this != &other) {
        release();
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
    store(bytes);
    size_ += bytes.size();
}

void MemoryFile::appendAll(int descriptor)
{
    std::array<uint8_t, CHUNK> chunk;
    for (;;) {
        const size_t n = readInput(descriptor, chunk.data(), nextRead(size_, limit_));
        if (n == 0) return;
        append(std::span(chunk.data(), n));
    }
}

void MemoryFile::appendAll(std::istream& stream)
{
    std::array<char, CHUNK> chunk;
    for (;;) {
        stream.read(chunk.data(), static_cast<std::streamsize>(nextRead(size_, limit_)));
        const auto n = static_cast<size_t>(stream.gcount());
        if (n > 0) append(std::span(reinterpret_cast<const uint8_t*>(chunk.data()), n));
        if (stream.eof() && !stream.bad()) return;
        if (!stream) throw ToolkitError(HOST_ERR_OPEN, "cannot read the input");
    }
}

}  // namespace toolkit
