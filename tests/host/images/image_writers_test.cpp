// The PNG and BMP writers, read back: depth, palette, upright rows, colour order, padding.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "clip/clip_layout.h"
#include "dib/dib_layout.h"
#include "host/images/image_writers.h"
#include "host/images/png_chunks.h"
#include "host/toolkit/palette.h"
#include "tests/host/picture_fixture.h"
#include "tests/host/png_reader.h"
#include "tests/support/clip_builder.h"

using namespace images;
using namespace toolkit;

namespace {

// A picture whose pixel (x, y) (y from the top) is index (x + 2y) mod 2^bits, or for 24 bits
// the colour (10x, 20y, 7), with every padding byte 0xAB. Stored top row first and red first, or
// as a DIB delivers it: bottom row first and blue first.
Picture testPicture(int32_t width, int32_t height, int32_t bits, std::vector<Rgb> palette, bool asDelivered)
{
    Picture p = blankPicture(width, height, bits, 0xAB);
    p.bottomUp = asDelivered;
    p.blueFirst = asDelivered;
    p.palette = std::move(palette);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row =
            p.rows.data() + size_t{p.stride} * static_cast<size_t>(asDelivered ? height - 1 - y : y);
        const size_t used = (static_cast<size_t>(width) * static_cast<size_t>(bits) + 7) / 8;
        std::fill(row, row + used, 0);
        for (int32_t x = 0; x < width; ++x) {
            if (bits == 24) {
                const uint8_t red = static_cast<uint8_t>(10 * x), green = static_cast<uint8_t>(20 * y),
                              blue = 7;
                row[3 * x] = asDelivered ? blue : red;
                row[3 * x + 1] = green;
                row[3 * x + 2] = asDelivered ? red : blue;
            } else {
                const uint32_t index = static_cast<uint32_t>(x + 2 * y) % (1u << bits);
                const int32_t bit = x * bits;
                row[bit / 8] = static_cast<uint8_t>(row[bit / 8] | index << (8 - bits - bit % 8));
            }
        }
    }
    return p;
}

Rgb expectedColour(const Picture& p, int32_t x, int32_t y)
{
    if (p.bitsPerPixel == 24) return {static_cast<uint8_t>(10 * x), static_cast<uint8_t>(20 * y), 7};
    return fullPalette(p.palette, p.bitsPerPixel)[static_cast<uint32_t>(x + 2 * y) % (1u << p.bitsPerPixel)];
}

std::vector<Rgb> distinctColours(size_t n)
{
    std::vector<Rgb> colours;
    for (size_t i = 0; i < n; ++i) {
        colours.push_back(
            {static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 3), static_cast<uint8_t>(i * 7)});
    }
    return colours;
}

struct WriterCase {
    int32_t bits;
    size_t paletteColours;  // 0: none delivered
    bool asDelivered;       // bottom-up and blue first, as a DIB entry arrives
};

class ImageWriters : public ::testing::TestWithParam<WriterCase> {};

TEST_P(ImageWriters, PngKeepsDepthPaletteAndUprightPixels)
{
    const WriterCase c = GetParam();
    const Picture picture = testPicture(7, 5, c.bits, distinctColours(c.paletteColours), c.asDelivered);
    const DecodedPng png = decodePng(encodePng(picture));
    ASSERT_EQ(png.width, 7u);
    ASSERT_EQ(png.height, 5u);
    if (c.bits <= 8) {
        EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_PALETTE);
        EXPECT_EQ(png.bitDepth, c.bits);
        EXPECT_EQ(png.paletteEntries, 1u << c.bits);
    } else {
        EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_RGB);
        EXPECT_EQ(png.bitDepth, 8);
    }
    for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 7; ++x) {
            EXPECT_EQ(png.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y)),
                      expectedColour(picture, x, y))
                << x << "," << y;
        }
    }
}

