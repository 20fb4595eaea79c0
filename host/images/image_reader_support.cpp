#include "host/images/image_reader_support.h"

#include <algorithm>
#include <string>

#include "host/images/byte_source.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/target_bitmap.h"
#include "host/toolkit/toolkit_error.h"

namespace images {

using namespace toolkit;

void failInput(const std::string& what) { throw ToolkitError(HOST_ERR_INPUT, what); }

void checkPixelBytes(const ByteSource& source, int32_t width, int32_t height, int32_t bits)
{
    if (!withinTargetLimit(width, height, bits)) {
        throw ToolkitError(HOST_ERR_TOO_LARGE,
                           "the picture is too large to save (" + pictureSizeText(width, height, bits) + ")");
    }
    // Sizes of 0 or less are the reader's to refuse; in 64 bits no product of two int32 wraps.
    const uint64_t pixels = width > 0 && height > 0 ? uint64_t(width) * uint64_t(height) : 0;
    if (pixels > source.maxPixels()) {
        throw ToolkitError(HOST_ERR_TOO_LARGE, "the picture has " + std::to_string(pixels) +
                                                   " pixels, more than the " +
                                                   std::to_string(source.maxPixels()) +
                                                   " a picture may have (--max-pixels N changes it)");
    }
}

void growTo(std::vector<uint8_t>& bytes, size_t size, size_t whole)
{
    if (size > bytes.capacity()) {
        // Doubling up to an eighth of the whole, then the whole at once: the last move holds the
        // old bytes beside the new for at most an eighth more than the whole, where doubling all
        // the way could hold nearly twice the whole.
        size_t next = std::max(size, 2 * bytes.capacity());
        if (next >= whole / 8) next = std::max(size, whole);
        bytes.reserve(next);
    }
    bytes.resize(size);
}

}  // namespace images
