// Reading the PNG and BMP files clp encode takes: every kind of pixel, transparency over white,
// the resolution, and malformed files refused with a reason instead of read past their end.
#include <gtest/gtest.h>
#include <png.h>

#include <climits>
#include <string>
#include <vector>

#include "host/toolkit/host_codes.h"
#include "host/toolkit/image_readers.h"
#include "host/toolkit/toolkit_error.h"
#include "tests/host/picture_fixture.h"
#include "tests/support/clip_builder.h"

namespace {

using fixture::BmpContent;
using fixture::Bytes;
using fixture::PngContent;
using fixture::uprightColours;

constexpr Rgb WHITE{255, 255, 255};

// A row of 4-byte padded BMP pixels from bytes.
Bytes padded(Bytes row)
{
    row.resize((row.size() + 3) / 4 * 4, 0);
    return row;
}

Bytes concat(std::initializer_list<Bytes> rows)
{
    Bytes all;
    for (const Bytes& r : rows) all.insert(all.end(), r.begin(), r.end());
    return all;
}

struct ReadCase {
    const char* name;
    Bytes file;
    std::vector<Rgb> colours;  // top row first
    int32_t bits;
};

TEST(ImageReaders, PngOfEveryKindBecomesTwentyFourBitColour)
{
    const Rgb red{255, 0, 0}, teal{0, 128, 128};
    const ReadCase cases[] = {
        {"RGB", fixture::pngFile({.width = 2, .height = 2, .rows = {{255, 0, 0, 0, 128, 128}, {1, 2, 3, 4, 5, 6}}}),
         {red, teal, {1, 2, 3}, {4, 5, 6}}, 24},
        {"palette of 2 bits",
         fixture::pngFile({.width = 3, .height = 1, .colourType = PNG_COLOR_TYPE_PALETTE, .bitDepth = 2,
                           .rows = {{0b00011000}}, .palette = {red, teal, {9, 9, 9}}}),
         {red, teal, {9, 9, 9}}, 24},
        {"grey of 16 bits",
         fixture::pngFile({.width = 2, .height = 1, .colourType = PNG_COLOR_TYPE_GRAY, .bitDepth = 16,
                           .rows = {{0xFF, 0xFF, 0x80, 0x00}}}),
         {WHITE, {128, 128, 128}}, 24},
        {"grey with alpha",
         fixture::pngFile({.width = 2, .height = 1, .colourType = PNG_COLOR_TYPE_GRAY_ALPHA,
                           .rows = {{0, 255, 0, 0}}}),
         {{0, 0, 0}, WHITE}, 24},
        {"RGBA half transparent",
         fixture::pngFile(
             {.width = 1, .height = 1, .colourType = PNG_COLOR_TYPE_RGB_ALPHA, .rows = {{255, 0, 0, 128}}}),
         {{255, 127, 127}}, 24},
        {"palette with tRNS",
         fixture::pngFile({.width = 2, .height = 1, .colourType = PNG_COLOR_TYPE_PALETTE, .rows = {{0, 1}},
                           .palette = {red, teal}, .paletteAlpha = {0, 255}}),
         {WHITE, teal}, 24},
        {"interlaced",
         fixture::pngFile({.width = 3, .height = 3, .rows = {{1, 1, 1, 2, 2, 2, 3, 3, 3},
                                                              {4, 4, 4, 5, 5, 5, 6, 6, 6},
                                                              {7, 7, 7, 8, 8, 8, 9, 9, 9}},
                           .interlaced = true}),
         {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}, {5, 5, 5}, {6, 6, 6}, {7, 7, 7}, {8, 8, 8}, {9, 9, 9}}, 24},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture picture = decodePngFile(c.file);
        EXPECT_EQ(picture.bitsPerPixel, c.bits);
        EXPECT_EQ(uprightColours(picture), c.colours);
    }
}

