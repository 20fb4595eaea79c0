// A picture in memory: loaded (the rows as the module delivered them) or read from a PNG or BMP
// file to be saved (the rows as the file held them). The rows keep the order they came in, so
// that each writer reads them in its own order without the picture being rearranged first.
// Plain data: any number of threads may read one Picture at once, but none while one writes it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "clip/clip_layout.h"
#include "dib/dib_layout.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/target_bitmap.h"
#include "host/toolkit/toolkit_error.h"

namespace toolkit {

struct Rgb {
    uint8_t red, green, blue;
    bool operator==(const Rgb&) const = default;
};

struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    // 1, 4 and 8 hold palette indices, packed high bits first; 24 holds colours; 32 (a picture
    // read to be saved) holds colours and an unused fourth byte.
    int32_t bitsPerPixel = 0;
    uint32_t stride = 0;  // bytes per row, a multiple of 4 as in a DIB
    // The rows held, in the order they came in: stored rows firstHeld onwards, as many as it
    // holds. Every stored row outside them is `fill`, so that the rows a file never delivered (a
    // run-length BMP that ends early, a GIF frame smaller than its screen) cost nothing until a
    // save asks for them one at a time. A loaded picture holds all its rows and no fill.
    std::vector<uint8_t> rows;
    int32_t firstHeld = 0;
    std::vector<uint8_t> fill;  // stride bytes, when the rows held are not all of them
    bool bottomUp = false;      // stored row 0 is the bottom row of the picture
    bool blueFirst = false;     // 24- and 32-bit pixels are stored blue, green, red
    std::vector<Rgb> palette;   // as the module delivered it; empty when it delivered none
    // Whether a save at the picture's own depth keeps the palette in its order. False where the
    // indices only hold a file's colours compactly (a PNG's, a grey JPEG's): such a picture is
    // saved as the same colours held at 24 bits would be.
    bool paletteOrderKept = true;
    int32_t xPelsPerMeter = 0;  // resolution, 0 when unknown
    int32_t yPelsPerMeter = 0;

    // Row y of the picture, counted from the top.
    std::span<const uint8_t> row(int32_t y) const
    {
        const int32_t stored = bottomUp ? height - 1 - y : y;
        return storedRow(stored);
    }
    // Stored row i, in the order they are stored.
    std::span<const uint8_t> storedRow(int32_t i) const
    {
        const int64_t held = int64_t{i} - firstHeld;
        if (held < 0 || static_cast<uint64_t>(held) * stride >= rows.size()) return fill;
        return std::span(rows).subspan(static_cast<size_t>(held) * stride, stride);
    }
    // Whether `rows` is every row, first to last.
    bool holdsEveryRow() const
    {
        return firstHeld == 0 && rows.size() == size_t{stride} * static_cast<size_t>(height > 0 ? height : 0);
    }
};

// A picture of that size and depth, rows padded as in a DIB, every byte `fill`, top row first
// and red first until the caller says otherwise. Throws ToolkitError(HOST_ERR_TOO_LARGE) beyond
// TARGET_MAX_BYTES.
inline Picture blankPicture(int32_t width, int32_t height, int32_t bitsPerPixel, uint8_t fill = 0)
{
    if (!withinTargetLimit(width, height, bitsPerPixel)) {
        throw ToolkitError(HOST_ERR_TOO_LARGE,
                           "the picture is too large (" + pictureSizeText(width, height, bitsPerPixel) + ")");
    }
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.bitsPerPixel = bitsPerPixel;
    picture.stride = static_cast<uint32_t>(dibStride(width, static_cast<uint32_t>(bitsPerPixel)));
    picture.rows.assign(size_t{picture.stride} * static_cast<size_t>(height > 0 ? height : 0), fill);
    return picture;
}

}  // namespace toolkit
