// Bytes held as a file in memory that the module opens by name like any other, for hosts that are
// handed bytes or a stream instead of a file. On Linux it is an anonymous memfd, which no disk
// holds; on Windows a temporary file, which the system keeps in its cache rather than writing it
// out, and deletes when the MemoryFile goes. One MemoryFile is used by one thread at a time;
// separate ones may be used from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <span>

#include "host/toolkit/target_bitmap.h"

namespace toolkit {

class MemoryFile {
public:
    // An empty file that takes at most `limit` bytes. Throws ToolkitError(HOST_ERR_OPEN) when the
    // system will not make one.
    explicit MemoryFile(uint64_t limit = TARGET_MAX_BYTES);
    ~MemoryFile();
    MemoryFile(MemoryFile&& other) noexcept;
    MemoryFile& operator=(MemoryFile&& other) noexcept;
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // A file holding these bytes.
    static MemoryFile fromBytes(std::span<const uint8_t> bytes, uint64_t limit = TARGET_MAX_BYTES);

    // Adds bytes at the end. Throws ToolkitError(HOST_ERR_TOO_LARGE), adding nothing, when the file
    // would pass its limit, and HOST_ERR_OPEN when the system refuses the write.
    void append(std::span<const uint8_t> bytes);
    // Reads the descriptor (the C runtime's, on Windows) or the stream to its end and adds what it
    // gave, stopping as soon as the limit is passed (HOST_ERR_TOO_LARGE), so an endless input is
    // never read further than that. A read error is HOST_ERR_OPEN with the system's reason.
    void appendAll(int descriptor);
    void appendAll(std::istream& stream);

    // The name the module opens, which reads from the start on every open: /proc/self/fd/N on
    // Linux, the temporary file's path on Windows.
    const std::filesystem::path& path() const { return path_; }
    uint64_t size() const { return size_; }
    uint64_t limit() const { return limit_; }

private:
    // The system's part: close the file (and delete it, where it has a name of its own); write
    // all the bytes at the end or, restoring the size before, throw; read at most count bytes
    // from an input, 0 at its end.
    void release() noexcept;
    void store(std::span<const uint8_t> bytes);
    static size_t readInput(int descriptor, uint8_t* into, size_t count);

    int descriptor_ = -1;
    uint64_t size_ = 0;
    uint64_t limit_ = 0;
    std::filesystem::path path_;
};

}  // namespace toolkit
