// Reading the PNG and plain BMP files clp encode takes: every kind of pixel, transparency over white,
// the resolution, and malformed files refused with a reason instead of read past their end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/images/image_readers.h"
#include "host/images/input_formats.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/toolkit_error.h"
#include "tests/host/picture_fixture.h"
#include "tests/support/clip_builder.h"
#include "tests/support/sanitizers.h"

using namespace images;
using namespace toolkit;

namespace {

using fixture::BmpContent;
using fixture::Bytes;
using fixture::PngContent;
using fixture::uprightColours;

// The colour expected where a pixel is wholly transparent, and the backdrop for partial alpha: red
// at alpha 128 over it gives 0 * 128/255 + 255 * 127/255 = 127 for green and blue.
constexpr Rgb WHITE{255, 255, 255};

// A row of 4-byte padded BMP pixels from bytes.
Bytes padded(Bytes row)
{
    // Rounds the length up to a multiple of four and fills with zeros: two 24-bit pixels of 6
    // bytes become 8, a single byte becomes 4, and a row that already fits stays as it is.
    row.resize((row.size() + 3) / 4 * 4, 0);
    return row;
}

// Joins rows in the order given, which is the order in the file: for a BMP of positive height the
// first row listed is the bottom one.
Bytes concat(std::initializer_list<Bytes> rows)
{
    Bytes all;
    for (const Bytes& r : rows) all.insert(all.end(), r.begin(), r.end());
    return all;
}

// Works on its own copy, so one good file can be cut in several cases. The size has to be below
// the file's, since a larger one would append zeros instead of cutting.
Bytes cut(Bytes bytes, size_t size)
{
    bytes.resize(size);
    return bytes;
}

// Reads four bytes as little-endian, the order BMP headers use. There is no bounds check: at + 3
// must lie inside the bytes.
uint32_t u32At(const Bytes& bytes, size_t at)
{
    uint32_t value = 0;
    // The byte is widened to unsigned 32 bits before the shift; as a promoted int, a top byte of
    // 0x80 or more would be shifted into the sign.
    for (int i = 0; i < 4; ++i) value |= uint32_t{bytes[at + i]} << (8 * i);
    return value;
}

// Overwrites four bytes in a copy, low byte first, and leaves the length alone. In a BMP the tests
// aim it at byte 2 for the file size, 10 for the pixel offset, 14 for the header size, 18 for the
// width and 22 for the height.
Bytes withU32(Bytes bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    return bytes;
}

// The BMP with gap bytes between its header and its pixels, bfOffBits moved past them.
Bytes pixelsAfterGap(Bytes bmp, uint32_t gap)
{
    // The old offset has to be read before the insertion, as it is both where the gap goes and the
    // base of the new offset: with pixels at 54 and a gap of 5 they move to 59. The filler is
    // 0xEE, so a reader that ignored the offset would return a grey that no case expects.
    const uint32_t pixelsAt = u32At(bmp, 10);
    bmp.insert(bmp.begin() + pixelsAt, gap, 0xEE);
    // The file size is taken after the insertion, so it counts the gap too.
    return withU32(withU32(bmp, 10, pixelsAt + gap), 2, static_cast<uint32_t>(bmp.size()));
}

// The colours run left to right from the top row, whichever way the file stores its rows. The bits
// are the depth of the decoded picture, which for a PNG can differ from the depth in the file.
struct ReadCase {
    const char* name;
    Bytes file;
    std::vector<Rgb> colours;  // top row first
    int32_t bits;
};

// Palettes and grey without an alpha channel keep their samples as indices of their colours (2
// bits become 4, 16-bit grey 8); the rest become 24-bit colour.
TEST(ImageReaders, PngOfEveryKindReadsAsItsColours)
{
    const Rgb red{255, 0, 0}, teal{0, 128, 128};
    // In the 2-bit palette row, 0b00011000 holds the indices 0, 1 and 2 from the high bits down,
    // and the last two bits are spare. A palette with transparency still reads as 8 bits, because
    // blending its colours over white is enough: entry 0 with alpha 0 turns white and entry 1
    // stays teal. The interlaced picture gives each of its nine pixels a different value, so a
    // pixel put in the wrong place shows.
    const ReadCase cases[] = {
        {"RGB",
         fixture::pngFile({.width = 2, .height = 2, .rows = {{255, 0, 0, 0, 128, 128}, {1, 2, 3, 4, 5, 6}}}),
         {red, teal, {1, 2, 3}, {4, 5, 6}},
         24},
        {"palette of 2 bits",
         fixture::pngFile({.width = 3,
                           .height = 1,
                           .colourType = PNG_COLOR_TYPE_PALETTE,
                           .bitDepth = 2,
                           .rows = {{0b00011000}},
                           .palette = {red, teal, {9, 9, 9}}}),
         {red, teal, {9, 9, 9}},
         4},
        {"grey of 16 bits",
         fixture::pngFile({.width = 2,
                           .height = 1,
                           .colourType = PNG_COLOR_TYPE_GRAY,
                           .bitDepth = 16,
                           .rows = {{0xFF, 0xFF, 0x80, 0x00}}}),
         {WHITE, {128, 128, 128}},
         8},
        {"grey with alpha",
         fixture::pngFile(
             {.width = 2, .height = 1, .colourType = PNG_COLOR_TYPE_GRAY_ALPHA, .rows = {{0, 255, 0, 0}}}),
         {{0, 0, 0}, WHITE},
         24},
        {"RGBA half transparent",
         fixture::pngFile(
             {.width = 1, .height = 1, .colourType = PNG_COLOR_TYPE_RGB_ALPHA, .rows = {{255, 0, 0, 128}}}),
         {{255, 127, 127}},
         24},
        {"palette with tRNS",
         fixture::pngFile({.width = 2,
                           .height = 1,
                           .colourType = PNG_COLOR_TYPE_PALETTE,
                           .rows = {{0, 1}},
                           .palette = {red, teal},
                           .paletteAlpha = {0, 255}}),
         {WHITE, teal},
         8},
        {"interlaced",
         fixture::pngFile(
             {.width = 3,
              .height = 3,
              .rows = {{1, 1, 1, 2, 2, 2, 3, 3, 3}, {4, 4, 4, 5, 5, 5, 6, 6, 6}, {7, 7, 7, 8, 8, 8, 9, 9, 9}},
              .interlaced = true}),
         {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}, {5, 5, 5}, {6, 6, 6}, {7, 7, 7}, {8, 8, 8}, {9, 9, 9}},
         24},
    };
    for (const ReadCase& c : cases) {
        // The cases share the same assertions, so the trace is what tells which one failed.
        SCOPED_TRACE(c.name);
        const Picture picture = decodePngFile(c.file);
        EXPECT_EQ(picture.bitsPerPixel, c.bits);
        // Compares colours rather than raw samples, so the check holds for indexed and 24-bit
        // pictures alike.
        EXPECT_EQ(uprightColours(picture), c.colours);
    }
}

