// Saving pictures through the built module and loading them back: every source depth and row
// order into every depth that holds its colours, reduction with dithering where it does not, the
// resolution, and the host's callbacks refusing what they never handed out.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <string>

#include "clip/clip_layout.h"
#include "dib/dib_layout.h"
#include "host/kernel/kernel_diagnostics.h"
#include "host/toolkit/colour_reduction.h"
#include "host/toolkit/file_probe.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/picture_loader.h"
#include "host/toolkit/save_conversion.h"
#include "host/toolkit/target_bitmap.h"
#include "host/toolkit/toolkit_error.h"
#include "tests/host/picture_fixture.h"
#include "tests/support/clip_builder.h"

using namespace toolkit;

namespace {

using fixture::numberedPicture;
using fixture::uprightColours;

// Colours a depth holds; 300 stands for "more than any palette".
size_t capacity(int32_t bits) { return bits <= 8 ? size_t{1} << bits : 300; }

// A picture of that size and depth that holds no rows, so that what is decided from its size
// alone can be checked at sizes far beyond what a test could fill: anything that reads a row or
// sizes a buffer from a wrapped length before deciding fails outright.
Picture claimedPicture(int32_t bits, int32_t width, int32_t height)
{
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.bitsPerPixel = bits;
    picture.stride = static_cast<uint32_t>(dibStride(width, static_cast<uint32_t>(bits)));
    picture.bottomUp = true;
    picture.blueFirst = true;
    if (bits <= 8) picture.palette.assign(size_t{1} << bits, Rgb{0, 0, 0});
    return picture;
}

class SaveTest : public ::testing::Test {
protected:
    std::filesystem::path out() const { return dir_.path() / "saved.clp"; }

    // Probes and loads the saved file as clp decode does.
    Picture loadSaved(int32_t expectedBits)
    {
        const ProbeReport probe = probeFile(module_, out());
        EXPECT_EQ(probe.result, FILTER_OK);
        EXPECT_EQ(probe.info.BitsPerPixel, expectedBits);
        return loadPicture(module_, out(), probe);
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
                const size_t colours = std::min(capacity(sourceBits), capacity(requested));
                const Picture source = numberedPicture(sourceBits, 23, 14, colours, bottomUp, !bottomUp);
                savePicture(module_, source, out(), requested);
                const int32_t written = requested == 16 || requested == 32 ? 24 : requested;
                const Picture loaded = loadSaved(written);
                EXPECT_EQ(uprightColours(loaded), uprightColours(source));
                EXPECT_EQ(krnOpenCounts().Files, 0);
            }
        }
    }
}

// Two pictures a reader makes to spare memory save to the same bytes as the whole 24-bit picture
// of their colours, at every depth: indices that only hold the colours (a palette in another
// order than the pixels first use it, with entries no pixel uses), and a picture holding only
// some of its rows, the others its fill.
TEST_F(SaveTest, IndicesOfColoursAndFilledRowsSaveAsTheWholePictureWould)
{
    const Picture whole = numberedPicture(24, 9, 6, 5);
    Picture indexed = numberedPicture(8, 9, 6, 5);
    std::reverse(indexed.palette.begin(), indexed.palette.end());
    for (uint8_t& index : indexed.rows) index = static_cast<uint8_t>(255 - index);
    indexed.paletteOrderKept = false;
    ASSERT_EQ(uprightColours(indexed), uprightColours(whole));

    Picture filled = whole;  // stored rows 0, 1, 4 and 5 alike, so that a fill stands for them
    const size_t stride = filled.stride;
    for (size_t r : {1, 4, 5}) std::copy_n(filled.rows.begin(), stride, filled.rows.begin() + r * stride);
    Picture held = filled;
    held.fill.assign(filled.rows.begin(), filled.rows.begin() + stride);
    held.rows.assign(filled.rows.begin() + 2 * stride, filled.rows.begin() + 4 * stride);
    held.firstHeld = 2;
    ASSERT_EQ(uprightColours(held), uprightColours(filled));

    for (int32_t requested : {1, 4, 8, 16, 24, 32}) {
        SCOPED_TRACE("saved at " + std::to_string(requested));
        const auto saved = [&](const Picture& picture) {
            savePicture(module_, picture, out(), requested);
            return fixture::readFile(out());
        };
        EXPECT_EQ(saved(indexed), saved(whole));
        EXPECT_EQ(saved(held), saved(filled));
    }
}

TEST_F(SaveTest, TheResolutionGoesIntoTheDibHeader)
{
    Picture source = numberedPicture(8, 3, 2, 4);
    source.xPelsPerMeter = 3780;
    source.yPelsPerMeter = 2835;
    savePicture(module_, source, out(), 8);
    const DibHeader header = decodeDibHeader(fixture::readFile(out()).data() + 93);
    EXPECT_EQ(header.biXPelsPerMeter, 3780);
    EXPECT_EQ(header.biYPelsPerMeter, 2835);
}

