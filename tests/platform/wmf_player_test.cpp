// Windows metafiles played with PlayMetaFile onto small DIB sections and checked pixel by pixel.
// The Windows build runs the same cases under Wine's GDI, whose player is an implementation of
// its own.
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/dib_fixture.h"
#include "tests/support/platform_objects.h"
#include "tests/support/wmf_builder.h"

#include "letter_canvas.h"

#if !defined(_WIN32)
#include "win32_diagnostics.h"
#endif

namespace {

using canvas::BLACK;
using canvas::BLUE;
using canvas::ENTRIES;
using canvas::GREEN;
using canvas::LETTERS;
using canvas::Picture;
using canvas::RED;
using canvas::WHITE;
using fixture::WmfBuilder;

constexpr uint16_t ARC_RECORD = 0x0817;
constexpr uint16_t PIE_RECORD = 0x081A;
constexpr uint16_t POLYGON_RECORD = 0x0324;
constexpr uint16_t POLYLINE_RECORD = 0x0325;

// The shared canvas, 12 by 8 pixels unless told.
class Canvas : public canvas::LetterCanvas {
public:
    explicit Canvas(int width = 12, int height = 8) : LetterCanvas(width, height) {}
};

// Plays the metafile's bytes onto the DC, its handle made and deleted around the play.
BOOL play(HDC dc, const std::vector<uint8_t>& bytes)
{
    HMETAFILE metafile = SetMetaFileBitsEx(UINT(bytes.size()), bytes.data());
    if (!metafile) {
        ADD_FAILURE() << "SetMetaFileBitsEx refused the metafile";
        return FALSE;
    }
    const BOOL played = PlayMetaFile(dc, metafile);
    EXPECT_TRUE(DeleteMetaFile(metafile));
    return played;
}

uint32_t skippedSoFar()
{
#if defined(_WIN32)
    return 0;
#else
    return win32MetafileRecordsSkipped();
#endif
}

class WmfPlayer : public testing::Test {
protected:
    void TearDown() override
    {
#if !defined(_WIN32)
        Win32ObjectCounts left = win32ObjectCounts();
        EXPECT_EQ(left.DCs, 0);
        EXPECT_EQ(left.Bitmaps, 0);
        EXPECT_EQ(left.DrawingObjects, 0) << "a pen, brush, region or metafile outlived the play";
#endif
    }
};

TEST_F(WmfPlayer, DrawsLinesAndShapesWithThePensAndBrushesItMakes)
{
    Canvas canvas;
    ASSERT_TRUE(canvas.ready());
    const auto bytes = WmfBuilder()
                           .createPen(PS_SOLID, 1, RED)
                           .selectObject(0)
                           .moveTo(0, 0)
                           .lineTo(5, 0)
                           .poly(POLYLINE_RECORD, {{0, 1}, {0, 4}})
                           .createBrush(BS_SOLID, GREEN)
                           .selectObject(1)
                           .rectangle(2, 2, 6, 5)
                           .createPen(PS_NULL, 0, 0)
                           .selectObject(2)
                           .createBrush(BS_SOLID, BLUE)
                           .selectObject(3)
                           .poly(POLYGON_RECORD, {{7, 1}, {11, 1}, {11, 5}, {7, 5}})
                           .build();
    ASSERT_TRUE(play(canvas.dc(), bytes));
    EXPECT_EQ(canvas.picture(), (Picture{"rrrrr.......",  //
                                         "r......bbbb.",  //
                                         "r.rrrr.bbbb.",  //
                                         "r.rggr.bbbb.",  //
                                         "..rrrr.bbbb.",  //
                                         "............",  //
                                         "............",  //
                                         "............"}));
}

TEST_F(WmfPlayer, MapsTheWindowItSetsOntoTheDCsViewport)
{
    Canvas canvas(12, 8);
    ASSERT_TRUE(canvas.ready());
    ASSERT_TRUE(SetMapMode(canvas.dc(), MM_ANISOTROPIC));
    ASSERT_TRUE(SetViewportExtEx(canvas.dc(), 12, 8, nullptr));
    // A window of 6 x 4 units over 12 x 8 pixels: every unit two pixels square; without a pen
    // the fill leaves out the right and bottom edges' pixels.
    const auto bytes = WmfBuilder()
                           .setWindowOrg(10, 20)
                           .setWindowExt(6, 4)
                           .createPen(PS_NULL, 0, 0)
                           .selectObject(0)
                           .createBrush(BS_SOLID, RED)
                           .selectObject(1)
                           .rectangle(11, 21, 14, 23)
                           .build();
    ASSERT_TRUE(play(canvas.dc(), bytes));
    EXPECT_EQ(canvas.picture(), (Picture{"............",  //
                                         "............",  //
                                         "..rrrrr.....",  //
                                         "..rrrrr.....",  //
                                         "..rrrrr.....",  //
                                         "............",  //
                                         "............",  //
                                         "............"}));
}

TEST_F(WmfPlayer, SavedStatesComeBackAndReusedSlotsHoldTheNewestObject)
{
    Canvas canvas;
    ASSERT_TRUE(canvas.ready());
    const auto bytes = WmfBuilder()
                           .objectSlots(2)
                           .createBrush(BS_SOLID, RED)    // slot 0
                           .createBrush(BS_SOLID, GREEN)  // slot 1
                           .selectObject(0)
                           .saveDC()
                           .selectObject(1)
                           .rectangle(0, 0, 4, 4)  // green, in the saved state's place
                           .restoreDC(-1)
                           .rectangle(4, 0, 8, 4)  // red again
                           .selectObject(1)
                           .deleteObject(0)              // slot 0 free again
                           .createBrush(BS_SOLID, BLUE)  // into slot 0, the lowest free
                           .selectObject(0)
                           .rectangle(8, 0, 12, 4)
                           .restoreDC(-1)          // no state of the metafile's own left
                           .rectangle(0, 4, 4, 8)  // still blue
                           .build();
    ASSERT_TRUE(play(canvas.dc(), bytes));
    EXPECT_EQ(canvas.picture(), (Picture{"############", "#gg##rr##bb#", "#gg##rr##bb#", "############",
                                         "####........", "#bb#........", "#bb#........", "####........"}));
}

TEST_F(WmfPlayer, ClipsToTheRectanglesAndRegionsItSets)
{
    Canvas canvas;
    ASSERT_TRUE(canvas.ready());
    const auto bytes = WmfBuilder()
                           .createPen(PS_NULL, 0, 0)
                           .selectObject(0)
                           .createBrush(BS_SOLID, RED)
                           .selectObject(1)
                           .saveDC()
                           .intersectClipRect(1, 1, 11, 7)
                           .excludeClipRect(3, 1, 9, 7)
                           .rectangle(0, 0, 13, 3)
                           .restoreDC(-1)
                           .createRectRegion(4, 4, 8, 6)
                           .selectClipRegion(2)
                           .rectangle(0, 0, 13, 9)
                           .build();
    ASSERT_TRUE(play(canvas.dc(), bytes));
    EXPECT_EQ(canvas.picture(), (Picture{"............",  //
                                         ".rr......rr.",  //
                                         "............",  //
                                         "............",  //
                                         "....rrrr....",  //
                                         "....rrrr....",  //
                                         "............",  //
                                         "............"}));
}

// The window's origin moved and its extent scaled by the records that do so, and regions filled,
// framed and painted by slot, the parameters last first as in other records.
TEST_F(WmfPlayer, OffsetsAndScalesTheWindowAndFillsRegionsBySlot)
{
    Canvas canvas(12, 8);
    ASSERT_TRUE(canvas.ready());
    ASSERT_TRUE(SetMapMode(canvas.dc(), MM_ANISOTROPIC));
    ASSERT_TRUE(SetViewportExtEx(canvas.dc(), 12, 8, nullptr));
    const auto bytes = WmfBuilder()
                           .setWindowExt(24, 16)
                           .record(0x0410, {2, 1, 2, 1})  // SCALEWINDOWEXT: 12 x 8, a unit a pixel
                           .record(0x020F, {0, -1})       // OFFSETWINDOWORG: x from -1
                           .createPen(PS_NULL, 0, 0)
                           .selectObject(0)
                           .createBrush(BS_SOLID, RED)
                           .selectObject(1)
                           .rectangle(0, 0, 3, 3)  // x from pixel 1, less the right and bottom edges
                           .createRectRegion(8, 1, 11, 3)
                           .createBrush(BS_SOLID, BLUE)
                           .record(0x0228, {3, 2})  // FILLREGION: the region, in blue
                           .createRectRegion(1, 4, 4, 8)
                           .record(0x0429, {1, 1, 3, 4})  // FRAMEREGION: a pixel wide, in blue
                           .createRectRegion(4, 5, 7, 7)
                           .record(0x012B, {5})  // PAINTREGION: the region, in the red brush
                           .build();
    ASSERT_TRUE(play(canvas.dc(), bytes));
    EXPECT_EQ(canvas.picture(), (Picture{".rr.........",  //
                                         ".rr......bbb",  //
                                         ".........bbb",  //
                                         "............",  //
                                         "..bbb.......",  //
                                         "..b.brrr....",  //
                                         "..b.brrr....",  //
                                         "..bbb......."}));
}

TEST_F(WmfPlayer, SkipsRecordsItDoesNotKnowAndGoesOn)
{
    Canvas canvas;
    ASSERT_TRUE(canvas.ready());
    const uint32_t before = skippedSoFar();
    const auto bytes = WmfBuilder().record(0x0777, {1, 2, 3}).rectangle(1, 1, 4, 4).build();
    ASSERT_TRUE(play(canvas.dc(), bytes));
    EXPECT_EQ(canvas.picture()[2], ".#.#........");
#if !defined(_WIN32)
    EXPECT_EQ(skippedSoFar() - before, 1u);
    // Records too short for their parameters, or naming no slot, are skipped too. Wine reads
    // such parameters from whatever follows them, so these are played here only.
    Canvas second;
    const auto shortOnes = WmfBuilder()
                               .record(0x041B, {5, 5})        // a rectangle of two parameters
                               .selectObject(9)               // no such slot
                               .record(0x0521, {40, 0x4141})  // text longer than its record
                               .record(0x0A32, {0, 0, 3, 6})  // a rectangle and text it lacks
                               .rectangle(1, 1, 4, 4)
                               .build();
    const uint32_t start = skippedSoFar();
    ASSERT_TRUE(play(second.dc(), shortOnes));
    EXPECT_EQ(second.picture(), canvas.picture());
    EXPECT_EQ(skippedSoFar() - start, 4u);
#else
    (void)before;
#endif
}

TEST_F(WmfPlayer, LeavesTheDCAsItFoundIt)
{
    Canvas canvas;
    ASSERT_TRUE(canvas.ready());
    HBRUSH blue = CreateSolidBrush(BLUE);
    HGDIOBJ brushBefore = SelectObject(canvas.dc(), blue);
    const auto bytes = WmfBuilder()
                           .createBrush(BS_SOLID, RED)
                           .selectObject(0)
                           .createPen(PS_SOLID, 1, GREEN)
                           .selectObject(1)
                           .intersectClipRect(0, 0, 2, 2)
                           .build();
    ASSERT_TRUE(play(canvas.dc(), bytes));
    // The DC's own blue brush and black pen, unclipped.
    ASSERT_TRUE(Rectangle(canvas.dc(), 4, 2, 8, 6));
    EXPECT_EQ(canvas.picture()[3], "....#bb#....");
#if !defined(_WIN32)
    // Wine's player puts back only the pen, the brush, the palette and the clip; ours puts back
    // the DC's whole state, as it was before the play.
    const auto changes = WmfBuilder()
                             .setMapMode(MM_ANISOTROPIC)
                             .setWindowExt(1, 1)
                             .setViewportExt(4, 4)
                             .setBkColor(RED)
                             .setRop2(R2_NOT)
                             .saveDC()
                             .saveDC()
                             .build();
    ASSERT_TRUE(play(canvas.dc(), changes));
    EXPECT_EQ(GetMapMode(canvas.dc()), MM_TEXT);
    EXPECT_EQ(SetBkColor(canvas.dc(), WHITE), WHITE);
    EXPECT_EQ(SetROP2(canvas.dc(), R2_COPYPEN), R2_COPYPEN);
    EXPECT_EQ(SaveDC(canvas.dc()), 1) << "the metafile's saved states stay behind";
    RestoreDC(canvas.dc(), 1);
#endif
    SelectObject(canvas.dc(), brushBefore);
    DeleteObject(blue);
}

// The smallest box holding every pixel of a letter; empty when none has it.
struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool empty() const { return right <= left; }
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

Box boxOf(const Picture& picture, char letter)
{
    Box box{1 << 20, 1 << 20, 0, 0};
    for (int y = 0; y < int(picture.size()); ++y) {
        for (int x = 0; x < int(picture[y].size()); ++x) {
            if (picture[y][x] == letter) {
                box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                       std::max(box.bottom, y + 1)};
            }
        }
    }
    return box.right == 0 ? Box{} : box;
}

