// Pixels of a DIB section as values the section stores, and colours matched to them.
// Plain functions of their arguments: any thread may call them, on pixels no other thread uses.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "object_registry.h"

namespace win32 {

struct Rgb {
    int red;
    int green;
    int blue;
};

// A pixel as the section stores it: a colour-table index up to 8 bits, 5-5-5 at 16, BGR above.
using PixelValue = uint32_t;

inline int squaredDistance(const RGBQUAD& entry, Rgb colour)
{
    auto square = [](int difference) { return difference * difference; };
    return square(entry.rgbRed - colour.red) + square(entry.rgbGreen - colour.green) +
           square(entry.rgbBlue - colour.blue);
}

// The first of the closest entries, as GDI matches a colour to a paletted bitmap.
inline PixelValue nearestIndex(const std::vector<RGBQUAD>& colours, Rgb colour)
{
    auto closer = [&](const RGBQUAD& a, const RGBQUAD& b) {
        return squaredDistance(a, colour) < squaredDistance(b, colour);
    };
    auto nearest = std::min_element(colours.begin(), colours.end(), closer);
    return nearest == colours.end() ? 0 : PixelValue(nearest - colours.begin());
}

inline PixelValue pixelValue(const DibSection& section, Rgb colour)
{
    if (section.bitsPerPixel <= 8) {
        return nearestIndex(section.colours, colour);
    }
    if (section.bitsPerPixel == 16) {
        return PixelValue((colour.red >> 3) << 10 | (colour.green >> 3) << 5 | colour.blue >> 3);
    }
    return PixelValue(colour.red << 16 | colour.green << 8 | colour.blue);
}

// Every bit a pixel value of this depth has.
inline PixelValue pixelBits(int bitsPerPixel)
{
    return bitsPerPixel >= 24 ? 0xFFFFFF : bitsPerPixel == 16 ? 0x7FFF : (PixelValue{1} << bitsPerPixel) - 1;
}

// Pixels narrower than a byte sit leftmost in the high bits; wider ones are little-endian.
inline void storePixel(uint8_t* row, int64_t x, int bits, PixelValue value)
{
    if (bits < 8) {
        int64_t perByte = 8 / bits;
        int shift = int(8 - bits * (x % perByte + 1));
        auto mask = uint8_t(((1u << bits) - 1) << shift);
        uint8_t& byte = row[x / perByte];
        byte = uint8_t((byte & ~mask) | ((value << shift) & mask));
        return;
    }
    size_t bytes = size_t(bits / 8);
    for (size_t i = 0; i < bytes; ++i) {
        row[size_t(x) * bytes + i] = uint8_t(value >> (8 * i));
    }
}

inline PixelValue loadPixel(const uint8_t* row, int64_t x, int bits)
{
    if (bits < 8) {
        int64_t perByte = 8 / bits;
        int shift = int(8 - bits * (x % perByte + 1));
        return PixelValue(row[x / perByte] >> shift) & ((1u << bits) - 1);
    }
    size_t bytes = size_t(bits / 8);
    PixelValue value = 0;
    for (size_t i = 0; i < bytes && i < 3; ++i) {
        value |= PixelValue(row[size_t(x) * bytes + i]) << (8 * i);
    }
    return value;
}

}  // namespace win32
