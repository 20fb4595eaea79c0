// Palettes: reading handles back, padding to an image's depth, deleting what a load handed over,
// and a pixel's colour looked up through one.
#include <gtest/gtest.h>

#include <vector>

#include "host/toolkit/palette.h"
#include "host/toolkit/pixel_colour.h"
#include "tests/support/platform_objects.h"

using namespace toolkit;

namespace {

// Checks the palette helpers and pixelColour against values worked out by hand. makePalette builds
// real palette handles for two of the tests. The one read by paletteColours is deleted by its
// test, while those noted by a PaletteHandles are deleted when that object leaves scope. The last
// test reads each pixel twice, once through a two-colour palette and once through the grey ramp
// that fullPalette makes for indexed depths.
HPALETTE makePalette(const std::vector<Rgb>& colours)
{
    // LOGPALETTE already holds one PALETTEENTRY, so there is always one entry to spare: three
    // colours take 8 + 12 bytes, room for four.
    std::vector<uint8_t> block(sizeof(LOGPALETTE) + colours.size() * sizeof(PALETTEENTRY));
    auto* palette = reinterpret_cast<LOGPALETTE*>(block.data());
    palette->palVersion = 0x300;
    palette->palNumEntries = static_cast<WORD>(colours.size());
    for (size_t i = 0; i < colours.size(); ++i) {
        palette->palPalEntry[i] = {colours[i].red, colours[i].green, colours[i].blue, 0};
    }
    // CreatePalette copies the entries, so the block may be freed on return.
    return CreatePalette(palette);
}

TEST(FullPalette, PadsDeliveredColoursWithBlackToTheDepth)
{
    const std::vector<Rgb> two{{10, 20, 30}, {200, 100, 50}};
    const std::vector<Rgb> full = fullPalette(two, 4);
    ASSERT_EQ(full.size(), 16u);
    EXPECT_EQ(full[0], two[0]);
    EXPECT_EQ(full[1], two[1]);
    for (size_t i = 2; i < full.size(); ++i) EXPECT_EQ(full[i], (Rgb{0, 0, 0})) << i;
}

TEST(FullPalette, CutsColoursBeyondTheDepth)
{
    const std::vector<Rgb> three{{1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
    EXPECT_EQ(fullPalette(three, 1), (std::vector<Rgb>{{1, 1, 1}, {2, 2, 2}}));
}

TEST(FullPalette, IsAGreyRampWhenNoneWasDelivered)
{
    EXPECT_EQ(fullPalette({}, 1), (std::vector<Rgb>{{0, 0, 0}, {255, 255, 255}}));
    const std::vector<Rgb> four = fullPalette({}, 4);
    ASSERT_EQ(four.size(), 16u);
    // The ramp's step is 255 divided by the highest index: at 4 bits 255 / 15 = 17, so index 1 is
    // 17 and index 15 is 255.
    EXPECT_EQ(four[1], (Rgb{17, 17, 17}));
    EXPECT_EQ(four[15], (Rgb{255, 255, 255}));
    const std::vector<Rgb> eight = fullPalette({}, 8);
    ASSERT_EQ(eight.size(), 256u);
    for (size_t i = 0; i < eight.size(); ++i) {
        const auto grey = static_cast<uint8_t>(i);
        EXPECT_EQ(eight[i], (Rgb{grey, grey, grey})) << i;
    }
}

TEST(PaletteColours, ReadsEntriesBackUpToTheCountAsked)
{
    const std::vector<Rgb> colours{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    HPALETTE palette = makePalette(colours);
    ASSERT_NE(palette, nullptr);
    // The count is an upper bound: asking for 256 of three entries gives three, with no padding.
    EXPECT_EQ(paletteColours(palette, 256), colours);
    EXPECT_EQ(paletteColours(palette, 2), (std::vector<Rgb>{{255, 0, 0}, {0, 255, 0}}));
    EXPECT_TRUE(paletteColours(nullptr, 256).empty());
    // Reading leaves the handle alive, so it is still the test's to delete.
    DeleteObject(palette);
}

TEST(PaletteHandles, DeletesEachDistinctHandleOnce)
{
#if !defined(_WIN32)
    // Only the change from this count is checked, so palettes alive before the test do not matter.
    const int32_t before = win32ObjectCounts().Palettes;
#endif
    HPALETTE first = makePalette({{1, 2, 3}});
    HPALETTE second = makePalette({{4, 5, 6}});
    {
        PaletteHandles handles;
        handles.note(first);
        handles.note(first);  // as every row of a load does
        handles.note(nullptr);
        handles.note(second);
        handles.note(first);
        // Five notes, one of them null, leave two handles: neither null nor a repeat is counted.
        EXPECT_EQ(handles.size(), 2u);
#if !defined(_WIN32)
        // Noting a handle deletes nothing; both go at the closing brace.
        EXPECT_EQ(win32ObjectCounts().Palettes, before + 2);
#endif
    }
#if defined(_WIN32)
    EXPECT_FALSE(fixture::isLivePalette(first));
    EXPECT_FALSE(fixture::isLivePalette(second));
#else
    EXPECT_EQ(win32ObjectCounts().Palettes, before);
#endif
}

// Every depth reads its pixel from the right bits or bytes; an index past the palette given is
// black, so the picture's own short palette and the full one its file stores can differ.
TEST(PixelColour, ReadsEachDepthAndIsBlackPastThePalette)
{
    const std::vector<Rgb> two{{10, 20, 30}, {200, 100, 50}};
    struct Case {
        int32_t bits;
        std::vector<uint8_t> row;
        int32_t x;
        bool blueFirst;
        Rgb own;   // in the picture's palette of two
        Rgb full;  // in fullPalette's grey ramp for a picture delivered without one
    };
    // The leftmost pixel sits in the highest bits. In {0x01, 0x3F} at 4 bits, pixel 1 is the low
    // half of the first byte, 1, and pixel 2 the high half of the second, 3. Index 3 is past the
    // palette of two, hence black, but is 3 * 17 = 51 in the ramp. At 24 bits pixel 1 starts at
    // byte 3, at 32 bits at byte 4.
    const std::vector<Case> cases{
        {1, {0b0100'0000}, 1, false, two[1], {255, 255, 255}},
        {1, {0b1011'1111}, 1, false, two[0], {0, 0, 0}},
        {4, {0x01, 0x3F}, 1, false, two[1], {17, 17, 17}},
        {4, {0x01, 0x3F}, 2, false, {0, 0, 0}, {51, 51, 51}},
        {8, {0, 1, 2}, 2, false, {0, 0, 0}, {2, 2, 2}},
        {24, {1, 2, 3, 4, 5, 6}, 1, false, {4, 5, 6}, {4, 5, 6}},
        {24, {1, 2, 3, 4, 5, 6}, 1, true, {6, 5, 4}, {6, 5, 4}},
        {32, {1, 2, 3, 0, 4, 5, 6, 0}, 1, true, {6, 5, 4}, {6, 5, 4}},
    };
    for (const Case& c : cases) {
        Picture picture;
        picture.bitsPerPixel = c.bits;
        picture.blueFirst = c.blueFirst;
        picture.palette = two;
        EXPECT_EQ(pixelColour(picture, c.row, c.x), c.own) << c.bits << " bits, pixel " << c.x;
        // Above 8 bits the bytes are the colour itself, so an empty palette must not turn the
        // pixel black.
        const std::vector<Rgb> ramp = c.bits <= 8 ? fullPalette({}, c.bits) : std::vector<Rgb>{};
        EXPECT_EQ(pixelColour(picture, c.row, c.x, ramp), c.full) << c.bits << " bits, pixel " << c.x;
    }
}

}  // namespace
