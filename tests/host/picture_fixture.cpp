#include "tests/host/picture_fixture.h"

#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>

#include "clip/clip_layout.h"
#include "host/toolkit/colour_reduction.h"

namespace fixture {

namespace {

void appendU16(std::vector<uint8_t>& to, uint32_t v)
{
    to.push_back(static_cast<uint8_t>(v));
    to.push_back(static_cast<uint8_t>(v >> 8));
}

void appendU32(std::vector<uint8_t>& to, uint32_t v)
{
    for (int i = 0; i < 4; ++i) to.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void appendPngBytes(png_structp png, png_bytep data, size_t size)
{
    auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    bytes->insert(bytes->end(), data, data + size);
}

void flushPng(png_structp) {}

bool writePng(png_structp png, png_infop info, const PngContent& content, std::vector<png_bytep>& rows)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, content.width, content.height, content.bitDepth, content.colourType,
                 content.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    for (const Rgb& c : content.palette) palette.push_back({c.red, c.green, c.blue});
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!content.paletteAlpha.empty()) {
        png_set_tRNS(png, info, content.paletteAlpha.data(), static_cast<int>(content.paletteAlpha.size()), nullptr);
    }
    if (content.pixelsPerMetre) {
        png_set_pHYs(png, info, content.pixelsPerMetre->first, content.pixelsPerMetre->second,
                     content.resolutionUnknownUnit ? PNG_RESOLUTION_UNKNOWN : PNG_RESOLUTION_METER);
    }
    png_write_info(png, info);
    if (content.interlaced) png_set_interlace_handling(png);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    return true;
}

}  // namespace

Rgb numberedColour(size_t i)
{
    return {static_cast<uint8_t>(i % 256), static_cast<uint8_t>(i / 256 * 40 + 7), static_cast<uint8_t>(i * 7 % 256)};
}

Picture numberedPicture(int32_t bits, int32_t width, int32_t height, size_t colourCount, bool bottomUp,
                        bool blueFirst)
{
    Picture p = blankPicture(width, height, bits);
    p.bottomUp = bottomUp;
    p.blueFirst = blueFirst;
    if (bits <= 8) {
        for (size_t i = 0; i < (size_t{1} << bits); ++i) {
            p.palette.push_back(numberedColour(i < colourCount ? i : 1000 + i));
        }
    }
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = p.rows.data() + size_t{p.stride} * static_cast<size_t>(bottomUp ? height - 1 - y : y);
        for (int32_t x = 0; x < width; ++x) {
            const size_t n = static_cast<size_t>(x + width * y) % colourCount;
            if (bits <= 8) {
                const size_t bit = static_cast<size_t>(x) * static_cast<size_t>(bits);
                row[bit / 8] = static_cast<uint8_t>(row[bit / 8] | n << (8 - bits - bit % 8));
                continue;
            }
            const Rgb c = numberedColour(n);
            uint8_t* pixel = row + static_cast<size_t>(x) * static_cast<size_t>(bits / 8);
            pixel[0] = blueFirst ? c.blue : c.red;
            pixel[1] = c.green;
            pixel[2] = blueFirst ? c.red : c.blue;
            if (bits == 32) pixel[3] = 0x5A;  // unused
        }
    }
    return p;
}

std::vector<Rgb> uprightColours(const Picture& picture)
{
    std::vector<Rgb> colours;
    for (int32_t y = 0; y < picture.height; ++y) {
        for (int32_t x = 0; x < picture.width; ++x) colours.push_back(pixelColour(picture, picture.row(y), x));
    }
    return colours;
}

std::vector<uint8_t> pngFile(const PngContent& content)
{
    std::vector<uint8_t> bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &bytes, appendPngBytes, flushPng);
    std::vector<std::vector<uint8_t>> rows = content.rows;
    std::vector<png_bytep> pointers;
    for (auto& row : rows) pointers.push_back(row.data());
    if (!writePng(png, info, content, pointers)) ADD_FAILURE() << "libpng cannot write the fixture";
    png_destroy_write_struct(&png, &info);
    return bytes;
}

std::vector<uint8_t> bmpFile(const BmpContent& content)
{
    const bool separateMasks = content.headerSize == 40 && !content.masks.empty();
    const uint32_t tableBytes = static_cast<uint32_t>(content.palette.size()) * 4;
    const uint32_t pixelsAt = 14 + content.headerSize + (separateMasks ? 12 : 0) + tableBytes;
    std::vector<uint8_t> file{'B', 'M'};
    appendU32(file, pixelsAt + static_cast<uint32_t>(content.pixels.size()));
    appendU32(file, 0);
    appendU32(file, pixelsAt);
    appendU32(file, content.headerSize);
    appendU32(file, static_cast<uint32_t>(content.width));
    appendU32(file, static_cast<uint32_t>(content.height));
    appendU16(file, 1);
    appendU16(file, content.bits);
    appendU32(file, content.compression);
    appendU32(file, static_cast<uint32_t>(content.pixels.size()));
    appendU32(file, static_cast<uint32_t>(content.xPelsPerMeter));
    appendU32(file, static_cast<uint32_t>(content.yPelsPerMeter));
    appendU32(file, content.clrUsed);
    appendU32(file, 0);
    const size_t masksEnd = file.size() + (separateMasks ? 12 : content.headerSize - 40);
    for (uint32_t mask : content.masks) {
        if (file.size() < masksEnd) appendU32(file, mask);
    }
    file.resize(masksEnd, 0);
    for (const Rgb& c : content.palette) file.insert(file.end(), {c.blue, c.green, c.red, 0});
    file.insert(file.end(), content.pixels.begin(), content.pixels.end());
    return file;
}

}  // namespace fixture