TEST(ImageReaders, PngResolutionIsTakenOnlyInPixelsPerMetre)
{
    const Picture metres = decodePngFile(fixture::pngFile({.rows = {{1, 2, 3}}, .pixelsPerMetre = {{3780, 2835}}}));
    EXPECT_EQ(metres.xPelsPerMeter, 3780);
    EXPECT_EQ(metres.yPelsPerMeter, 2835);
    const Picture aspect = decodePngFile(
        fixture::pngFile({.rows = {{1, 2, 3}}, .pixelsPerMetre = {{2, 1}}, .resolutionUnknownUnit = true}));
    EXPECT_EQ(aspect.xPelsPerMeter, 0);
    EXPECT_EQ(aspect.yPelsPerMeter, 0);
}

TEST(ImageReaders, BmpOfEveryDepthIsReadAsStored)
{
    const Rgb navy{0, 0, 128}, gold{255, 200, 0}, grey{90, 90, 90};
    // Two rows: the top row holds the first two colours listed.
    const ReadCase cases[] = {
        {"1 bit, bottom-up",
         fixture::bmpFile({.width = 2, .height = 2, .bits = 1, .palette = {navy, gold},
                           .pixels = concat({padded({0b01000000}), padded({0b10000000})})}),
         {gold, navy, navy, gold}, 1},
        {"4 bits, top-down, short table",
         fixture::bmpFile({.width = 2, .height = -2, .bits = 4, .palette = {navy, gold, grey}, .clrUsed = 3,
                           .pixels = concat({padded({0x12}), padded({0x03})})}),
         {gold, grey, navy, {0, 0, 0}}, 4},
        {"8 bits",
         fixture::bmpFile({.width = 2, .height = 1, .bits = 8, .palette = {navy, gold}, .clrUsed = 2,
                           .pixels = padded({1, 0})}),
         {gold, navy}, 8},
        {"24 bits, V5 header",
         fixture::bmpFile({.width = 2, .height = -1, .headerSize = 124, .pixels = padded({1, 2, 3, 4, 5, 6})}),
         {{3, 2, 1}, {6, 5, 4}}, 24},
        {"32 bits, fourth byte unused",
         fixture::bmpFile({.width = 2, .height = 1, .bits = 32, .pixels = {1, 2, 3, 0, 4, 5, 6, 99}}),
         {{3, 2, 1}, {6, 5, 4}}, 32},
        {"32 bits, bit fields after a 40-byte header",
         fixture::bmpFile({.width = 1, .height = 1, .bits = 32, .compression = 3,
                           .masks = {0xFF0000, 0xFF00, 0xFF}, .pixels = {1, 2, 3, 77}}),
         {{3, 2, 1}}, 32},
        {"32 bits with alpha, over white",
         fixture::bmpFile({.width = 2, .height = 1, .bits = 32, .headerSize = 108, .compression = 3,
                           .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, .pixels = {0, 0, 255, 128, 0, 0, 0, 0}}),
         {{255, 127, 127}, WHITE}, 32},
        {"32 bits with an alpha mask but no alpha",
         fixture::bmpFile({.width = 1, .height = 1, .bits = 32, .headerSize = 124, .compression = 3,
                           .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, .pixels = {1, 2, 3, 0}}),
         {{3, 2, 1}}, 32},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture picture = decodeBmpFile(c.file);
        EXPECT_EQ(picture.bitsPerPixel, c.bits);
        EXPECT_EQ(uprightColours(picture), c.colours);
    }
    const Picture withResolution =
        decodeBmpFile(fixture::bmpFile({.xPelsPerMeter = 2835, .yPelsPerMeter = -5, .pixels = padded({1, 2, 3})}));
    EXPECT_EQ(withResolution.xPelsPerMeter, 2835);
    EXPECT_EQ(withResolution.yPelsPerMeter, 0);
}

struct MalformedCase {
    const char* name;
    Bytes file;
    int32_t code;
    std::string says;
};

Bytes cut(Bytes bytes, size_t size)
{
    bytes.resize(size);
    return bytes;
}

Bytes withU32(Bytes bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    return bytes;
}

