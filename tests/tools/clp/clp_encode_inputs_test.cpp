// clp encode with the BMP variants, JPEG and GIF files people hold, then clp decode: the pixels
// come back as the source had them, at the depth the source needs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/host/picture_fixture.h"
#include "tests/host/png_reader.h"
#include "tests/support/clip_builder.h"
#include "tests/tools/clp/clp_process.h"

using namespace toolkit;

namespace {

using fixture::Bytes;

using ClpRun = fixture::ClpProcess;

ClpRun clp(const std::vector<std::string>& args, const std::filesystem::path& folder)
{
    return fixture::runClpProcess(args, folder);
}

constexpr Rgb NAVY{0, 0, 128}, GOLD{255, 200, 0}, GREY{90, 90, 90}, RED{255, 0, 0};

struct RoundTrip {
    const char* name;
    const char* file;
    Bytes bytes;
    std::vector<Rgb> colours;  // top row first
    int bits;                  // the depth encode chooses
};

TEST(ClpEncodeInputs, EveryInputKindComesBackAsItsPixels)
{
    const std::vector<Rgb> sixteen = [] {
        std::vector<Rgb> all;
        for (size_t i = 0; i < 16; ++i) all.push_back(fixture::numberedColour(i + 3));
        return all;
    }();
    Bytes gifIndices;
    std::vector<Rgb> gifColours;
    for (uint8_t i = 0; i < 32; ++i) {
        gifIndices.push_back(i % 16);
        gifColours.push_back(sixteen[i % 16]);
    }
    const RoundTrip cases[] = {
        {"RLE8 BMP",
         "in.bmp",
         fixture::bmpFile({.width = 3,
                           .height = 2,
                           .bits = 8,
                           .compression = 1,
                           .palette = {NAVY, GOLD, GREY},
                           .pixels = {3, 1, 0, 0, 0, 3, 2, 0, 2, 0, 0, 1}}),
         {GREY, NAVY, GREY, GOLD, GOLD, GOLD},
         4},
        {"OS/2 BMP of 24 bits",
         "in.bmp",
         fixture::bmpFile({.width = 1, .height = 2, .headerSize = 12, .pixels = {1, 2, 3, 0, 4, 5, 6, 0}}),
         {{6, 5, 4}, {3, 2, 1}},
         1},
        {"16-bit BMP",
         "in.bmp",
         fixture::bmpFile({.width = 2,
                           .height = 1,
                           .bits = 16,
                           .compression = 3,
                           .masks = {0xF800, 0x07E0, 0x001F},
                           .pixels = {0x00, 0xF8, 0xFF, 0xFF}}),
         {RED, {255, 255, 255}},
         1},
        {"GIF of 16 colours", "in.gif",
         fixture::gifFile({.screenWidth = 8,
                           .screenHeight = 4,
                           .globalColours = sixteen,
                           .width = 8,
                           .height = 4,
                           .indices = gifIndices}),
         gifColours, 4},
        {"transparent GIF",
         "in.gif",
         fixture::gifFile({.screenWidth = 2,
                           .screenHeight = 1,
                           .globalColours = {NAVY, GOLD},
                           .width = 2,
                           .transparent = 1,
                           .indices = {0, 1}}),
         {NAVY, {255, 255, 255}},
         1},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::TempDir dir;
        dir.write(c.file, c.bytes);
        const ClpRun encoded = clp({"encode", c.file, "out.clp"}, dir.path());
        ASSERT_EQ(encoded.exitCode, 0) << encoded.err;
        EXPECT_NE(encoded.out.find(", " + std::to_string(c.bits) + " bit"), std::string::npos) << encoded.out;
        const ClpRun decoded = clp({"decode", "out.clp", "back.png"}, dir.path());
        ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
        EXPECT_EQ(decodePng(fixture::readFile(dir.path() / "back.png")).pixels, c.colours);
    }
}

// A GIF's table goes into the clipboard file as it is, in its order, with no dithering.
TEST(ClpEncodeInputs, AGifOfSixteenColoursKeepsItsPaletteInOrder)
{
    std::vector<Rgb> table;
    for (size_t i = 0; i < 16; ++i) table.push_back(fixture::numberedColour(15 - i));
    Bytes indices;
    for (uint8_t i = 0; i < 16; ++i) indices.push_back(static_cast<uint8_t>(15 - i));
    fixture::TempDir dir;
    dir.write(
        "in.gif",
        fixture::gifFile(
            {.screenWidth = 16, .screenHeight = 1, .globalColours = table, .width = 16, .indices = indices}));
    ASSERT_EQ(clp({"encode", "in.gif", "out.clp"}, dir.path()).exitCode, 0);
    ASSERT_EQ(clp({"decode", "out.clp", "back.bmp"}, dir.path()).exitCode, 0);
    const Bytes bmp = fixture::readFile(dir.path() / "back.bmp");
    ASSERT_GE(bmp.size(), 54u + 64u);
    EXPECT_EQ(bmp[28], 4);  // biBitCount
    std::vector<Rgb> stored;
    for (size_t i = 0; i < 16; ++i)
        stored.push_back({bmp[54 + 4 * i + 2], bmp[54 + 4 * i + 1], bmp[54 + 4 * i]});
    EXPECT_EQ(stored, table);
}

TEST(ClpEncodeInputs, AJpegComesBackWithinItsCompressionsError)
{
    Bytes samples;
    for (int i = 0; i < 16 * 16; ++i) samples.insert(samples.end(), {200, 40, 90});
    fixture::TempDir dir;
    dir.write("photo.jpg", fixture::jpegFile({.width = 16,
                                              .height = 16,
                                              .samples = samples,
                                              .densityUnit = 1,
                                              .xDensity = 96,
                                              .yDensity = 96}));
    const ClpRun encoded = clp({"encode", "--bpp", "24", "photo.jpg", "out.clp"}, dir.path());
    ASSERT_EQ(encoded.exitCode, 0) << encoded.err;
    ASSERT_EQ(clp({"decode", "out.clp", "back.png"}, dir.path()).exitCode, 0);
    const DecodedPng back = decodePng(fixture::readFile(dir.path() / "back.png"));
    ASSERT_EQ(back.pixels.size(), 256u);
    for (const Rgb& c : back.pixels) {
        ASSERT_LE(std::abs(c.red - 200) + std::abs(c.green - 40) + std::abs(c.blue - 90), 6);
    }
    ASSERT_TRUE(back.pixelsPerMetre);
    EXPECT_EQ(back.pixelsPerMetre->first, 3780u);  // 96 per inch
}

TEST(ClpEncodeInputs, DamagedInputsAreRefusedNamingTheFile)
{
    const Bytes jpeg = fixture::jpegFile({.samples = Bytes(8 * 8 * 3, 50)});
    const Bytes gif = fixture::gifFile({.globalColours = {NAVY, GOLD}, .indices = {1}});
    const struct {
        const char* file;
        Bytes bytes;
        std::string says;
    } cases[] = {
        {"cut.jpg", Bytes(jpeg.begin(), jpeg.end() - 8),
         "clp: cut.jpg: the JPEG file ends before its data does"},
        {"cut.gif", Bytes(gif.begin(), gif.begin() + 20),
         "clp: cut.gif: the GIF file ends before its data does"},
        {"huffman.bmp",
         fixture::bmpFile({.bits = 1, .headerSize = 40 + 24, .compression = 3, .palette = {NAVY}}),
         "clp: huffman.bmp: OS/2 BMP files compressed with Huffman 1D are not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        fixture::TempDir dir;
        dir.write(c.file, c.bytes);
        const ClpRun run = clp({"encode", c.file, "out.clp"}, dir.path());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err.rfind(c.says, 0), 0u) << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.clp"));
    }
}

// A picture of more pixels than --max-pixels N allows (by default, as many as image libraries take
// before calling a file a decompression bomb) is refused from its header and nothing is written.
TEST(ClpEncodeInputs, MaxPixelsSetsTheMostPixelsAPictureMayHave)
{
    fixture::TempDir dir;
    dir.write(
        "screen.gif",
        fixture::gifFile(
            {.screenWidth = 65535, .screenHeight = 65535, .globalColours = {NAVY, GOLD}, .indices = {1}}));
    dir.write("in.bmp", fixture::bmpFile({.width = 11, .height = 10, .pixels = Bytes(36 * 10, 7)}));
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string err;
    } cases[] = {
        {{"encode", "screen.gif", "out.clp"},
         1,
         "clp: screen.gif: the picture has 4294836225 pixels, more than the 178956970 a picture may have "
         "(--max-pixels N changes it) (HOST_ERR_TOO_LARGE)\n"},
        {{"encode", "--max-pixels", "109", "in.bmp", "out.clp"},
         1,
         "clp: in.bmp: the picture has 110 pixels, more than the 109 a picture may have (--max-pixels N "
         "changes it) (HOST_ERR_TOO_LARGE)\n"},
        {{"encode", "--max-pixels=110", "in.bmp", "out.clp"}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::filesystem::remove(dir.path() / "out.clp");
        const ClpRun run = clp(c.args, dir.path());
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(std::filesystem::exists(dir.path() / "out.clp"), c.exitCode == 0);
    }
}

}  // namespace
