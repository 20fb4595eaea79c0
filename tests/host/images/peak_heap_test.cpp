// Hostile pictures within the pixel limit, read and saved as clp encode does, take no more heap
// at their peak than the picture saved at its own depth and a fixed margin: no buffer grows by
// doubling, no background is filled before rows arrive, no picture is held at a wider depth than
// its file's or beside a turned copy, and a progressive JPEG adds only the coefficients libjpeg
// keeps for its scans.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dib/dib_layout.h"
#include "host/images/image_readers.h"
#include "host/toolkit/filter_module.h"
#include "host/toolkit/picture.h"
#include "host/toolkit/save_conversion.h"
#include "tests/host/picture_fixture.h"
#include "tests/support/clip_builder.h"
#include "tests/support/peak_heap.h"

using namespace images;
using namespace toolkit;

namespace {

using fixture::Bytes;

constexpr int32_t SIDE = 4000;

// A growing buffer's last move holds an eighth of it beside the whole; the margin is what the
// libraries' row buffers, tables and the save's row take at this width, with room to spare.
constexpr double FACTOR = 1.25;
constexpr uint64_t MARGIN = uint64_t{4} << 20;

// Rows of a grey ramp across the picture: all 256 greys, so that it is saved at 8 bits.
std::vector<Bytes> greyRamp()
{
    Bytes row(SIDE);
    for (int32_t x = 0; x < SIDE; ++x) row[static_cast<size_t>(x)] = static_cast<uint8_t>(x * 256 / SIDE);
    return std::vector<Bytes>(SIDE, row);
}

Bytes flatten(const std::vector<Bytes>& rows, size_t stride)
{
    Bytes all;
    for (const Bytes& row : rows) {
        all.insert(all.end(), row.begin(), row.end());
        all.resize(all.size() + stride - row.size(), 0);
    }
    return all;
}

// Deltas of 255 rows up to the top row, then the end of the bitmap: every pixel skipped.
Bytes deltasToTheTop()
{
    Bytes pixels;
    int32_t y = 0;
    for (; y + 255 < SIDE - 1; y += 255) pixels.insert(pixels.end(), {0, 2, 0, 255});
    pixels.insert(pixels.end(), {0, 2, 0, static_cast<uint8_t>(SIDE - 1 - y), 0, 1});
    return pixels;
}

struct Shape {
    const char* name;
    Bytes file;
    Picture (*decode)(std::span<const uint8_t>);
    int32_t savedBits;
    uint64_t coefficients = 0;  // what a progressive JPEG's scans keep, 2 bytes a sample
};

std::vector<Shape> hostileShapes()
{
    std::vector<Rgb> colours;
    for (size_t i = 0; i < 256; ++i) colours.push_back(fixture::numberedColour(i));
    std::vector<Bytes> greys = greyRamp();
    Bytes colourRamp;
    for (int32_t y = 0; y < SIDE; ++y) {
        for (int32_t x = 0; x < SIDE; ++x)
            colourRamp.insert(colourRamp.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(y),
                                                 static_cast<uint8_t>(x / 16)});
    }
    const auto samples = static_cast<uint64_t>(SIDE) * SIDE;
    std::vector<Shape> shapes;
    shapes.push_back({"GIF screen around a 1 x 1 frame",
                      fixture::gifFile({.screenWidth = SIDE,
                                        .screenHeight = SIDE,
                                        .globalColours = colours,
                                        .left = SIDE / 2,
                                        .top = SIDE / 2,
                                        .indices = {1}}),
                      decodeGifFile, 1});
    shapes.push_back({"RLE8 BMP that ends at once",
                      fixture::bmpFile({.width = SIDE,
                                        .height = SIDE,
                                        .bits = 8,
                                        .compression = 1,
                                        .palette = {{1, 1, 1}},
                                        .pixels = {0, 1}}),
                      decodeBmpFile, 1});
    shapes.push_back({"RLE4 BMP that ends at once",
                      fixture::bmpFile({.width = SIDE,
                                        .height = SIDE,
                                        .bits = 4,
                                        .compression = 2,
                                        .palette = {{1, 1, 1}},
                                        .pixels = {0, 1}}),
                      decodeBmpFile, 1});
    shapes.push_back({"RLE8 BMP that jumps to its top row",
                      fixture::bmpFile({.width = SIDE,
                                        .height = SIDE,
                                        .bits = 8,
                                        .compression = 1,
                                        .palette = {{1, 1, 1}},
                                        .pixels = deltasToTheTop()}),
                      decodeBmpFile, 1});
    shapes.push_back(
        {"8-bit BMP",
         fixture::bmpFile(
             {.width = SIDE, .height = SIDE, .bits = 8, .palette = colours, .pixels = flatten(greys, SIDE)}),
         decodeBmpFile, 8});
    shapes.push_back({"1-bit PNG",
                      fixture::pngFile({.width = SIDE,
                                        .height = SIDE,
                                        .colourType = 0,
                                        .bitDepth = 1,
                                        .rows = std::vector<Bytes>(SIDE, Bytes(SIDE / 8, 0x0F))}),
                      decodePngFile, 1});
    shapes.push_back({"8-bit grey PNG",
                      fixture::pngFile({.width = SIDE, .height = SIDE, .colourType = 0, .rows = greys}),
                      decodePngFile, 8});
    shapes.push_back(
        {"grey JPEG",
         fixture::jpegFile({.width = SIDE, .height = SIDE, .components = 1, .samples = flatten(greys, SIDE)}),
         decodeJpegFile, 8});
    shapes.push_back({"progressive grey JPEG",
                      fixture::jpegFile({.width = SIDE,
                                         .height = SIDE,
                                         .components = 1,
                                         .samples = flatten(greys, SIDE),
                                         .progressive = true}),
                      decodeJpegFile, 8, 2 * samples});
    shapes.push_back({"colour JPEG",
                      fixture::jpegFile({.width = SIDE, .height = SIDE, .samples = colourRamp}),
                      decodeJpegFile, 24});
    shapes.push_back(
        {"colour JPEG turned a quarter",
         fixture::jpegFile({.width = SIDE, .height = SIDE, .samples = colourRamp, .orientation = 6}),
         decodeJpegFile, 24});
    return shapes;
}

TEST(PeakHeap, HostilePicturesTakeTheirSavedSizeAndAMargin)
{
    if (!peak_heap::counting()) GTEST_SKIP() << "the heap is counted only with glibc's allocator";
    const FilterModule module(MODULE_PATH);
    fixture::TempDir dir;
    for (const Shape& shape : hostileShapes()) {
        SCOPED_TRACE(shape.name);
        const auto saved = dibStride(SIDE, static_cast<uint32_t>(shape.savedBits)) * uint64_t{SIDE};
        const auto budget =
            static_cast<uint64_t>(static_cast<double>(saved) * FACTOR) + shape.coefficients + MARGIN;
        peak_heap::restart();
        {
            const Picture picture = shape.decode(shape.file);
            const int32_t bits = smallestExactDepth(picture);
            EXPECT_EQ(bits, shape.savedBits);
            savePicture(module, picture, dir.path() / "saved.clp", bits);
        }
        const uint64_t peak = peak_heap::peak();
        EXPECT_LE(peak, budget) << "peak " << peak << " bytes for " << saved << " saved";
        std::printf("%-36s peak %6.1f MiB, saved %6.1f MiB\n", shape.name,
                    static_cast<double>(peak) / (1 << 20), static_cast<double>(saved) / (1 << 20));
    }
}

}  // namespace
