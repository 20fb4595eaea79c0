#include "tests/host/png_reader.h"

#include <gtest/gtest.h>
#include <png.h>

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
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        ADD_FAILURE() << "libpng cannot decode the PNG: " << image.message;
        return decoded;
    }
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) decoded.pixels.push_back({rgb[i], rgb[i + 1], rgb[i + 2]});
    return decoded;
}
