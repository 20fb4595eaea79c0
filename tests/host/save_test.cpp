// Saving pictures through the built module and loading them back: every source depth and row
// order into every depth that holds its colours, reduction with dithering where it does not, the
// resolution, and the host's callbacks refusing what they never handed out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "clip/clip_layout.h"
#include "host/kernel/kernel_diagnostics.h"
#include "host/toolkit/colour_reduction.h"
#include "host/toolkit/file_probe.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/picture_loader.h"
#include "host/toolkit/save_conversion.h"
#include "host/toolkit/toolkit_error.h"
#include "tests/host/picture_fixture.h"
#include "tests/support/clip_builder.h"

namespace {

using fixture::numberedPicture;
using fixture::uprightColours;

// Colours a depth holds; 300 stands for "more than any palette".
size_t capacity(int32_t bits) { return bits <= 8 ? size_t{1} << bits : 300; }

// GoogleTest builds a fresh fixture for every test, so each one loads its own module and writes
// into its own TempDir, and no test sees another's saved.clp.
class SaveTest : public ::testing::Test {
protected:
    std::filesystem::path out() const { return dir_.path() / "saved.clp"; }

    // Probes and loads the saved file as clp decode does.
    Picture loadSaved(int32_t expectedBits)
    {
        // The probe's info is passed on to the load, so a wrong probe spoils the pixels too. The
        // checks are EXPECT because ASSERT needs a function returning void, and this one returns a
        // Picture.
        const ProbeReport probe = probeFile(module_, out());
        EXPECT_EQ(probe.result, FILTER_OK);
        EXPECT_EQ(probe.info.BitsPerPixel, expectedBits);
        return loadPicture(module_, out(), probe.info);
    }