TEST_P(ImageWriters, BmpStoresBottomRowFirstWithTheFullColourTable)
{
    const WriterCase c = GetParam();
    const Picture picture = testPicture(7, 5, c.bits, distinctColours(c.paletteColours), c.asDelivered);
    const BmpFile file = encodeBmp(picture);
    std::vector<uint8_t> bmp = file.head;
    bmp.insert(bmp.end(), file.rows().begin(), file.rows().end());
    const uint32_t tableEntries = c.bits <= 8 ? 1u << c.bits : 0;
    const uint32_t pixelOffset = 14 + 40 + 4 * tableEntries;
    ASSERT_EQ(bmp.size(), pixelOffset + picture.stride * 5);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(bmp[2] | bmp[3] << 8 | bmp[4] << 16 | bmp[5] << 24, static_cast<int>(bmp.size()));
    EXPECT_EQ(bmp[10] | bmp[11] << 8, static_cast<int>(pixelOffset));
    const DibHeader header = decodeDibHeader(&bmp[14]);
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, 7);
    EXPECT_EQ(header.biHeight, 5);
    EXPECT_EQ(header.biBitCount, c.bits);
    EXPECT_EQ(header.biCompression, 0u);

    const std::vector<Rgb> table = c.bits <= 8 ? fullPalette(picture.palette, c.bits) : std::vector<Rgb>{};
    for (uint32_t i = 0; i < tableEntries; ++i) {
        const uint8_t* entry = &bmp[54 + 4 * i];
        EXPECT_EQ((Rgb{entry[2], entry[1], entry[0]}), table[i]) << "table entry " << i;
    }
    const size_t used = (7 * static_cast<size_t>(c.bits) + 7) / 8;
    for (int32_t y = 0; y < 5; ++y) {
        const uint8_t* stored = &bmp[pixelOffset + picture.stride * static_cast<uint32_t>(4 - y)];
        const auto source = picture.row(y);
        for (size_t i = 0; i < picture.stride; ++i) {
            uint8_t expected = source[i];  // padding as the picture has it
            if (c.bits == 24 && i < used && !c.asDelivered) expected = source[i - i % 3 + 2 - i % 3];
            ASSERT_EQ(stored[i], expected) << "row " << y << " byte " << i;
        }
    }
}

// Big enough to be cut into several stripes, with widths that leave bits over in the last byte.
struct StripedCase {
    int32_t bits, width, height;
};

// The IDAT chunks of a PNG file, found by walking its chunks: their lengths, and the zlib stream
// they hold, joined.
struct ImageData {
    std::vector<size_t> chunkLengths;
    std::vector<uint8_t> stream;
};

ImageData imageData(const std::vector<uint8_t>& png)
{
    ImageData data;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length =
            uint32_t{png[at]} << 24 | uint32_t{png[at + 1]} << 16 | png[at + 2] << 8 | png[at + 3];
        if (std::equal(&png[at + 4], &png[at + 8], "IDAT")) {
            data.chunkLengths.push_back(length);
            data.stream.insert(data.stream.end(), &png[at + 8], &png[at + 8] + length);
        }
        at += 12 + size_t{length};
    }
    return data;
}

// libpng's cut of its stream: IDAT chunks of 8192 bytes, the last of 1 to 8192.
bool cutAsLibpng(const std::vector<size_t>& lengths)
{
    if (lengths.empty() || lengths.back() == 0 || lengths.back() > 8192) return false;
    return std::all_of(lengths.begin(), lengths.end() - 1, [](size_t length) { return length == 8192; });
}

