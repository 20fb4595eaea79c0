// Enhanced metafiles made by the test builder and played onto small DIB sections with
// PlayEnhMetaFile, checked pixel by pixel. The Windows build plays the same metafiles with the
// system's player (Wine's).
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/dib_fixture.h"
#include "tests/support/emf_builder.h"
#include "tests/support/platform_objects.h"

#include "letter_canvas.h"

#if !defined(_WIN32)
#include "win32_diagnostics.h"
#endif

// The header as the format lays it out, checked against the system's declaration on Windows.
static_assert(sizeof(ENHMETAHEADER) == 108);
static_assert(offsetof(ENHMETAHEADER, rclFrame) == 24);
static_assert(offsetof(ENHMETAHEADER, dSignature) == 40);
static_assert(offsetof(ENHMETAHEADER, nHandles) == 56);
static_assert(offsetof(ENHMETAHEADER, szlDevice) == 72);
static_assert(offsetof(ENHMETAHEADER, szlMillimeters) == 80);
static_assert(offsetof(ENHMETAHEADER, szlMicrometers) == 100);

namespace {

using fixture::EMF_STOCK;
using fixture::EmfBuilder;
using Bytes = std::vector<uint8_t>;
using canvas::BLUE;
using canvas::ENTRIES;
using canvas::GREEN;
using canvas::LETTERS;
using canvas::Picture;
using canvas::RED;
using Canvas = canvas::LetterCanvas;

// The bytes as a metafile handle, deleted with the object.
class Metafile {
public:
    explicit Metafile(const Bytes& bytes) : handle_(SetEnhMetaFileBits(UINT(bytes.size()), bytes.data())) {}
    ~Metafile()
    {
        if (handle_) DeleteEnhMetaFile(handle_);
    }
    Metafile(const Metafile&) = delete;
    Metafile& operator=(const Metafile&) = delete;
    HENHMETAFILE get() const { return handle_; }

private:
    HENHMETAFILE handle_;
};

// The picture a metafile plays onto a white canvas, and whether the play succeeded.
struct Played {
    BOOL result;
    Picture picture;
};

Played play(const Bytes& bytes, int width, int height, RECT bounds)
{
    Canvas canvas(width, height);
    Metafile metafile(bytes);
    if (!canvas.ready() || !metafile.get()) return {FALSE, {"not made"}};
    BOOL result = PlayEnhMetaFile(canvas.dc(), metafile.get(), &bounds);
    return {result, canvas.picture()};
}

// A blank picture with the rows given at the top.
Picture drawn(int width, int height, Picture top)
{
    Picture rows(size_t(height), std::string(size_t(width), '.'));
    for (size_t i = 0; i < top.size(); ++i) rows[i] = top[i];
    return rows;
}

// A polygon's corners round a box: its outline takes in both edges, as boxes do when a metafile
// plays on Windows.
std::vector<fixture::EmfPoint> corners(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    return {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
}

// Metafiles start with a red brush at index 1, selected.
EmfBuilder withRedBrush()
{
    EmfBuilder b;
    b.addSolidBrush(1, RED).add(fixture::EMF_SELECTOBJECT, {1});
    return b;
}

class EmfPlayer : public testing::Test {
protected:
    void TearDown() override
    {
#if !defined(_WIN32)
        Win32ObjectCounts left = win32ObjectCounts();
        EXPECT_EQ(left.DCs, 0);
        EXPECT_EQ(left.Bitmaps, 0);
        EXPECT_EQ(left.DrawingObjects, 0);
        EXPECT_EQ(left.EnhMetafiles, 0);
#endif
    }
};

// The reference device of the builder has ten pixels to the millimetre, so a frame of 80
// hundredths of a millimetre is 8 reference pixels.
TEST_F(EmfPlayer, TheFrameIsMappedOntoTheBounds)
{
    const Picture square9 = {"#########.", "#rrrrrrr#.", "#rrrrrrr#.", "#rrrrrrr#.", "#rrrrrrr#.",
                             "#rrrrrrr#.", "#rrrrrrr#.", "#rrrrrrr#.", "#########."};
    struct Case {
        const char* what;
        fixture::EmfRect frame;
        fixture::EmfRect box;
        RECT bounds;
        Picture expected;
    };
    const Case cases[] = {
        {"a frame as large as the bounds",
         {0, 0, 80, 80},
         {0, 0, 8, 8},
         {0, 0, 8, 8},
         drawn(10, 10, square9)},
        {"a frame away from the origin",
         {20, 30, 100, 110},
         {2, 3, 10, 11},
         {0, 0, 8, 8},
         drawn(10, 10, square9)},
        {"bounds away from the origin",
         {0, 0, 40, 40},
         {0, 0, 4, 4},
         {2, 1, 6, 5},
         drawn(10, 10, {"..........", "..#####...", "..#rrr#...", "..#rrr#...", "..#rrr#...", "..#####..."})},
        {"bounds twice the frame",
         {0, 0, 40, 40},
         {0, 0, 4, 4},
         {1, 1, 9, 9},
         {"..........", ".#########", ".#rrrrrrr#", ".#rrrrrrr#", ".#rrrrrrr#", ".#rrrrrrr#", ".#rrrrrrr#",
          ".#rrrrrrr#", ".#rrrrrrr#", ".#########"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes emf =
            withRedBrush()
                .frame(c.frame)
                .addPoints(fixture::EMF_POLYGON16, corners(c.box.left, c.box.top, c.box.right, c.box.bottom))
                .build();
        Played played = play(emf, 10, 10, c.bounds);
        EXPECT_TRUE(played.result);
        EXPECT_EQ(played.picture, c.expected);
    }
}

TEST_F(EmfPlayer, Polygon16FillsWithTheBrushTheMetafileCreated)
{
    Bytes emf = EmfBuilder()
                    .addSolidBrush(1, GREEN)
                    .add(fixture::EMF_SELECTOBJECT, {1})
                    .add(fixture::EMF_SELECTOBJECT, {int32_t(EMF_STOCK | NULL_PEN)})
                    .addPoints(fixture::EMF_POLYGON16, {{1, 1}, {7, 1}, {7, 4}, {1, 4}})
                    .add(fixture::EMF_SELECTOBJECT, {int32_t(EMF_STOCK | BLACK_PEN)})
                    .addFigures(fixture::EMF_POLYPOLYGON16,
                                {{{1, 6}, {4, 6}, {4, 9}, {1, 9}}, {{5, 6}, {8, 6}, {8, 9}, {5, 9}}})
                    .build();
    Played played = play(emf, 10, 10, {0, 0, 16, 16});
    EXPECT_TRUE(played.result);
    EXPECT_EQ(played.picture, drawn(10, 10,
                                    {"..........", ".gggggg...", ".gggggg...", ".gggggg...", "..........",
                                     "..........", ".########.", ".#gg##gg#.", ".#gg##gg#.", ".########."}));
}

// Each metafile maps logical units its own way onto its 16 reference pixels; each draws the
// same square from reference pixel 2 to 10.
TEST_F(EmfPlayer, TheMetafilesOwnMappingRecordsAreNestedInTheFrame)
{
    const Picture square =
        drawn(16, 16,
              {"................", "................", "..#########.....", "..#rrrrrrr#.....",
               "..#rrrrrrr#.....", "..#rrrrrrr#.....", "..#rrrrrrr#.....", "..#rrrrrrr#.....",
               "..#rrrrrrr#.....", "..#rrrrrrr#.....", "..#########....."});
    using fixture::EMF_SETMAPMODE;
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, std::vector<int32_t>>> records;
        std::vector<int32_t> box;
    };
    const Case cases[] = {
        {"window origin", {{fixture::EMF_SETWINDOWORGEX, {-2, -2}}}, {0, 0, 8, 8}},
        {"viewport origin", {{fixture::EMF_SETVIEWPORTORGEX, {2, 2}}}, {0, 0, 8, 8}},
        {"anisotropic extents",
         {{EMF_SETMAPMODE, {MM_ANISOTROPIC}},
          {fixture::EMF_SETWINDOWEXTEX, {80, 40}},
          {fixture::EMF_SETVIEWPORTEXTEX, {16, 16}}},
         {10, 5, 50, 25}},
        {"isotropic extents shrink the larger scale",
         {{EMF_SETMAPMODE, {MM_ISOTROPIC}},
          {fixture::EMF_SETWINDOWEXTEX, {80, 80}},
          {fixture::EMF_SETVIEWPORTEXTEX, {16, 32}}},
         {10, 10, 50, 50}},
        {"scaled extents",
         {{EMF_SETMAPMODE, {MM_ANISOTROPIC}},
          {fixture::EMF_SETWINDOWEXTEX, {10, 10}},
          {fixture::EMF_SETVIEWPORTEXTEX, {10, 10}},
          {fixture::EMF_SCALEVIEWPORTEXTEX, {4, 1, 4, 1}},
          {fixture::EMF_SCALEWINDOWEXTEX, {2, 1, 2, 1}}},
         {1, 1, 5, 5}},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
#if !defined(_WIN32)
    // A fixed mode's unit is measured on the reference device, whose pixels the frame is mapped
    // from: here a tenth of a millimetre is one reference pixel, and y grows upwards. Wine's
    // player measures it on the DC played onto instead (96 dpi), which scales a metafile made on
    // any other device wrongly.
    all.push_back(
        {"MM_LOMETRIC on the reference device", {{EMF_SETMAPMODE, {MM_LOMETRIC}}}, {2, -2, 10, -10}});
#endif
    for (const Case& c : all) {
        SCOPED_TRACE(c.what);
        EmfBuilder b = withRedBrush();
        for (const auto& [type, parameters] : c.records) b.add(type, parameters);
        Bytes emf =
            b.addPoints(fixture::EMF_POLYGON16, corners(c.box[0], c.box[1], c.box[2], c.box[3])).build();
        Played played = play(emf, 16, 16, {0, 0, 16, 16});
        EXPECT_TRUE(played.result);
        EXPECT_EQ(played.picture, square);
    }
}

TEST_F(EmfPlayer, RestoreDCPutsBackTheBrushAndMappingSaveDCKept)
{
    Bytes emf = EmfBuilder()
                    .add(fixture::EMF_SAVEDC, {})
                    .addSolidBrush(1, RED)
                    .add(fixture::EMF_SELECTOBJECT, {1})
                    .add(fixture::EMF_SETWINDOWORGEX, {-4, 0})
                    .addPoints(fixture::EMF_POLYGON16, corners(0, 0, 3, 3))
                    .add(fixture::EMF_RESTOREDC, {-1})
                    .addPoints(fixture::EMF_POLYGON16, corners(0, 4, 3, 7))
                    .build();
    Played played = play(emf, 8, 8, {0, 0, 16, 16});
    EXPECT_TRUE(played.result);
    EXPECT_EQ(played.picture, (Picture{"....####", "....#rr#", "....#rr#", "....####", "####....", "#..#....",
                                       "#..#....", "####...."}));
}

TEST_F(EmfPlayer, ObjectsAreFoundByTheirIndexAndIndexesAreReused)
{
    Bytes emf = EmfBuilder()
                    .handles(3)
                    .addSolidBrush(1, RED)
                    .addSolidBrush(2, GREEN)
                    .add(fixture::EMF_SELECTOBJECT, {2})
                    .addPoints(fixture::EMF_POLYGON16, corners(0, 0, 3, 3))
                    .add(fixture::EMF_SELECTOBJECT, {1})
                    .addPoints(fixture::EMF_POLYGON16, corners(3, 0, 6, 3))
                    // Brush 2 leaves the DC and the table; its index takes a blue one.
                    .add(fixture::EMF_DELETEOBJECT, {2})
                    .addSolidBrush(2, BLUE)
                    .add(fixture::EMF_SELECTOBJECT, {2})
                    .addPoints(fixture::EMF_POLYGON16, corners(0, 3, 3, 6))
                    // Index 0 is the metafile itself: nothing is selected by it.
                    .add(fixture::EMF_SELECTOBJECT, {0})
                    .addPoints(fixture::EMF_POLYGON16, corners(3, 3, 6, 6))
                    .build();
    Played played = play(emf, 8, 8, {0, 0, 16, 16});
    EXPECT_TRUE(played.result);
    EXPECT_EQ(
        played.picture,
        drawn(8, 8, {"#######.", "#gg#rr#.", "#gg#rr#.", "#######.", "#bb#bb#.", "#bb#bb#.", "#######."}));
}

TEST_F(EmfPlayer, StockObjectsAreSelectedByTheirNumberWithTheHighBit)
{
    Bytes emf = EmfBuilder()
                    .add(fixture::EMF_SELECTOBJECT, {int32_t(EMF_STOCK | BLACK_BRUSH)})
                    .add(fixture::EMF_SELECTOBJECT, {int32_t(EMF_STOCK | NULL_PEN)})
                    .addPoints(fixture::EMF_POLYGON16, corners(1, 1, 5, 4))
                    .add(fixture::EMF_SELECTOBJECT, {int32_t(EMF_STOCK | NULL_BRUSH)})
                    .add(fixture::EMF_SELECTOBJECT, {int32_t(EMF_STOCK | BLACK_PEN)})
                    .addPoints(fixture::EMF_POLYGON16, corners(1, 4, 5, 8))
                    .build();
    Played played = play(emf, 8, 8, {0, 0, 16, 16});
    EXPECT_TRUE(played.result);
    EXPECT_EQ(played.picture, (Picture{"........", ".####...", ".####...", ".####...", ".#####..", ".#...#..",
                                       ".#...#..", ".#...#.."}));
}

// A rectangle record takes in its right and bottom edges, under any mapping, where a rectangle
// drawn directly leaves them out.
TEST_F(EmfPlayer, RectanglesTakeInTheirRightAndBottomEdges)
{
    struct Case {
        const char* what;
        uint32_t type;
        std::vector<int32_t> box;
        RECT bounds;
        Picture expected;
    };
    const Case cases[] = {
        {"a rectangle",
         fixture::EMF_RECTANGLE,
         {1, 1, 5, 4},
         {0, 0, 16, 16},
         drawn(8, 8, {"........", ".#####..", ".#rrr#..", ".#rrr#..", ".#####.."})},
        {"a rectangle twice the size",
         fixture::EMF_RECTANGLE,
         {0, 0, 3, 2},
         {0, 0, 32, 32},
         drawn(8, 8, {"#######.", "#rrrrr#.", "#rrrrr#.", "#rrrrr#.", "#######."})},
        {"a rectangle the other way round",
         fixture::EMF_RECTANGLE,
         {5, 4, 1, 1},
         {0, 0, 16, 16},
         drawn(8, 8, {"........", ".#####..", ".#rrr#..", ".#rrr#..", ".#####.."})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Played played = play(withRedBrush().add(c.type, c.box).build(), 8, 8, c.bounds);
        EXPECT_TRUE(played.result);
        EXPECT_EQ(played.picture, c.expected);
    }
}

TEST_F(EmfPlayer, ARecordOfAnUnknownTypeIsSkipped)
{
    Bytes emf = withRedBrush()
                    .addPoints(fixture::EMF_POLYGON16, corners(0, 0, 3, 3))
                    .add(0x7FFF, {1, 2, 3})
                    .addPoints(fixture::EMF_POLYGON16, corners(4, 0, 7, 3))
                    .build();
    Played played = play(emf, 8, 4, {0, 0, 16, 16});
    EXPECT_TRUE(played.result);
    EXPECT_EQ(played.picture, (Picture{"########", "#rr##rr#", "#rr##rr#", "########"}));
#if !defined(_WIN32)
    EXPECT_EQ(win32EnhMetafileRecordsSkipped(), 1u);
#endif
}

// What the metafile changes in the DC, it changes for the play only, and the objects it made
// and left selected are gone.
TEST_F(EmfPlayer, TheDCIsLeftAsThePlayFoundIt)
{
    Canvas canvas(8, 8);
    ASSERT_TRUE(canvas.ready());
    HBRUSH blue = CreateSolidBrush(BLUE);
    HGDIOBJ before = SelectObject(canvas.dc(), blue);
    SetBkColor(canvas.dc(), GREEN);
    Bytes emf = withRedBrush()
                    .add(fixture::EMF_SETMAPMODE, {MM_LOMETRIC})
                    .add(fixture::EMF_SETBKCOLOR, {int32_t(RED)})
                    .add(fixture::EMF_SETROP2, {R2_NOTCOPYPEN})
                    .add(fixture::EMF_SETPOLYFILLMODE, {WINDING})
                    .add(fixture::EMF_SAVEDC, {})
                    .add(fixture::EMF_INTERSECTCLIPRECT, {0, 0, 1, -1})
                    .build();
    Metafile metafile(emf);
    ASSERT_TRUE(metafile.get());
    RECT bounds{0, 0, 8, 8};
    EXPECT_TRUE(PlayEnhMetaFile(canvas.dc(), metafile.get(), &bounds));
    EXPECT_EQ(GetMapMode(canvas.dc()), MM_TEXT);
    EXPECT_EQ(SetBkColor(canvas.dc(), GREEN), GREEN);
    EXPECT_EQ(SetROP2(canvas.dc(), R2_COPYPEN), R2_COPYPEN);
    EXPECT_EQ(SetPolyFillMode(canvas.dc(), ALTERNATE), ALTERNATE);
    // The blue brush is still selected, and nothing clips.
    ASSERT_TRUE(Rectangle(canvas.dc(), 2, 2, 6, 6));
    EXPECT_EQ(canvas.picture(),
              drawn(8, 8, {"........", "........", "..####..", "..#bb#..", "..#bb#..", "..####.."}));
    EXPECT_EQ(SelectObject(canvas.dc(), before), blue);
    DeleteObject(blue);
}

TEST_F(EmfPlayer, ARecordRunningPastTheEndEndsThePlay)
{
    Bytes emf = withRedBrush()
                    .addPoints(fixture::EMF_POLYGON16, corners(0, 0, 3, 3))
                    .addPoints(fixture::EMF_POLYGON16, corners(4, 0, 7, 3))
                    .withSize(0x1000)
                    .addPoints(fixture::EMF_POLYGON16, corners(0, 4, 3, 7))
                    .build();
    Played played = play(emf, 8, 8, {0, 0, 16, 16});
    // What came before the broken record is drawn, and nothing after.
    EXPECT_EQ(played.picture, drawn(8, 8, {"####....", "#rr#....", "#rr#....", "####...."}));
#if !defined(_WIN32)
    EXPECT_FALSE(played.result);
#endif
}

// Text: a font of Arial at an em of 20, selected at index 1, over a canvas of 120 x 40 pixels
// that the frame maps onto one reference pixel to a pixel, or two with `scale`.
constexpr int TEXT_WIDTH = 120;
constexpr int TEXT_HEIGHT = 40;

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

EmfBuilder withArial(bool extended = false)
{
    EmfBuilder b;
    b.frame({0, 0, TEXT_WIDTH * 10, TEXT_HEIGHT * 10})
        .addFont(1, -20, "Arial", extended)
        .add(fixture::EMF_SELECTOBJECT, {1})
        .add(fixture::EMF_SETBKMODE, {TRANSPARENT});
    return b;
}

Played playText(const EmfBuilder& b, int scale = 1)
{
    return play(b.build(), TEXT_WIDTH, TEXT_HEIGHT, {0, 0, TEXT_WIDTH * scale, TEXT_HEIGHT * scale});
}

// What the calls draw in that font directly, transparent, on a white canvas.
Picture drawnDirectly(const std::function<void(HDC)>& calls)
{
    Canvas canvas(TEXT_WIDTH, TEXT_HEIGHT);
    LOGFONTW logical{};
    logical.lfHeight = -20;
    logical.lfWeight = FW_NORMAL;
    logical.lfQuality = NONANTIALIASED_QUALITY;
    for (int i = 0; i < 5; ++i) logical.lfFaceName[i] = WCHAR("Arial"[i]);
    HFONT font = CreateFontIndirectW(&logical);
    HGDIOBJ before = SelectObject(canvas.dc(), font);
    SetBkMode(canvas.dc(), TRANSPARENT);
    calls(canvas.dc());
    Picture picture = canvas.picture();
    SelectObject(canvas.dc(), before);
    DeleteObject(font);
    return picture;
}

// Each text record draws what its call draws; the spacing array puts each glyph where text drawn
// glyph by glyph at those steps would go.
TEST_F(EmfPlayer, TextRecordsDrawWhatTheirCallsDrawInTheFontTheMetafileMakes)
{
    using namespace fixture;
    struct Case {
        const char* what;
        EmfBuilder metafile;
        std::function<void(HDC)> calls;
        char ink;
    };
    const EmfRect noRect{0, 0, 0, 0};
    Case cases[] = {
        {"wide text in the text colour",
         withArial()
             .add(EMF_SETTEXTCOLOR, {int32_t(RED)})
             .addText(EMF_EXTTEXTOUTW, {10, 8}, 0, noRect, u"Hxg"),
         [](HDC dc) {
             SetTextColor(dc, RED);
             TextOutA(dc, 10, 8, "Hxg", 3);
         },
         'r'},
        {"narrow text, from a font record of the larger kind",
         withArial(true).addText(EMF_EXTTEXTOUTA, {10, 8}, 0, noRect, u"Hxg"),
         [](HDC dc) { TextOutA(dc, 10, 8, "Hxg", 3); }, '#'},
        {"centred on its bottom",
         withArial()
             .add(EMF_SETTEXTCOLOR, {int32_t(BLUE)})
             .add(EMF_SETTEXTALIGN, {TA_CENTER | TA_BOTTOM})
             .addText(EMF_EXTTEXTOUTW, {60, 30}, 0, noRect, u"Hxg"),
         [](HDC dc) {
             SetTextColor(dc, BLUE);
             SetTextAlign(dc, TA_CENTER | TA_BOTTOM);
             TextOutA(dc, 60, 30, "Hxg", 3);
         },
         'b'},
        {"a spacing array", withArial().addText(EMF_EXTTEXTOUTW, {10, 8}, 0, noRect, u"AWi", {31, 7, 100}),
         [](HDC dc) {
             TextOutA(dc, 10, 8, "A", 1);
             TextOutA(dc, 41, 8, "W", 1);
             TextOutA(dc, 48, 8, "i", 1);
         },
         '#'},
        {"an opaque rectangle",
         withArial()
             .add(EMF_SETBKCOLOR, {int32_t(GREEN)})
             .add(EMF_SETTEXTCOLOR, {int32_t(RED)})
             .addText(EMF_EXTTEXTOUTW, {20, 8}, ETO_OPAQUE, {15, 4, 70, 34}, u"Wi"),
         [](HDC dc) {
             SetBkColor(dc, GREEN);
             SetTextColor(dc, RED);
             const RECT rect{15, 4, 70, 34};
             ExtTextOutA(dc, 20, 8, ETO_OPAQUE, &rect, "Wi", 2, nullptr);
         },
         'g'},
        {"justified over its spaces, the mapper's flags taken",
         withArial()
             .add(EMF_SETMAPPERFLAGS, {1})
             .add(EMF_SETTEXTJUSTIFICATION, {20, 2})
             .addText(EMF_EXTTEXTOUTW, {4, 8}, 0, noRect, u"a b c"),
         [](HDC dc) {
             SetTextJustification(dc, 20, 2);
             TextOutA(dc, 4, 8, "a b c", 5);
         },
         '#'},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Played played = playText(c.metafile);
        EXPECT_TRUE(played.result);
        EXPECT_EQ(played.picture, drawnDirectly(c.calls));
        EXPECT_GT(boxOf(played.picture, c.ink).height(), 10) << "nothing in its colour";
    }
}

// The font's height and the text's place go through the frame's mapping as shapes do: on bounds
// twice the frame, the capitals are twice as high and twice as far from the corner.
TEST_F(EmfPlayer, TextIsMappedWithTheFrame)
{
    using namespace fixture;
    auto capitals = [](int scale) {
        return boxOf(
            playText(withArial().addText(EMF_EXTTEXTOUTW, {5, 2}, 0, {0, 0, 0, 0}, u"HH"), scale).picture,
            '#');
    };
    const Box single = capitals(1), twice = capitals(2);
    ASSERT_FALSE(single.empty());
    EXPECT_NEAR(single.height(), 14, 2) << "a capital of Arial at an em of 20 pixels";
    EXPECT_NEAR(twice.height(), 2 * single.height(), 2);
    EXPECT_NEAR(twice.width(), 2 * single.width(), single.width() / 4) << "hinted advances round otherwise";
    EXPECT_NEAR(twice.left, 2 * single.left, 2);
    EXPECT_NEAR(twice.top, 2 * single.top, 2);
}

TEST_F(EmfPlayer, AnOpaqueRectangleIsFilledWholeInTheBackgroundColour)
{
    using namespace fixture;
    Played played = playText(withArial()
                                 .add(EMF_SETBKCOLOR, {int32_t(GREEN)})
                                 .add(EMF_SETTEXTCOLOR, {int32_t(RED)})
                                 .addText(EMF_EXTTEXTOUTW, {20, 8}, ETO_OPAQUE, {15, 4, 70, 34}, u"Wi"));
    const Box filled = boxOf(played.picture, 'g');
    EXPECT_EQ(filled.left, 15);
    EXPECT_EQ(filled.top, 4);
    EXPECT_EQ(filled.right, 70);
    EXPECT_EQ(filled.bottom, 34);
    int inside = 0;
    for (const std::string& row : played.picture) {
        inside += int(std::count(row.begin(), row.end(), 'g') + std::count(row.begin(), row.end(), 'r'));
    }
    EXPECT_EQ(inside, 55 * 30) << "the background colour where the text has no ink";
    EXPECT_GT(boxOf(played.picture, 'r').height(), 10);
}

TEST_F(EmfPlayer, MetafileBitsAndHeaderComeBackAsSet)
{
    Bytes emf = EmfBuilder().frame({10, 20, 170, 180}).bounds({1, 2, 16, 17}).handles(4).build();
    HENHMETAFILE metafile = SetEnhMetaFileBits(UINT(emf.size()), emf.data());
    ASSERT_TRUE(metafile);
    EXPECT_EQ(GetEnhMetaFileBits(metafile, 0, nullptr), emf.size());
    Bytes back(emf.size());
    EXPECT_EQ(GetEnhMetaFileBits(metafile, UINT(back.size()), back.data()), emf.size());
    EXPECT_EQ(back, emf);

    ENHMETAHEADER header{};
    EXPECT_EQ(GetEnhMetaFileHeader(metafile, sizeof header, &header), sizeof header);
    EXPECT_EQ(header.iType, 1u);
    EXPECT_EQ(header.dSignature, DWORD{ENHMETA_SIGNATURE});
    EXPECT_EQ(header.nBytes, emf.size());
    EXPECT_EQ(header.nHandles, 4);
    EXPECT_EQ(header.rclFrame.left, 10);
    EXPECT_EQ(header.rclFrame.bottom, 180);
    EXPECT_EQ(header.rclBounds.top, 2);
    EXPECT_EQ(header.szlDevice.cx, 1000);
    EXPECT_EQ(header.szlMillimeters.cy, 100);
    EXPECT_EQ(header.szlMicrometers.cx, 100000);
    EXPECT_TRUE(DeleteEnhMetaFile(metafile));
    EXPECT_FALSE(DeleteEnhMetaFile(metafile));
}

TEST_F(EmfPlayer, AHeaderOfTheWrongSignatureIsRefused)
{
    Bytes emf = EmfBuilder().build();
    emf[40] ^= 1;
    EXPECT_EQ(SetEnhMetaFileBits(UINT(emf.size()), emf.data()), nullptr);
}

// The bitmap records' DIBs follow their fixed fields; offsets count from the record's start.
constexpr int32_t STRETCHDIBITS_SIZE = 80;
constexpr int32_t BITBLT_SIZE = 100;
constexpr int32_t BRUSH_SIZE = 32;
constexpr int32_t IDENTITY[6] = {0x3F800000, 0, 0, 0x3F800000, 0, 0};  // floats 1, 0, 0, 1, 0, 0

// A DIB of four by two pixels in the canvas's colours, by the canvas's letters.
fixture::PackedDib fourByTwo(int bitCount)
{
    return fixture::packedDib(bitCount, {ENTRIES.begin(), ENTRIES.end()}, LETTERS, {"rgb#", "b.gr"});
}

// STRETCHDIBITS of the DIB's whole source onto a destination, SRCCOPY.
EmfBuilder& stretchDibits(EmfBuilder& b, int32_t x, int32_t y, int32_t width, int32_t height,
                          const fixture::PackedDib& dib, int32_t sourceWidth, int32_t sourceHeight)
{
    const auto info = int32_t(dib.info.size()), bits = int32_t(dib.bits.size());
    return b.add(fixture::EMF_STRETCHDIBITS,
                 {0, 0, 0, 0, x, y, 0, 0, sourceWidth, sourceHeight, STRETCHDIBITS_SIZE, info,
                  STRETCHDIBITS_SIZE + info, bits, DIB_RGB_COLORS, int32_t(SRCCOPY), width, height},
                 dib.packed());
}

// BITBLT of a DIB's source rectangle from its corner under the identity transform, or of no
// DIB: a pattern operation.
EmfBuilder& bitBlt(EmfBuilder& b, int32_t x, int32_t y, int32_t width, int32_t height, DWORD rop,
                   const fixture::PackedDib* dib = nullptr)
{
    std::vector<int32_t> fields{0, 0, 0, 0, x, y, width, height, int32_t(rop), 0, 0};
    fields.insert(fields.end(), std::begin(IDENTITY), std::end(IDENTITY));
    const auto info = dib ? int32_t(dib->info.size()) : 0, bits = dib ? int32_t(dib->bits.size()) : 0;
    fields.insert(fields.end(),
                  {0, DIB_RGB_COLORS, dib ? BITBLT_SIZE : 0, info, dib ? BITBLT_SIZE + info : 0, bits});
    return b.add(fixture::EMF_BITBLT, fields, dib ? dib->packed() : std::vector<uint8_t>{});
}

// CREATEDIBPATTERNBRUSHPT or CREATEMONOBRUSH of the DIB at a table index.
EmfBuilder& dibBrush(EmfBuilder& b, uint32_t type, int32_t index, const fixture::PackedDib& dib)
{
    const auto info = int32_t(dib.info.size()), bits = int32_t(dib.bits.size());
    return b.add(type, {index, DIB_RGB_COLORS, BRUSH_SIZE, info, BRUSH_SIZE + info, bits}, dib.packed());
}

TEST_F(EmfPlayer, DibsAreDrawnWhereTheRecordsSayAtEightAndTwentyFourBits)
{
    for (int bitCount : {8, 24}) {
        SCOPED_TRACE(bitCount);
        const fixture::PackedDib dib = fourByTwo(bitCount);
        EmfBuilder b;
        stretchDibits(b, 1, 1, 4, 2, dib, 4, 2);
        stretchDibits(b, 4, 4, 8, 4, dib, 4, 2);  // twice as large
        bitBlt(b, 7, 0, 4, 2, SRCCOPY, &dib);
        b.add(fixture::EMF_SETPIXELV, {0, 7, int32_t(BLUE)});
        Played played = play(b.build(), 12, 8, {0, 0, 16, 16});
        EXPECT_TRUE(played.result);
        EXPECT_EQ(played.picture, (Picture{".......rgb#.",  //
                                           ".rgb#..b.gr.",  //
                                           ".b.gr.......",  //
                                           "............",  //
                                           "....rrggbb##",  //
                                           "....rrggbb##",  //
                                           "....bb..ggrr",  //
                                           "b...bb..ggrr"}));
    }
}

// A pattern brush is its DIB's tile from the brush origin; a monochrome one draws its 0 bits in
// the text colour (black here) and its 1 bits in the background colour. Both are gone when the
// play ends, though the metafile never deletes them.
TEST_F(EmfPlayer, PatternBrushesFillWithTheirTilesAndAreDeletedAtTheEnd)
{
    const fixture::PackedDib tile =
        fixture::packedDib(8, {ENTRIES.begin(), ENTRIES.end()}, LETTERS, {"rg", "b#"});
    const fixture::PackedDib mono =
        fixture::packedDib(1, {RGB(0, 0, 0), RGB(255, 255, 255)}, "#.", {"#.", ".#"});
    EmfBuilder b;
    b.add(fixture::EMF_SELECTOBJECT, {int32_t(EMF_STOCK | NULL_PEN)});
    dibBrush(b, fixture::EMF_CREATEDIBPATTERNBRUSHPT, 1, tile).add(fixture::EMF_SELECTOBJECT, {1});
    bitBlt(b, 0, 0, 6, 4, PATCOPY);
    dibBrush(b, fixture::EMF_CREATEMONOBRUSH, 2, mono).add(fixture::EMF_SELECTOBJECT, {2});
    b.add(fixture::EMF_SETBKCOLOR, {int32_t(GREEN)});
    bitBlt(b, 6, 4, 6, 4, PATCOPY);
    const fixture::PlatformObjects before = fixture::platformObjects();
    Played played = play(b.build(), 12, 8, {0, 0, 16, 16});
    EXPECT_TRUE(played.result);
    EXPECT_EQ(played.picture, (Picture{"rgrgrg......",  //
                                       "b#b#b#......",  //
                                       "rgrgrg......",  //
                                       "b#b#b#......",  //
                                       "......#g#g#g",  //
                                       "......g#g#g#",  //
                                       "......#g#g#g",  //
                                       "......g#g#g#"}));
    EXPECT_EQ(fixture::platformObjects(), before);
}

// World transforms, paths and regions. The canvas is 16 pixels square and the frame 16 reference
// pixels, so a logical unit is a pixel until a record says otherwise.

using fixture::floatBits;

std::vector<int32_t> xform(float m11, float m12, float m21, float m22, float dx, float dy)
{
    return {floatBits(m11), floatBits(m12), floatBits(m21), floatBits(m22), floatBits(dx), floatBits(dy)};
}

std::vector<int32_t> withMode(std::vector<int32_t> transform, int32_t mode)
{
    transform.push_back(mode);
    return transform;
}

Picture played16(const EmfBuilder& metafile, RECT bounds = {0, 0, 16, 16})
{
    Played played = play(metafile.build(), 16, 16, bounds);
    EXPECT_TRUE(played.result);
    return played.picture;
}

// What calls draw on the canvas in the advanced mode a play runs in, with the frame's mapping of
// one pixel a unit.
template <typename Calls> Picture drawnInAdvancedMode(Calls calls)
{
    Canvas canvas(16, 16);
    if (!canvas.ready()) return {"not made"};
    SetGraphicsMode(canvas.dc(), GM_ADVANCED);
    calls(canvas.dc());
    return canvas.picture();
}

// A rotation by the 3-4-5 triangle's angle takes the corners of a 5-unit square to whole pixels.
TEST_F(EmfPlayer, ARectangleTurnedByTheWorldTransformIsThePolygonOfItsCorners)
{
    Picture turned = played16(withRedBrush()
                                  .add(fixture::EMF_SETWORLDTRANSFORM, xform(0.6f, 0.8f, -0.8f, 0.6f, 6, 2))
                                  .add(fixture::EMF_RECTANGLE, {0, 0, 5, 5}));
    Picture polygon =
        played16(withRedBrush().addPoints(fixture::EMF_POLYGON16, {{6, 2}, {9, 6}, {5, 9}, {2, 5}}));
    EXPECT_EQ(turned, polygon);
    EXPECT_NE(polygon, drawn(16, 16, {}));
}

// The metafile's world transform is twice the size; a modification by a move of 3 units along x
// comes before it (left) or after it (right).
TEST_F(EmfPlayer, ModifyWorldTransformMultipliesOnTheSideItSays)
{
    struct Case {
        const char* what;
        uint32_t mode;
        std::vector<fixture::EmfPoint> expected;
    };
    const Case cases[] = {
        {"left: moved, then doubled", MWT_LEFTMULTIPLY, corners(6, 0, 10, 4)},
        {"right: doubled, then moved", MWT_RIGHTMULTIPLY, corners(3, 0, 7, 4)},
        {"identity", MWT_IDENTITY, corners(0, 0, 2, 2)},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
#if !defined(_WIN32)
    // Mode 4 sets the transform as SETWORLDTRANSFORM does, as the format documents for metafile
    // records; Wine's player ignores it.
    all.push_back({"set", 4, corners(3, 0, 5, 2)});
#endif
    for (const Case& c : all) {
        SCOPED_TRACE(c.what);
        Picture modified = played16(
            withRedBrush()
                .add(fixture::EMF_SETWORLDTRANSFORM, xform(2, 0, 0, 2, 0, 0))
                .add(fixture::EMF_MODIFYWORLDTRANSFORM, withMode(xform(1, 0, 0, 1, 3, 0), int32_t(c.mode)))
                .addPoints(fixture::EMF_POLYGON16, corners(0, 0, 2, 2)));
        EXPECT_EQ(modified, played16(withRedBrush().addPoints(fixture::EMF_POLYGON16, c.expected)));
    }
}

// A path of a figure, filled, takes the pixels a polygon of the figure does; filled and stroked,
// those of the polygon with its outline.
TEST_F(EmfPlayer, APathFilledIsThePolygonsPixels)
{
    using namespace fixture;
    const std::vector<EmfPoint> figure{{2, 2}, {12, 4}, {9, 13}, {3, 9}};
    auto path = [&](EmfBuilder b, bool byPolyDraw) {
        b.add(EMF_BEGINPATH, {});
        if (byPolyDraw) {
            b.addPolyDraw(EMF_POLYDRAW16, figure,
                          {PT_MOVETO, PT_LINETO, PT_LINETO, PT_LINETO | PT_CLOSEFIGURE});
        } else {
            b.add(EMF_MOVETOEX, {figure[0].x, figure[0].y})
                .addPoints(EMF_POLYLINETO16, {figure[1], figure[2], figure[3]})
                .add(EMF_CLOSEFIGURE, {});
        }
        return b.add(EMF_ENDPATH, {});
    };
    EmfBuilder nullPen = withRedBrush().add(EMF_SELECTOBJECT, {int32_t(EMF_STOCK | NULL_PEN)});
    Picture polygon = played16(EmfBuilder(nullPen).addPoints(EMF_POLYGON16, figure));
    Picture outlined = played16(withRedBrush().addPoints(EMF_POLYGON16, figure));
    for (bool byPolyDraw : {false, true}) {
        SCOPED_TRACE(byPolyDraw ? "by POLYDRAW16" : "by MOVETOEX and POLYLINETO16");
        EXPECT_EQ(played16(path(nullPen, byPolyDraw).add(EMF_FILLPATH, {0, 0, 16, 16})), polygon);
        EXPECT_EQ(played16(path(withRedBrush(), byPolyDraw).add(EMF_STROKEANDFILLPATH, {0, 0, 16, 16})),
                  outlined);
    }
    EXPECT_NE(polygon, drawn(16, 16, {}));
    // An aborted path fills nothing.
    EXPECT_EQ(played16(path(nullPen, false).add(EMF_ABORTPATH, {}).add(EMF_FILLPATH, {0, 0, 16, 16})),
              drawn(16, 16, {}));
}

// The metafile's clip path keeps the fill that follows inside it, as the same calls made on the DC
// do.
TEST_F(EmfPlayer, SelectClipPathClipsWhatFollows)
{
    using namespace fixture;
    auto path = [](std::vector<EmfPoint> figure) {
        return withRedBrush()
            .add(EMF_SELECTOBJECT, {int32_t(EMF_STOCK | NULL_PEN)})
            .add(EMF_BEGINPATH, {})
            .addPoints(EMF_POLYGON16, figure)
            .add(EMF_ENDPATH, {});
    };
    EXPECT_EQ(
        played16(path(corners(2, 1, 6, 4))
                     .add(EMF_SELECTCLIPPATH, {RGN_COPY})
                     .addPoints(EMF_POLYGON16, corners(0, 0, 16, 16))),
        drawn(16, 16, {"................", "..rrrr..........", "..rrrr..........", "..rrrr.........."}));

    const POINT triangle[] = {{3, 1}, {13, 6}, {6, 14}};
    const POINT whole[] = {{0, 0}, {16, 0}, {16, 16}, {0, 16}};
    Picture direct = drawnInAdvancedMode([&](HDC dc) {
        HBRUSH red = CreateSolidBrush(RED);
        HGDIOBJ brush = SelectObject(dc, red);
        HGDIOBJ pen = SelectObject(dc, GetStockObject(NULL_PEN));
        BeginPath(dc);
        Polygon(dc, triangle, 3);
        EndPath(dc);
        SelectClipPath(dc, RGN_COPY);
        Polygon(dc, whole, 4);
        SelectObject(dc, pen);
        SelectObject(dc, brush);
        DeleteObject(red);
    });
    Picture clipped = played16(path({{3, 1}, {13, 6}, {6, 14}})
                                   .add(EMF_SELECTCLIPPATH, {RGN_COPY})
                                   .addPoints(EMF_POLYGON16, corners(0, 0, 16, 16)));
    EXPECT_EQ(clipped, direct);
    EXPECT_NE(clipped, drawn(16, 16, {}));
}

// The region is in pixels of the reference device: with bounds twice the frame, each is two.
TEST_F(EmfPlayer, ExtSelectClipRgnClipsByReferencePixelsMappedOntoTheBounds)
{
    using namespace fixture;
    auto fill = [](EmfBuilder b) {
        return b.add(EMF_SELECTOBJECT, {int32_t(EMF_STOCK | NULL_PEN)})
            .addPoints(EMF_POLYGON16, corners(0, 0, 16, 16));
    };
    Picture copy =
        played16(fill(withRedBrush().addRegion(EMF_EXTSELECTCLIPRGN, {}, {RGN_COPY}, {{2, 1, 6, 4}})));
    EXPECT_EQ(copy, drawn(16, 16,
                          {"................", "..rrrr..........", "..rrrr..........", "..rrrr.........."}));

    Picture anded =
        played16(fill(withRedBrush()
                          .addRegion(EMF_EXTSELECTCLIPRGN, {}, {RGN_COPY}, {{2, 1, 6, 4}})
                          .addRegion(EMF_EXTSELECTCLIPRGN, {}, {RGN_AND}, {{4, 0, 9, 9}, {0, 3, 3, 4}})));
    EXPECT_EQ(anded, drawn(16, 16,
                           {"................", "....rr..........", "....rr..........", "..r.rr.........."}));

    Picture doubled = played16(
        fill(withRedBrush().addRegion(EMF_EXTSELECTCLIPRGN, {}, {RGN_COPY}, {{1, 0, 3, 1}})), {0, 0, 32, 32});
    EXPECT_EQ(doubled, drawn(16, 16, {"..rrrr..........", "..rrrr.........."}));

    // RGN_COPY without a region takes the clip away; OFFSETCLIPRGN moves it by logical units.
    Picture reset = played16(fill(withRedBrush()
                                      .addRegion(EMF_EXTSELECTCLIPRGN, {}, {RGN_COPY}, {{2, 1, 6, 4}})
                                      .add(EMF_EXTSELECTCLIPRGN, {0, RGN_COPY})));
    EXPECT_EQ(reset, played16(fill(withRedBrush())));
#if !defined(_WIN32)
    // OffsetClipRgn's offsets are logical units, through the metafile's mapping (here two pixels
    // a unit); Wine's player moves the clip by as many device pixels.
    Picture moved = played16(fill(withRedBrush()
                                      .addRegion(EMF_EXTSELECTCLIPRGN, {}, {RGN_COPY}, {{2, 1, 6, 4}})
                                      .add(EMF_SETMAPMODE, {MM_ANISOTROPIC})
                                      .add(EMF_SETWINDOWEXTEX, {1, 1})
                                      .add(EMF_SETVIEWPORTEXTEX, {2, 2})
                                      .add(EMF_OFFSETCLIPRGN, {4, 1})));
    EXPECT_EQ(moved, drawn(16, 16,
                           {"................", "................", "................", "..........rrrr..",
                            "..........rrrr..", "..........rrrr.."}));
#endif
}

// The region of FILLRGN and its kind is in the metafile's logical units, and goes through its
// mapping: here the viewport's origin moves it 2 pixels right and 1 down.
TEST_F(EmfPlayer, RegionsArePaintedThroughTheMetafilesMapping)
{
    using namespace fixture;
    const std::vector<EmfRect> region{{0, 0, 4, 3}, {6, 0, 8, 1}};
    const std::vector<int32_t> bounds{0, 0, 8, 3};
    auto base = [] {
        return EmfBuilder()
            .addSolidBrush(1, RED)
            .addSolidBrush(2, GREEN)
            .add(EMF_SELECTOBJECT, {2})
            .add(EMF_SETVIEWPORTORGEX, {2, 1});
    };
    const Picture filled =
        drawn(16, 16, {"................", "..rrrr..rr......", "..rrrr..........", "..rrrr.........."});
    EXPECT_EQ(played16(base().addRegion(EMF_FILLRGN, bounds, {1}, region)), filled);
    EXPECT_EQ(
        played16(base().addRegion(EMF_PAINTRGN, bounds, {}, region)),
        drawn(16, 16, {"................", "..gggg..gg......", "..gggg..........", "..gggg.........."}));
    EXPECT_EQ(
        played16(base().addRegion(EMF_FRAMERGN, bounds, {1, 1, 1}, region)),
        drawn(16, 16, {"................", "..rrrr..rr......", "..r..r..........", "..rrrr.........."}));
    // A brush index the metafile never filled draws nothing.
    EXPECT_EQ(played16(base().addRegion(EMF_FILLRGN, bounds, {3}, region)), drawn(16, 16, {}));
#if !defined(_WIN32)
    // A stock brush by its number with the high bit, as SELECTOBJECT names it; Wine's player
    // looks a region's brush up in the handle table only.
    EXPECT_EQ(
        played16(base().addRegion(EMF_FILLRGN, bounds, {int32_t(EMF_STOCK | BLACK_BRUSH)}, region)),
        drawn(16, 16, {"................", "..####..##......", "..####..........", "..####.........."}));
#endif
}

// A caller's own world transform applies after the frame's mapping, so the metafile's doubling
// comes first; and the caller's transform and mode are its own again after the play.
TEST_F(EmfPlayer, ACallersWorldTransformAppliesAfterTheFrameAndIsLeftAsItWas)
{
    using namespace fixture;
    Canvas canvas(16, 16);
    ASSERT_TRUE(canvas.ready());
    ASSERT_TRUE(SetGraphicsMode(canvas.dc(), GM_ADVANCED));
    const XFORM moved{1, 0, 0, 1, 4, 2};
    ASSERT_TRUE(SetWorldTransform(canvas.dc(), &moved));
    Bytes emf = withRedBrush()
                    .frame({0, 0, 80, 80})
                    .add(EMF_SETWORLDTRANSFORM, xform(2, 0, 0, 2, 0, 0))
                    .addPoints(EMF_POLYGON16, corners(0, 0, 2, 3))
                    .build();
    Metafile metafile(emf);
    ASSERT_TRUE(metafile.get());
    RECT bounds{0, 0, 8, 8};
    EXPECT_TRUE(PlayEnhMetaFile(canvas.dc(), metafile.get(), &bounds));
    EXPECT_EQ(canvas.picture(), drawn(16, 16,
                                      {"................", "................", "....#####.......",
                                       "....#rrr#.......", "....#rrr#.......", "....#rrr#.......",
                                       "....#rrr#.......", "....#rrr#.......", "....#####......."}));
    XFORM after{};
    EXPECT_TRUE(GetWorldTransform(canvas.dc(), &after));
    EXPECT_EQ(after.eDx, 4);
    EXPECT_EQ(after.eDy, 2);
    EXPECT_EQ(after.eM11, 1);
    EXPECT_EQ(GetGraphicsMode(canvas.dc()), GM_ADVANCED);
}

// The records that draw on from the current position draw as their calls do on the DC, and leave
// the position where the calls leave it, for the LINETO after them.
TEST_F(EmfPlayer, RecordsDrawingFromTheCurrentPositionDrawAsTheirCalls)
{
    using namespace fixture;
    static const POINT POLY_POINTS[] = {{12, 2}, {12, 12}, {3, 12}};
    static const BYTE POLY_TYPES[] = {PT_LINETO, PT_LINETO, PT_MOVETO};
    struct Case {
        const char* what;
        EmfBuilder metafile;
        void (*calls)(HDC);
    };
    Case cases[] = {
        {"ARCTO", EmfBuilder().add(EMF_ARCTO, {2, 2, 14, 14, 14, 8, 8, 2}),
         [](HDC dc) { ArcTo(dc, 2, 2, 14, 14, 14, 8, 8, 2); }},
        {"ANGLEARC", EmfBuilder().add(EMF_ANGLEARC, {8, 8, 6, floatBits(-30), floatBits(200)}),
         [](HDC dc) { AngleArc(dc, 8, 8, 6, -30, 200); }},
        {"POLYDRAW16",
         EmfBuilder().addPolyDraw(EMF_POLYDRAW16, {{12, 2}, {12, 12}, {3, 12}},
                                  {PT_LINETO, PT_LINETO, PT_MOVETO}),
         [](HDC dc) { PolyDraw(dc, POLY_POINTS, POLY_TYPES, 3); }},
        {"POLYLINETO16", EmfBuilder().addPoints(EMF_POLYLINETO16, {{12, 2}, {12, 12}, {3, 12}}),
         [](HDC dc) { PolylineTo(dc, POLY_POINTS, 3); }},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Picture played = played16(EmfBuilder(c.metafile).add(EMF_LINETO, {1, 14}));
        // The player's DC starts at (0, 0), as a DC does.
        Picture direct = drawnInAdvancedMode([&](HDC dc) {
            c.calls(dc);
            LineTo(dc, 1, 14);
        });
        EXPECT_EQ(played, direct);
        EXPECT_NE(played, drawn(16, 16, {}));
    }
}

#if !defined(_WIN32)
// Wine reads a DIB at whatever offsets a record gives; the stand-in's player skips a record whose
// DIB runs past it or that it cannot draw, counts it, and goes on.
TEST_F(EmfPlayer, BitmapRecordsWhoseDibsRunPastThemAreSkipped)
{
    using namespace fixture;
    const PackedDib dib = fourByTwo(8);
    const auto info = int32_t(dib.info.size()), bits = int32_t(dib.bits.size());
    auto stretch = [&](int32_t infoAt, int32_t infoBytes, int32_t bitsAt, int32_t bitsBytes) {
        return std::vector<int32_t>{0,
                                    0,
                                    0,
                                    0,
                                    0,
                                    0,
                                    0,
                                    0,
                                    4,
                                    2,
                                    infoAt,
                                    infoBytes,
                                    bitsAt,
                                    bitsBytes,
                                    DIB_RGB_COLORS,
                                    int32_t(SRCCOPY),
                                    4,
                                    2};
    };
    // 30000 x 30000 pixels of one bit, in a record of a few bytes.
    PackedDib huge = packedDib(1, {RGB(0, 0, 0), RGB(255, 255, 255)}, "#.", {"#."});
    huge.info[4] = huge.info[8] = 0x30;
    huge.info[5] = huge.info[9] = 0x75;
    struct Case {
        const char* what;
        EmfBuilder metafile;
    };
    auto withTail = [&](uint32_t type, const std::vector<int32_t>& fields) {
        return EmfBuilder().add(type, fields, dib.packed());
    };
    std::vector<int32_t> rotated{0,    0,          0,          0, 0,          0, 4, 2, int32_t(SRCCOPY), 0,
                                 0,    0x3F800000, 0x3F800000, 0, 0x3F800000, 0, 0, 0, DIB_RGB_COLORS,   100,
                                 info, 100 + info, bits};
    Case cases[] = {
        {"rows past the record", withTail(EMF_STRETCHDIBITS, stretch(80, info, 80 + info, bits + 4))},
        {"an info block past the record", withTail(EMF_STRETCHDIBITS, stretch(80, info + 400, 80, bits))},
        {"offsets that wrap", withTail(EMF_STRETCHDIBITS, stretch(-16, 32, 80 + info, bits))},
        {"no info block",
         withTail(EMF_SETDIBITSTODEVICE, {0, 0, 0, 0, 0, 0, 0, 0, 4, 2, 76, 0, 76, bits, 0, 0, 2})},
        {"a brush's rows past the record",
         withTail(EMF_CREATEDIBPATTERNBRUSHPT, {1, DIB_RGB_COLORS, 32, info, 32 + info, bits + 8})},
        {"a monochrome brush larger than its rows",
         EmfBuilder().add(EMF_CREATEMONOBRUSH,
                          {1, DIB_RGB_COLORS, 32, int32_t(huge.info.size()), 32 + int32_t(huge.info.size()),
                           int32_t(huge.bits.size())},
                          huge.packed())},
        {"a source that is turned", withTail(EMF_BITBLT, rotated)},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Played played = play(c.metafile.build(), 8, 4, {0, 0, 16, 16});
        EXPECT_TRUE(played.result);
        EXPECT_EQ(played.picture, Picture(4, "........"));
        EXPECT_EQ(win32EnhMetafileRecordsSkipped(), 1u);
    }
    // A record too short for its fields ends the play.
    Played cut = play(EmfBuilder().add(EMF_STRETCHDIBITS, {0, 0, 0, 0, 0, 0}).build(), 8, 4, {0, 0, 16, 16});
    EXPECT_FALSE(cut.result);
}

// Damaged metafiles end the play with failure, or lose the one record, and never fault; Wine's
// player is not held to these, which its documentation does not describe.
TEST_F(EmfPlayer, DamagedRecordsEndThePlayWithoutAFault)
{
    using namespace fixture;
    struct Case {
        const char* what;
        EmfBuilder metafile;
        BOOL result;
    };
    auto polygon = [] { return EmfBuilder().addPoints(EMF_POLYGON16, {{0, 0}, {4, 0}, {4, 4}}); };
    auto figures = [] { return EmfBuilder().addFigures(EMF_POLYPOLYGON16, {{{0, 0}, {4, 0}, {4, 4}}}); };
    Case cases[] = {
        {"a size past the end", EmfBuilder().add(EMF_RECTANGLE, {0, 0, 3, 3}).withSize(0xFFFFFFF0), FALSE},
        {"a size not a multiple of 4", EmfBuilder().add(EMF_RECTANGLE, {0, 0, 3, 3}).withSize(22), FALSE},
        {"a size below a record's header", EmfBuilder().add(EMF_RECTANGLE, {0, 0, 3, 3}).withSize(4), FALSE},
        {"a rectangle without its corners", EmfBuilder().add(EMF_RECTANGLE, {0, 0}), FALSE},
        {"more points than the record holds", polygon().withSize(28 + 8), FALSE},
        {"a count of points past the record", EmfBuilder().add(EMF_POLYGON16, {0, 0, 4, 4, 0x40000000, 0}),
         FALSE},
        {"figures counting more points than stored",
         EmfBuilder().add(EMF_POLYPOLYGON16, {0, 0, 4, 4, 1, 1, 9, 0}), FALSE},
        {"more figures than the record holds",
         EmfBuilder().add(EMF_POLYPOLYGON16, {0, 0, 4, 4, 0x7FFFFFFF, 0}), FALSE},
        {"a figure count past 31 bits", EmfBuilder().add(EMF_POLYPOLYGON16, {0, 0, 4, 4, 1, 0, -1}), FALSE},
        {"a pen with more style entries than stored",
         EmfBuilder().add(EMF_EXTCREATEPEN, {1, 0, 0, 0, 0, 0x10000, 2, 0, 0, 0, 1000}), FALSE},
        {"figures that add up", figures(), TRUE},
        {"an object past the handle table",
         EmfBuilder().handles(2).addSolidBrush(60000, RED).add(EMF_SELECTOBJECT, {60000}), TRUE},
        {"an object at index 0", EmfBuilder().addSolidBrush(0, RED).add(EMF_SELECTOBJECT, {0}), TRUE},
        {"deleting what was never made", EmfBuilder().add(EMF_DELETEOBJECT, {5}).add(EMF_DELETEOBJECT, {0}),
         TRUE},
        {"deleting the selected brush",
         EmfBuilder()
             .addSolidBrush(1, RED)
             .add(EMF_SELECTOBJECT, {1})
             .add(EMF_DELETEOBJECT, {1})
             .add(EMF_SELECTOBJECT, {1}),
         TRUE},
        {"restoring more than was saved",
         EmfBuilder().add(EMF_SAVEDC, {}).add(EMF_RESTOREDC, {-2}).add(EMF_RESTOREDC, {1}), TRUE},
        // The refused scale leaves the last one: the rectangle is drawn at one pixel a unit.
        {"extents beyond what a DC holds",
         EmfBuilder()
             .add(EMF_SETMAPMODE, {MM_ANISOTROPIC})
             .add(EMF_SETVIEWPORTEXTEX, {2, 2})
             .add(EMF_SCALEVIEWPORTEXTEX, {0x7FFFFFFF, 1, 0x7FFFFFFF, 1})
             .add(EMF_SETWINDOWEXTEX, {0x7FFFFFFF, 1})
             .add(EMF_RECTANGLE, {0, 0, 3, 3}),
         TRUE},
        {"no end record", EmfBuilder().add(EMF_RECTANGLE, {0, 0, 3, 3}).withoutEnd(), TRUE},
        {"region data past the record", EmfBuilder().add(EMF_EXTSELECTCLIPRGN, {0x1000, RGN_COPY}), FALSE},
        {"a region record without its brush", EmfBuilder().add(EMF_FILLRGN, {0, 0, 4, 4, 0}), FALSE},
        {"a frame of a region without its size", EmfBuilder().add(EMF_FRAMERGN, {0, 0, 4, 4, 0, 1, 1}),
         FALSE},
        {"a world transform without its floats", EmfBuilder().add(EMF_SETWORLDTRANSFORM, {0, 0}), FALSE},
        {"a modification without its mode", EmfBuilder().add(EMF_MODIFYWORLDTRANSFORM, {0, 0, 0, 0, 0, 0}),
         FALSE},
        {"an angle arc without its sweep", EmfBuilder().add(EMF_ANGLEARC, {4, 4, 2, 0}), FALSE},
        {"an angle arc of angles that are not numbers",
         EmfBuilder()
             .add(EMF_ANGLEARC, {4, 4, 2, 0x7FC00000, 0x7FC00000})
             .add(EMF_ANGLEARC, {4, 4, 2, 0, -0x800000}),
         TRUE},
        {"an angle arc of infinite angles", EmfBuilder().add(EMF_ANGLEARC, {4, 4, 2, 0x7F800000, 0x7F800000}),
         TRUE},
        {"a POLYDRAW16 count past the record", EmfBuilder().add(EMF_POLYDRAW16, {0, 0, 4, 4, 100, 0}), FALSE},
        {"a path record without its bounds", EmfBuilder().add(EMF_FILLPATH, {0, 0}), FALSE},
        {"PolyDraw types that are not figures",
         EmfBuilder().addPolyDraw(EMF_POLYDRAW16, {{1, 1}, {2, 2}}, {PT_BEZIERTO, 0x7F}), TRUE},
        {"a world transform that cannot be undone",
         EmfBuilder().add(EMF_SETWORLDTRANSFORM, {0, 0, 0, 0, 0, 0}).add(EMF_RECTANGLE, {0, 0, 3, 3}), TRUE},
        {"a world transform of infinities",
         EmfBuilder()
             .add(EMF_MODIFYWORLDTRANSFORM, {0x7F800000, 0, 0, 0x7F800000, 0, 0, MWT_LEFTMULTIPLY})
             .add(EMF_RECTANGLE, {0, 0, 3, 3}),
         TRUE},
        {"a modification of an unknown mode",
         EmfBuilder().add(EMF_MODIFYWORLDTRANSFORM, {0, 0, 0, 0, 0, 0, 9}), TRUE},
        {"a path used before it is ended",
         EmfBuilder()
             .add(EMF_BEGINPATH, {})
             .add(EMF_FILLPATH, {0, 0, 4, 4})
             .add(EMF_SELECTCLIPPATH, {RGN_AND}),
         TRUE},
        {"a reference device of no size", EmfBuilder().device(0, 0, 0, 0), FALSE},
        {"a frame of no size", EmfBuilder().frame({5, 5, 5, 5}), FALSE},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Played played = play(c.metafile.build(), 8, 8, {0, 0, 8, 8});
        EXPECT_NE(played.picture, Picture{"not made"});
        EXPECT_EQ(played.result, c.result);
    }
}

// Region data that does not hold together within its record is skipped, counted, and what
// follows is drawn as if it were not there; region data running past its record ends the play.
TEST_F(EmfPlayer, UnsoundRegionDataIsSkipped)
{
    using namespace fixture;
    struct Case {
        const char* what;
        std::vector<int32_t> parameters;  // after the record's type and size
    };
    // RgnDataSize, RegionMode, then the header: its size, type, count, bytes and bounds.
    const Case cases[] = {
        {"more rectangles than the data holds", {48, RGN_COPY, 32, 1, 2, 16, 0, 0, 4, 4, 0, 0, 4, 4}},
        {"a count in the billions", {48, RGN_COPY, 32, 1, 0x10000000, 16, 0, 0, 4, 4, 0, 0, 4, 4}},
        {"a header of another size", {48, RGN_COPY, 28, 1, 1, 16, 0, 0, 4, 4, 0, 0, 4, 4}},
        {"a header of another type", {48, RGN_COPY, 32, 2, 1, 16, 0, 0, 4, 4, 0, 0, 4, 4}},
        {"data shorter than a header", {16, RGN_COPY, 32, 1, 0, 0}},
        {"an unknown mode", {48, 9, 32, 1, 1, 16, 0, 0, 4, 4, 0, 0, 4, 4}},
    };
    Picture unclipped = played16(withRedBrush().addPoints(EMF_POLYGON16, corners(0, 0, 8, 8)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Picture picture = played16(withRedBrush()
                                       .add(EMF_EXTSELECTCLIPRGN, c.parameters)
                                       .addPoints(EMF_POLYGON16, corners(0, 0, 8, 8)));
        EXPECT_EQ(picture, unclipped);
        EXPECT_EQ(win32EnhMetafileRecordsSkipped(), 1u);
    }
    Played broken = play(withRedBrush()
                             .addRegion(EMF_FILLRGN, {0, 0, 4, 4}, {1}, {{0, 0, 4, 4}})
                             .withSize(40)
                             .addPoints(EMF_POLYGON16, corners(0, 0, 8, 8))
                             .build(),
                         16, 16, {0, 0, 16, 16});
    EXPECT_FALSE(broken.result);
    EXPECT_EQ(broken.picture, drawn(16, 16, {}));
}

TEST_F(EmfPlayer, OnlyASoundHeaderMakesAMetafile)
{
    Bytes good = EmfBuilder().build();
    auto broken = [&](size_t at, uint8_t value) {
        Bytes b = good;
        b[at] = value;
        return SetEnhMetaFileBits(UINT(b.size()), b.data());
    };
    EXPECT_EQ(broken(0, 2), nullptr);     // not a header record
    EXPECT_EQ(broken(4, 20), nullptr);    // a header shorter than its fields
    EXPECT_EQ(broken(4, 110), nullptr);   // a header size not a multiple of 4
    EXPECT_EQ(broken(48, 200), nullptr);  // nBytes past the buffer
    EXPECT_EQ(SetEnhMetaFileBits(UINT(good.size() - 1), good.data()), nullptr);
    EXPECT_EQ(SetEnhMetaFileBits(40, good.data()), nullptr);
    EXPECT_EQ(SetEnhMetaFileBits(UINT(good.size()), nullptr), nullptr);
    RECT bounds{0, 0, 8, 8};
    EXPECT_FALSE(PlayEnhMetaFile(nullptr, nullptr, &bounds));
}

// Text records whose strings or spacing lie past their ends, or too short for their fields, end
// the play without a fault, as other broken records do; Wine reads past them.
TEST_F(EmfPlayer, BrokenTextRecordsEndThePlayWithoutAFault)
{
    using namespace fixture;
    // EXTTEXTOUTW: bounds, mode, scales, then the reference point, count, string offset, options,
    // rectangle and spacing offset, then "HH".
    auto text = [](int32_t count, int32_t stringAt, int32_t options, int32_t spacingAt) {
        return std::vector<int32_t>{0,     0,        -1,      -1, 1, 0, 0, 10,        8,
                                    count, stringAt, options, 0,  0, 0, 0, spacingAt, 0x00480048};
    };
    struct Case {
        const char* what;
        EmfBuilder metafile;
        BOOL result;
    };
    Case cases[] = {
        {"a font record without its face",
         withArial().add(EMF_EXTCREATEFONTINDIRECTW, {2, -20, 0, 0, 0, 400}), FALSE},
        {"a string past the end", withArial().add(EMF_EXTTEXTOUTW, text(2, 80, 0, 0)), FALSE},
        {"more characters than the record holds",
         withArial().add(EMF_EXTTEXTOUTW, text(0x7FFFFFFF, 76, 0, 0)), FALSE},
        {"spacing past the end", withArial().add(EMF_EXTTEXTOUTW, text(2, 76, 0, 76)), FALSE},
        {"x and y spacing past the end", withArial().add(EMF_EXTTEXTOUTW, text(1, 76, ETO_PDY, 76)), FALSE},
        {"one step a character fits", withArial().add(EMF_EXTTEXTOUTW, text(1, 76, 0, 76)), TRUE},
        {"a record without its text fields", withArial().add(EMF_EXTTEXTOUTW, {0, 0, -1, -1, 1, 0, 0, 10}),
         FALSE},
        {"more strings than the record holds",
         withArial().add(EMF_POLYTEXTOUTW, {0, 0, -1, -1, 1, 0, 0, 1000}), FALSE},
        {"small text past the end", withArial().add(EMF_SMALLTEXTOUT, {10, 8, 9, 0x300, 1, 0, 0, 0x4848}),
         FALSE},
        {"small text that fits", withArial().add(EMF_SMALLTEXTOUT, {10, 8, 4, 0x300, 1, 0, 0, 0x48484848}),
         TRUE},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Played played = playText(c.metafile);
        EXPECT_NE(played.picture, Picture{"not made"});
        EXPECT_EQ(played.result, c.result);
    }
}

// Records Wine's player does not draw: several strings in one record, and small text, its
// characters as bytes and without a rectangle.
TEST_F(EmfPlayer, PolyTextAndSmallTextDrawAsExtTextOutWould)
{
    using namespace fixture;
    // Two EMRTEXTs, "Hx" at (10, 8) and "g" at (60, 8), their strings after them.
    const std::vector<int32_t> poly{0, 0, -1, -1, 1, 0, 0,   2, 10, 8, 2, 120, 0, 0,          0,
                                    0, 0, 0,  60, 8, 1, 124, 0, 0,  0, 0, 0,   0, 0x00780048, 0x00000067};
    const Picture expected = drawnDirectly([](HDC dc) {
        TextOutA(dc, 10, 8, "Hx", 2);
        TextOutA(dc, 60, 8, "g", 1);
    });
    Played several = playText(withArial().add(EMF_POLYTEXTOUTW, poly));
    EXPECT_TRUE(several.result);
    EXPECT_EQ(several.picture, expected);

    const Picture hxg = drawnDirectly([](HDC dc) { TextOutA(dc, 10, 8, "Hxg", 3); });
    Played small = playText(withArial().add(EMF_SMALLTEXTOUT, {10, 8, 3, 0x300, 1, 0, 0, 0x00677848}));
    EXPECT_TRUE(small.result);
    EXPECT_EQ(small.picture, hxg);
    Played wide = playText(withArial().add(EMF_SMALLTEXTOUT, {10, 8, 3, 0x100, 1, 0, 0, 0x00780048, 0x0067}));
    EXPECT_TRUE(wide.result);
    EXPECT_EQ(wide.picture, hxg);
}
#endif

}  // namespace