    const FilterModule module_{MODULE_PATH};
    fixture::TempDir dir_;
};

TEST_F(SaveTest, EveryDepthGivesThePixelsBackWhenItHoldsTheirColours)
{
    for (int32_t sourceBits : {1, 4, 8, 24, 32}) {
        for (bool bottomUp : {true, false}) {
            for (int32_t requested : {1, 4, 8, 16, 24, 32}) {
                SCOPED_TRACE(std::to_string(sourceBits) + " bits, " + (bottomUp ? "bottom-up" : "top-down") +
                             ", saved at " + std::to_string(requested));
                // The smaller capacity keeps each of the 60 cases lossless: a 24-bit source saved
                // at 4 bits gets min(300, 16) = 16 colours. An 8-bit source saved at 1 bit uses 2
                // of its 256 table entries, so the save must go by the colours in use, not by the
                // table's size.
                const size_t colours = std::min(capacity(sourceBits), capacity(requested));
                // 23 × 14 gives 322 pixels, enough for all 300 colours to appear. The odd width
                // leaves part-filled bytes at 1 and 4 bits and padding in the 24-bit rows (69
                // bytes to 72). Channel order is tied to row order, so both kinds of each are
                // covered without doubling the cases.
                const Picture source = numberedPicture(sourceBits, 23, 14, colours, bottomUp, !bottomUp);
                savePicture(module_, source, out(), requested);
                // Requests for 16 and 32 bits are written as 24; the other depths are written as
                // asked.
                const int32_t written = requested == 16 || requested == 32 ? 24 : requested;
                const Picture loaded = loadSaved(written);
                EXPECT_EQ(uprightColours(loaded), uprightColours(source));
                EXPECT_EQ(krnOpenCounts().Files, 0);
            }
        }
    }
}

TEST_F(SaveTest, TheResolutionGoesIntoTheDibHeader)
{
    Picture source = numberedPicture(8, 3, 2, 4);
    // The two values differ, so swapping the axes would fail the test.
    source.xPelsPerMeter = 3780;
    source.yPelsPerMeter = 2835;
    savePicture(module_, source, out(), 8);
    // With a single directory entry, the data starts at 93: the 4-byte file header plus one
    // 89-byte entry.
    const DibHeader header = decodeDibHeader(fixture::readFile(out()).data() + 93);
    EXPECT_EQ(header.biXPelsPerMeter, 3780);
    EXPECT_EQ(header.biYPelsPerMeter, 2835);
}

// A ramp from black to white, 256 columns wide: at 1 bit the two colours median cut picks sit
// near a quarter and three quarters, and dithering between them keeps each band's brightness.
TEST_F(SaveTest, TooManyColoursAreReducedAndDithered)
{
    // The one-colour picture only supplies the buffer, stride and header fields; the loop below
    // overwrites every pixel.
    Picture ramp = numberedPicture(24, 256, 32, 1);
    for (int32_t r = 0; r < ramp.height; ++r) {
        for (int32_t x = 0; x < ramp.width; ++x) {
            // Equal bytes in all three channels make a grey, so channel order cannot affect the
            // result, and since all rows are alike, row order cannot either.
            std::fill_n(ramp.rows.begin() + r * ramp.stride + 3 * x, 3, static_cast<uint8_t>(x));
        }
    }
    savePicture(module_, ramp, out(), 1);
    const Picture loaded = loadSaved(1);
    const auto colours = uprightColours(loaded);
    ASSERT_EQ(loaded.palette.size(), 2u);
    // The ramp is symmetric, so the two greys should mirror each other: the halves 0 to 127 and
    // 128 to 255 average 63.5 and 191.5, which add up to 255.
    EXPECT_NEAR(loaded.palette[0].red + loaded.palette[1].red, 255, 4);

    // Bands of 16 columns between the two palette colours: without dithering each would be one
    // colour or the other, off by up to 60.
    const int low = std::min(loaded.palette[0].red, loaded.palette[1].red);
    // Taking the minimum and maximum leaves the order of the two palette entries open.
    const int high = std::max(loaded.palette[0].red, loaded.palette[1].red);
    int bandsChecked = 0;
    for (int band = 0; band < 16; ++band) {
        const int first = band * 16;
        // Mixing two greys cannot give a brightness outside them, so bands reaching past either
        // one are left out.
        if (first < low || first + 15 > high) continue;
        double sum = 0;
        for (int32_t y = 0; y < loaded.height; ++y) {
            for (int x = first; x < first + 16; ++x) sum += colours[static_cast<size_t>(y * 256 + x)].red;
        }
        // Columns first to first + 15 average first + 7.5 in the source, so the band from 64 to 79
        // should come back near 71.5.
        EXPECT_NEAR(sum / (16 * loaded.height), first + 7.5, 6) << "columns " << first << " to " << first + 15;
        ++bandsChecked;
    }
    // Keeps the loop from passing by skipping everything. Palette greys of 64 and 191 leave 8
    // whole bands, so 6 allows for some drift in the palette.
    EXPECT_GE(bandsChecked, 6);
}

TEST_F(SaveTest, EightBitsStandInCloselyForThousandsOfColours)
{
    Picture gradient = numberedPicture(24, 64, 64, 1);
    for (int32_t r = 0; r < 64; ++r) {
        for (int32_t x = 0; x < 64; ++x) {
            // r counts rows as stored, and the picture has the default blue-first order. Steps of
            // 4 in green and red make all 4096 pixels different colours.
            uint8_t* pixel = gradient.rows.data() + r * gradient.stride + 3 * x;
            pixel[0] = 128;                           // blue
            pixel[1] = static_cast<uint8_t>(r * 4);   // green
            pixel[2] = static_cast<uint8_t>(x * 4);   // red
        }
    }
    // Makes sure the source really has more than 256 colours; otherwise an exact save would pass
    // without any reduction.
    ASSERT_FALSE(distinctColours(gradient, 256));
    savePicture(module_, gradient, out(), 8);
    const auto before = uprightColours(gradient);
    const auto after = uprightColours(loadSaved(8));
    ASSERT_EQ(after.size(), before.size());
    double error = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        error += std::abs(before[i].red - after[i].red) + std::abs(before[i].green - after[i].green) +
                 std::abs(before[i].blue - after[i].blue);
    }
    // Each pixel adds three channel differences, so dividing by 3 × 4096 gives the mean error per
    // channel, on a scale of 0 to 255.
    EXPECT_LT(error / (3.0 * static_cast<double>(before.size())), 4.0);
}

TEST_F(SaveTest, FailuresCarryTheSaveResult)
{
    const Picture source = numberedPicture(8, 3, 2, 4);
    const struct {
        std::filesystem::path path;
        int32_t bits;
        int32_t code;
    } cases[] = {
        {dir_.path() / "missing" / "a.clp", 8, FILTER_ERR_CREATE},
        {out(), 2, FILTER_ERR_BPP},
    };
    for (const auto& c : cases) {
        try {
            savePicture(module_, source, c.path, c.bits);
            ADD_FAILURE() << c.path << " at " << c.bits << " was saved";
        } catch (const ToolkitError& error) {
            EXPECT_EQ(error.code(), c.code);
        }
    }
    // The second case used this path, so a refused depth must leave no file behind.
    EXPECT_FALSE(std::filesystem::exists(out()));
    EXPECT_EQ(krnOpenCounts().Files, 0);

    // Only the stated depth changes. A 16-bit source is refused with the host's own code, although
    // 16 is accepted as a requested depth.
    Picture deep = source;
    deep.bitsPerPixel = 16;
    try {
        savePicture(module_, deep, out(), 24);
        ADD_FAILURE() << "a 16-bit picture was saved";
    } catch (const ToolkitError& error) {
        EXPECT_EQ(error.code(), HOST_ERR_DEPTH);
    }
}

