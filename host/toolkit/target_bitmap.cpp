#include "host/toolkit/target_bitmap.h"

#include <algorithm>
#include <cstring>
#include <string>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "clip/clip_layout.h"
#include "dib/dib_layout.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/toolkit_error.h"

namespace toolkit {

namespace {

// A large target is touched once, row by row; in huge pages that costs a few hundred page faults
// instead of one per 4 KiB. Only the whole huge pages inside the storage are advised, so nothing
// outside it changes.
void adviseHugePages([[maybe_unused]] uint8_t* storage, [[maybe_unused]] size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t HUGE_PAGE = uintptr_t{2} << 20;
    const auto begin = (reinterpret_cast<uintptr_t>(storage) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const auto end = (reinterpret_cast<uintptr_t>(storage) + bytes) & ~(HUGE_PAGE - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

}  // namespace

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

TargetBitmap::TargetBitmap(int32_t width, int32_t height, int32_t bitsPerPixel, Rows rows)
    : keepsRows_(rows == Rows::Kept)
{
    const std::string size = pictureSizeText(width, height, bitsPerPixel);
    if (!isStoredBitsPerPixel(bitsPerPixel)) {
        throw ToolkitError(HOST_ERR_DEPTH, "the picture has " + std::to_string(bitsPerPixel) +
                                               " bits per pixel; only 1, 4, 8 and 24 can be loaded");
    }
    if (width <= 0 || height == 0) {
        throw ToolkitError(HOST_ERR_EMPTY, "the picture is empty (" + size + ")");
    }
    if (height < 0) {
        throw ToolkitError(HOST_ERR_EMPTY,
                           "the picture is stored top-down (" + size + "), which loads no rows");
    }
    if (!withinTargetLimit(width, height, bitsPerPixel)) {
        throw ToolkitError(HOST_ERR_TOO_LARGE, "the picture is too large to load (" + size + ")");
    }
    const uint64_t stride = dibStride(width, static_cast<uint32_t>(bitsPerPixel));
    // Storage is reserved, not filled: rows are appended as they arrive, so no byte is written
    // twice, and only rows that never arrive are ever zeroed.
    if (keepsRows_) {
        pixelBytes_ = stride * static_cast<uint64_t>(height);
        pixels_.reserve(pixelBytes_);
        adviseHugePages(pixels_.data(), pixelBytes_);
    }
    descriptor_.Width = width;
    descriptor_.Height = height;
    descriptor_.BitsPerPixel = bitsPerPixel;
    descriptor_.BytesPerLine = static_cast<int32_t>(stride);
}

bool TargetBitmap::storeRows(int32_t first, int32_t lines, const uint8_t* data)
{
    if (!keepsRows_ || !holdsRows(first, lines) || !data) return false;
    const size_t stride = static_cast<size_t>(descriptor_.BytesPerLine);
    const size_t offset = static_cast<size_t>(first) * stride;
    const size_t bytes = stride * static_cast<size_t>(lines);
    if (offset > pixels_.size()) pixels_.resize(offset);  // rows skipped so far read as 0
    const size_t inPlace = std::min(bytes, pixels_.size() - offset);
    std::memcpy(pixels_.data() + offset, data, inPlace);
    // Within the reserved capacity, so the storage never moves.
    pixels_.insert(pixels_.end(), data + inPlace, data + bytes);
    return true;
}

std::vector<uint8_t>& TargetBitmap::pixels()
{
    if (pixels_.size() < pixelBytes_) pixels_.resize(pixelBytes_);
    return pixels_;
}

}  // namespace toolkit
