// Lines, shapes, pens, brushes, mapping and clipping, drawn into small DIB sections with only
// Win32 calls and checked pixel by pixel against what GDI's documented rules give. The Windows
// build runs the same cases under Wine, whose GDI is an implementation of its own.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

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
using canvas::Selected;
using canvas::WHITE;

// The shared canvas, 16 pixels square unless told; or of 1 bit, white and black.
class Target : public canvas::LetterCanvas {
public:
    explicit Target(int width = 16, int height = 16, WORD bitsPerPixel = 8)
        : LetterCanvas(width, height, bitsPerPixel)
    {
    }
};

// A picture of blank rows with the rows given at the top.
Picture drawn(int width, int height, Picture top)
{
    Picture rows(size_t(height), std::string(size_t(width), '.'));
    for (size_t i = 0; i < top.size(); ++i) rows[i] = top[i];
    return rows;
}

class GdiDrawing : public testing::Test {
protected:
    void TearDown() override
    {
#if !defined(_WIN32)
        Win32ObjectCounts left = win32ObjectCounts();
        EXPECT_EQ(left.DCs, 0);
        EXPECT_EQ(left.Bitmaps, 0);
        EXPECT_EQ(left.DrawingObjects, 0);
#endif
    }
};

TEST_F(GdiDrawing, RectangleLeavesOutItsRightAndBottomEdgesAndShrinksWithoutAPen)
{
    {
        Target target(8, 6);
        ASSERT_TRUE(target.ready());
        Selected brush(target.dc(), CreateSolidBrush(RED));
        ASSERT_TRUE(Rectangle(target.dc(), 2, 2, 6, 5));
        EXPECT_EQ(target.picture(),
                  drawn(8, 6, {"........", "........", "..####..", "..#rr#..", "..####.."}));
    }
    {
        Target target(8, 6);
        Selected brush(target.dc(), CreateSolidBrush(RED));
        SelectObject(target.dc(), GetStockObject(NULL_PEN));
        ASSERT_TRUE(Rectangle(target.dc(), 2, 2, 6, 5));
        SelectObject(target.dc(), GetStockObject(BLACK_PEN));
        EXPECT_EQ(target.picture(), drawn(8, 6, {"........", "........", "..rrr...", "..rrr..."}));
    }
    {
        // The same on one bit per pixel: entry 0 white, entry 1 black.
        Target target(16, 6, 1);
        ASSERT_TRUE(target.ready());
        ASSERT_TRUE(Rectangle(target.dc(), 2, 2, 6, 5));
        EXPECT_EQ(target.picture(), drawn(16, 6,
                                          {"................", "................", "..####..........",
                                           "..#..#..........", "..####.........."}));
    }
}

TEST_F(GdiDrawing, LinesLeaveOutTheirLastPixelAndMoveTheCurrentPosition)
{
    Target target(8, 8);
    ASSERT_TRUE(target.ready());
    POINT previous{};
    ASSERT_TRUE(MoveToEx(target.dc(), 1, 1, &previous));
    EXPECT_EQ(previous.x, 0);
    ASSERT_TRUE(LineTo(target.dc(), 5, 1));  // across
    ASSERT_TRUE(LineTo(target.dc(), 5, 4));  // then down, from where the first ended
    ASSERT_TRUE(MoveToEx(target.dc(), 1, 3, nullptr));
    ASSERT_TRUE(LineTo(target.dc(), 4, 6));  // at 45 degrees
    const POINT corner[] = {{7, 7}, {7, 5}};
    ASSERT_TRUE(Polyline(target.dc(), corner, 2));
    ASSERT_TRUE(MoveToEx(target.dc(), 0, 0, &previous));
    EXPECT_EQ(previous.x, 4) << "Polyline neither uses nor moves the current position";
    EXPECT_EQ(previous.y, 6);
    EXPECT_EQ(target.picture(), (Picture{"........", ".#####..", ".....#..", ".#...#..", "..#.....",
                                         "...#....", ".......#", ".......#"}));
}