TEST(ImageReaders, MalformedFilesAreRefusedWithAReason)
{
    const Bytes bmp = fixture::bmpFile({.width = 3, .height = 2, .pixels = Bytes(24, 7)});
    const Bytes png = fixture::pngFile({.width = 2, .height = 2, .rows = {Bytes(6, 1), Bytes(6, 2)}});
    const MalformedCase cases[] = {
        {"BMP signature only", {'B', 'M'}, HOST_ERR_INPUT, "ends inside its header"},
        {"BMP cut in its header", cut(bmp, 30), HOST_ERR_INPUT, "ends inside its header"},
        {"BMP cut in its pixels", cut(bmp, bmp.size() - 1), HOST_ERR_INPUT, "ends before its pixels do"},
        {"BMP pixels placed past the end", withU32(bmp, 10, 0xFFFFFFF0), HOST_ERR_INPUT, "ends before its pixels do"},
        {"OS/2 header", withU32(bmp, 14, 12), HOST_ERR_INPUT, "OS/2"},
        {"unknown header size", withU32(bmp, 14, 41), HOST_ERR_INPUT, "unknown size of 41 bytes"},
        {"16 bits", fixture::bmpFile({.bits = 16, .pixels = Bytes(4)}), HOST_ERR_INPUT, "16 bits per pixel"},
        {"run-length coded",
         fixture::bmpFile({.bits = 8, .compression = 1, .palette = {{1, 1, 1}}, .pixels = Bytes(4)}), HOST_ERR_INPUT,
         "compressed"},
        {"other bit fields",
         fixture::bmpFile({.bits = 32, .compression = 3, .masks = {0xFF, 0xFF00, 0xFF0000}, .pixels = Bytes(4)}),
         HOST_ERR_INPUT, "colour masks"},
        {"no width", withU32(bmp, 18, 0), HOST_ERR_INPUT, "no pixels (0 x 2)"},
        {"no height", withU32(bmp, 22, 0), HOST_ERR_INPUT, "no pixels (3 x 0)"},
        {"the most negative height", withU32(bmp, 22, 0x80000000), HOST_ERR_INPUT, "no pixels"},
        {"table cut short", cut(fixture::bmpFile({.bits = 8, .palette = {{1, 1, 1}}, .pixels = Bytes(4)}), 14 + 40 + 2),
         HOST_ERR_INPUT, "colour table"},
        {"pixels beyond the host's limit", withU32(withU32(bmp, 18, 100000), 22, 100000), HOST_ERR_TOO_LARGE,
         "too large to save (100000 x 100000, 24 bits per pixel)"},
        {"PNG cut short", cut(png, png.size() - 20), HOST_ERR_INPUT, "the PNG file cannot be read"},
        {"PNG without its end chunk", cut(png, png.size() - 12), HOST_ERR_INPUT, "the PNG file cannot be read"},
        {"PNG with a broken header", withU32(png, 16, 0), HOST_ERR_INPUT, "the PNG file cannot be read"},
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::TempDir dir;
        try {
            const Picture picture = readPictureFile(dir.write("in", c.file));
            ADD_FAILURE() << "read as " << picture.width << " x " << picture.height;
        } catch (const ToolkitError& error) {
            EXPECT_EQ(error.code(), c.code);
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
}

TEST(ImageReaders, FilesThatAreNotPicturesOrCannotBeReadAreNamedSo)
{
    fixture::TempDir dir;
    const struct {
        std::filesystem::path path;
        int32_t code;
        std::string says;
    } cases[] = {
        {dir.write("notes.txt", {'h', 'i'}), HOST_ERR_INPUT, "neither a PNG nor a BMP file"},
        {dir.write("empty.png", {}), HOST_ERR_INPUT, "neither a PNG nor a BMP file"},
        {dir.path() / "missing.png", HOST_ERR_OPEN, "cannot open the file: No such file or directory"},
        {dir.path(), HOST_ERR_OPEN, "cannot read the file: Is a directory"},
    };
    for (const auto& c : cases) {
        try {
            readPictureFile(c.path);
            ADD_FAILURE() << c.path << " was read";
        } catch (const ToolkitError& error) {
            EXPECT_EQ(error.code(), c.code) << c.path;
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
}

}  // namespace