// A PNG may give its resolution without a unit, and then the two numbers are only an aspect ratio.
// Taking 2 and 1 as pixels per metre would give a picture of absurd physical size, so both fields
// are expected to be 0.
TEST(ImageReaders, PngResolutionIsTakenOnlyInPixelsPerMetre)
{
    // The two axes differ, about 96 and 72 dots per inch, so swapped fields would be noticed.
    const Picture metres =
        decodePngFile(fixture::pngFile({.rows = {{1, 2, 3}}, .pixelsPerMetre = {{3780, 2835}}}));
    EXPECT_EQ(metres.xPelsPerMeter, 3780);
    EXPECT_EQ(metres.yPelsPerMeter, 2835);
    const Picture aspect = decodePngFile(
        fixture::pngFile({.rows = {{1, 2, 3}}, .pixelsPerMetre = {{2, 1}}, .resolutionUnknownUnit = true}));
    EXPECT_EQ(aspect.xPelsPerMeter, 0);
    EXPECT_EQ(aspect.yPelsPerMeter, 0);
}

// Unlike PNG, a BMP keeps its depth: 32 bits stay 32 even after blending over white. Two rules on
// alpha are pinned here. If the fourth byte is zero in every pixel, the picture counts as opaque;
// once one pixel has a non-zero value, a zero elsewhere means transparent. When bit fields are
// given without an alpha mask, the fourth byte is ignored, as with the 77 below.
TEST(ImageReaders, BmpOfEveryDepthIsReadAsStored)
{
    // In the 1-bit case the first stored row, 0b01, is the bottom one, navy then gold, and 0b10 is
    // the top. In the 4-bit case the negative height puts the first row on top, so 0x12 is gold
    // then grey. True-colour bytes are stored blue first: 1, 2, 3 is red 3, green 2, blue 1. With
    // alpha 99, red 6 becomes (6 * 99 + 255 * 156) / 255 = 158.3, and blue 4 gives 157.6, so the
    // result is rounded to the nearest value.
    const Rgb navy{0, 0, 128}, gold{255, 200, 0}, grey{90, 90, 90};
    // Two rows: the top row holds the first two colours listed.
    const ReadCase cases[] = {
        {"1 bit, bottom-up",
         fixture::bmpFile({.width = 2,
                           .height = 2,
                           .bits = 1,
                           .palette = {navy, gold},
                           .pixels = concat({padded({0b01000000}), padded({0b10000000})})}),
         {gold, navy, navy, gold},
         1},
        {"4 bits, top-down, short table",
         fixture::bmpFile({.width = 2,
                           .height = -2,
                           .bits = 4,
                           .palette = {navy, gold, grey},
                           .clrUsed = 3,
                           .pixels = concat({padded({0x12}), padded({0x03})})}),
         {gold, grey, navy, navy},
         4},  // index 3 lies past the table: the first colour
        {"8 bits",
         fixture::bmpFile({.width = 2,
                           .height = 1,
                           .bits = 8,
                           .palette = {navy, gold},
                           .clrUsed = 2,
                           .pixels = padded({1, 0})}),
         {gold, navy},
         8},
        {"24 bits, V5 header",
         fixture::bmpFile(
             {.width = 2, .height = -1, .headerSize = 124, .pixels = padded({1, 2, 3, 4, 5, 6})}),
         {{3, 2, 1}, {6, 5, 4}},
         24},
        {"32 bits, a fourth byte not all zero is alpha",
         fixture::bmpFile({.width = 2, .height = 1, .bits = 32, .pixels = {1, 2, 3, 0, 4, 5, 6, 99}}),
         {WHITE, {158, 158, 158}},
         32},
        {"32 bits, bit fields after a 40-byte header",
         fixture::bmpFile({.width = 1,
                           .height = 1,
                           .bits = 32,
                           .compression = 3,
                           .masks = {0xFF0000, 0xFF00, 0xFF},
                           .pixels = {1, 2, 3, 77}}),
         {{3, 2, 1}},
         32},
        {"32 bits with alpha, over white",
         fixture::bmpFile({.width = 2,
                           .height = 1,
                           .bits = 32,
                           .headerSize = 108,
                           .compression = 3,
                           .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
                           .pixels = {0, 0, 255, 128, 0, 0, 0, 0}}),
         {{255, 127, 127}, WHITE},
         32},
        {"32 bits with an alpha mask but no alpha",
         fixture::bmpFile({.width = 1,
                           .height = 1,
                           .bits = 32,
                           .headerSize = 124,
                           .compression = 3,
                           .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
                           .pixels = {1, 2, 3, 0}}),
         {{3, 2, 1}},
         32},
        // bfOffBits says where the pixels are: after the headers, or after a gap.
        {"pixels after a gap",
         pixelsAfterGap(fixture::bmpFile({.width = 1, .height = 1, .pixels = padded({4, 5, 6})}), 5),
         {{6, 5, 4}},
         24},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture picture = decodeBmpFile(c.file);
        EXPECT_EQ(picture.bitsPerPixel, c.bits);
        EXPECT_EQ(uprightColours(picture), c.colours);
    }
    // A negative resolution means nothing and is read as 0, the same as none given; the valid one
    // on the other axis is kept.
    const Picture withResolution = decodeBmpFile(
        fixture::bmpFile({.xPelsPerMeter = 2835, .yPelsPerMeter = -5, .pixels = padded({1, 2, 3})}));
    EXPECT_EQ(withResolution.xPelsPerMeter, 2835);
    EXPECT_EQ(withResolution.yPelsPerMeter, 0);
}