TEST_F(GdiDrawing, DashedPensRunTheirPatternAndFillTheGapsInOpaqueMode)
{
    struct Case {
        int style;
        int mode;
        std::string row;
    };
    const Case cases[] = {
        {PS_DASH, OPAQUE, std::string(18, '#') + std::string(6, 'g') + std::string(6, '#') + ".."},
        {PS_DOT, OPAQUE, "###ggg###ggg###ggg###ggg###ggg.."},
        {PS_DASHDOT, OPAQUE, "#########gggggg###gggggg######.."},
        {PS_DASHDOTDOT, TRANSPARENT, "#########...###...###...######.."},
        {PS_SOLID, OPAQUE, std::string(30, '#') + ".."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        Target target(32, 1);
        ASSERT_TRUE(target.ready());
        Selected pen(target.dc(), CreatePen(c.style, 0, BLACK));
        SetBkColor(target.dc(), GREEN);
        SetBkMode(target.dc(), c.mode);
        MoveToEx(target.dc(), 0, 0, nullptr);
        ASSERT_TRUE(LineTo(target.dc(), 30, 0));
        EXPECT_EQ(target.picture()[0], c.row);
    }
}

TEST_F(GdiDrawing, HatchBrushesRepeatEveryEightPixelsFromTheDeviceOrigin)
{
    // The pixels a hatch covers depend only on where they are on the device, so two rectangles
    // set off from each other show one pattern, an 8x8 tile of its own shape.
    auto mod8 = [](int v) { return ((v % 8) + 8) % 8; };
    for (int hatch = HS_HORIZONTAL; hatch <= HS_DIAGCROSS; ++hatch) {
        SCOPED_TRACE(hatch);
        Target whole(24, 24);
        Target offset(24, 24);
        ASSERT_TRUE(whole.ready() && offset.ready());
        for (Target* t : {&whole, &offset}) {
            SelectObject(t->dc(), GetStockObject(NULL_PEN));
            SetBkColor(t->dc(), GREEN);
        }
        Selected a(whole.dc(), CreateHatchBrush(hatch, RED));
        Selected b(offset.dc(), CreateHatchBrush(hatch, RED));
        ASSERT_TRUE(Rectangle(whole.dc(), 0, 0, 25, 25));
        ASSERT_TRUE(Rectangle(offset.dc(), 3, 5, 25, 25));
        Picture p = whole.picture();
        Picture q = offset.picture();
        int red = 0;
        int firstX = -1, firstY = -1;  // the first hatched pixel, which sets the line's phase
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 24; ++x) {
                char c = p[size_t(y)][size_t(x)];
                ASSERT_TRUE(c == 'r' || c == 'g') << x << "," << y;
                if (c == 'r' && firstX < 0) {
                    firstX = x;
                    firstY = y;
                }
                red += c == 'r';
                EXPECT_EQ(c, p[size_t(y % 8)][size_t(x % 8)]) << "repeats every 8 at " << x << "," << y;
                if (x >= 3 && y >= 5) {
                    EXPECT_EQ(q[size_t(y)][size_t(x)], c) << "aligned to the device at " << x << "," << y;
                }
            }
        }
        // The lines' places in the tile: the fourth row, the fifth column, the diagonals from
        // the top left and the top right corners.
        const POINT FIRST[] = {{0, 3}, {4, 0}, {0, 0}, {7, 0}, {4, 0}, {0, 0}};
        EXPECT_EQ(firstX, FIRST[hatch].x);
        EXPECT_EQ(firstY, FIRST[hatch].y);
        // A line of 8 pixels in each tile; a cross shares one of its 16, diagonals cross between.
        EXPECT_EQ(red / 9, hatch == HS_CROSS ? 15 : hatch == HS_DIAGCROSS ? 16 : 8);
        auto onLine = [&](int x, int y) {
            switch (hatch) {
            case HS_HORIZONTAL: return mod8(y) == mod8(firstY);
            case HS_VERTICAL: return mod8(x) == mod8(firstX);
            case HS_FDIAGONAL: return mod8(x - y) == mod8(firstX - firstY);
            case HS_BDIAGONAL: return mod8(x + y) == mod8(firstX + firstY);
            default: return p[size_t(y)][size_t(x)] == 'r';
            }
        };
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 24; ++x) {
                EXPECT_EQ(p[size_t(y)][size_t(x)] == 'r', onLine(x, y)) << x << "," << y;
            }
        }
    }
}

TEST_F(GdiDrawing, TransparentHatchesLeaveTheirBackgroundAlone)
{
    Target target(8, 8);
    ASSERT_TRUE(target.ready());
    target.fill(4);  // blue
    SelectObject(target.dc(), GetStockObject(NULL_PEN));
    Selected brush(target.dc(), CreateHatchBrush(HS_HORIZONTAL, RED));
    SetBkMode(target.dc(), TRANSPARENT);
    ASSERT_TRUE(Rectangle(target.dc(), 0, 0, 9, 9));
    int red = 0, blue = 0;
    for (const std::string& row : target.picture()) {
        red += int(std::count(row.begin(), row.end(), 'r'));
        blue += int(std::count(row.begin(), row.end(), 'b'));
    }
    EXPECT_EQ(red, 8);
    EXPECT_EQ(blue, 56);
}

