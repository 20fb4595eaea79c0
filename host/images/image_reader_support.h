// What the picture readers share: the byte source they read once from front to back, the size
// check made from a header, and compositing over white. Private to the readers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/toolkit/picture.h"

[[noreturn]] void failInput(const std::string& what);

// The limit on the picture's pixel bytes is the one a load has, so whatever is read can be
// loaded again; it is checked from the header, before any pixel is read.
void checkPixelBytes(int32_t width, int32_t height, int32_t bits);

// Colour c seen through alpha a over a white background.
inline uint8_t overWhite(uint8_t c, uint8_t a) { return static_cast<uint8_t>((c * a + 255 * (255 - a) + 127) / 255); }

// Makes bytes size long, its capacity growing at most to whole (what the header says will come)
// and by no more than doubling, so that memory follows the bytes that have arrived.
void growTo(std::vector<uint8_t>& bytes, size_t size, size_t whole);

// How many bytes are read and stored at a time where a file holds many.
constexpr size_t READ_CHUNK = size_t{1} << 20;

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

// Each decoder reads from where the source stands; a BMP holding a PNG or a JPEG hands its
// source on to the reader of that format.
Picture decodePng(ByteSource& source);
Picture decodeBmp(ByteSource& source);
Picture decodeJpeg(ByteSource& source);
Picture decodeGif(ByteSource& source);