// The font the builder's createFont makes, for drawing the same text directly.
HFONT arial(int height)
{
    LOGFONTA font{};
    font.lfHeight = height;
    font.lfWeight = FW_NORMAL;
    font.lfQuality = NONANTIALIASED_QUALITY;
    std::copy_n("Arial", 6, font.lfFaceName);
    return CreateFontIndirectA(&font);
}

constexpr int TEXT_WIDTH = 120;
constexpr int TEXT_HEIGHT = 40;

// What the direct calls draw in Arial of an em of 20 pixels, transparent, on a white canvas.
Picture drawnDirectly(const std::function<void(HDC)>& calls)
{
    Canvas canvas(TEXT_WIDTH, TEXT_HEIGHT);
    HFONT font = arial(-20);
    HGDIOBJ before = SelectObject(canvas.dc(), font);
    SetBkMode(canvas.dc(), TRANSPARENT);
    calls(canvas.dc());
    Picture picture = canvas.picture();
    SelectObject(canvas.dc(), before);
    DeleteObject(font);
    return picture;
}

// What the records draw after a font record of Arial at an em of 20 and a transparent background.
Picture playedText(const std::function<void(WmfBuilder&)>& records, BOOL* played = nullptr)
{
    Canvas canvas(TEXT_WIDTH, TEXT_HEIGHT);
    WmfBuilder builder;
    builder.createFont(-20, "Arial").selectObject(0).setBkMode(TRANSPARENT);
    records(builder);
    const BOOL result = play(canvas.dc(), builder.build());
    if (played) *played = result;
    return canvas.picture();
}