TEST_F(GdiDrawing, MappingModesScaleAndMoveLogicalPoints)
{
    struct Case {
        const char* name;
        int mode;
        POINT windowOrigin, viewportOrigin;
        SIZE windowExtent, viewportExtent;
        POINT logical, device;
    };
    const Case cases[] = {
        {"text", MM_TEXT, {2, 3}, {10, 20}, {5, 5}, {7, 7}, {4, 4}, {12, 21}},
        {"anisotropic", MM_ANISOTROPIC, {0, 0}, {0, 0}, {10, 10}, {20, 40}, {3, 5}, {6, 20}},
        {"anisotropic, moved", MM_ANISOTROPIC, {1, 1}, {4, 0}, {10, 10}, {20, 20}, {3, 5}, {8, 8}},
        {"anisotropic, flipped",
         MM_ANISOTROPIC,
         {0, 0},
         {0, 100},
         {100, 100},
         {100, -100},
         {10, 30},
         {10, 70}},
        // The viewport shrinks on x to keep units square: 40 becomes 20.
        {"isotropic", MM_ISOTROPIC, {0, 0}, {0, 0}, {10, 10}, {40, 20}, {5, 5}, {10, 10}},
        {"isotropic, y shrinks", MM_ISOTROPIC, {0, 0}, {0, 0}, {10, 10}, {20, -80}, {5, 5}, {10, -10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Target target;
        ASSERT_TRUE(target.ready());
        ASSERT_EQ(SetMapMode(target.dc(), c.mode), MM_TEXT);
        ASSERT_TRUE(SetWindowOrgEx(target.dc(), c.windowOrigin.x, c.windowOrigin.y, nullptr));
        ASSERT_TRUE(SetViewportOrgEx(target.dc(), c.viewportOrigin.x, c.viewportOrigin.y, nullptr));
        ASSERT_TRUE(SetWindowExtEx(target.dc(), c.windowExtent.cx, c.windowExtent.cy, nullptr));
        ASSERT_TRUE(SetViewportExtEx(target.dc(), c.viewportExtent.cx, c.viewportExtent.cy, nullptr));
        POINT p = c.logical;
        ASSERT_TRUE(LPtoDP(target.dc(), &p, 1));
        EXPECT_EQ(p.x, c.device.x);
        EXPECT_EQ(p.y, c.device.y);
    }
}

TEST_F(GdiDrawing, TheFixedModesCountFromTheTopLeftUpwards)
{
    // A logical inch along each axis, y growing upwards, is a device inch; the figure in pixels
    // depends on the device's resolution, so only its sign and its sameness on both axes count.
    const std::array<std::pair<int, int>, 5> modes{{{MM_LOMETRIC, 254},
                                                    {MM_HIMETRIC, 2540},
                                                    {MM_LOENGLISH, 100},
                                                    {MM_HIENGLISH, 1000},
                                                    {MM_TWIPS, 1440}}};
    for (auto [mode, perInch] : modes) {
        SCOPED_TRACE(mode);
        Target target;
        ASSERT_TRUE(target.ready());
        SetMapMode(target.dc(), mode);
        POINT p{perInch, -perInch};
        ASSERT_TRUE(LPtoDP(target.dc(), &p, 1));
        EXPECT_GT(p.x, 80);
        EXPECT_LT(p.x, 130);
        EXPECT_NEAR(p.y, p.x, 1);
#if !defined(_WIN32)
        EXPECT_EQ(p.x, 96) << "at 96 pixels to the inch";
#endif
        // Extents are fixed: setting them does nothing.
        SetWindowExtEx(target.dc(), 1, 1, nullptr);
        POINT q{perInch, -perInch};
        LPtoDP(target.dc(), &q, 1);
        EXPECT_EQ(q.x, p.x);
    }
}

TEST_F(GdiDrawing, ScaledRectanglesFillTheirDevicePixels)
{
    Target target(12, 8);
    ASSERT_TRUE(target.ready());
    SetMapMode(target.dc(), MM_ANISOTROPIC);
    SetWindowExtEx(target.dc(), 1, 1, nullptr);
    SetViewportExtEx(target.dc(), 2, 2, nullptr);
    SelectObject(target.dc(), GetStockObject(NULL_PEN));
    Selected brush(target.dc(), CreateSolidBrush(RED));
    ASSERT_TRUE(Rectangle(target.dc(), 1, 1, 4, 3));  // device (2, 2) to (8, 6)
    EXPECT_EQ(target.picture(),
              drawn(12, 8, {"............", "............", "..rrrrr.....", "..rrrrr.....", "..rrrrr....."}));
}

TEST_F(GdiDrawing, RestoreDCPutsBackSavedStatesByDepthOrCountBack)
{
    Target target(8, 4);
    ASSERT_TRUE(target.ready());
    HDC dc = target.dc();
    auto viewportOrigin = [&] {
        POINT origin{};
        SetViewportOrgEx(dc, 0, 0, &origin);
        SetViewportOrgEx(dc, origin.x, origin.y, nullptr);
        return origin.x;
    };
    EXPECT_EQ(SaveDC(dc), 1);  // MM_TEXT, origin 0
    SetMapMode(dc, MM_ANISOTROPIC);
    SetViewportOrgEx(dc, 1, 0, nullptr);
    EXPECT_EQ(SaveDC(dc), 2);  // MM_ANISOTROPIC, origin 1
    SetViewportOrgEx(dc, 2, 0, nullptr);
    EXPECT_EQ(SaveDC(dc), 3);  // origin 2
    SetViewportOrgEx(dc, 3, 0, nullptr);
    EXPECT_FALSE(RestoreDC(dc, 4)) << "no such depth";
    EXPECT_FALSE(RestoreDC(dc, -4)) << "not that many saved";
    EXPECT_EQ(viewportOrigin(), 3) << "a failed restore changes nothing";
    ASSERT_TRUE(RestoreDC(dc, -2));  // two back: depth 2
    EXPECT_EQ(viewportOrigin(), 1);
    EXPECT_EQ(GetMapMode(dc), MM_ANISOTROPIC);
    EXPECT_EQ(SaveDC(dc), 2) << "restoring depth 2 left one saved state";
    ASSERT_TRUE(RestoreDC(dc, 1));
    EXPECT_EQ(viewportOrigin(), 0);
    EXPECT_EQ(GetMapMode(dc), MM_TEXT);
    EXPECT_FALSE(RestoreDC(dc, -1)) << "nothing is saved any more";
}

TEST_F(GdiDrawing, RestoredStatesDrawWhatWasSaved)
{
    Target target(8, 4);
    ASSERT_TRUE(target.ready());
    HDC dc = target.dc();
    SelectObject(dc, GetStockObject(NULL_PEN));
    Selected red(dc, CreateSolidBrush(RED));
    SaveDC(dc);
    SetMapMode(dc, MM_ANISOTROPIC);
    SetViewportExtEx(dc, 2, 1, nullptr);
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    SaveDC(dc);
    RestoreDC(dc, -1);
    ASSERT_TRUE(Rectangle(dc, 0, 0, 2, 2));  // black, doubled on x
    RestoreDC(dc, 1);
    ASSERT_TRUE(Rectangle(dc, 5, 0, 8, 3));  // red, as it was
    SelectObject(dc, GetStockObject(BLACK_PEN));
    EXPECT_EQ(target.picture(), (Picture{"###..rr.", ".....rr.", "........", "........"}));
}

TEST_F(GdiDrawing, ClipRectanglesCutAFill)
{
    Target target(8, 4);
    ASSERT_TRUE(target.ready());
    HDC dc = target.dc();
    SelectObject(dc, GetStockObject(NULL_PEN));
    Selected red(dc, CreateSolidBrush(RED));
    EXPECT_EQ(IntersectClipRect(dc, 2, 0, 7, 8), SIMPLEREGION);
    EXPECT_EQ(ExcludeClipRect(dc, 4, 1, 5, 2), COMPLEXREGION);
    ASSERT_TRUE(Rectangle(dc, 0, 0, 9, 5));
    EXPECT_EQ(target.picture(), (Picture{"..rrrrr.", "..rr.rr.", "..rrrrr.", "..rrrrr."}));

    HRGN band = CreateRectRgn(0, 3, 3, 4);
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(SelectClipRgn(dc, band), SIMPLEREGION);
    DeleteObject(band);  // the DC keeps a copy
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    ASSERT_TRUE(Rectangle(dc, 0, 0, 9, 5));
    EXPECT_EQ(target.picture()[3], "###rrrr.");
    SelectClipRgn(dc, nullptr);
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    ASSERT_TRUE(Rectangle(dc, 0, 0, 9, 5));
    EXPECT_EQ(target.picture(), drawn(8, 4, {}));
    SelectObject(dc, GetStockObject(BLACK_PEN));
}

TEST_F(GdiDrawing, ClipRectanglesAreInLogicalUnits)
{
    Target target(8, 4);
    ASSERT_TRUE(target.ready());
    HDC dc = target.dc();
    SetViewportOrgEx(dc, 2, 0, nullptr);
    IntersectClipRect(dc, 0, 0, 2, 2);  // device (2, 0) to (4, 2)
    SetViewportOrgEx(dc, 0, 0, nullptr);
    SelectObject(dc, GetStockObject(NULL_PEN));
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    ASSERT_TRUE(Rectangle(dc, 0, 0, 9, 5));
    SelectObject(dc, GetStockObject(BLACK_PEN));
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(target.picture(), (Picture{"..##....", "..##....", "........", "........"}));
}

TEST_F(GdiDrawing, ROP2CombinesPenAndPixelBitByBit)
{
    // On a red pixel (index 2) with a black pen (index 1): the colour-table indices combine.
    struct Case {
        int rop2;
        int pixel;
    };
    const Case cases[] = {{R2_COPYPEN, 1},       {R2_NOT, 0xFD},      {R2_XORPEN, 3}, {R2_MASKPEN, 0},
                          {R2_MERGEPEN, 3},      {R2_NOP, 2},         {R2_BLACK, 0},  {R2_WHITE, 0xFF},
                          {R2_NOTCOPYPEN, 0xFE}, {R2_NOTXORPEN, 0xFC}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rop2);
        Target target(4, 1);
        ASSERT_TRUE(target.ready());
        target.fill(2);
        EXPECT_EQ(SetROP2(target.dc(), c.rop2), R2_COPYPEN);
        MoveToEx(target.dc(), 0, 0, nullptr);
        ASSERT_TRUE(LineTo(target.dc(), 2, 0));
        EXPECT_EQ(target.at(0, 0), c.pixel);
        EXPECT_EQ(target.at(1, 0), c.pixel);
        EXPECT_EQ(target.at(2, 0), 2) << "the last pixel is not drawn";
    }
}

TEST_F(GdiDrawing, XorDrawnTwiceGivesThePictureBack)
{
    Target target;
    ASSERT_TRUE(target.ready());
    HDC dc = target.dc();
    Selected blue(dc, CreateSolidBrush(BLUE));
    Rectangle(dc, 1, 1, 10, 12);
    MoveToEx(dc, 0, 15, nullptr);
    LineTo(dc, 15, 0);
    const Picture before = target.picture();
    SetROP2(dc, R2_XORPEN);
    Selected pen(dc, CreatePen(PS_SOLID, 3, RED));
    auto draw = [&] {
        const POINT star[] = {{8, 0}, {13, 15}, {0, 5}, {16, 5}, {3, 15}};
        Polygon(dc, star, 5);
        Ellipse(dc, 2, 2, 14, 14);
    };
    draw();
    EXPECT_NE(target.picture(), before);
    draw();
    EXPECT_EQ(target.picture(), before);
}

TEST_F(GdiDrawing, WindingFillsTheMiddleOfAStarThatAlternateLeavesOut)
{
    const POINT star[] = {{8, 0}, {13, 15}, {0, 5}, {16, 5}, {3, 15}};
    for (int mode : {ALTERNATE, WINDING}) {
        SCOPED_TRACE(mode);
        Target target;
        ASSERT_TRUE(target.ready());
        SelectObject(target.dc(), GetStockObject(NULL_PEN));
        Selected red(target.dc(), CreateSolidBrush(RED));
        EXPECT_EQ(SetPolyFillMode(target.dc(), mode), ALTERNATE);
        ASSERT_TRUE(Polygon(target.dc(), star, 5));
        SelectObject(target.dc(), GetStockObject(BLACK_PEN));
        EXPECT_EQ(target.at(8, 8), mode == WINDING ? 2 : 0) << "the middle";
        EXPECT_EQ(target.at(8, 3), 2) << "the top point";
        EXPECT_EQ(target.at(2, 6), 2) << "the left point";
        EXPECT_EQ(target.at(0, 0), 0);
    }
}

TEST_F(GdiDrawing, PolyPolygonFillsItsPolygonsTogether)
{
    // A square inside a square: ALTERNATE leaves a hole where the two overlap.
    const POINT points[] = {{0, 0}, {8, 0}, {8, 8}, {0, 8}, {2, 2}, {6, 2}, {6, 6}, {2, 6}};
    const int counts[] = {4, 4};
    Target target(8, 8);
    ASSERT_TRUE(target.ready());
    SelectObject(target.dc(), GetStockObject(NULL_PEN));
    Selected red(target.dc(), CreateSolidBrush(RED));
    ASSERT_TRUE(PolyPolygon(target.dc(), points, counts, 2));
    SelectObject(target.dc(), GetStockObject(BLACK_PEN));
    EXPECT_EQ(target.picture(), (Picture{"rrrrrrrr", "rrrrrrrr", "rr....rr", "rr....rr", "rr....rr",
                                         "rr....rr", "rrrrrrrr", "rrrrrrrr"}));
}

TEST_F(GdiDrawing, PolygonsOutlineWithTheirPenOverTheFill)
{
    Target target(8, 6);
    ASSERT_TRUE(target.ready());
    Selected red(target.dc(), CreateSolidBrush(RED));
    const POINT square[] = {{1, 1}, {5, 1}, {5, 4}, {1, 4}};
    ASSERT_TRUE(Polygon(target.dc(), square, 4));
    EXPECT_EQ(target.picture(), drawn(8, 6, {"........", ".#####..", ".#rrr#..", ".#rrr#..", ".#####.."}));
}

TEST_F(GdiDrawing, EllipsesStayInsideTheirRectangle)
{
    Target target;
    ASSERT_TRUE(target.ready());
    Selected red(target.dc(), CreateSolidBrush(RED));
    ASSERT_TRUE(Ellipse(target.dc(), 1, 1, 14, 14));
    Picture p = target.picture();
    int left = 16, right = -1, top = 16, bottom = -1;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            if (p[size_t(y)][size_t(x)] == '#') {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    EXPECT_EQ(left, 1);
    EXPECT_EQ(top, 1);
    EXPECT_EQ(right, 13) << "the right edge is outside";
    EXPECT_EQ(bottom, 13);
    EXPECT_EQ(p[7][7], 'r') << "the brush fills the middle";
    EXPECT_EQ(p[1][1], '.') << "a corner is outside";
    for (int y = 1; y < 14; ++y) {
        for (int x = 1; x < 14; ++x) {
            EXPECT_EQ(p[size_t(y)][size_t(x)], p[size_t(y)][size_t(14 - x)])
                << "mirrored across, at " << x << "," << y;
            EXPECT_EQ(p[size_t(y)][size_t(x)], p[size_t(14 - y)][size_t(x)])
                << "mirrored down, at " << x << "," << y;
        }
    }
}

TEST_F(GdiDrawing, PiesRunCounterclockwiseUnlessTheDCSaysOtherwise)
{
    for (int direction : {AD_COUNTERCLOCKWISE, AD_CLOCKWISE}) {
        SCOPED_TRACE(direction);
        Target target;
        ASSERT_TRUE(target.ready());
        Selected red(target.dc(), CreateSolidBrush(RED));
        SelectObject(target.dc(), GetStockObject(NULL_PEN));
        EXPECT_EQ(SetArcDirection(target.dc(), direction), AD_COUNTERCLOCKWISE);
        // From the ray to the right round to the ray upwards.
        ASSERT_TRUE(Pie(target.dc(), 0, 0, 16, 16, 16, 7, 7, 0));
        SelectObject(target.dc(), GetStockObject(BLACK_PEN));
        bool quarter = direction == AD_COUNTERCLOCKWISE;
        EXPECT_EQ(target.at(11, 4), quarter ? 2 : 0) << "the upper right";
        EXPECT_EQ(target.at(4, 4), quarter ? 0 : 2) << "the upper left";
        EXPECT_EQ(target.at(4, 11), quarter ? 0 : 2) << "the lower left";
        EXPECT_EQ(target.at(11, 11), quarter ? 0 : 2) << "the lower right";
    }
}

TEST_F(GdiDrawing, ChordsAndArcsFollowTheirEllipse)
{
    Target target;
    ASSERT_TRUE(target.ready());
    Selected red(target.dc(), CreateSolidBrush(RED));
    // The upper half: from the ray to the right round to the ray to the left.
    ASSERT_TRUE(Chord(target.dc(), 0, 0, 16, 16, 16, 7, 0, 7));
    EXPECT_EQ(target.at(7, 3), 2);
    EXPECT_EQ(target.at(7, 12), 0) << "the lower half is left alone";
    ASSERT_TRUE(Arc(target.dc(), 0, 0, 16, 16, 0, 8, 16, 8));  // the lower half's outline
    EXPECT_EQ(target.at(7, 15), 1);
    EXPECT_EQ(target.at(7, 12), 0) << "an arc fills nothing";
}

TEST_F(GdiDrawing, RoundRectanglesCutTheirCorners)
{
    Target target;
    ASSERT_TRUE(target.ready());
    Selected red(target.dc(), CreateSolidBrush(RED));
    ASSERT_TRUE(RoundRect(target.dc(), 0, 0, 16, 12, 8, 8));
    Picture p = target.picture();
    EXPECT_EQ(p[0][0], '.');
    EXPECT_EQ(p[0][7], '#');
    EXPECT_EQ(p[5][0], '#');
    EXPECT_EQ(p[5][7], 'r');
    EXPECT_EQ(p[11][15], '.');
}

TEST_F(GdiDrawing, BezierCurvesRunFromTheirStartToBeforeTheirEnd)
{
    {
        // Control points on the line: the curve is the line, its last pixel left out.
        Target target(12, 3);
        ASSERT_TRUE(target.ready());
        const POINT straight[] = {{0, 1}, {3, 1}, {6, 1}, {9, 1}};
        ASSERT_TRUE(PolyBezier(target.dc(), straight, 4));
        EXPECT_EQ(target.picture(), (Picture{"............", "#########...", "............"}));
        EXPECT_FALSE(PolyBezier(target.dc(), straight, 3)) << "one point and three for each curve";
    }
    {
        // An arch whose control points are at the top reaches three quarters of the way up.
        Target target(16, 10);
        ASSERT_TRUE(target.ready());
        const POINT arch[] = {{1, 9}, {1, 0}, {14, 0}, {14, 9}};
        ASSERT_TRUE(PolyBezier(target.dc(), arch, 4));
        Picture p = target.picture();
        EXPECT_EQ(p[0], std::string(16, '.'));
        EXPECT_EQ(p[1], std::string(16, '.'));
        EXPECT_NE(p[2], std::string(16, '.'));
        EXPECT_EQ(p[9][1], '#') << "the start";
        EXPECT_EQ(p[9][14], '.') << "the end is left out";
        EXPECT_EQ(p[8][14], '#');
    }
    {
        Target target(16, 10);
        ASSERT_TRUE(target.ready());
        MoveToEx(target.dc(), 1, 1, nullptr);
        const POINT curve[] = {{5, 1}, {10, 8}, {14, 8}};
        ASSERT_TRUE(PolyBezierTo(target.dc(), curve, 3));
        POINT position{};
        MoveToEx(target.dc(), 0, 0, &position);
        EXPECT_EQ(position.x, 14) << "the curve's end is the current position";
        EXPECT_EQ(position.y, 8);
        EXPECT_EQ(target.at(1, 1), 1) << "from the current position";
        EXPECT_EQ(target.at(14, 8), 0);
    }
}

TEST_F(GdiDrawing, WidePensAreCentredOnTheirLine)
{
    Target target;
    ASSERT_TRUE(target.ready());
    Selected pen(target.dc(), CreatePen(PS_SOLID, 3, BLACK));
    MoveToEx(target.dc(), 3, 8, nullptr);
    ASSERT_TRUE(LineTo(target.dc(), 12, 8));
    std::string column;
    for (int y = 5; y < 12; ++y) column += LETTERS[target.at(8, y)];
    EXPECT_EQ(column, "..###..");
}

TEST_F(GdiDrawing, GeometricPensEndAndJoinAsAsked)
{
    struct Case {
        const char* name;
        DWORD style;
        Picture picture;
    };
    // A five-pixel pen from (5, 5) to (14, 5), and from (3, 13) up to (3, 4) and across to (15, 4).
    const std::string flat = ".....#########......";
    const Case ends[] = {
        {"round",
         PS_ENDCAP_ROUND,
         {"....############....", "...##############...", "...##############...", "...##############...",
          "....############...."}},
        {"flat", PS_ENDCAP_FLAT, {flat, flat, flat, flat, flat}},
    };
    for (const Case& c : ends) {
        SCOPED_TRACE(c.name);
        Target target(20, 11);
        ASSERT_TRUE(target.ready());
        LOGBRUSH black{BS_SOLID, BLACK, 0};
        Selected pen(target.dc(), ExtCreatePen(PS_GEOMETRIC | c.style, 5, &black, 0, nullptr));
        MoveToEx(target.dc(), 5, 5, nullptr);
        ASSERT_TRUE(LineTo(target.dc(), 14, 5));
        Picture expected(11, std::string(20, '.'));
        std::copy(c.picture.begin(), c.picture.end(), expected.begin() + 3);
        EXPECT_EQ(target.picture(), expected);
    }
    const std::string arm = ".#####..............";
    const Case joins[] = {
        {"round", PS_JOIN_ROUND, {"..#############.....", ".##############....."}},
        {"miter", PS_JOIN_MITER, {".##############.....", ".##############....."}},
    };
    for (const Case& c : joins) {
        SCOPED_TRACE(c.name);
        Target target(20, 16);
        ASSERT_TRUE(target.ready());
        LOGBRUSH black{BS_SOLID, BLACK, 0};
        Selected pen(target.dc(),
                     ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_FLAT | c.style, 5, &black, 0, nullptr));
        const POINT corner[] = {{3, 13}, {3, 4}, {15, 4}};
        ASSERT_TRUE(Polyline(target.dc(), corner, 3));
        Picture p = target.picture();
        EXPECT_EQ(p[2], c.picture[0]) << "the outer corner";
        for (int y = 3; y < 7; ++y) EXPECT_EQ(p[size_t(y)], c.picture[1]);
        for (int y = 7; y < 13; ++y) EXPECT_EQ(p[size_t(y)], arm);
        EXPECT_EQ(p[13], std::string(20, '.'));
    }
    LOGBRUSH black{BS_SOLID, BLACK, 0};
    EXPECT_EQ(ExtCreatePen(PS_COSMETIC, 2, &black, 0, nullptr), nullptr)
        << "cosmetic pens are one pixel wide";
}

TEST_F(GdiDrawing, PensAndBrushesComeAndGoThroughSelectObject)
{
    Target target;
    ASSERT_TRUE(target.ready());
    HDC dc = target.dc();
    HPEN pen = CreatePen(PS_DASH, 0, RED);
    HBRUSH brush = CreateHatchBrush(HS_CROSS, BLUE);
    ASSERT_NE(pen, nullptr);
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(SelectObject(dc, pen), GetStockObject(BLACK_PEN));
    EXPECT_EQ(SelectObject(dc, brush), GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(SelectObject(dc, GetStockObject(NULL_PEN)), pen);
    EXPECT_EQ(SelectObject(dc, GetStockObject(HOLLOW_BRUSH)), brush);
    EXPECT_EQ(GetStockObject(HOLLOW_BRUSH), GetStockObject(NULL_BRUSH));
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_TRUE(DeleteObject(brush));
    EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_PEN))) << "stock objects stay";
    EXPECT_NE(GetStockObject(WHITE_PEN), nullptr);
    EXPECT_NE(GetStockObject(BLACK_BRUSH), nullptr);
    // A null brush and a null pen draw nothing.
    ASSERT_TRUE(Rectangle(dc, 0, 0, 16, 16));
    EXPECT_EQ(target.picture(), drawn(16, 16, {}));
}

