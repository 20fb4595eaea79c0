// A loaded picture in the host's own form: upright rows and red-green-blue colour.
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
    std::vector<uint8_t> rows;  // height rows, the top row first; 24-bit pixels red, green, blue
    std::vector<Rgb> palette;   // as the module delivered it; empty when it delivered none

    std::span<const uint8_t> row(int32_t y) const
    {
        return std::span(rows).subspan(static_cast<size_t>(y) * stride, stride);
    }
};