// A ramp from black to white, 256 columns wide: at 1 bit the two colours median cut picks sit
// near a quarter and three quarters, and dithering between them keeps each band's brightness.
TEST_F(SaveTest, TooManyColoursAreReducedAndDithered)
{
    Picture ramp = numberedPicture(24, 256, 32, 1);
    for (int32_t r = 0; r < ramp.height; ++r) {
        for (int32_t x = 0; x < ramp.width; ++x) {
            std::fill_n(ramp.rows.begin() + r * ramp.stride + 3 * x, 3, static_cast<uint8_t>(x));
        }
    }
    savePicture(module_, ramp, out(), 1);
    const Picture loaded = loadSaved(1);
    const auto colours = uprightColours(loaded);
    ASSERT_EQ(loaded.palette.size(), 2u);
    EXPECT_NEAR(loaded.palette[0].red + loaded.palette[1].red, 255, 4);

    // Bands of 16 columns between the two palette colours: without dithering each would be one
    // colour or the other, off by up to 60.
    const int low = std::min(loaded.palette[0].red, loaded.palette[1].red);
    const int high = std::max(loaded.palette[0].red, loaded.palette[1].red);
    int bandsChecked = 0;
    for (int band = 0; band < 16; ++band) {
        const int first = band * 16;
        if (first < low || first + 15 > high) continue;
        double sum = 0;
        for (int32_t y = 0; y < loaded.height; ++y) {
            for (int x = first; x < first + 16; ++x) sum += colours[static_cast<size_t>(y * 256 + x)].red;
        }
        EXPECT_NEAR(sum / (16 * loaded.height), first + 7.5, 6)
            << "columns " << first << " to " << first + 15;
        ++bandsChecked;
    }
    EXPECT_GE(bandsChecked, 6);
}

TEST_F(SaveTest, EightBitsStandInCloselyForThousandsOfColours)
{
    Picture gradient = numberedPicture(24, 64, 64, 1);
    for (int32_t r = 0; r < 64; ++r) {
        for (int32_t x = 0; x < 64; ++x) {
            uint8_t* pixel = gradient.rows.data() + r * gradient.stride + 3 * x;
            pixel[0] = 128;                          // blue
            pixel[1] = static_cast<uint8_t>(r * 4);  // green
            pixel[2] = static_cast<uint8_t>(x * 4);  // red
        }
    }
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
    EXPECT_FALSE(std::filesystem::exists(out()));
    EXPECT_EQ(krnOpenCounts().Files, 0);

    Picture deep = source;
    deep.bitsPerPixel = 16;
    try {
        savePicture(module_, deep, out(), 24);
        ADD_FAILURE() << "a 16-bit picture was saved";
    } catch (const ToolkitError& error) {
        EXPECT_EQ(error.code(), HOST_ERR_DEPTH);
    }
}

