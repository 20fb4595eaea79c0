#include "host/toolkit/target_bitmap.h"

#include <cstring>
#include <string>

#include "clip/clip_layout.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/toolkit_error.h"

bool withinTargetLimit(int32_t width, int32_t height, int32_t bitsPerPixel)
{
    if (bitsPerPixel < 0) return false;
    // Fewer than 2^31 pixels of fewer than 2^31 bits make a row below 2^59 bytes, and the rows are
    // multiplied only once the row is within the limit, so neither product wraps.
    const uint64_t stride = dibStride(width, static_cast<uint32_t>(bitsPerPixel));
    const uint64_t rows = height > 0 ? static_cast<uint64_t>(height) : 0;
    return stride <= TARGET_MAX_BYTES && stride * rows <= TARGET_MAX_BYTES;
}

std::string pictureSizeText(int32_t width, int32_t height, int32_t bitsPerPixel)
{
    return std::to_string(width) + " x " + std::to_string(height) + ", " + std::to_string(bitsPerPixel) +
           (bitsPerPixel == 1 ? " bit per pixel" : " bits per pixel");
}

TargetBitmap::TargetBitmap(int32_t width, int32_t height, int32_t bitsPerPixel)
{
    const std::string size = pictureSizeText(width, height, bitsPerPixel);
    if (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8 && bitsPerPixel != 24) {
        throw ToolkitError(HOST_ERR_DEPTH, "the picture has " + std::to_string(bitsPerPixel) +
                                               " bits per pixel; only 1, 4, 8 and 24 can be loaded");
    }
    if (width <= 0 || height == 0) {
        throw ToolkitError(HOST_ERR_EMPTY, "the picture is empty (" + size + ")");
    }
    if (height < 0) {
        throw ToolkitError(HOST_ERR_EMPTY, "the picture is stored top-down (" + size +
                                               "), which loads no rows");
    }
    if (!withinTargetLimit(width, height, bitsPerPixel)) {
        throw ToolkitError(HOST_ERR_TOO_LARGE, "the picture is too large to load (" + size + ")");
    }
    const uint64_t stride = dibStride(width, static_cast<uint32_t>(bitsPerPixel));
    pixels_.resize(stride * static_cast<uint64_t>(height));
    descriptor_.Width = width;
    descriptor_.Height = height;
    descriptor_.BitsPerPixel = bitsPerPixel;
    descriptor_.BytesPerLine = static_cast<int32_t>(stride);
}

bool TargetBitmap::holdsRows(int32_t first, int32_t lines) const
{
    return first >= 0 && lines >= 1 && int64_t{first} + lines <= descriptor_.Height;
}

bool TargetBitmap::storeRows(int32_t first, int32_t lines, const uint8_t* data)
{
    if (!holdsRows(first, lines) || !data) return false;
    const size_t stride = static_cast<size_t>(descriptor_.BytesPerLine);
    std::memcpy(pixels_.data() + static_cast<size_t>(first) * stride, data, stride * static_cast<size_t>(lines));
    return true;
}
