// The bytes of a picture file as its reader takes them: once, from front to back, out of memory
// or from an open file, which may be a pipe or a device. Private to the readers.
// A source belongs to one reader at a time: no two threads may use the same one at once.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace images {

// A picture file read once from front to back, out of memory or from an open file (which may be
// a pipe or a device). A file is read in blocks, but each read takes only what has arrived and
// none is made before the decoder asks for a byte not yet read, so a pipe is never waited on for
// bytes past the end of the picture.
class ByteSource {
public:
    // The most a read of the file asks for at a time, and all the buffer ever holds besides the
    // bytes handed back to it.
    static constexpr size_t BLOCK = size_t{1} << 16;

    // maxPixels is the most pixels the picture read from it may have, as its header says; the
    // source carries it so that a reader handing its source on to another hands the limit on too.
    ByteSource(std::span<const uint8_t> bytes, uint64_t maxPixels) : memory_(bytes), maxPixels_(maxPixels) {}
    // Reads the open file descriptor fd (not closed here).
    ByteSource(int fd, uint64_t maxPixels) : fd_(fd), maxPixels_(maxPixels) {}

    uint64_t maxPixels() const { return maxPixels_; }

    // Up to count bytes into into; fewer only where the source ends. Throws
    // ToolkitError(HOST_ERR_OPEN) with the system's reason when the file cannot be read.
    size_t read(uint8_t* into, size_t count);

    // At least one byte and up to count, as many as have arrived; 0 only where the source ends.
    // For decoders that read ahead in blocks of their own.
    size_t readSome(uint8_t* into, size_t count);

    // The first count bytes, or all there are when fewer, still to be read. Before any read only;
    // the file is asked for no more than count bytes, so that a file that is no picture is
    // refused after one small read.
    std::span<const uint8_t> peek(size_t count);

    // Reads past count bytes; false when the source ends first.
    bool skip(uint64_t count);

private:
    size_t buffered() const { return buffer_.size() - at_; }
    // Up to count bytes out of the buffer.
    size_t fromBuffer(uint8_t* into, size_t count);
    // Appends up to count bytes, one read of the file's, to the buffer; 0 where the source ends.
    size_t refill(size_t count);
    // Up to count bytes past those the buffer has taken: one read of the file, which returns what
    // has arrived; 0 where the source ends.
    size_t fromSource(uint8_t* into, size_t count);

    std::span<const uint8_t> memory_;
    size_t memoryAt_ = 0;
    int fd_ = -1;
    std::vector<uint8_t> buffer_;  // bytes taken from the source or handed back, read from at_ on
    size_t at_ = 0;
    uint64_t maxPixels_;
};

}  // namespace images
