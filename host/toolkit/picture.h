// A loaded picture: the rows as the module delivered them, with the order they came in, so that
// each writer reads them in its own order without the picture being rearranged first.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct Rgb {
    uint8_t red, green, blue;
    bool operator==(const Rgb&) const = default;
};

struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;  // 1, 4 and 8 hold palette indices, packed high bits first; 24 holds colours
    uint32_t stride = 0;       // bytes per row, a multiple of 4 as in a DIB
    std::vector<uint8_t> rows;  // height rows, in the order the module numbered them
    bool bottomUp = false;      // the first of `rows` is the bottom row of the picture
    bool blueFirst = false;     // 24-bit pixels are stored blue, green, red
    std::vector<Rgb> palette;   // as the module delivered it; empty when it delivered none

    // Row y of the picture, counted from the top.
    std::span<const uint8_t> row(int32_t y) const
    {
        const int32_t stored = bottomUp ? height - 1 - y : y;
        return std::span(rows).subspan(static_cast<size_t>(stored) * stride, stride);
    }
};
