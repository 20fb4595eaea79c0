// The bytes of a picture file as its reader takes them: once, from front to back, out of memory
// or from an open file, which may be a pipe or a device. Private to the readers.
// A source belongs to one reader at a time: no two threads may use the same one at once.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// A picture file read once from front to back, out of memory or from an open file (which may be
// a pipe or a device), so that nothing more of it is read than the decoder asks for.
class ByteSource {
public:
    explicit ByteSource(std::span<const uint8_t> bytes) : memory_(bytes) {}
    // Reads the open file descriptor fd (not closed here).
    explicit ByteSource(int fd) : fd_(fd) {}

    // Up to count bytes into into; fewer only where the source ends. Throws
    // ToolkitError(HOST_ERR_OPEN) with the system's reason when the file cannot be read.
    size_t read(uint8_t* into, size_t count);

    // At least one byte and up to count, as many as have arrived; 0 only where the source ends.
    // For decoders that read ahead in blocks, so that a pipe is never waited on for bytes past
    // the end of the picture.
    size_t readSome(uint8_t* into, size_t count);

    // The first count bytes, or all there are when fewer, still to be read. Before any read only.
    std::span<const uint8_t> peek(size_t count);

    // Reads past count bytes; false when the source ends first.
    bool skip(uint64_t count);

    // Bytes handed back to be read again before the rest, as a reader that looked ahead found
    // them to belong to another decoder.
    void unread(std::span<const uint8_t> bytes);

private:
    size_t take(uint8_t* into, size_t count, bool some = false);

    std::span<const uint8_t> memory_;
    size_t at_ = 0;
    int fd_ = -1;
    std::vector<uint8_t> peeked_;
    size_t peekedAt_ = 0;
};