// pngcheck reads every chunk and checks every CRC and the zlib stream's own checksum.
bool pngcheckAccepts(const std::vector<uint8_t>& png)
{
    const fixture::TempDir dir;
    const auto file = dir.write("check.png", png);
    const std::string command = "pngcheck -q '" + file.string() + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

TEST(StripedPng, EveryCompressionGivesThePixelsBackWhateverTheThreads)
{
    const StripedCase cases[] = {{24, 701, 300}, {8, 1000, 400}, {4, 999, 300}, {1, 3001, 400}};
    const PngCompression compressions[] = {PngCompression::Fast, PngCompression::Default,
                                           PngCompression::Best};
    for (const StripedCase& c : cases) {
        Picture picture =
            testPicture(c.width, c.height, c.bits, distinctColours(c.bits <= 8 ? 1u << c.bits : 0), true);
        picture.xPelsPerMeter = 3780;
        picture.yPelsPerMeter = 2835;
        for (const PngCompression compression : compressions) {
            SCOPED_TRACE(::testing::Message() << c.bits << " bits, compression " << int(compression));
            const std::vector<uint8_t> alone = encodePng(picture, {.compression = compression, .threads = 1});
            const std::vector<uint8_t> shared =
                encodePng(picture, {.compression = compression, .threads = 7});
            EXPECT_EQ(alone, shared) << "the file depends on the number of threads";
            const std::vector<size_t> chunks = imageData(shared).chunkLengths;
            if (compression == PngCompression::Best)
                EXPECT_TRUE(cutAsLibpng(chunks)) << chunks.size() << " chunks";
            else
                EXPECT_GT(chunks.size(), 1u) << "the stripes were not each a chunk";
            EXPECT_TRUE(pngcheckAccepts(shared));
            const DecodedPng png = decodePng(shared);
            ASSERT_EQ(png.pixels.size(), size_t(c.width) * size_t(c.height));
            EXPECT_EQ(png.pixelsPerMetre, (std::pair{3780u, 2835u}));
            for (int32_t y = 0; y < c.height; ++y) {
                for (int32_t x = 0; x < c.width; ++x) {
                    ASSERT_EQ(png.at(uint32_t(x), uint32_t(y)), expectedColour(picture, x, y))
                        << x << "," << y;
                }
            }
        }
    }
}

TEST(StripedPng, WrittenPieceByPieceItIsTheSameFileAndAFailedWriteStopsIt)
{
    const Picture picture = testPicture(701, 300, 24, {}, true);
    const std::vector<uint8_t> whole = encodePng(picture, {.threads = 4});
    std::vector<uint8_t> pieces;
    size_t calls = 0;
    writePng(picture, {.threads = 4}, [&](std::span<const uint8_t> bytes) {
        pieces.insert(pieces.end(), bytes.begin(), bytes.end());
        ++calls;
    });
    EXPECT_EQ(pieces, whole);
    EXPECT_GT(calls, 3u) << "the stripes were not handed over one by one";

    // The writer's failure stops the compression and comes out of writePng, with no thread left.
    size_t before = 0;
    EXPECT_THROW(writePng(picture, {.threads = 4},
                          [&](std::span<const uint8_t>) {
                              if (++before == 3) throw std::runtime_error("disk full");
                          }),
                 std::runtime_error);
    EXPECT_EQ(before, 3u);
}

// A truecolour screenshot: lines of text drawn from a few glyphs on a white window. Its glyphs
// repeat far apart, which a run-length-only deflate cannot reach back for.
Picture screenshot(int32_t width, int32_t height)
{
    Picture p = blankPicture(width, height, 24, 0xFF);
    uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    uint16_t glyphs[16][16];
    for (auto& glyph : glyphs) {
        for (uint16_t& line : glyph) line = static_cast<uint16_t>(next() & 0xFF);
    }
    for (int32_t top = 4; top + 16 <= height; top += 18) {
        for (int32_t left = 4; left + 8 <= width; left += 8) {
            const uint16_t* glyph = glyphs[next() % 16];
            for (int32_t y = 0; y < 16; ++y) {
                uint8_t* row = p.rows.data() + size_t{p.stride} * static_cast<size_t>(top + y);
                for (int32_t x = 0; x < 8; ++x) {
                    if (glyph[y] >> x & 1) std::fill_n(row + 3 * (left + x), 3, uint8_t{0x20});
                }
            }
        }
    }
    return p;
}

// Level 6 against level 9 on one stream: run-length deflate made it 2.5 times as large.
TEST(StripedPng, AScreenshotComesOutNearlyAsSmallAsTheBest)
{
    const Picture picture = screenshot(400, 300);
    const size_t striped = encodePng(picture, {.compression = PngCompression::Default, .threads = 4}).size();
    const size_t best = encodePng(picture, {.compression = PngCompression::Best}).size();
    EXPECT_LE(static_cast<double>(striped), 1.2 * static_cast<double>(best)) << striped << " vs " << best;
}

// The file libpng writes of an upright, red-first picture at level 9, with its default filters.
std::vector<uint8_t> libpngLevelNine(const Picture& picture)
{
    const bool indexed = picture.bitsPerPixel <= 8;
    fixture::PngContent content{.width = uint32_t(picture.width),
                                .height = uint32_t(picture.height),
                                .colourType = indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
                                .bitDepth = indexed ? picture.bitsPerPixel : 8,
                                .compressionLevel = 9};
    const size_t rowBytes = (size_t(picture.width) * size_t(picture.bitsPerPixel) + 7) / 8;
    for (int32_t y = 0; y < picture.height; ++y)
        content.rows.emplace_back(picture.row(y).begin(), picture.row(y).begin() + rowBytes);
    if (indexed) content.palette = fullPalette(picture.palette, picture.bitsPerPixel);
    if (picture.xPelsPerMeter > 0 && picture.yPelsPerMeter > 0)
        content.pixelsPerMetre = std::pair{uint32_t(picture.xPelsPerMeter), uint32_t(picture.yPelsPerMeter)};
    return fixture::pngFile(content);
}

// The best is as small as libpng's own level 9 with its default filters, on truecolour, where
// it filters each row, and on a palette, where it filters none: a stripe cut, a filter chosen
// unlike libpng or a strategy lost would each cost more than the half per cent allowed.
TEST(StripedPng, BestIsAsSmallAsLibpngAtLevelNine)
{
    const Picture pictures[] = {screenshot(400, 300), testPicture(1000, 400, 8, distinctColours(256), false),
                                testPicture(701, 300, 24, {}, false)};
    for (const Picture& picture : pictures) {
        SCOPED_TRACE(picture.bitsPerPixel);
        const size_t libpng = libpngLevelNine(picture).size();
        const size_t best = encodePng(picture, {.compression = PngCompression::Best, .threads = 4}).size();
        EXPECT_LE(static_cast<double>(best), 1.005 * static_cast<double>(libpng)) << best << " vs " << libpng;
    }
}

// A 24-bit picture, top row first and red first, of bytes that do not compress.
Picture noisePicture(int32_t width, int32_t height)
{
    Picture p = blankPicture(width, height, 24);
    uint32_t state = 12345;
    for (uint8_t& byte : p.rows) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return p;
}

// The colour of pixel (x, y) of a 24-bit picture, as its rows hold it.
Rgb storedColour(const Picture& p, int32_t x, int32_t y)
{
    const uint8_t* pixel = p.row(y).data() + 3 * static_cast<size_t>(x);
    return p.blueFirst ? Rgb{pixel[2], pixel[1], pixel[0]} : Rgb{pixel[0], pixel[1], pixel[2]};
}

// The edges of how the rows are filtered and compressed a batch at a time: a picture of one
// row, rows longer than a batch (each stripe one row), and noise whose stripes span several
// batches and compress to more than one piece of output.
TEST(StripedPng, OneRowLongRowsAndIncompressibleStripesGiveThePixelsBack)
{
    struct Case {
        const char* what;
        Picture picture;
    };
    const Case cases[] = {{"one pixel", testPicture(1, 1, 24, {}, true)},
                          {"one row", testPicture(5000, 1, 24, {}, true)},
                          {"rows longer than a batch", testPicture(12000, 40, 24, {}, true)},
                          {"noise", noisePicture(1024, 2000)}};
    for (const Case& c : cases) {
        for (const PngCompression compression : {PngCompression::Fast, PngCompression::Default}) {
            SCOPED_TRACE(::testing::Message() << c.what << ", compression " << int(compression));
            const std::vector<uint8_t> alone =
                encodePng(c.picture, {.compression = compression, .threads = 1});
            const std::vector<uint8_t> shared =
                encodePng(c.picture, {.compression = compression, .threads = 7});
            EXPECT_EQ(alone, shared) << "the file depends on the number of threads";
            EXPECT_TRUE(pngcheckAccepts(shared));
            const DecodedPng png = decodePng(shared);
            ASSERT_EQ(png.width, uint32_t(c.picture.width));
            ASSERT_EQ(png.height, uint32_t(c.picture.height));
            for (int32_t y = 0; y < c.picture.height; ++y) {
                for (int32_t x = 0; x < c.picture.width; ++x) {
                    ASSERT_EQ(png.at(uint32_t(x), uint32_t(y)), storedColour(c.picture, x, y))
                        << x << "," << y;
                }
            }
        }
    }
}

// The best is the very file libpng writes at level 9, so that files written before the striped
// writer come out the same: its stream, the window its header declares and its 8 KiB chunks.
// Pictures of every depth, some of one chunk, with and without a resolution, rows up to
// 16 KiB filtered where the header declares a window smaller than 32 KiB, noise of many
// chunks, and truecolour one row high or one pixel wide, where libpng tries fewer filters.
TEST(StripedPng, BestIsTheFileLibpngWritesAtLevelNine)
{
    struct Case {
        const char* what;
        Picture picture;
    };
    Picture withResolution = testPicture(701, 300, 24, {}, false);
    withResolution.xPelsPerMeter = 3780;
    withResolution.yPelsPerMeter = 2835;
    const Case cases[] = {
        {"24 bits, a few bytes", testPicture(7, 5, 24, {}, false)},
        {"24 bits, with a resolution", withResolution},
        {"8 bits, 256 filtered bytes", testPicture(15, 16, 8, distinctColours(256), false)},
        {"8 bits, 16 KiB filtered", testPicture(127, 128, 8, distinctColours(200), false)},
        {"8 bits, a byte over 16 KiB", testPicture(3276, 5, 8, distinctColours(256), false)},
        {"4 bits", testPicture(999, 30, 4, distinctColours(16), false)},
        {"1 bit", testPicture(3001, 40, 1, distinctColours(2), false)},
        {"a screenshot", screenshot(400, 300)},
        {"noise", noisePicture(300, 200)},
        {"one pixel", testPicture(1, 1, 24, {}, false)},
        {"noise one row high", noisePicture(255, 1)},
        {"noise one pixel wide", noisePicture(1, 129)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> best = encodePng(c.picture, {.compression = PngCompression::Best});
        const std::vector<uint8_t> libpng = libpngLevelNine(c.picture);
        EXPECT_EQ(best.size(), libpng.size());
        EXPECT_TRUE(best == libpng);
    }
}

// The stream inflated by a decoder that keeps no more window than the header declares: the
// bytes it gives, or nothing when it fails.
std::optional<std::vector<uint8_t>> inflateInDeclaredWindow(const std::vector<uint8_t>& stream)
{
    if (stream.size() < 2) return std::nullopt;
    z_stream z{};
    if (inflateInit2(&z, (stream[0] >> 4) + 8) != Z_OK) return std::nullopt;
    std::vector<uint8_t> out(size_t{1} << 20);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    inflateEnd(&z);
    if (result != Z_STREAM_END) return std::nullopt;
    return out;
}

// A small picture's best declares the smallest window that holds its filtered rows, a power of
// two of 256 bytes up, where the others declare 32 KiB; a decoder keeping only that window gives
// every row back, and libpng and pngcheck read the file.
TEST(StripedPng, BestDeclaresTheSmallestWindowThatHoldsTheRows)
{
    struct Case {
        int32_t bits, width, height;
        size_t window;  // bytes
    };
    const Case cases[] = {{24, 1, 1, 256},  {8, 15, 16, 256},     {8, 256, 1, 512},    {4, 99, 50, 4096},
                          {1, 80, 40, 512}, {8, 127, 128, 16384}, {8, 3276, 5, 32768}, {24, 701, 300, 32768}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bits << " bits, " << c.width << " x " << c.height);
        const Picture picture =
            testPicture(c.width, c.height, c.bits, distinctColours(c.bits <= 8 ? 1u << c.bits : 0), true);
        const std::vector<uint8_t> best = encodePng(picture, {.compression = PngCompression::Best});
        const std::vector<uint8_t> stream = imageData(best).stream;
        ASSERT_GE(stream.size(), 2u);
        EXPECT_EQ(size_t{256} << (stream[0] >> 4), c.window);
        EXPECT_EQ(stream[0] & 0x0F, 8) << "not deflate";
        EXPECT_EQ((stream[0] * 256 + stream[1]) % 31, 0) << "the header's check fails";
        const size_t filteredBytes = size_t(c.height) * ((size_t(c.width) * size_t(c.bits) + 7) / 8 + 1);
        const auto rows = inflateInDeclaredWindow(stream);
        ASSERT_TRUE(rows.has_value());
        EXPECT_EQ(rows->size(), filteredBytes);
        EXPECT_TRUE(pngcheckAccepts(best));
        const DecodedPng png = decodePng(best);
        ASSERT_EQ(png.pixels.size(), size_t(c.width) * size_t(c.height));
        for (int32_t y = 0; y < c.height; ++y) {
            for (int32_t x = 0; x < c.width; ++x)
                ASSERT_EQ(png.at(uint32_t(x), uint32_t(y)), expectedColour(picture, x, y)) << x << "," << y;
        }
        for (const PngCompression other : {PngCompression::Fast, PngCompression::Default}) {
            const std::vector<uint8_t> head = imageData(encodePng(picture, {.compression = other})).stream;
            EXPECT_EQ(head.at(0), 0x78) << "compression " << int(other) << " declares less than 32 KiB";
        }
    }
}

// A chunk cutter given data in parts of any size: chunks of its size but the last, which is
// shorter and left out when the data fill the one before exactly, each with a good CRC, joining
// to the data.
TEST(StripedPng, ChunksOfAFixedSizeHoldTheDataWithNoEmptyLastChunk)
{
    struct Case {
        size_t bytes, part;
        std::vector<size_t> chunks;
    };
    const Case cases[] = {{1, 1, {1}},
                          {100, 7, {100}},
                          {8192, 8192, {8192}},
                          {8193, 1000, {8192, 1}},
                          {16384, 5000, {8192, 8192}},
                          {16384, 16384, {8192, 8192}},
                          {20000, 3, {8192, 8192, 3616}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bytes << " bytes in parts of " << c.part);
        std::vector<uint8_t> data(c.bytes);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 256);
        std::vector<uint8_t> out(8, 0);  // where a signature would be, so imageData walks from 8
        ChunkCutter cutter(out, "IDAT", 8192);
        for (size_t at = 0; at < data.size(); at += c.part)
            cutter.add(std::span(data).subspan(at, std::min(c.part, data.size() - at)));
        cutter.finish();
        const ImageData chunks = imageData(out);
        EXPECT_EQ(chunks.chunkLengths, c.chunks);
        EXPECT_EQ(chunks.stream, data);
        size_t at = 8;
        for (const size_t length : chunks.chunkLengths) {
            const uLong crc = crc32(0, &out[at + 4], static_cast<uInt>(4 + length));
            const uint32_t stored = uint32_t{out[at + 8 + length]} << 24 |
                                    uint32_t{out[at + 9 + length]} << 16 |
                                    uint32_t{out[at + 10 + length]} << 8 | out[at + 11 + length];
            EXPECT_EQ(stored, crc);
            at += 12 + length;
        }
        EXPECT_EQ(at, out.size());
    }
}

