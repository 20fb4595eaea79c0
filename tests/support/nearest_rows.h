// The reference for scaled loads: rows scaled by picking, for each pixel of the smaller picture,
// the pixel nearest the centre of the area it covers, rows counted in the order they are stored.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/clip_builder.h"

namespace fixture {

// Pixel x of a stored row of that depth: a palette index, or blue, green and red as one number.
inline uint32_t storedPixel(const uint8_t* row, int32_t x, int32_t bits)
{
    if (bits == 24) return row[3 * x] | uint32_t{row[3 * x + 1]} << 8 | uint32_t{row[3 * x + 2]} << 16;
    const int32_t perByte = 8 / bits;
    return (row[x / perByte] >> (8 - bits * (x % perByte + 1))) & ((1u << bits) - 1);
}

// The pixels of rows (height rows of width pixels, each padded to 4 bytes) scaled to
// toWidth x toHeight, row after row as stored, one number a pixel.
inline std::vector<uint32_t> nearestPixels(const Bytes& rows, int32_t width, int32_t height, int32_t bits,
                                           int32_t toWidth, int32_t toHeight)
{
    const uint32_t stride = strideOf(width, static_cast<uint16_t>(bits));
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < toHeight; ++y) {
        const int64_t from = (2 * int64_t{y} + 1) * height / (2 * int64_t{toHeight});
        for (int32_t x = 0; x < toWidth; ++x) {
            const int64_t column = (2 * int64_t{x} + 1) * width / (2 * int64_t{toWidth});
            pixels.push_back(storedPixel(rows.data() + from * stride, static_cast<int32_t>(column), bits));
        }
    }
    return pixels;
}

}  // namespace fixture