#if !defined(_WIN32)
// What this library does that GDI leaves open: a pen or brush a DC holds is not deleted.
TEST_F(GdiDrawing, APenOrBrushInUseIsNotDeleted)
{
    Target target;
    ASSERT_TRUE(target.ready());
    HPEN pen = CreatePen(PS_SOLID, 0, RED);
    HGDIOBJ previous = SelectObject(target.dc(), pen);
    EXPECT_FALSE(DeleteObject(pen));
    SelectObject(target.dc(), previous);
    EXPECT_TRUE(DeleteObject(pen));
}

// GDI names six hatch styles; this library makes no brush of another number.
TEST_F(GdiDrawing, NoHatchBrushOfAnUnknownStyle)
{
    EXPECT_EQ(CreateHatchBrush(HS_DIAGCROSS + 1, BLUE), nullptr);
}
#endif

TEST_F(GdiDrawing, BadHandlesAndArgumentsFail)
{
    const POINT two[] = {{0, 0}, {1, 1}};
    EXPECT_FALSE(Rectangle(nullptr, 0, 0, 1, 1));
    EXPECT_FALSE(LineTo(nullptr, 1, 1));
    EXPECT_EQ(SaveDC(nullptr), 0);
    EXPECT_EQ(SetMapMode(nullptr, MM_TEXT), 0);
    Target target;
    ASSERT_TRUE(target.ready());
    EXPECT_FALSE(Polygon(target.dc(), two, 1));
    EXPECT_FALSE(Polyline(target.dc(), two, 1));
    EXPECT_FALSE(RestoreDC(target.dc(), 1));
    EXPECT_EQ(SetROP2(target.dc(), 0), 0);
    EXPECT_EQ(SetPolyFillMode(target.dc(), 3), 0);
}

}  // namespace