// The best's one stripe, compressed to more than a writer hands over at once: it goes out in
// several writes that join to the same valid file, in libpng's 8 KiB chunks, with every pixel
// back.
TEST(StripedPng, TheBestOfALargePictureGoesOutInSeveralWrites)
{
    const Picture picture = noisePicture(2048, 1500);
    std::vector<uint8_t> pieces;
    size_t calls = 0;
    writePng(picture, {.compression = PngCompression::Best}, [&](std::span<const uint8_t> bytes) {
        pieces.insert(pieces.end(), bytes.begin(), bytes.end());
        ++calls;
    });
    EXPECT_GT(calls, 3u) << "the stripe was handed over in one write";
    const std::vector<size_t> chunks = imageData(pieces).chunkLengths;
    EXPECT_GT(chunks.size(), 1000u);
    EXPECT_TRUE(cutAsLibpng(chunks));
    EXPECT_TRUE(pngcheckAccepts(pieces));
    const DecodedPng png = decodePng(pieces);
    ASSERT_EQ(png.pixels.size(), size_t{2048} * 1500);
    for (int32_t y = 0; y < picture.height; ++y) {
        for (int32_t x = 0; x < picture.width; ++x) {
            ASSERT_EQ(png.at(uint32_t(x), uint32_t(y)), storedColour(picture, x, y)) << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, ImageWriters,
                         ::testing::Values(WriterCase{1, 2, false}, WriterCase{1, 0, true},
                                           WriterCase{4, 16, true}, WriterCase{4, 3, false},
                                           WriterCase{8, 256, true}, WriterCase{8, 0, false},
                                           WriterCase{24, 0, false}, WriterCase{24, 0, true}),
                         [](const ::testing::TestParamInfo<WriterCase>& param) {
                             return std::to_string(param.param.bits) + "bit_" +
                                    std::to_string(param.param.paletteColours) + "colours" +
                                    (param.param.asDelivered ? "_asDelivered" : "_upright");
                         });

}  // namespace
