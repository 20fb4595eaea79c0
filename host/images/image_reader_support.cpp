#include "host/images/image_reader_support.h"

#include <algorithm>

#include "host/toolkit/host_codes.h"
#include "host/toolkit/target_bitmap.h"
#include "host/toolkit/toolkit_error.h"

namespace images {

using namespace toolkit;

void failInput(const std::string& what) { throw ToolkitError(HOST_ERR_INPUT, what); }

void checkPixelBytes(int32_t width, int32_t height, int32_t bits)
{
    if (!withinTargetLimit(width, height, bits)) {
        throw ToolkitError(HOST_ERR_TOO_LARGE,
                           "the picture is too large to save (" + pictureSizeText(width, height, bits) + ")");
    }
}

void growTo(std::vector<uint8_t>& bytes, size_t size, size_t whole)
{
    if (size > bytes.capacity()) bytes.reserve(std::min(whole, std::max(size, 2 * bytes.capacity())));
    bytes.resize(size);
}

}  // namespace images