// Each text record draws what its call draws; the spacing array puts each glyph where text drawn
// glyph by glyph at those steps would go.
TEST_F(WmfPlayer, TextRecordsDrawWhatTheirCallsDrawInTheFontTheMetafileMakes)
{
    struct Case {
        const char* what;
        std::function<void(WmfBuilder&)> records;
        std::function<void(HDC)> calls;
        char ink;
    };
    const Case cases[] = {
        {"text in the text colour", [](WmfBuilder& b) { b.setTextColor(RED).textOut(10, 8, "Hxg"); },
         [](HDC dc) {
             SetTextColor(dc, RED);
             TextOutA(dc, 10, 8, "Hxg", 3);
         },
         'r'},
        {"centred on its bottom",
         [](WmfBuilder& b) {
             b.setTextColor(BLUE).setTextAlign(TA_CENTER | TA_BOTTOM).textOut(60, 30, "Hxg");
         },
         [](HDC dc) {
             SetTextColor(dc, BLUE);
             SetTextAlign(dc, TA_CENTER | TA_BOTTOM);
             TextOutA(dc, 60, 30, "Hxg", 3);
         },
         'b'},
        {"a spacing array",
         [](WmfBuilder& b) {
             b.extTextOut(10, 8, 0, std::nullopt, "AWi", {31, 7, 100});
         },
         [](HDC dc) {
             TextOutA(dc, 10, 8, "A", 1);
             TextOutA(dc, 41, 8, "W", 1);
             TextOutA(dc, 48, 8, "i", 1);
         },
         '#'},
        {"an opaque rectangle",
         [](WmfBuilder& b) {
             b.setBkColor(GREEN).setTextColor(RED).extTextOut(20, 8, ETO_OPAQUE, {{15, 4, 70, 34}}, "Wi");
         },
         [](HDC dc) {
             SetBkColor(dc, GREEN);
             SetTextColor(dc, RED);
             const RECT rect{15, 4, 70, 34};
             ExtTextOutA(dc, 20, 8, ETO_OPAQUE, &rect, "Wi", 2, nullptr);
         },
         'r'},
        {"extra space after each character and over the spaces",
         [](WmfBuilder& b) {
             b.record(0x0108, {3}).textOut(4, 2, "abc").record(0x020A, {2, 20}).textOut(4, 18, "a b c");
         },
         [](HDC dc) {
             SetTextCharacterExtra(dc, 3);
             TextOutA(dc, 4, 2, "abc", 3);
             SetTextJustification(dc, 20, 2);
             TextOutA(dc, 4, 18, "a b c", 5);
         },
         '#'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BOOL played = FALSE;
        const Picture picture = playedText(c.records, &played);
        EXPECT_TRUE(played);
        EXPECT_EQ(picture, drawnDirectly(c.calls));
        EXPECT_GT(boxOf(picture, c.ink).height(), 10) << "no text in its colour";
    }
}

// Where the text lands: the capitals' ink of Arial at an em of 20 pixels stands on the baseline,
// the font's ascent below the reference point, or its descent above it and centred on it.
TEST_F(WmfPlayer, TheFontsHeightAndTheAlignmentPlaceTheText)
{
    Canvas measure;
    HFONT font = arial(-20);
    HGDIOBJ before = SelectObject(measure.dc(), font);
    SIZE extent{};
    TEXTMETRICA metrics{};
    ASSERT_TRUE(GetTextExtentPoint32A(measure.dc(), "HHHH", 4, &extent));
    ASSERT_TRUE(GetTextMetricsA(measure.dc(), &metrics));
    SelectObject(measure.dc(), before);
    DeleteObject(font);

    const Box plain = boxOf(playedText([](WmfBuilder& b) { b.textOut(10, 8, "HHHH"); }), '#');
    ASSERT_FALSE(plain.empty());
    EXPECT_GE(plain.left, 10);
    EXPECT_NEAR(plain.height(), 14, 2) << "a capital of Arial at an em of 20 pixels";
    EXPECT_EQ(plain.bottom, 8 + metrics.tmAscent);

    const Box moved = boxOf(
        playedText([](WmfBuilder& b) { b.setTextAlign(TA_CENTER | TA_BOTTOM).textOut(60, 30, "HHHH"); }),
        '#');
    EXPECT_EQ(moved.width(), plain.width());
    EXPECT_EQ(moved.height(), plain.height());
    EXPECT_NEAR(moved.left - plain.left, 60 - extent.cx / 2 - 10, 1) << "centred on x";
    EXPECT_EQ(moved.bottom, 30 - metrics.tmDescent) << "the cell's bottom at y";

    const Picture opaque = playedText([](WmfBuilder& b) {
        b.setBkColor(GREEN).setTextColor(RED).extTextOut(20, 8, ETO_OPAQUE, {{15, 4, 70, 34}}, "Wi");
    });
    const Box filled = boxOf(opaque, 'g');
    EXPECT_EQ(filled.left, 15);
    EXPECT_EQ(filled.top, 4);
    EXPECT_EQ(filled.right, 70);
    EXPECT_EQ(filled.bottom, 34);
    int inside = 0;
    for (const std::string& row : opaque)
        inside += int(std::count(row.begin(), row.end(), 'g') + std::count(row.begin(), row.end(), 'r'));
    EXPECT_EQ(inside, 55 * 30) << "the rectangle is the background colour where the text has no ink";
}

TEST_F(WmfPlayer, MakesHandlesOnlyOfMetafileHeadersAndGivesTheBytesBack)
{
    const auto good = WmfBuilder().rectangle(0, 0, 2, 2).build();
    HMETAFILE metafile = SetMetaFileBitsEx(UINT(good.size()), good.data());
    ASSERT_TRUE(metafile);
    EXPECT_EQ(GetMetaFileBitsEx(metafile, 0, nullptr), good.size());
    std::vector<uint8_t> back(good.size());
    EXPECT_EQ(GetMetaFileBitsEx(metafile, UINT(back.size()), back.data()), good.size());
    EXPECT_EQ(back, good);
    EXPECT_TRUE(DeleteMetaFile(metafile));

    for (size_t at : {size_t{0}, size_t{2}}) {  // the type, then the header's size
        auto broken = good;
        broken[at] = 7;
        EXPECT_FALSE(SetMetaFileBitsEx(UINT(broken.size()), broken.data())) << "byte " << at;
    }
}

// A DIB of four by two pixels in the canvas's colours, by the canvas's letters.
fixture::PackedDib fourByTwo(int bitCount)
{
    return fixture::packedDib(bitCount, {ENTRIES.begin(), ENTRIES.end()}, LETTERS, {"rgb#", "b.gr"});
}

TEST_F(WmfPlayer, StretchDibDrawsEightAndTwentyFourBitDibsWhereTheRecordSays)
{
    for (int bitCount : {8, 24}) {
        SCOPED_TRACE(bitCount);
        Canvas canvas;
        ASSERT_TRUE(canvas.ready());
        const auto dib = fourByTwo(bitCount).packed();
        const auto bytes = WmfBuilder()
                               .stretchDib(1, 1, 4, 2, 0, 0, 4, 2, dib)
                               .stretchDib(4, 4, 8, 4, 0, 0, 4, 2, dib)  // twice as large
                               .build();
        ASSERT_TRUE(play(canvas.dc(), bytes));
        EXPECT_EQ(canvas.picture(), (Picture{"............",  //
                                             ".rgb#.......",  //
                                             ".b.gr.......",  //
                                             "............",  //
                                             "....rrggbb##",  //
                                             "....rrggbb##",  //
                                             "....bb..ggrr",  //
                                             "....bb..ggrr"}));
    }
}

TEST_F(WmfPlayer, PatBltFillsWithTheHatchedBrushAndSetPixelSetsOne)
{
    Canvas canvas(12, 10);
    ASSERT_TRUE(canvas.ready());
    const auto bytes = WmfBuilder()
                           .createBrush(BS_HATCHED, BLUE, HS_CROSS)
                           .selectObject(0)
                           .setBkColor(GREEN)
                           .patBlt(1, 1, 10, 9, PATCOPY)
                           .setPixel(0, 0, RED)
                           .setPixel(4, 6, RED)
                           .build();
    ASSERT_TRUE(play(canvas.dc(), bytes));
    // The hatch's lines every eight pixels from the brush origin, its gaps in the background.
    EXPECT_EQ(canvas.picture(), (Picture{"r...........",  //
                                         ".gggbgggggg.",  //
                                         ".gggbgggggg.",  //
                                         ".bbbbbbbbbb.",  //
                                         ".gggbgggggg.",  //
                                         ".gggbgggggg.",  //
                                         ".gggrgggggg.",  //
                                         ".gggbgggggg.",  //
                                         ".gggbgggggg.",  //
                                         ".gggbgggggg."}));
}

// The brush is the DIB's tile from the brush origin; it and the record's DIB are gone when the
// play ends, though the metafile never deletes it.
TEST_F(WmfPlayer, DibPatternBrushFillsWithTheTileAndIsDeletedAtTheEnd)
{
    Canvas canvas;
    ASSERT_TRUE(canvas.ready());
    const auto tile = fixture::packedDib(8, {ENTRIES.begin(), ENTRIES.end()}, LETTERS, {"rg", "b#"}).packed();
    const fixture::PlatformObjects before = fixture::platformObjects();
    const auto bytes = WmfBuilder()
                           .createPen(PS_NULL, 0, 0)
                           .selectObject(0)
                           .dibCreatePatternBrush(tile)
                           .selectObject(1)
                           .patBlt(0, 0, 6, 4, PATCOPY)
                           .rectangle(6, 4, 13, 9)
                           .build();
    ASSERT_TRUE(play(canvas.dc(), bytes));
    EXPECT_EQ(canvas.picture(), (Picture{"rgrgrg......",  //
                                         "b#b#b#......",  //
                                         "rgrgrg......",  //
                                         "b#b#b#......",  //
                                         "......rgrgrg",  //
                                         "......b#b#b#",  //
                                         "......rgrgrg",  //
                                         "......b#b#b#"}));
    EXPECT_EQ(fixture::platformObjects(), before);
}

#if !defined(_WIN32)
// The device-dependent bitmaps of BITBLT and CREATEPATTERNBRUSH, as the format lays them out: a
// monochrome one draws its 0 bits in the text colour (black here) and its 1 bits in the
// background colour, as GDI blits a monochrome bitmap. Wine's player draws neither record.
TEST_F(WmfPlayer, MonochromeDeviceBitmapsDrawInTheTextAndBackgroundColours)
{
    Canvas canvas;
    ASSERT_TRUE(canvas.ready());
    // 8 x 2 pixels, a word a row: 11110000, then 00001111.
    const std::vector<int32_t> bitmap{0, 8, 2, 2, 1 | 1 << 8, 0x00F0, 0x000F};
    std::vector<int32_t> bitBlt{0x0020, 0x00CC, 0, 0, 2, 8, 1, 2};
    bitBlt.insert(bitBlt.end(), bitmap.begin(), bitmap.end());
    // The header, the two words that stood for the rows' address and nine reserved ones.
    std::vector<int32_t> brush(bitmap.begin(), bitmap.begin() + 5);
    brush.resize(16, 0);
    brush.insert(brush.end(), bitmap.begin() + 5, bitmap.end());
    const auto bytes = WmfBuilder()
                           .setBkColor(GREEN)
                           .record(0x0922, bitBlt)
                           .record(0x01F9, brush)
                           .selectObject(0)
                           .patBlt(0, 4, 12, 2, PATCOPY)
                           .build();
    ASSERT_TRUE(play(canvas.dc(), bytes));
    EXPECT_EQ(canvas.picture(), (Picture{"............",  //
                                         "..gggg####..",  //
                                         "..####gggg..",  //
                                         "............",  //
                                         "gggg####gggg",  //
                                         "####gggg####",  //
                                         "............",  //
                                         "............"}));
}

// Wine reads a record's bitmap as far as its own header says, past the record; the stand-in's
// player draws only what the record holds, and skips a record whose bitmap does not fit in it.
TEST_F(WmfPlayer, BitmapRecordsThatDoNotHoldTheirBitmapAreSkipped)
{
    Canvas canvas;
    ASSERT_TRUE(canvas.ready());
    const auto dib = fourByTwo(8).packed();
    const std::vector<uint8_t> cutHeader(dib.begin(), dib.begin() + 30);
    const std::vector<uint8_t> noRows(dib.begin(), dib.begin() + 40 + 4 * 5);
    // A device-dependent bitmap of 8 x 40 pixels, a word a row, of which the record holds 2 rows.
    const std::vector<int32_t> bitBlt{0x0020, 0x00CC, 0, 0, 40, 8, 0, 0, 0, 8, 40, 2, 1 | 1 << 8, 0, 0};
    const std::vector<int32_t> noFormat{0x0020, 0x00CC, 0, 0, 2, 8, 0, 0, 0, 8, 2, 2, 1, 0, 0};
    const uint32_t start = skippedSoFar();
    const auto bytes = WmfBuilder()
                           .stretchDib(0, 0, 4, 2, 0, 0, 4, 2, cutHeader)
                           .record(0x0F43, {0x0020, 0x00CC, 0, 2, 4, 0, 0, 2, 4, 0})  // no DIB at all
                           .record(0x0D33, {0, 2, 0, 0, 0, 2, -4, 0, 0}, dib)         // a negative width
                           .record(0x0922, bitBlt)
                           .record(0x0922, noFormat)       // a bitmap of no bits a pixel
                           .dibCreatePatternBrush(noRows)  // slot 0 kept, no brush made
                           .createBrush(BS_SOLID, RED)     // slot 1
                           .selectObject(0)
                           .selectObject(1)
                           .patBlt(8, 0, 4, 2, PATCOPY)
                           .build();
    EXPECT_TRUE(play(canvas.dc(), bytes));
    EXPECT_EQ(skippedSoFar() - start, 7u);
    EXPECT_EQ(canvas.picture()[0], "........rrrr");
    EXPECT_EQ(canvas.picture()[2], "............");
}

// Wine bounds its walk by the header's own size and reads a record that runs past the bytes; the
// stand-in's player never reads past them, and fails the play there.
TEST_F(WmfPlayer, ARecordPastTheEndEndsThePlayWithFailureAndNoSizeEndsIt)
{
    Canvas canvas;
    ASSERT_TRUE(canvas.ready());
    auto cut = WmfBuilder().rectangle(1, 1, 4, 4).rectangle(5, 1, 8, 4).build(false);
    cut.resize(cut.size() - 2);
    EXPECT_FALSE(play(canvas.dc(), cut));
    EXPECT_EQ(canvas.picture()[1], ".###........") << "what came before is drawn";

    Canvas second;
    const auto ended =
        WmfBuilder().rectangle(1, 1, 4, 4).raw({0, 0, 0, 0, 0x1B, 0x04}).rectangle(5, 1, 8, 4).build();
    EXPECT_TRUE(play(second.dc(), ended));
    EXPECT_EQ(second.picture()[1], ".###........");

    HMETAFILE stale = SetMetaFileBitsEx(UINT(ended.size()), ended.data());
    DeleteMetaFile(stale);
    EXPECT_FALSE(PlayMetaFile(second.dc(), stale));
    EXPECT_FALSE(DeleteMetaFile(stale));
}

TEST_F(WmfPlayer, SurvivesHugeCountsFullTablesAndEscapes)
{
    Canvas canvas;
    ASSERT_TRUE(canvas.ready());
    const uint32_t before = skippedSoFar();
    WmfBuilder builder;
    builder.objectSlots(1)
        .poly(POLYLINE_RECORD, {{0, 0}})
        .record(0x0325, {32767, 1, 1})  // a polyline of more points than its record
        .record(0x0538, {65535, 3, 3})  // polygons past the record
        .record(0x0626, {15, 4, 0, 0})  // an escape: never played
        .setMapMode(MM_ANISOTROPIC)
        .setWindowExt(1, 1)
        .setViewportExt(32767, 32767)
        .arcLike(PIE_RECORD, -32768, -32768, 32767, 32767, 0, 0, 1, 1);
    for (int i = 0; i < 3; ++i) builder.createBrush(BS_SOLID, RED);  // one slot: two are not made
    builder.createRectRegion(5, 5, 1, 1);                            // no slot and backwards
    const auto bytes = builder.arcLike(ARC_RECORD, 0, 0, 0, 0, 0, 0, 0, 0).build();
    EXPECT_TRUE(play(canvas.dc(), bytes));
    EXPECT_GE(skippedSoFar() - before, 6u);

    // A million records of one word each are walked without a fault.
    WmfBuilder many;
    for (int i = 0; i < 1000000; ++i) many.record(0x0999, {});
    const uint32_t start = skippedSoFar();
    EXPECT_TRUE(play(canvas.dc(), many.build()));
    EXPECT_EQ(skippedSoFar() - start, 1000000u);
}

// Broken font and text records: Wine reads their fields past the record, so these play here only.
TEST_F(WmfPlayer, BrokenFontAndTextRecordsAreSkippedWithoutAFault)
{
    const Win32ObjectCounts before = win32ObjectCounts();
    const uint32_t start = skippedSoFar();
    BOOL played = FALSE;
    // A font record shorter than its fixed fields keeps its slot, empty, so slot 2 is the red
    // brush.
    const Picture kept = playedText(
        [](WmfBuilder& b) {
            b.record(0x02FB, {-20, 0, 0, 0})
                .createBrush(BS_SOLID, RED)
                .selectObject(1)
                .selectObject(2)
                .rectangle(1, 1, 6, 6);
        },
        &played);
    EXPECT_TRUE(played);
    EXPECT_EQ(kept[3].substr(0, 7), ".#rrr#.");
    EXPECT_EQ(skippedSoFar() - start, 2u) << "the font record, and selecting its empty slot";

    // A face name that fills the record to its end, with no NUL, is read no further.
    const Picture unended = playedText([](WmfBuilder& b) {
        b.record(0x02FB, {-20, 0, 0, 0, 400, 0, 0, 0, 3, 0x7241, 0x6169}).selectObject(1).textOut(10, 8, "H");
    });
    EXPECT_FALSE(boxOf(unended, '#').empty()) << "drawn in the face the name chooses";

    // Text longer than its record, a rectangle the record lacks, and spacing the record has no
    // room for: the first two are skipped, the last drawn as the font spaces it.
    const Picture shortened = playedText([](WmfBuilder& b) {
        b.record(0x0A32, {8, 10, 200, 0, 0x4848})
            .record(0x0A32, {8, 10, 2, ETO_OPAQUE, 0x4848})
            .extTextOut(10, 8, 0, std::nullopt, "AWi", {31});
    });
    EXPECT_EQ(shortened, playedText([](WmfBuilder& b) { b.textOut(10, 8, "AWi"); }));
    EXPECT_EQ(win32ObjectCounts().DrawingObjects, before.DrawingObjects) << "a font outlived the play";
}
#endif

}  // namespace