// The limit is the one a load puts on the picture it reads back, taken at the depth the module
// writes (16 and 32 bits as 24): a picture that fits at its own depth may not fit at another, and
// a row longer than 32 bits can count never wraps into a short one.
TEST_F(SaveTest, PicturesBeyondTheLimitAtTheSavedDepthAreRefusedBeforeAnyFile)
{
    const struct {
        const char* name;
        int32_t bits, width, height, requested;
        bool fits;
    } cases[] = {
        {"1 bit whose 24-bit row wraps 32 bits", 1, 1431655766, 1, 24, false},
        {"the same at 16 bits", 1, 1431655766, 1, 16, false},
        {"the same at 32 bits", 1, 1431655766, 1, 32, false},
        {"the same at its own depth", 1, 1431655766, 1, 1, true},
        {"a 24-bit row 4 bytes past the limit", 1, 357913942, 1, 24, false},
        {"a 24-bit row exactly at the limit", 1, 357913941, 1, 24, true},
        {"8 bits exactly at the limit", 8, 32768, 32768, 8, true},
        {"the same at 24 bits", 8, 32768, 32768, 24, false},
        {"the same at 4 bits", 8, 32768, 32768, 4, true},
        {"24 bits a row past the limit", 24, 32768, 10923, 24, false},
        {"24 bits a row short of it, at 32", 32, 32768, 10922, 32, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture picture = claimedPicture(c.bits, c.width, c.height);
        if (c.fits) {
            SaveSession session(picture);
            EXPECT_NO_THROW(session.request("unused.clp", c.requested));
            continue;
        }
        try {
            savePicture(module_, picture, out(), c.requested);
            ADD_FAILURE() << "saved";
        } catch (const ToolkitError& error) {
            const int32_t written = c.requested == 16 || c.requested == 32 ? 24 : c.requested;
            EXPECT_EQ(error.code(), HOST_ERR_TOO_LARGE);
            EXPECT_EQ(std::string(error.what()), "the picture is too large to save (" +
                                                     pictureSizeText(c.width, c.height, written) + ")");
        }
        EXPECT_FALSE(std::filesystem::exists(out()));
    }
    EXPECT_EQ(krnOpenCounts().Files, 0);
}

// The module may ask PrepareCallback for another depth than the one requested: the callback
// decides again, and never hands out a row buffer shorter than the rows it would convert.
TEST(SaveSession, PrepareDecidesTheSizeAgainForTheDepthItIsAskedFor)
{
    BitmapDescriptor* converted = nullptr;
    uint8_t* rowBuffer = nullptr;
    uint8_t* colourBlock = nullptr;
    uint32_t flags = 0;
    auto prepare = [&](SaveRequest& request, int32_t bits) {
        return request.PrepareCallback(request.Bitmap, &converted, bits, &flags, &rowBuffer, 1, 0, 0,
                                       &colourBlock);
    };
    const Picture wide = claimedPicture(1, 1431655766, 1);
    SaveSession wideSession(wide);
    SaveRequest wideRequest = wideSession.request("unused.clp", 1);
    for (int32_t bits : {24, 8}) {
        EXPECT_EQ(prepare(wideRequest, bits), HOST_ERR_TOO_LARGE) << bits;
        EXPECT_EQ(converted, nullptr);
        EXPECT_EQ(rowBuffer, nullptr);
        EXPECT_FALSE(wideSession.holdsConversion());
    }

    const Picture edge = claimedPicture(8, 32768, 32768);
    SaveSession edgeSession(edge);
    SaveRequest edgeRequest = edgeSession.request("unused.clp", 8);
    ASSERT_EQ(prepare(edgeRequest, 8), 1);
    EXPECT_EQ(converted->BytesPerLine, 32768);
    EXPECT_EQ(converted->Height, 32768);
    edgeRequest.FinishCallback(edgeRequest.Bitmap, &converted, &flags, &rowBuffer, &colourBlock);
}

// With a palette that holds every colour exactly there is no error to spread, so the dithered
// rows are the picture's own indices, packed and padded as it stores them.
TEST(ColourReduction, DitheringToAnExactPaletteGivesThePicturesOwnRows)
{
    for (int32_t bits : {1, 4, 8}) {
        for (bool bottomUp : {true, false}) {
            const Picture picture = numberedPicture(bits, 23, 5, size_t{1} << bits, bottomUp);
            EXPECT_EQ(ditherToPalette(picture, picture.palette, bits), picture.rows)
                << bits << " " << bottomUp;
        }
    }
    try {
        ditherToPalette(claimedPicture(24, 40000, 30000), {{1, 2, 3}}, 8);
        ADD_FAILURE() << "1.2 GB of indices were made";
    } catch (const ToolkitError& error) {
        EXPECT_EQ(error.code(), HOST_ERR_TOO_LARGE);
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
    BitmapDescriptor stranger{};
    EXPECT_EQ(prepare(&stranger, 24), HOST_ERR_CALLBACK);
    EXPECT_EQ(prepare(request.Bitmap, 16), FILTER_ERR_BPP);
    ASSERT_EQ(prepare(request.Bitmap, 4), 1);
    EXPECT_TRUE(session.holdsConversion());
    EXPECT_EQ(converted->BitsPerPixel, 4);
    EXPECT_EQ(converted->BytesPerLine, 4);
    EXPECT_EQ(converted->Height, 3);
    EXPECT_EQ(prepare(request.Bitmap, 4), HOST_ERR_CALLBACK);  // a second Prepare before Finish

    auto getRow = [&](int32_t row, uint8_t* buffer) {
        return request.GetRowCallback(request.Bitmap, converted, buffer, row, 1, flags, 0, 0, colourBlock);
    };
    EXPECT_EQ(getRow(0, rowBuffer), 1);
    EXPECT_EQ(getRow(2, rowBuffer), 1);
    EXPECT_EQ(getRow(3, rowBuffer), HOST_ERR_ROW_RANGE);
    EXPECT_EQ(getRow(-1, rowBuffer), HOST_ERR_ROW_RANGE);
    uint8_t elsewhere[4];
    EXPECT_EQ(getRow(0, elsewhere), HOST_ERR_CALLBACK);

    request.FinishCallback(request.Bitmap, &converted, &flags, &rowBuffer, &colourBlock);
    EXPECT_FALSE(session.holdsConversion());
    EXPECT_EQ(converted, nullptr);
    EXPECT_EQ(rowBuffer, nullptr);
    EXPECT_EQ(colourBlock, nullptr);
    EXPECT_EQ(getRow(0, elsewhere), HOST_ERR_CALLBACK);
}

TEST(SmallestExactDepth, IsTheFewestBitsThatHoldEveryColour)
{
    const struct {
        size_t colours;
        int32_t bits;
    } cases[] = {{1, 1}, {2, 1}, {3, 4}, {16, 4}, {17, 8}, {256, 8}, {257, 24}};
    for (const auto& c : cases) {
        EXPECT_EQ(smallestExactDepth(numberedPicture(24, 40, 10, c.colours)), c.bits) << c.colours;
        if (c.colours <= 256) {
            EXPECT_EQ(smallestExactDepth(numberedPicture(8, 40, 10, c.colours)), c.bits) << c.colours;
        }
    }
}

}  // namespace
