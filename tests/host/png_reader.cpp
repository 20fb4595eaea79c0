#include "tests/host/png_reader.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>

namespace {

uint32_t bigEndian(const uint8_t* at)
{
    return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | at[2] << 8 | at[3];
}

// Walks the chunks after the signature for a pHYs chunk in pixels per metre.
std::optional<std::pair<uint32_t, uint32_t>> pixelsPerMetre(const std::vector<uint8_t>& bytes)
{
    for (size_t at = 8; at + 12 <= bytes.size();) {
        const uint32_t length = bigEndian(&bytes[at]);
        if (length > bytes.size() - at - 12) break;
        const uint8_t* data = &bytes[at + 8];
        if (std::equal(&bytes[at + 4], &bytes[at + 8], "pHYs") && length == 9 &&
            data[8] == PNG_RESOLUTION_METER)
            return std::pair{bigEndian(data), bigEndian(data + 4)};
        at += 12 + size_t{length};
    }
    return std::nullopt;
}

}  // namespace

DecodedPng decodePng(const std::vector<uint8_t>& bytes)
{
    DecodedPng decoded;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        ADD_FAILURE() << "libpng cannot read the PNG: " << image.message;
        return decoded;
    }
    // The header fields the simplified reader does not report, from their fixed place after
    // the signature and the IHDR chunk's length and type.
    decoded.bitDepth = bytes[24];
    decoded.colourType = bytes[25];
    decoded.width = image.width;
    decoded.height = image.height;
    decoded.paletteEntries = image.colormap_entries;
    decoded.pixelsPerMetre = pixelsPerMetre(bytes);
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        ADD_FAILURE() << "libpng cannot decode the PNG: " << image.message;
        return decoded;
    }
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) decoded.pixels.push_back({rgb[i], rgb[i + 1], rgb[i + 2]});
    return decoded;
}
