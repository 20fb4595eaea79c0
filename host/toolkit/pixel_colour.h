// The colour of one pixel of a picture as loaded or read: what the colour reduction, the save's
// conversions and the desktop plug-ins all read a picture's pixels through.
// Pure functions over the caller's picture: any number of threads may call them at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "host/toolkit/picture.h"

namespace toolkit {

// The palette index of pixel x in a row of a picture of 1, 4 or 8 bits.
inline size_t pixelIndex(const Picture& picture, std::span<const uint8_t> row, int32_t x)
{
    const auto at = static_cast<size_t>(x);
    switch (picture.bitsPerPixel) {
    case 1: return row[at / 8] >> (7 - at % 8) & 1;
    case 4: return row[at / 2] >> (at % 2 ? 0 : 4) & 0xF;
    default: return row[at];
    }
}

// The colour of pixel x in a row of the picture, a palette picture's index looked up in palette
// (the picture's own, or the full one its file stores); an index beyond the palette is black.
inline Rgb pixelColour(const Picture& picture, std::span<const uint8_t> row, int32_t x,
                       std::span<const Rgb> palette)
{
    if (picture.bitsPerPixel > 8) {
        const uint8_t* pixel =
            row.data() + static_cast<size_t>(x) * static_cast<size_t>(picture.bitsPerPixel / 8);
        return picture.blueFirst ? Rgb{pixel[2], pixel[1], pixel[0]} : Rgb{pixel[0], pixel[1], pixel[2]};
    }
    const size_t index = pixelIndex(picture, row, x);
    return index < palette.size() ? palette[index] : Rgb{0, 0, 0};
}

// The same in the palette the picture was delivered with.
inline Rgb pixelColour(const Picture& picture, std::span<const uint8_t> row, int32_t x)
{
    return pixelColour(picture, row, x, picture.palette);
}

}  // namespace toolkit