// The callbacks as a module that breaks the rules would call them.
TEST(SaveSession, CallbacksRefuseWhatTheHostNeverHandedOut)
{
    const Picture source = numberedPicture(24, 4, 3, 5);
    SaveSession session(source);
    SaveRequest request = session.request("unused.clp", 24);
    BitmapDescriptor* converted = nullptr;
    uint8_t* rowBuffer = nullptr;
    uint8_t* colourBlock = nullptr;
    uint32_t flags = 0;
    auto prepare = [&](BitmapDescriptor* bitmap, int32_t bits) {
        return request.PrepareCallback(bitmap, &converted, bits, &flags, &rowBuffer, 1, 0, 0, &colourBlock);
    };
    // The requested depth of 24 is fine here, so the refusal can only come from the descriptor not
    // being the session's own.
    BitmapDescriptor stranger{};
    EXPECT_EQ(prepare(&stranger, 24), HOST_ERR_CALLBACK);
    EXPECT_EQ(prepare(request.Bitmap, 16), FILTER_ERR_BPP);
    // Four bits is the smallest palette depth that holds the five colours. Success here also shows
    // that the two refusals above left no conversion open. ASSERT, because converted is
    // dereferenced next.
    ASSERT_EQ(prepare(request.Bitmap, 4), 1);
    EXPECT_TRUE(session.holdsConversion());
    EXPECT_EQ(converted->BitsPerPixel, 4);
    // Four pixels at 4 bits take 2 bytes, padded to the 4-byte row boundary.
    EXPECT_EQ(converted->BytesPerLine, 4);
    EXPECT_EQ(converted->Height, 3);
    EXPECT_EQ(prepare(request.Bitmap, 4), HOST_ERR_CALLBACK);  // a second Prepare before Finish

    auto getRow = [&](int32_t row, uint8_t* buffer) {
        return request.GetRowCallback(request.Bitmap, converted, buffer, row, 1, flags, 0, 0, colourBlock);
    };
    // The refused second Prepare must leave the first conversion usable: these calls still pass
    // its descriptor and row buffer. With a height of 3, rows 0 to 2 are valid.
    EXPECT_EQ(getRow(0, rowBuffer), 1);
    EXPECT_EQ(getRow(2, rowBuffer), 1);
    EXPECT_EQ(getRow(3, rowBuffer), HOST_ERR_ROW_RANGE);
    EXPECT_EQ(getRow(-1, rowBuffer), HOST_ERR_ROW_RANGE);
    // Large enough for a converted row, so it is refused for not being the buffer Prepare gave
    // out, not for its size.
    uint8_t elsewhere[4];
    EXPECT_EQ(getRow(0, elsewhere), HOST_ERR_CALLBACK);

    request.FinishCallback(request.Bitmap, &converted, &flags, &rowBuffer, &colourBlock);
    EXPECT_FALSE(session.holdsConversion());
    EXPECT_EQ(converted, nullptr);
    EXPECT_EQ(rowBuffer, nullptr);
    EXPECT_EQ(colourBlock, nullptr);
    // Finish has cleared converted and rowBuffer, so a late row request must be refused rather
    // than served from the ended conversion.
    EXPECT_EQ(getRow(0, elsewhere), HOST_ERR_CALLBACK);
}

TEST(SmallestExactDepth, IsTheFewestBitsThatHoldEveryColour)
{
    const struct {
        size_t colours;
        int32_t bits;
    } cases[] = {{1, 1}, {2, 1}, {3, 4}, {16, 4}, {17, 8}, {256, 8}, {257, 24}};
    // 40 × 10 gives 400 pixels, so even 257 colours all appear. Three colours need 4 bits because
    // no 2-bit depth is offered.
    for (const auto& c : cases) {
        EXPECT_EQ(smallestExactDepth(numberedPicture(24, 40, 10, c.colours)), c.bits) << c.colours;
        // An 8-bit table ends at 256 entries, so the 257 case is left out. The table is full-sized
        // in the other cases, so the answer must depend on the colours pixels use.
        if (c.colours <= 256) {
            EXPECT_EQ(smallestExactDepth(numberedPicture(8, 40, 10, c.colours)), c.bits) << c.colours;
        }
    }
}

}  // namespace
