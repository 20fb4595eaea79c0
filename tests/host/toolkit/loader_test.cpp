// Loading through the built module: upright pictures, the first pass kept, palettes released.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/kernel/kernel_diagnostics.h"
#include "host/toolkit/file_probe.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/picture_loader.h"
#include "host/toolkit/toolkit_error.h"
#include "tests/support/clip_builder.h"
#include "tests/support/nearest_rows.h"
#include "tests/support/platform_objects.h"

using namespace toolkit;

namespace {

using fixture::Bytes;
using fixture::ClipBuilder;
using fixture::DibImage;

// The picture's rows from the top down, whatever order they are stored in.
Bytes uprightRows(const Picture& picture)
{
    Bytes rows;
    for (int32_t y = 0; y < picture.height; ++y)
        rows.insert(rows.end(), picture.row(y).begin(), picture.row(y).end());
    return rows;
}

class LoaderTest : public ::testing::Test {
protected:
    // Probes and loads bytes as clp decode does.
    Picture load(const Bytes& bytes)
    {
        const auto file = dir_.write("in.clp", bytes);
        const ProbeReport probe = probeFile(module_, file);
        if (probe.result != FILTER_OK) throw ToolkitError(probe.result);
        return loadPicture(module_, file, probe);
    }

    // Probes bytes, then loads them twice: whole, and scaled to width x height.
    std::pair<Picture, Picture> loadWholeAndScaled(const Bytes& bytes, int32_t width, int32_t height)
    {
        const auto file = dir_.write("in.clp", bytes);
        const ProbeReport probe = probeFile(module_, file);
        if (probe.result != FILTER_OK) throw ToolkitError(probe.result);
        return {loadPicture(module_, file, probe), loadScaledPicture(module_, file, probe, width, height)};
    }

    int32_t failureOf(const Bytes& bytes)
    {
        try {
            load(bytes);
        } catch (const ToolkitError& error) {
            return error.code();
        }
        return FILTER_OK;
    }

    void TearDown() override
    {
        EXPECT_EQ(krnOpenCounts().Files, 0);
#if defined(_WIN32)
        EXPECT_EQ(fixture::platformObjects(), platformBefore_) << "a GDI object was not deleted";
#else
        EXPECT_EQ(win32ObjectCounts().Palettes, palettesBefore_) << "a palette handle was not deleted";
#endif
    }

