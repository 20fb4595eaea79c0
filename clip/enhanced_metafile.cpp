#include "clip/enhanced_metafile.h"

namespace {

constexpr uint32_t EMF_HEADER_TYPE = 1;
constexpr uint32_t EMF_SIGNATURE = 0x464D4520;
// A hundredth of a millimetre at 96 pixels to the inch: 96 pixels to 2540 hundredths.
constexpr int64_t PIXELS_PER_INCH = 96;
constexpr int64_t HUNDREDTHS_PER_INCH = 2540;

uint32_t readU32(const uint8_t* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

int64_t readI32(const uint8_t* p) { return static_cast<int32_t>(readU32(p)); }

// The frame's span in pixels, rounded to the nearest; 0 for none.
int64_t framePixels(int64_t low, int64_t high)
{
    int64_t span = high - low;
    return span <= 0 ? 0 : (span * PIXELS_PER_INCH + HUNDREDTHS_PER_INCH / 2) / HUNDREDTHS_PER_INCH;
}

// The bounds are inclusive: their span and one.
int64_t boundsPixels(int64_t low, int64_t high) { return high < low ? 0 : high - low + 1; }

}  // namespace

FilterResult emfPictureSize(const uint8_t* bytes, uint32_t available, uint64_t blockLength,
                            EmfPictureSize* size)
{
    if (!bytes || !size || available < EMF_HEADER_MIN_SIZE || readU32(bytes) != EMF_HEADER_TYPE ||
        readU32(bytes + 4) < EMF_HEADER_MIN_SIZE || readU32(bytes + 40) != EMF_SIGNATURE ||
        readU32(bytes + 48) > blockLength || readU32(bytes + 48) < readU32(bytes + 4)) {
        return FILTER_ERR_FORMAT;
    }
    int64_t width = framePixels(readI32(bytes + 24), readI32(bytes + 32));
    int64_t height = framePixels(readI32(bytes + 28), readI32(bytes + 36));
    if (width == 0 || height == 0) {
        width = boundsPixels(readI32(bytes + 8), readI32(bytes + 16));
        height = boundsPixels(readI32(bytes + 12), readI32(bytes + 20));
    }
    // Either way a span of 32-bit values at 96 dpi stays below 2^31 pixels.
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) {
        return FILTER_ERR_FORMAT;
    }
    size->width = static_cast<int32_t>(width);
    size->height = static_cast<int32_t>(height);
    return FILTER_OK;
}
