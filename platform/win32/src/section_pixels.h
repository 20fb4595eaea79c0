// Pixels of a DIB section as values the section stores, and colours matched to them.
// Plain functions of their arguments: any thread may call them, on pixels no other thread uses.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// combineRun over count pixels of BYTES bytes each from start: a fill (keep 0) is stored a block of
// whole pixels, 24 bytes, at a time.
template <size_t BYTES> void combineWide(uint8_t* start, size_t count, PixelValue keep, PixelValue flip)
{
    uint8_t keeps[BYTES], flips[BYTES];
    for (size_t i = 0; i < BYTES; ++i) {
        keeps[i] = uint8_t(keep >> (8 * i));
        flips[i] = uint8_t(flip >> (8 * i));
    }
    if (keep == 0) {
        if constexpr (BYTES == 1) {
            std::memset(start, flips[0], count);
        } else {
            constexpr size_t BLOCK = 24;
            size_t length = count * BYTES, at = 0;
            if (length >= 2 * BLOCK) {
                uint8_t block[BLOCK];
                for (size_t i = 0; i < BLOCK; i += BYTES) std::memcpy(block + i, flips, BYTES);
                for (; at + BLOCK <= length; at += BLOCK) std::memcpy(start + at, block, BLOCK);
            }
            for (; at < length; at += BYTES) std::memcpy(start + at, flips, BYTES);
        }
        return;
    }
    for (size_t at = 0; at < count * BYTES; at += BYTES) {
        for (size_t i = 0; i < BYTES; ++i) start[at + i] = uint8_t((start[at + i] & keeps[i]) ^ flips[i]);
    }
}

// Pixels [from, to) of a row each become (pixel & keep) ^ flip, which is what any ROP2 makes of
// a pixel under one source colour; keep and flip hold only bits the depth has. The run is worked
// a byte at a time, and a fill (keep 0) is copied from its first pixels.
inline void combineRun(uint8_t* row, int64_t from, int64_t to, int bits, PixelValue keep, PixelValue flip)
{
    if (from >= to) {
        return;
    }
    if (bits < 8) {
        int64_t perByte = 8 / bits;
        unsigned keepByte = 0, flipByte = 0;
        for (int64_t i = 0; i < perByte; ++i) {
            keepByte = keepByte << bits | keep;
            flipByte = flipByte << bits | flip;
        }
        auto apply = [&](uint8_t& byte, unsigned mask) {
            byte = uint8_t((byte & ~mask) | (((byte & keepByte) ^ flipByte) & mask));
        };
        int64_t first = from / perByte, last = (to - 1) / perByte;
        unsigned head = 0xFFu >> (bits * (from % perByte));
        unsigned tail = (0xFFu << (8 - bits * ((to - 1) % perByte + 1))) & 0xFFu;
        if (first == last) {
            apply(row[first], head & tail);
            return;
        }
        apply(row[first], head);
        if (keepByte == 0) {
            std::memset(row + first + 1, int(flipByte & 0xFF), size_t(last - first - 1));
        } else {
            for (int64_t i = first + 1; i < last; ++i) apply(row[i], 0xFF);
        }
        apply(row[last], tail);
        return;
    }
    uint8_t* start = row + size_t(from) * size_t(bits / 8);
    auto count = size_t(to - from);
    switch (bits) {
    case 8: combineWide<1>(start, count, keep, flip); break;
    case 16: combineWide<2>(start, count, keep, flip); break;
    case 24: combineWide<3>(start, count, keep, flip); break;
    default: combineWide<4>(start, count, keep, flip); break;
    }
}

}  // namespace win32