    FilterModule module_{MODULE_PATH};
    fixture::TempDir dir_;
#if defined(_WIN32)
    fixture::PlatformObjects platformBefore_ = fixture::platformObjects();
#else
    int32_t palettesBefore_ = win32ObjectCounts().Palettes;
#endif
};

TEST_F(LoaderTest, EightBitRowsComeUprightWithTheirPalette)
{
    // Two rows stored bottom first: the bottom row holds 2s, the top row 1s.
    const Picture picture = load(ClipBuilder()
                                     .addDib({.width = 3,
                                              .height = 2,
                                              .bitCount = 8,
                                              .colours = {{0, 0, 0}, {255, 0, 0}, {0, 0, 255}},
                                              .pixels = {2, 2, 2, 0, 1, 1, 1, 0}})
                                     .build());
    EXPECT_EQ(picture.width, 3);
    EXPECT_EQ(picture.height, 2);
    EXPECT_EQ(picture.stride, 4u);
    EXPECT_TRUE(picture.bottomUp);
    EXPECT_EQ(picture.rows, (Bytes{2, 2, 2, 0, 1, 1, 1, 0}));  // as delivered
    EXPECT_EQ(uprightRows(picture), (Bytes{1, 1, 1, 0, 2, 2, 2, 0}));
    ASSERT_EQ(picture.palette.size(), 256u);  // the builder pads the table with black
    EXPECT_EQ(picture.palette[1], (Rgb{255, 0, 0}));
    EXPECT_EQ(picture.palette[2], (Rgb{0, 0, 255}));
}

TEST_F(LoaderTest, TwentyFourBitColoursAreMarkedBlueFirst)
{
    // One row, two pixels stored blue, green, red: pure blue, then pure red.
    const Picture picture =
        load(ClipBuilder()
                 .addDib({.width = 2, .height = 1, .bitCount = 24, .pixels = {255, 0, 0, 0, 0, 255, 0, 0}})
                 .build());
    EXPECT_TRUE(picture.blueFirst);
    EXPECT_EQ(picture.rows, (Bytes{255, 0, 0, 0, 0, 255, 0, 0}));
    EXPECT_TRUE(picture.palette.empty());
}

TEST_F(LoaderTest, TextComesUprightWithItsFirstLineAtTheTop)
{
    // One line of text, then two empty ones: ink only in the top third of the picture.
    const Picture picture = load(ClipBuilder().addText("Hello\r\n\r\n").build());
    ASSERT_EQ(picture.bitsPerPixel, 1);
    ASSERT_EQ(picture.height % 3, 0);
    EXPECT_TRUE(picture.bottomUp);  // as the probe reported it
    const auto inked = [&](int32_t y) {
        const auto row = picture.row(y);
        return std::any_of(row.begin(), row.begin() + (picture.width + 7) / 8,
                           [](uint8_t b) { return b != 0; });
    };
    bool top = false, rest = false;
    for (int32_t y = 0; y < picture.height; ++y) (y < picture.height / 3 ? top : rest) |= inked(y);
    EXPECT_TRUE(top);
    EXPECT_FALSE(rest);
    ASSERT_EQ(picture.palette.size(), 2u);
    EXPECT_EQ(picture.palette[0], (Rgb{255, 255, 255}));
    EXPECT_EQ(picture.palette[1], (Rgb{0, 0, 0}));
}

TEST_F(LoaderTest, KeepsTheEntryTheProbeDescribed)
{
    const Picture picture =
        load(ClipBuilder()
                 .addDib({.width = 4,
                          .height = 2,
                          .bitCount = 4,
                          .colours = {{9, 9, 9}, {1, 2, 3}},
                          .pixels = {0x11, 0x11, 0, 0, 0x10, 0x01, 0, 0}})
                 .addDib({.width = 4, .height = 6, .bitCount = 8, .colours = {{200, 200, 200}}})
                 .build());
    EXPECT_EQ(picture.height, 2);
    EXPECT_EQ(picture.bitsPerPixel, 4);
    EXPECT_EQ(uprightRows(picture), (Bytes{0x10, 0x01, 0, 0, 0x11, 0x11, 0, 0}));
    ASSERT_EQ(picture.palette.size(), 16u);
    EXPECT_EQ(picture.palette[0], (Rgb{9, 9, 9}));
    EXPECT_EQ(picture.palette[1], (Rgb{1, 2, 3}));
}

// A scaled load gives the whole load's picture scaled, with its palette, order and resolution
// scaled with it, for a DIB and for text alike.
TEST_F(LoaderTest, ScaledLoadGivesTheWholePictureScaled)
{
    const struct {
        const char* name;
        Bytes bytes;
        int32_t width, height;
    } cases[] = {
        {"8-bit DIB",
         ClipBuilder()
             .addDib({.width = 37, .height = 23, .bitCount = 8, .xPelsPerMeter = 3700, .yPelsPerMeter = 2300})
             .build(),
         9, 5},
        {"24-bit DIB", ClipBuilder().addDib({.width = 40, .height = 30, .bitCount = 24}).build(), 40, 7},
        {"text", ClipBuilder().addText("Hello,\r\nworld of text\r\n").build(), 20, 6},
    };
    for (const auto& c : cases) {
        const auto [whole, scaled] = loadWholeAndScaled(c.bytes, c.width, c.height);
        EXPECT_EQ(scaled.width, c.width) << c.name;
        EXPECT_EQ(scaled.height, c.height) << c.name;
        EXPECT_EQ(scaled.bitsPerPixel, whole.bitsPerPixel) << c.name;
        EXPECT_EQ(scaled.bottomUp, whole.bottomUp) << c.name;
        EXPECT_EQ(scaled.blueFirst, whole.blueFirst) << c.name;
        EXPECT_EQ(scaled.palette, whole.palette) << c.name;
        EXPECT_EQ(scaled.xPelsPerMeter, whole.xPelsPerMeter * c.width / whole.width) << c.name;
        EXPECT_EQ(scaled.yPelsPerMeter, whole.yPelsPerMeter * c.height / whole.height) << c.name;
        std::vector<uint32_t> pixels;
        for (int32_t r = 0; r < scaled.height; ++r)
            for (int32_t x = 0; x < scaled.width; ++x)
                pixels.push_back(fixture::storedPixel(scaled.storedRow(r).data(), x, scaled.bitsPerPixel));
        EXPECT_EQ(pixels, fixture::nearestPixels(whole.rows, whole.width, whole.height, whole.bitsPerPixel,
                                                 c.width, c.height))
            << c.name;
    }
}

TEST_F(LoaderTest, RefusesWhatItCannotLoad)
{
    const struct {
        const char* what;
        Bytes file;
        int32_t code;
    } cases[] = {
        {"compressed",
         ClipBuilder().addDib({.width = 4, .height = 4, .bitCount = 8, .compression = 1}).build(),
         FILTER_ERR_COMPRESSION},
        {"16 bits", ClipBuilder().addDib({.width = 4, .height = 4, .bitCount = 16}).build(), HOST_ERR_DEPTH},
        {"32 bits", ClipBuilder().addDib({.width = 4, .height = 4, .bitCount = 32}).build(), HOST_ERR_DEPTH},
        {"top-down", ClipBuilder().addDib({.width = 4, .height = -4, .bitCount = 8}).build(), HOST_ERR_EMPTY},
        {"no width", ClipBuilder().addDib({.width = 0, .height = 4, .bitCount = 8}).build(), HOST_ERR_EMPTY},
        {"rows cut short",
         [] {
             Bytes b = ClipBuilder().addDib({.width = 4, .height = 4, .bitCount = 8}).build();
             b.resize(b.size() - 6);
             return b;
         }(),
         FILTER_ERR_READ},
        {"a huge size in a small file",
         ClipBuilder().addDib({.width = 60000, .height = 60000, .bitCount = 24, .pixels = {0}}).build(),
         HOST_ERR_TOO_LARGE},
        {"not a clipboard file", ClipBuilder().identifier(0x1234).build(), FILTER_ERR_FORMAT},
    };
    for (const auto& c : cases) EXPECT_EQ(failureOf(c.file), c.code) << c.what;
}

}  // namespace
