// The bitmap a load writes into, allocated as the probe described it.
// The free functions may be called from any thread at once; a TargetBitmap belongs to one load
// on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "abi/host_records.h"

namespace toolkit {

// The host's limit on one target's pixel bytes, far above any real clipboard picture.
constexpr uint64_t TARGET_MAX_BYTES = uint64_t{1} << 30;

// Whether a picture of that size and depth, its rows padded as in a DIB, keeps within
// TARGET_MAX_BYTES; a width or height below 0 counts as 0. Products are taken in 64 bits, so no
// width, height or depth can wrap them. A row alone beyond the limit never fits, even with no rows,
// so that a row's length always fits the 32-bit BytesPerLine.
bool withinTargetLimit(int32_t width, int32_t height, int32_t bitsPerPixel);

// "32 x 24, 8 bits per pixel", as reports and messages word a picture's size.
std::string pictureSizeText(int32_t width, int32_t height, int32_t bitsPerPixel);

class TargetBitmap {
public:
    // Whether the target keeps the rows it is handed, or only describes the picture to the module
    // while a sink passes each row on (a scaled load), so that no storage is reserved.
    enum class Rows { Kept, PassedOn };

    // Throws ToolkitError: HOST_ERR_DEPTH unless 1, 4, 8 or 24 bits per pixel, HOST_ERR_EMPTY
    // for a width or height of 0 or less, HOST_ERR_TOO_LARGE beyond TARGET_MAX_BYTES, whether or
    // not the rows are kept.
    TargetBitmap(int32_t width, int32_t height, int32_t bitsPerPixel, Rows rows = Rows::Kept);
    TargetBitmap(const TargetBitmap&) = delete;
    TargetBitmap& operator=(const TargetBitmap&) = delete;

    // The record handed to the module; its Palette, ViewPerspective and Order are the module's.
    BitmapDescriptor& descriptor() { return descriptor_; }
    const BitmapDescriptor& descriptor() const { return descriptor_; }

    // Whether rows first to first + lines - 1 all lie inside the bitmap.
    bool holdsRows(int32_t first, int32_t lines) const
    {
        return first >= 0 && lines >= 1 && int64_t{first} + lines <= descriptor_.Height;
    }
    // Copies lines rows from data into rows first to first + lines - 1; false, copying nothing,
    // when any of them lies outside the bitmap or the target passes its rows on.
    bool storeRows(int32_t first, int32_t lines, const uint8_t* data);

    // The pixel rows in delivery order: row i as the module numbered it; a row not stored reads
    // as 0. Empty for a target that passes its rows on.
    std::vector<uint8_t>& pixels();

private:
    BitmapDescriptor descriptor_{};
    bool keepsRows_ = true;
    size_t pixelBytes_ = 0;
    // The rows stored so far, up to the last one: the rest of the picture is reserved, unwritten.
    std::vector<uint8_t> pixels_;
};

}  // namespace toolkit
