// Enhanced metafiles made by the test builder and played onto small DIB sections with
// PlayEnhMetaFile, checked pixel by pixel. The Windows build plays the same metafiles with the
// system's player (Wine's).
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/emf_builder.h"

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
using Picture = std::vector<std::string>;

constexpr COLORREF RED = RGB(255, 0, 0);
constexpr COLORREF GREEN = RGB(0, 255, 0);
constexpr COLORREF BLUE = RGB(0, 0, 255);
// Entries 0 to 4 of the targets' colour table, and the letters pictures show them by.
constexpr std::array<COLORREF, 5> ENTRIES{RGB(255, 255, 255), RGB(0, 0, 0), RED, GREEN, BLUE};
constexpr const char* LETTERS = ".#rgb";

struct SectionInfo {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[256];
};

// A white top-down 8-bit section in a memory DC, read back as letters.
class Canvas {
public:
    Canvas(int width, int height) : width_(width), height_(height), stride_((width + 3) / 4 * 4)
    {
        SectionInfo info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
        for (RGBQUAD& entry : info.bmiColors) entry = {255, 255, 255, 0};
        for (size_t i = 0; i < ENTRIES.size(); ++i) {
            info.bmiColors[i] = {GetBValue(ENTRIES[i]), GetGValue(ENTRIES[i]), GetRValue(ENTRIES[i]), 0};
        }
        dc_ = CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(dc_, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits,
                                   nullptr, 0);
        bits_ = static_cast<uint8_t*>(bits);
        original_ = SelectObject(dc_, bitmap_);
    }
    ~Canvas()
    {
        SelectObject(dc_, original_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    HDC dc() const { return dc_; }
    bool ready() const { return dc_ && bitmap_ && bits_; }

    Picture picture() const
    {
#if defined(_WIN32)
        GdiFlush();
#endif
        Picture rows;
        for (int y = 0; y < height_; ++y) {
            std::string row;
            for (int x = 0; x < width_; ++x) {
                uint8_t value = bits_[size_t(y) * size_t(stride_) + size_t(x)];
                row += value < 5 ? LETTERS[value] : '?';
            }
            rows.push_back(row);
        }
        return rows;
    }

private:
    int width_, height_, stride_;
    HDC dc_;
    HBITMAP bitmap_;
    uint8_t* bits_ = nullptr;
    HGDIOBJ original_;
};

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
template <typename Calls> Picture drawnDirectly(Calls calls)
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
    Picture direct = drawnDirectly([&](HDC dc) {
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
        Picture direct = drawnDirectly([&](HDC dc) {
            c.calls(dc);
            LineTo(dc, 1, 14);
        });
        EXPECT_EQ(played, direct);
        EXPECT_NE(played, drawn(16, 16, {}));
    }
}

#if !defined(_WIN32)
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
#endif

}  // namespace
