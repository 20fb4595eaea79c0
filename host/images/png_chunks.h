// PNG chunks: length, type, data and the CRC-32 over type and data; and the chunks that come
// before the image data (signature, IHDR, PLTE, pHYs).
// Plain functions over the caller's buffers: any number of threads may call them at once; a
// ChunkWriter is one thread's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "host/toolkit/picture.h"

namespace images {

// The most data the writer puts in one chunk; the format allows up to 2^31 - 1.
constexpr size_t MAX_CHUNK_BYTES = size_t{1} << 30;

void putBigEndian(std::vector<uint8_t>& out, uint32_t value);

// A chunk appended to out a part at a time, for data too large to gather first: its length is
// given at the start and the CRC taken as the parts go by, so that out may be handed on and
// emptied between parts.
class ChunkWriter {
public:
    ChunkWriter(std::vector<uint8_t>& out, const char type[5], size_t length);
    void add(std::span<const uint8_t> part);
    // Appends the CRC, which ends the chunk.
    void finish();

private:
    std::vector<uint8_t>& out_;
    unsigned long crc_;
};

// Data cut into chunks of one type, of chunkBytes each, appended to out as each fills, so that out
// may be handed on and emptied between parts; finish appends the last, shorter one, if any data
// are left for it, as libpng cuts its IDAT chunks. Up to chunkBytes of data are held until their
// chunk fills.
class ChunkCutter {
public:
    ChunkCutter(std::vector<uint8_t>& out, const char type[5], size_t chunkBytes);
    void add(std::span<const uint8_t> part);
    void finish();

private:
    std::vector<uint8_t>& out_;
    const char* type_;
    size_t chunkBytes_;
    std::vector<uint8_t> held_;  // the data of the chunk being filled
};

// A chunk of the given type whose data are the parts, one after another, appended to out.
void appendChunk(std::vector<uint8_t>& out, const char type[5],
                 std::span<const std::span<const uint8_t>> parts);
void appendChunk(std::vector<uint8_t>& out, const char type[5],
                 std::initializer_list<std::span<const uint8_t>> parts);

// The signature, then IHDR (1, 4 and 8 bits as a palette of that depth, 24 bits as RGB), PLTE
// for a palette picture and pHYs when the resolution is known in both directions.
std::vector<uint8_t> headerChunks(const toolkit::Picture& picture);

}  // namespace images