// The code has to match exactly, while the text need only occur somewhere in the message, so the
// wording around it may change.
struct MalformedCase {
    const char* name;
    Bytes file;
    int32_t code;
    std::string says;
};

TEST(ImageReaders, MalformedFilesAreRefusedWithAReason)
{
    // A row of three 24-bit pixels is 9 bytes padded to 12, so two rows take 24. Cutting the
    // file's last byte removes only padding, and the file is still expected to be refused: a row
    // counts with its padding.
    const Bytes bmp = fixture::bmpFile({.width = 3, .height = 2, .pixels = Bytes(24, 7)});
    const Bytes png = fixture::pngFile({.width = 2, .height = 2, .rows = {Bytes(6, 1), Bytes(6, 2)}});
    // The rows are nine copies of a 36-byte row, not a list of two items. At 9 x 9 all seven Adam7
    // passes hold pixels.
    const Bytes interlaced = fixture::pngFile({.width = 9,
                                               .height = 9,
                                               .colourType = PNG_COLOR_TYPE_RGB_ALPHA,
                                               .rows = {9, Bytes(36, 3)},
                                               .interlaced = true});
    // An offset of 0xFFFFFFF0 plus 24 bytes of pixels would wrap to 8 in 32 bits and seem to fit.
    // The resolution 0x030201 lies at byte 42 and would pass for a pixel of 1, 2, 3, so only the
    // check on where the pixels begin can refuse that file. The height 0x80000000 has no positive
    // counterpart in 32 bits, so it cannot be negated as other top-down heights are. A PNG's
    // closing chunk is 12 bytes: cutting 12 removes just that, and cutting 20 reaches into the
    // chunk before it.
    const MalformedCase cases[] = {
        {"BMP signature only", {'B', 'M'}, HOST_ERR_INPUT, "ends inside its header"},
        {"BMP cut in its header", cut(bmp, 30), HOST_ERR_INPUT, "ends inside its header"},
        {"BMP cut in its pixels", cut(bmp, bmp.size() - 1), HOST_ERR_INPUT, "ends before its pixels do"},
        {"BMP pixels placed past the end", withU32(bmp, 10, 0xFFFFFFF0), HOST_ERR_INPUT,
         "ends before its pixels do"},
        {"BMP pixels that begin inside the header",
         withU32(fixture::bmpFile(
                     {.width = 1, .height = 1, .yPelsPerMeter = 0x030201, .pixels = padded({9, 9, 9})}),
                 10, 42),
         HOST_ERR_INPUT, "pixels begin at byte 42, inside its header"},
        {"unknown header size", withU32(bmp, 14, 200), HOST_ERR_INPUT, "unknown size of 200 bytes"},
        {"no width", withU32(bmp, 18, 0), HOST_ERR_INPUT, "no pixels (0 x 2)"},
        {"no height", withU32(bmp, 22, 0), HOST_ERR_INPUT, "no pixels (3 x 0)"},
        {"the most negative height", withU32(bmp, 22, 0x80000000), HOST_ERR_INPUT, "no pixels"},
        {"table cut short",
         cut(fixture::bmpFile({.bits = 8, .palette = {{1, 1, 1}}, .pixels = Bytes(4)}), 14 + 40 + 2),
         HOST_ERR_INPUT, "colour table"},
        {"pixels beyond the host's limit", withU32(withU32(bmp, 18, 100000), 22, 100000), HOST_ERR_TOO_LARGE,
         "too large to save (100000 x 100000, 24 bits per pixel)"},
        {"PNG cut short", cut(png, png.size() - 20), HOST_ERR_INPUT, "the PNG file cannot be read"},
        {"interlaced PNG cut short", cut(interlaced, interlaced.size() - 20), HOST_ERR_INPUT,
         "the PNG file cannot be read"},
        {"PNG without its end chunk", cut(png, png.size() - 12), HOST_ERR_INPUT,
         "the PNG file cannot be read"},
        {"PNG with a broken header", withU32(png, 16, 0), HOST_ERR_INPUT, "the PNG file cannot be read"},
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::TempDir dir;
        try {
            // Going through a file with no extension tests the choice of reader as well, which can
            // rest only on the content.
            const Picture picture = readPictureFile(dir.write("in", c.file));
            // Reached only if nothing was thrown. An exception of another type, such as a failed
            // allocation, is not caught below and fails the test too.
            ADD_FAILURE() << "read as " << picture.width << " x " << picture.height;
        } catch (const ToolkitError& error) {
            EXPECT_EQ(error.code(), c.code);
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
}

// Each row's signatures reach that row's reader, which refuses the bare signature in its own
// words; the same bytes with their last one changed are no format's at all.
TEST(ImageReaders, EachSignatureOfTheTableReachesItsFormatsReader)
{
    fixture::TempDir dir;
    // Built from the same table as the loop, so a format added there is covered without touching
    // this test.
    const std::string nothing = "not a " + inputFormatList() + " file";
    for (const InputFormat& format : inputFormats()) {
        for (const std::string_view signature : format.signatures) {
            // An empty signature gives no bytes to write, and back() on an empty vector is
            // undefined.
            if (signature.empty()) continue;
            SCOPED_TRACE(std::string(format.name) + " " + std::string(signature));
            Bytes file(signature.begin(), signature.end());
            // Compares addresses, not contents: the lookup must return an entry of the very table
            // being walked.
            ASSERT_EQ(inputFormatOf(file), &format);
            // The unchanged signature has to come first, because the next step alters the bytes in
            // place.
            for (const bool changed : {false, true}) {
                // Flipping one bit is certain to give a different byte: the M of BM, 0x4D, becomes
                // 0x6D, a small m.
                if (changed) file.back() ^= 0x20;
                try {
                    readPictureFile(dir.write("in", file));
                    ADD_FAILURE() << "a bare signature was read";
                } catch (const ToolkitError& error) {
                    EXPECT_EQ(error.code(), HOST_ERR_INPUT);
                    const std::string said = error.what();
                    if (changed) {
                        EXPECT_EQ(said, nothing);
                    } else {
                        EXPECT_NE(said.find("the " + std::string(format.name) + " file"), std::string::npos)
                            << said;
                    }
                }
            }
        }
    }
}

TEST(ImageReaders, FilesThatAreNotPicturesOrCannotBeReadAreNamedSo)
{
    fixture::TempDir dir;
    // The first two can be read but match no signature, so they are input errors. The last two
    // share the open code but differ in wording: a directory can be opened for reading, and it is
    // the read that fails. The files are written while this table is built, before the loop runs.
    const struct {
        std::filesystem::path path;
        int32_t code;
        std::string says;
    } cases[] = {
        {dir.write("notes.txt", {'h', 'i'}), HOST_ERR_INPUT, "not a PNG, BMP, JPEG or GIF file"},
        {dir.write("empty.png", {}), HOST_ERR_INPUT, "not a PNG, BMP, JPEG or GIF file"},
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

// Every pass of Adam7 lands where it belongs: an interlaced PNG reads as the same picture stored
// plainly, with alpha and without, at sizes that leave some passes empty and some ragged.
TEST(ImageReaders, InterlacedPngReadsAsItsPlainTwin)
{
    // One pixel of width leaves passes 2, 4 and 6 empty, as they start at columns 4, 2 and 1. Two
    // rows leave passes 3 and 5 empty, as they start at rows 4 and 2. Ten 1-bit pixels need two
    // bytes a row, the last six bits being spare.
    const struct {
        uint32_t width, height;
        int colourType;
        int bitDepth;
        uint32_t rowBytes;
    } cases[] = {
        {13, 11, PNG_COLOR_TYPE_RGB_ALPHA, 8, 13 * 4},
        {1, 9, PNG_COLOR_TYPE_RGB, 8, 3},
        {10, 2, PNG_COLOR_TYPE_GRAY, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        std::vector<Bytes> rows(c.height, Bytes(c.rowBytes));
        uint32_t seed = 7;
        for (Bytes& row : rows) {
            // A fixed seed gives the same bytes on every run, so a failure can be repeated. The
            // shift takes bits 16 to 23, because the low bits of such a generator repeat after
            // very few steps; the unsigned product wraps by design.
            for (uint8_t& byte : row) byte = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
        }
        PngContent content{.width = c.width,
                           .height = c.height,
                           .colourType = c.colourType,
                           .bitDepth = c.bitDepth,
                           .rows = rows};
        const Picture plain = decodePngFile(fixture::pngFile(content));
        // Nothing but this flag differs between the two files, so a mismatch can come only from
        // the passes.
        content.interlaced = true;
        const Picture interlaced = decodePngFile(fixture::pngFile(content));
        EXPECT_EQ(uprightColours(interlaced), uprightColours(plain));
    }
}

// The start of a PNG: signature, then chunks.
void appendChunk(Bytes& png, const char type[4], const Bytes& data)
{
    // PNG numbers are big-endian, and the length counts the data alone, not the type or the
    // checksum: a 13-byte header gives 0, 0, 0, 13.
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<uint8_t>(data.size() >> shift));
    // Marks where the checksum starts, since it covers the type and the data but not the length
    // before them.
    const size_t typeAt = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    // A correct checksum matters here: with a wrong one the reader could refuse the file for that,
    // and the test would no longer show what happens when pixel data is missing.
    const auto crc =
        static_cast<uint32_t>(crc32(0, png.data() + typeAt, static_cast<uInt>(png.size() - typeAt)));
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<uint8_t>(crc >> shift));
}

// A PNG of about a hundred bytes whose header claims width × height 8-bit RGBA pixels and whose
// one IDAT holds a single compressed row.
Bytes pngClaiming(uint32_t width, uint32_t height, bool interlaced)
{
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    // Width and height, four bytes each with the high byte first, open the 13-byte header.
    for (uint32_t v : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<uint8_t>(v >> shift));
    }
    // The five bytes left are the bit depth, the colour type, the compression and filter methods,
    // and the interlace flag.
    header.insert(header.end(),
                  {8, PNG_COLOR_TYPE_RGB_ALPHA, 0, 0, static_cast<uint8_t>(interlaced ? 1 : 0)});
    appendChunk(png, "IHDR", header);
    // One byte names the row's filter, 0 for none, and four follow for each pixel: 65537 bytes at
    // a width of 16384. As they are all zero they compress to very little.
    const Bytes row(1 + size_t{width} * 4, 0);
    Bytes compressed(compressBound(static_cast<uLong>(row.size())));
    // Goes in as the room available and comes back as the bytes used. The room is zlib's own worst
    // case, so the call cannot run out of it.
    uLongf length = static_cast<uLongf>(compressed.size());
    compress2(compressed.data(), &length, row.data(), static_cast<uLong>(row.size()), 9);
    compressed.resize(length);
    appendChunk(png, "IDAT", compressed);
    // The chunks are complete and properly closed; what falls short of the claim is the pixel data
    // inside the IDAT.
    appendChunk(png, "IEND", {});
    return png;
}

// A small baseline JPEG whose frame header claims width x height.
Bytes jpegClaiming(uint16_t width, uint16_t height)
{
    // The scan data is that of a real 16 x 16 picture, and only the size in the frame header is
    // replaced, so a larger claim leaves nearly all of the picture without data.
    return fixture::withJpegFrameSize(
        fixture::jpegFile({.width = 16, .height = 16, .samples = Bytes(16 * 16 * 3, 99)}), width, height);
}

// A small GIF of 256 colours whose screen and frame both claim width x height.
Bytes gifClaiming(uint16_t width, uint16_t height)
{
    // A full table of 256 colours has a known size of 768 bytes, which makes the frame's place in
    // the file computable.
    std::vector<Rgb> table;
    for (size_t i = 0; i < 256; ++i) table.push_back(fixture::numberedColour(i));
    Bytes gif = fixture::gifFile({.screenWidth = 2,
                                  .screenHeight = 2,
                                  .globalColours = table,
                                  .width = 2,
                                  .height = 2,
                                  .indices = {0, 1, 2, 3}});
    const size_t frameAt = 13 + 256 * 3;  // after the header, the screen and the table
    // The screen's size is at byte 6, after the signature. The frame's size is 5 bytes into its
    // block, after the comma and two 2-byte offsets. In both places the width is followed by the
    // height, low byte first.
    for (size_t at : {size_t{6}, frameAt + 5}) {
        gif[at] = static_cast<uint8_t>(width);
        gif[at + 1] = static_cast<uint8_t>(width >> 8);
        gif[at + 2] = static_cast<uint8_t>(height);
        gif[at + 3] = static_cast<uint8_t>(height >> 8);
    }
    // If something else stood before the frame, the loop above would have overwritten the wrong
    // bytes. Such a file is reported here instead of passing as one with a large claim.
    if (gif[frameAt] != ',') ADD_FAILURE() << "no frame where it was expected";
    return gif;
}

// Reads the file in a child process whose address space may grow by only headroom bytes beyond
// what it already has, with maxPixels the reader's limit on pixels: "read", "out of memory", or
// the error's code and message.
std::string readWithLittleMemory(const std::filesystem::path& path, uint64_t headroom, uint64_t maxPixels)
{
    int report[2];
    if (pipe(report) != 0) return "no pipe";
    // The limit goes on a child because it covers the whole process and, once the hard limit is
    // lowered, an ordinary process cannot raise it again. The test process itself stays unlimited.
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        std::string said;
        long pages = 0;
        // The first number in statm is the size of the address space in pages, which is the
        // quantity RLIMIT_AS limits.
        std::ifstream("/proc/self/statm") >> pages;
        const auto cap = static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE) + static_cast<long>(headroom));
        const rlimit limit{cap, cap};
        // Without a page count or a limit the run would prove nothing. The text sent back then
        // matches none of the expected results, so the test fails instead of passing by chance.
        if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) {
            said = "no limit";
        } else {
            try {
                readPictureFile(path, maxPixels);
                said = "read";
            } catch (const ToolkitError& error) {
                said = std::to_string(error.code()) + " " + error.what();
            } catch (const std::bad_alloc&) {
                said = "out of memory";
            }
        }
        const ssize_t written = write(report[1], said.data(), said.size());
        // Leaves at once, without unwinding the stack or running exit handlers. Otherwise the
        // child would go on as a second copy of the test program and could delete the temporary
        // directory the parent still uses.
        _exit(written == static_cast<ssize_t>(said.size()) ? 0 : 1);
    }
    // The parent has to close its own copy of the write end: while one is open, the loop below
    // never sees the end of the pipe and hangs.
    close(report[1]);
    std::string said;
    char buffer[256];
    for (ssize_t got; (got = read(report[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<size_t>(got));
    close(report[0]);
    int status = 0;
    // Collects the child so that it does not stay behind as a zombie. Its status is not examined:
    // a child that died early sent no text, and an empty answer fails the callers' checks.
    waitpid(child, &status, 0);
    return said;
}

// Each header claims a picture of hundreds of megabytes that is within the limit; the file holds
// almost none of it, and is refused for that before it could have taken the memory.
TEST(ImageReaders, HeadersClaimingHugePicturesTakeNoMemoryBeforeTheirData)
{
    if (UNDER_ALLOCATING_SANITIZER) {
        GTEST_SKIP() << "the sanitizer's allocator does not let an address-space cap refuse memory";
    }
    fixture::TempDir dir;
    // At 24 bits, 16384 x 16384 pixels take 768 MiB, three times the headroom. Had a reader
    // allocated that up front, the child would answer "out of memory" instead of the input error
    // expected here.
    const struct {
        const char* name;
        Bytes file;
        std::string says;
    } cases[] = {
        {"PNG", pngClaiming(16384, 16384, false), "the PNG file cannot be read"},
        {"interlaced PNG", pngClaiming(16384, 16384, true), "the PNG file cannot be read"},
        {"BMP", withU32(withU32(fixture::bmpFile({.pixels = Bytes(4)}), 18, 16384), 22, 16384),
         "ends before its pixels do"},
        // One row of 600 MB at 16 bits, converted row by row.
        {"16-bit BMP", fixture::bmpFile({.width = 300'000'000, .height = 1, .bits = 16, .pixels = Bytes(4)}),
         "ends before its pixels do"},
        {"RLE BMP",
         fixture::bmpFile({.width = 16384,
                           .height = 16384,
                           .bits = 8,
                           .compression = 1,
                           .palette = {{1, 1, 1}},
                           .pixels = {2, 0}}),
         "ends before its pixels do"},
        {"JPEG", jpegClaiming(16384, 16384), "the JPEG file"},
        {"GIF", gifClaiming(16384, 16384), "the GIF file"},
    };
    constexpr uint64_t HEADROOM = uint64_t{256} << 20;  // a third of the smallest claim
    // The claims are beyond the default limit on pixels, which would refuse them from the header.
    constexpr uint64_t ANY_PIXELS = UINT64_MAX;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string said = readWithLittleMemory(dir.write("claims", c.file), HEADROOM, ANY_PIXELS);
        // True only if the text starts with the code. The space after it keeps a longer number
        // with the same first digits from matching.
        EXPECT_EQ(said.rfind(std::to_string(HOST_ERR_INPUT) + " ", 0), 0u) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
    }
    // The cap is real: a file that does hold such a picture cannot be read under it.
    const Bytes big = fixture::bmpFile({.width = 8192, .height = 16384, .pixels = {}});
    const auto bigPath = dir.write("big.bmp", big);
    // Extends the file with zeros, without writing them out, to the full size its header claims:
    // 8192 * 3 bytes a row needs no padding, and 16384 rows make 384 MiB, more than the headroom
    // of 256.
    std::filesystem::resize_file(bigPath, big.size() + size_t{8192} * 3 * 16384);
    EXPECT_EQ(readWithLittleMemory(bigPath, HEADROOM, ANY_PIXELS), "out of memory");
}

// Tiny files whose headers claim more pixels than a picture may have are refused from the
// header, before anything is allocated, in words naming both counts and the option to change it.
TEST(ImageReaders, PicturesOfMorePixelsThanTheLimitAreRefusedFromTheirHeader)
{
    fixture::TempDir dir;
    // The counts sit at the edges of integer types: 65535 * 65535 = 4294836225 fits only just in
    // 32 unsigned bits and would be negative in signed ones. The one-row BMP is exactly one pixel
    // over the limit. In the GIF the frame is tiny, so it is the screen that has to be counted.
    const struct {
        const char* name;
        Bytes file;
        uint64_t pixels;
    } cases[] = {
        {"GIF screen around one pixel",
         fixture::gifFile({.screenWidth = 65535,
                           .screenHeight = 65535,
                           .globalColours = {{0, 0, 0}, {255, 255, 255}},
                           .indices = {1}}),
         4294836225},
        {"RLE4 BMP that ends at once",
         fixture::bmpFile(
             {.width = 65535, .height = 32767, .bits = 4, .compression = 2, .palette = {{1, 1, 1}}}),
         2147385345},
        {"BMP one pixel over", fixture::bmpFile({.width = 178956971, .height = 1}), 178956971},
        {"PNG", pngClaiming(18900, 18900, false), 357210000},
        {"JPEG", jpegClaiming(18900, 18900), 357210000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With only 64 MiB to spare, a reader that allocated the picture before checking the limit
        // would report being out of memory.
        const std::string said =
            readWithLittleMemory(dir.write("claims", c.file), uint64_t{64} << 20, DEFAULT_MAX_PIXELS);
        // The whole text is compared, so the code, the count and the limit must all be right, not
        // just some words of the message.
        EXPECT_EQ(said,
                  std::to_string(HOST_ERR_TOO_LARGE) + " the picture has " + std::to_string(c.pixels) +
                      " pixels, more than the 178956970 a picture may have (--max-pixels N changes it)");
    }
}

// The limit is the caller's: an 11 x 10 picture of each format is refused under 110 pixels and
// read at 110.
TEST(ImageReaders, TheLimitOnPixelsIsTheCallers)
{
    std::vector<Rgb> two{{0, 0, 0}, {255, 255, 255}};
    const struct {
        const char* name;
        Bytes file;
        // A function pointer carries no default arguments, so the limit has to be passed at each
        // call.
        Picture (*decode)(std::span<const uint8_t>, uint64_t);
    } cases[] = {
        {"PNG", fixture::pngFile({.width = 11, .height = 10, .rows = {10, Bytes(33, 7)}}), decodePngFile},
        {"BMP", fixture::bmpFile({.width = 11, .height = 10, .pixels = Bytes(36 * 10, 7)}), decodeBmpFile},
        {"JPEG", fixture::jpegFile({.width = 11, .height = 10, .samples = Bytes(11 * 10 * 3, 7)}),
         decodeJpegFile},
        {"GIF",
         fixture::gifFile({.screenWidth = 11,
                           .screenHeight = 10,
                           .globalColours = two,
                           .width = 11,
                           .height = 10,
                           .indices = Bytes(110, 1)}),
         decodeGifFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // The limit is inclusive: 110 pixels are one too many at 109, and the same bytes are
            // accepted below at exactly 110.
            const Picture picture = c.decode(c.file, 109);
            ADD_FAILURE() << "read as " << picture.width << " x " << picture.height;
        } catch (const ToolkitError& error) {
            EXPECT_EQ(error.code(), HOST_ERR_TOO_LARGE);
            EXPECT_EQ(std::string(error.what()), "the picture has 110 pixels, more than the 109 a picture "
                                                 "may have (--max-pixels N changes it)");
        }
        // Stands outside a try block, so a refusal at the exact limit escapes and fails the test.
        const Picture picture = c.decode(c.file, 110);
        EXPECT_EQ(picture.width, 11);
        EXPECT_EQ(picture.height, 10);
    }
}

// A GIF frame larger than its screen is decoded whole, off the screen too, so it is held to the
// limit as well: an 11 x 10 frame on a screen of one pixel, refused under 110 pixels, read at 110
// (as far as its one pixel of data goes).
TEST(ImageReaders, AGifFrameBeyondItsScreenIsHeldToTheLimit)
{
    // Counting the screen alone gives one pixel, which would let this frame through at 109; only a
    // check on the frame's own size refuses it.
    const Bytes gif{'G',  'I', 'F', '8', '9', 'a', 1,  0, 1,  0, 0x80, 0, 0, 0,    0,    0, 0xFF, 0xFF,
                    0xFF, ',', 0,   0,   0,   0,   11, 0, 10, 0, 0,    2, 2, 0x44, 0x01, 0, ';'};
    try {
        decodeGifFile(gif, 109);
        ADD_FAILURE() << "read";
    } catch (const ToolkitError& error) {
        EXPECT_EQ(error.code(), HOST_ERR_TOO_LARGE);
        EXPECT_EQ(std::string(error.what()), "the GIF frame has 110 pixels, more than the 109 a picture may "
                                             "have (--max-pixels N changes it)");
    }
    // At 110 the limit no longer applies, and decoding goes on until the data runs out. That is
    // why an error is still expected, but for bad input and not for size.
    try {
        decodeGifFile(gif, 110);
        ADD_FAILURE() << "read";
    } catch (const ToolkitError& error) {
        EXPECT_EQ(error.code(), HOST_ERR_INPUT) << error.what();
    }
}

// The most memory a child process held while it tried to read the file, in KiB.
long peakKibibytesReading(const std::filesystem::path& path)
{
    // A process's peak never goes down again, so measuring in the test process would mix in
    // whatever earlier tests had used.
    const pid_t child = fork();
    if (child == 0) {
        // Whether the file is read or refused makes no difference here; only the memory taken on
        // the way counts.
        try {
            readPictureFile(path);
        } catch (...) {
        }
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    // wait4 reports on this one child, whereas the totals for all finished children would include
    // those of other tests. Linux gives the peak in KiB; -1 stands for a failed wait.
    return wait4(child, &status, 0, &usage) == child ? usage.ru_maxrss : -1;
}

TEST(ImageReaders, AChunkClaimingGigabytesTakesNoMemory)
{
    if (UNDER_ALLOCATING_SANITIZER) GTEST_SKIP() << "the sanitizer's allocator shadows what the reader takes";
    // A text chunk after the header whose length says 1.5 GiB, in a file of 60 bytes.
    Bytes png = fixture::pngFile({.rows = {{1, 2, 3}}});
    // The length is big-endian: 0x5F000000 is 1593835520 bytes. It stays below 2^31, the bound PNG
    // sets on chunk lengths, so it cannot be refused as an impossible number. The file ends after
    // one byte of text, with no checksum.
    const Bytes chunk = {0x5F, 0, 0, 0, 't', 'E', 'X', 't', 'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'x'};
    // The header chunk is 25 bytes: 4 of length, 4 of type, 13 of data and 4 of checksum.
    // Everything after it is dropped, so the false chunk comes next.
    png.resize(8 + 25);  // the signature and IHDR
    png.insert(png.end(), chunk.begin(), chunk.end());
    const fixture::TempDir dir;
    const auto path = dir.write("claims.png", png);
    try {
        readPictureFile(path);
        ADD_FAILURE() << "a cut-short PNG was read";
    } catch (const ToolkitError& error) {
        EXPECT_EQ(error.code(), HOST_ERR_INPUT) << error.what();
    }
    // 64 MiB leaves room for the test program itself but is a small fraction of the claimed
    // length, so a buffer of that length, once filled, would go far past it.
    EXPECT_LT(peakKibibytesReading(path), 64 * 1024);
}

TEST(ImageReaders, AStreamThatIsNeitherIsRefusedAfterItsFirstBytes)
{
    try {
        // This device never reports an end, so a reader that loaded the whole stream before
        // looking at its signature would not return.
        readPictureFile("/dev/zero");
        ADD_FAILURE() << "/dev/zero was read";
    } catch (const ToolkitError& error) {
        EXPECT_EQ(error.code(), HOST_ERR_INPUT);
        EXPECT_STREQ(error.what(), "not a PNG, BMP, JPEG or GIF file");
    }
}

// The read calls this thread has made and the bytes they returned, as the kernel counts them.
struct ReadCount {
    uint64_t calls = 0;
    uint64_t bytes = 0;
};

// Made with one read, which the next count includes: that read and its bytes are taken off.
std::optional<ReadCount> readsSoFar(ReadCount* ownRead)
{
    // The file for this thread alone: reads by other threads of the process would otherwise spoil
    // the difference between two counts.
    const int fd = open("/proc/thread-self/io", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char text[1024];
    // One byte is held back for the terminating zero that the string searches below depend on.
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return std::nullopt;
    text[n] = '\0';
    ReadCount count;
    const char* bytes = std::strstr(text, "rchar:");
    const char* calls = std::strstr(text, "syscr:");
    // A system that does not list both counters gives no result, which the callers treat as unable
    // to count, not as zero reads.
    if (!bytes || !calls) return std::nullopt;
    // Both labels are six characters long, colon included, and strtoull skips the blanks before
    // the number.
    count.bytes = std::strtoull(bytes + 6, nullptr, 10);
    count.calls = std::strtoull(calls + 6, nullptr, 10);
    *ownRead = {1, static_cast<uint64_t>(n)};
    return count;
}

// The reads that reading path as a picture costs.
std::optional<ReadCount> readsToRead(const std::filesystem::path& path)
{
    ReadCount own;
    // Taken right before the picture is read, so that nothing else this thread reads falls between
    // the two counts.
    const std::optional<ReadCount> before = readsSoFar(&own);
    try {
        readPictureFile(path);
    } catch (const ToolkitError&) {
    }
    // The closing count does not include its own read, so what it reports about itself is not
    // needed. If the count was 100 before and 103 after, one of the three calls is the first
    // count's own and the picture cost two.
    ReadCount unused;
    const std::optional<ReadCount> after = readsSoFar(&unused);
    if (!before || !after) return std::nullopt;
    return ReadCount{after->calls - before->calls - own.calls, after->bytes - before->bytes - own.bytes};
}

// A small file costs the read of its first bytes and one block; a stream that is no picture costs
// one small read.
TEST(ImageReaders, AFileIsReadInBlocksAfterAFewFirstBytes)
{
    // Reading /dev/null ends at once, so this tries only whether the counters can be had.
    if (!readsToRead("/dev/null")) GTEST_SKIP() << "the system counts no reads for a thread";
    Bytes png = fixture::pngFile({.width = 16, .height = 16, .rows = {16, Bytes(48, 9)}});
    const fixture::TempDir dir;
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"PNG", png},
        {"BMP",
         fixture::bmpFile(
             {.width = 2, .height = 2, .bits = 8, .palette = {{1, 2, 3}, {4, 5, 6}}, .pixels = Bytes(8, 1)})},
        {"GIF", fixture::gifFile({.screenWidth = 2,
                                  .globalColours = {{0, 0, 128}, {255, 200, 0}},
                                  .width = 2,
                                  .indices = {0, 1}})},
        {"JPEG", fixture::jpegFile({.width = 8, .height = 8, .components = 1, .samples = Bytes(64, 50)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is written before the counting starts, because the argument is evaluated before
        // the call.
        const std::optional<ReadCount> reads = readsToRead(dir.write("in", c.file));
        ASSERT_TRUE(reads);
        // Exactly two calls means that no third one is made to find the end of the file. The byte
        // count matching the file's size shows that the first bytes are kept and not read again.
        EXPECT_EQ(reads->calls, 2u);
        EXPECT_EQ(reads->bytes, c.file.size());
    }
    const std::optional<ReadCount> zeros = readsToRead("/dev/zero");
    ASSERT_TRUE(zeros);
    EXPECT_EQ(zeros->calls, 1u);
    // The first read has to stay small, because whatever it takes from a stream that is no picture
    // is lost to others.
    EXPECT_LE(zeros->bytes, 16u);
}

// A writer that keeps the pipe open after its file until the reader is done: a reader that wanted
// more than the file would wait for it, until the writer gives up and closes.
TEST(ImageReaders, APictureThroughAPipeIsReadToItsEndAndNoFurther)
{
    const Rgb navy{0, 0, 128}, gold{255, 200, 0};
    // Each format has its own way to know where it ends. The plain BMP works it out from its
    // header: 6 bytes of pixels padded to 8. The run-length one has two runs of one pixel, 1 0 and
    // 1 1, and then the end mark 0 1, where reading has to stop.
    const struct {
        const char* name;
        Bytes file;
        std::vector<Rgb> colours;
    } cases[] = {
        {"PNG",
         fixture::pngFile({.width = 2, .height = 1, .rows = {{0, 0, 128, 255, 200, 0}}}),
         {navy, gold}},
        {"BMP",
         fixture::bmpFile({.width = 2, .height = 1, .pixels = padded({128, 0, 0, 0, 200, 255})}),
         {navy, gold}},
        {"run-length BMP",
         fixture::bmpFile({.width = 2,
                           .height = 1,
                           .bits = 8,
                           .compression = 1,
                           .palette = {navy, gold},
                           .pixels = {1, 0, 1, 1, 0, 1}}),
         {navy, gold}},
        {"GIF",
         fixture::gifFile({.screenWidth = 2, .globalColours = {navy, gold}, .width = 2, .indices = {0, 1}}),
         {navy, gold}},
        {"JPEG", fixture::jpegFile({.width = 1, .height = 1, .components = 1, .samples = {0}}), {{0, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::TempDir dir;
        const auto fifo = dir.path() / "pipe";
        // Checked before the thread starts: a failed ASSERT returns from the test, and destroying
        // a thread that has not been joined ends the program.
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::mutex mutex;
        std::condition_variable readerDone;
        bool done = false, gaveUp = false;
        std::thread writer([&] {
            // Opening a named pipe waits for the other side, so writer and reader need separate
            // threads; on a single one the first open would never return.
            const int fd = open(fifo.c_str(), O_WRONLY);
            if (fd < 0) return;
            const ssize_t written = write(fd, c.file.data(), c.file.size());
            EXPECT_EQ(written, static_cast<ssize_t>(c.file.size()));
            std::unique_lock lock(mutex);
            // The condition is tested before waiting and after each wake-up, so a reader that
            // finishes first is not missed and a spurious wake-up does no harm. False comes back
            // only when five seconds pass with the reader still not done.
            gaveUp = !readerDone.wait_for(lock, std::chrono::seconds(5), [&] { return done; });
            // The reader sees the end of the pipe only from here on. Closing straight after the
            // write would hide a reader that asks for more than the picture.
            close(fd);
        });
        try {
            EXPECT_EQ(uprightColours(readPictureFile(fifo)), c.colours);
        } catch (const ToolkitError& error) {
            ADD_FAILURE() << error.what();
        }
        {
            // The lock is held in a scope of its own: the writer needs the mutex to wake up, and
            // keeping it until the join would block both threads.
            std::lock_guard lock(mutex);
            done = true;
        }
        readerDone.notify_one();
        writer.join();
        // Read only after the join, so the writer's last store to the flag is visible here without
        // the lock.
        EXPECT_FALSE(gaveUp) << "the reader waited for bytes beyond the picture";
    }
}

}  // namespace
