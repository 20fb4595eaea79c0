// Regions, clipping, paths and world transforms, drawn into small DIB sections with only Win32
// calls. The Windows build runs the same cases under Wine's GDI.
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "letter_canvas.h"

#if !defined(_WIN32)
#include "win32_diagnostics.h"
#endif

namespace {

using canvas::Picture;
using canvas::RED;

// The shared canvas with entries white, black, red and then white, its pen null and its brush
// red, so a shape shows just the pixels it fills.
class Target : public canvas::LetterCanvas {
public:
    Target(int width, int height) : LetterCanvas(width, height, 8, ".#r"), brush_(CreateSolidBrush(RED))
    {
        SelectObject(dc(), brush_);
        SelectObject(dc(), GetStockObject(NULL_PEN));
    }
    ~Target()
    {
        SelectObject(dc(), GetStockObject(BLACK_PEN));
        SelectObject(dc(), GetStockObject(WHITE_BRUSH));
        DeleteObject(brush_);
    }
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    bool ready() const { return LetterCanvas::ready() && brush_; }

    int count(char letter) const
    {
        int n = 0;
        for (const std::string& row : picture()) n += int(std::count(row.begin(), row.end(), letter));
        return n;
    }

private:
    HBRUSH brush_;
};

// A region for the life of the object.
class Region {
public:
    explicit Region(HRGN region) : region_(region) {}
    ~Region() { DeleteObject(region_); }
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;
    operator HRGN() const { return region_; }

private:
    HRGN region_;
};

int rectangleCount(HRGN region)
{
    DWORD size = GetRegionData(region, 0, nullptr);
    std::vector<uint8_t> data(size);
    auto* header = reinterpret_cast<RGNDATA*>(data.data());
    return size >= sizeof(RGNDATAHEADER) && GetRegionData(region, size, header) == size
               ? int(header->rdh.nCount)
               : -1;
}

RECT boxOf(HRGN region)
{
    RECT box{-1, -1, -1, -1};
    GetRgnBox(region, &box);
    return box;
}

bool operator==(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class GdiRegionPath : public testing::Test {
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

TEST_F(GdiRegionPath, CombineRgnGivesEachModesBoxAndBands)
{
    // Two 10x10 squares overlapping by 5 each way; rectangles run in bands from the top.
    struct Case {
        int mode;
        int type;
        RECT box;
        int rectangles;
    };
    const Case cases[] = {
        {RGN_AND, SIMPLEREGION, {5, 5, 10, 10}, 1},  {RGN_OR, COMPLEXREGION, {0, 0, 15, 15}, 3},
        {RGN_XOR, COMPLEXREGION, {0, 0, 15, 15}, 4}, {RGN_DIFF, COMPLEXREGION, {0, 0, 10, 10}, 2},
        {RGN_COPY, SIMPLEREGION, {0, 0, 10, 10}, 1},
    };
    Region a(CreateRectRgn(0, 0, 10, 10));
    Region b(CreateRectRgn(5, 5, 15, 15));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Region out(CreateRectRgn(0, 0, 0, 0));
        EXPECT_EQ(CombineRgn(out, a, b, c.mode), c.type);
        EXPECT_TRUE(boxOf(out) == c.box);
        EXPECT_EQ(rectangleCount(out), c.rectangles);
    }
    Region apart(CreateRectRgn(20, 0, 30, 10));
    Region none(CreateRectRgn(0, 0, 0, 0));
    EXPECT_EQ(CombineRgn(none, a, apart, RGN_AND), NULLREGION);
    EXPECT_EQ(CombineRgn(none, a, b, 0), ERROR);
    // The destination may be a source; offsetting and testing points follow the pixels.
    EXPECT_EQ(CombineRgn(a, a, b, RGN_OR), COMPLEXREGION);
    EXPECT_EQ(OffsetRgn(a, 2, 1), COMPLEXREGION);
    EXPECT_TRUE(boxOf(a) == (RECT{2, 1, 17, 16}));
    EXPECT_TRUE(PtInRegion(a, 2, 1));
    EXPECT_FALSE(PtInRegion(a, 16, 1)) << "outside both squares";
    EXPECT_FALSE(PtInRegion(a, 17, 15)) << "right edges are outside";
    ASSERT_TRUE(SetRectRgn(a, 5, 5, 10, 10));
    Region same(CreateRectRgn(5, 5, 10, 10));
    EXPECT_TRUE(EqualRgn(a, same));
    EXPECT_FALSE(EqualRgn(a, b));
}

TEST_F(GdiRegionPath, PolygonRegionsFollowTheirFillMode)
{
    const POINT star[] = {{8, 0}, {13, 15}, {0, 5}, {16, 5}, {3, 15}};
    Region alternate(CreatePolygonRgn(star, 5, ALTERNATE));
    Region winding(CreatePolygonRgn(star, 5, WINDING));
    ASSERT_NE(static_cast<HRGN>(alternate), nullptr);
    EXPECT_FALSE(PtInRegion(alternate, 8, 8)) << "the middle";
    EXPECT_TRUE(PtInRegion(winding, 8, 8));
    for (HRGN r : {static_cast<HRGN>(alternate), static_cast<HRGN>(winding)}) {
        EXPECT_TRUE(PtInRegion(r, 8, 3)) << "the top point";
        EXPECT_TRUE(PtInRegion(r, 2, 6)) << "the left point";
        EXPECT_FALSE(PtInRegion(r, 0, 0));
    }
    Region middle(CreateRectRgn(0, 0, 0, 0));
    EXPECT_EQ(CombineRgn(middle, winding, alternate, RGN_DIFF), COMPLEXREGION);
    EXPECT_TRUE(PtInRegion(middle, 8, 8));
    EXPECT_FALSE(PtInRegion(middle, 8, 3));

    // A pixel is in when its centre is: a polygon on whole points is its rectangle.
    const POINT square[] = {{2, 2}, {8, 2}, {8, 6}, {2, 6}};
    Region polygon(CreatePolygonRgn(square, 4, ALTERNATE));
    Region rectangle(CreateRectRgn(2, 2, 8, 6));
    EXPECT_TRUE(EqualRgn(polygon, rectangle));
    const POINT nested[] = {{0, 0}, {8, 0}, {8, 8}, {0, 8}, {2, 2}, {6, 2}, {6, 6}, {2, 6}};
    const int counts[] = {4, 4};
    Region holed(CreatePolyPolygonRgn(nested, counts, 2, ALTERNATE));
    EXPECT_TRUE(boxOf(holed) == (RECT{0, 0, 8, 8}));
    EXPECT_FALSE(PtInRegion(holed, 4, 4));
    EXPECT_EQ(rectangleCount(holed), 4);

#if !defined(_WIN32)
    // Absurd extents are bounded rather than worked out a row at a time; Wine refuses points
    // beyond GDI's 27 bits instead, so the case is ours alone.
    const POINT huge[] = {{-2000000000, -2000000000}, {2000000000, -2000000000}, {0, 2000000000}};
    Region vast(CreatePolygonRgn(huge, 3, ALTERNATE));
    EXPECT_NE(static_cast<HRGN>(vast), nullptr);
    EXPECT_TRUE(PtInRegion(vast, 0, 0));
    EXPECT_TRUE(boxOf(vast) == (RECT{-65536, -65536, 65536, 65536}));

    // Slanted bars, each row its own band: one makes 120000 rectangles, ten too many to keep.
    std::vector<POINT> bars;
    for (LONG i = 0; i < 10; ++i) {
        LONG x = i * 16 - 60000;
        bars.insert(bars.end(), {{x, -60000}, {x + 8, -60000}, {x + 120008, 60000}, {x + 120000, 60000}});
    }
    const std::vector<int> fours(10, 4);
    Region one(CreatePolygonRgn(bars.data(), 4, ALTERNATE));
    EXPECT_EQ(rectangleCount(one), 120000);
    Region tooMany(CreatePolyPolygonRgn(bars.data(), fours.data(), 10, ALTERNATE));
    EXPECT_EQ(static_cast<HRGN>(tooMany), nullptr);
#endif
}

TEST_F(GdiRegionPath, EllipticRegionsAreSymmetricInTheirBox)
{
    Region ellipse(CreateEllipticRgn(0, 0, 10, 8));
    ASSERT_NE(static_cast<HRGN>(ellipse), nullptr);
    RECT box = boxOf(ellipse);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.top, 0);
    EXPECT_GE(box.right, 9);
    EXPECT_LE(box.right, 10);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 10; ++x) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            EXPECT_EQ(PtInRegion(ellipse, x, y), PtInRegion(ellipse, box.right - 1 - x, y));
            EXPECT_EQ(PtInRegion(ellipse, x, y), PtInRegion(ellipse, x, box.bottom - 1 - y));
        }
    }
    EXPECT_TRUE(PtInRegion(ellipse, 0, 4)) << "the middle row runs the whole width";
    EXPECT_TRUE(PtInRegion(ellipse, 5, 0)) << "the middle column the whole height";
    EXPECT_FALSE(PtInRegion(ellipse, 0, 0)) << "corners are out";
    EXPECT_FALSE(PtInRegion(ellipse, 1, 0));
    // By pixel centres, within the right and bottom edges as Ellipse draws.
    Target target(10, 8);
    ASSERT_TRUE(target.ready());
    ASSERT_TRUE(PaintRgn(target.dc(), ellipse));
    EXPECT_EQ(target.picture(), (Picture{"..rrrrr...", ".rrrrrrr..", "rrrrrrrrr.", "rrrrrrrrr.", "rrrrrrrrr.",
                                         ".rrrrrrr..", "..rrrrr...", ".........."}));
    Region round(CreateRoundRectRgn(0, 0, 10, 8, 4, 4));
    EXPECT_FALSE(PtInRegion(round, 0, 0));
    EXPECT_TRUE(PtInRegion(round, 2, 0));
    EXPECT_TRUE(PtInRegion(round, 0, 3));
}

TEST_F(GdiRegionPath, ExtSelectClipRgnCombinesWithTheClip)
{
    struct Case {
        int mode;
        int type;
        std::string row;
    };
    const Case cases[] = {
        {RGN_AND, SIMPLEREGION, "...rrr.."},  {RGN_OR, SIMPLEREGION, "rrrrrrrr"},
        {RGN_XOR, COMPLEXREGION, "rrr...rr"}, {RGN_DIFF, SIMPLEREGION, "rrr....."},
        {RGN_COPY, SIMPLEREGION, "...rrrrr"},
    };
    Region first(CreateRectRgn(0, 0, 6, 2));
    Region second(CreateRectRgn(3, 0, 8, 2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Target target(8, 2);
        ASSERT_TRUE(target.ready());
        ASSERT_EQ(SelectClipRgn(target.dc(), first), SIMPLEREGION);
        EXPECT_EQ(ExtSelectClipRgn(target.dc(), second, c.mode), c.type);
        ASSERT_TRUE(Rectangle(target.dc(), 0, 0, 9, 3));
        EXPECT_EQ(target.picture(), (Picture{c.row, c.row}));
    }
    Target target(8, 2);
    ASSERT_TRUE(target.ready());
    HDC dc = target.dc();
    ExtSelectClipRgn(dc, first, RGN_COPY);
    EXPECT_EQ(ExtSelectClipRgn(dc, nullptr, RGN_AND), ERROR) << "only RGN_COPY takes no region";
    RECT box{};
    EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
    EXPECT_TRUE(box == (RECT{0, 0, 6, 2}));
    EXPECT_EQ(OffsetClipRgn(dc, 1, 0), SIMPLEREGION);
    GetClipBox(dc, &box);
    EXPECT_TRUE(box == (RECT{1, 0, 7, 2}));
    EXPECT_EQ(ExtSelectClipRgn(dc, nullptr, RGN_COPY), SIMPLEREGION);
    GetClipBox(dc, &box);
    EXPECT_TRUE(box == (RECT{0, 0, 8, 2})) << "no clip: the whole bitmap";
    ASSERT_TRUE(Rectangle(dc, 0, 0, 9, 3));
    EXPECT_EQ(target.count('r'), 16);
}

TEST_F(GdiRegionPath, RegionsArePaintedFramedAndInverted)
{
    Target target(8, 6);
    ASSERT_TRUE(target.ready());
    HDC dc = target.dc();
    Region region(CreateRectRgn(1, 1, 7, 5));
    ASSERT_TRUE(PaintRgn(dc, region));
    ASSERT_TRUE(FrameRgn(dc, region, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)), 1, 1));
    EXPECT_EQ(target.picture(),
              (Picture{"........", ".######.", ".#rrrr#.", ".#rrrr#.", ".######.", "........"}));
    Region inner(CreateRectRgn(2, 2, 6, 4));
    ASSERT_TRUE(FillRgn(dc, inner, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))));
    ASSERT_TRUE(InvertRgn(dc, region));
    ASSERT_TRUE(InvertRgn(dc, region));
    EXPECT_EQ(target.picture(),
              (Picture{"........", ".######.", ".#....#.", ".#....#.", ".######.", "........"}));
    SetMapMode(dc, MM_ANISOTROPIC);
    SetViewportExtEx(dc, 2, 2, nullptr);
    Region logical(CreateRectRgn(0, 0, 1, 1));
    ASSERT_TRUE(PaintRgn(dc, logical)) << "in logical units: two pixels each way";
    EXPECT_EQ(target.picture()[0], "rr......");
    EXPECT_EQ(target.picture()[1], "rr#####.");
}

// The same drawing made directly and through a path gives the same pixels.
TEST_F(GdiRegionPath, PathsDrawWhatTheirCallsWouldHaveDrawn)
{
    const POINT triangle[] = {{1, 1}, {12, 3}, {4, 9}};
    Target direct(14, 10);
    Target path(14, 10);
    ASSERT_TRUE(direct.ready() && path.ready());
    SetPolyFillMode(direct.dc(), WINDING);
    SetPolyFillMode(path.dc(), WINDING);
    ASSERT_TRUE(Polygon(direct.dc(), triangle, 3));
    ASSERT_TRUE(BeginPath(path.dc()));
    ASSERT_TRUE(Polygon(path.dc(), triangle, 3));
    EXPECT_EQ(path.count('r'), 0) << "an open path draws nothing";
    ASSERT_TRUE(EndPath(path.dc()));
    ASSERT_TRUE(FillPath(path.dc()));
    EXPECT_EQ(path.picture(), direct.picture());
    EXPECT_FALSE(FillPath(path.dc())) << "the path is used up";

    SelectObject(direct.dc(), GetStockObject(BLACK_PEN));
    SelectObject(path.dc(), GetStockObject(BLACK_PEN));
    const POINT zigzag[] = {{0, 9}, {5, 2}, {9, 8}, {13, 0}};
    ASSERT_TRUE(Polyline(direct.dc(), zigzag, 4));
    BeginPath(path.dc());
    MoveToEx(path.dc(), zigzag[0].x, zigzag[0].y, nullptr);
    for (int i = 1; i < 4; ++i) LineTo(path.dc(), zigzag[i].x, zigzag[i].y);
    EndPath(path.dc());
    ASSERT_TRUE(StrokePath(path.dc()));
    EXPECT_EQ(path.picture(), direct.picture());
    SelectObject(direct.dc(), GetStockObject(NULL_PEN));
    SelectObject(path.dc(), GetStockObject(NULL_PEN));
}

TEST_F(GdiRegionPath, RectanglePathsClipAndBecomeRegions)
{
    Target target(8, 5);
    ASSERT_TRUE(target.ready());
    HDC dc = target.dc();
    EXPECT_FALSE(EndPath(dc)) << "no path is open";
    ASSERT_TRUE(BeginPath(dc));
    ASSERT_TRUE(Rectangle(dc, 2, 1, 6, 4));
    ASSERT_TRUE(EndPath(dc));
    POINT points[8];
    BYTE types[8];
    ASSERT_EQ(GetPath(dc, nullptr, nullptr, 0), 4);
    ASSERT_EQ(GetPath(dc, points, types, 8), 4);
    EXPECT_EQ(types[0], PT_MOVETO);
    EXPECT_EQ(types[1], PT_LINETO);
    EXPECT_EQ(types[3], PT_LINETO | PT_CLOSEFIGURE);
    // Counterclockwise from the top right corner, the right and bottom edges left out.
    const POINT corners[] = {{5, 1}, {2, 1}, {2, 3}, {5, 3}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(points[i].x, corners[i].x) << i;
        EXPECT_EQ(points[i].y, corners[i].y) << i;
    }
    ASSERT_TRUE(SelectClipPath(dc, RGN_COPY));
    ASSERT_TRUE(Rectangle(dc, 0, 0, 9, 6));
    // The path leaves out the rectangle's right and bottom edges, as Rectangle does.
    EXPECT_EQ(target.picture(), (Picture{"........", "..rrr...", "..rrr...", "........", "........"}));

    BeginPath(dc);
    Rectangle(dc, 2, 1, 6, 4);
    EndPath(dc);
    Region region(PathToRegion(dc));
    ASSERT_NE(static_cast<HRGN>(region), nullptr);
    EXPECT_TRUE(boxOf(region) == (RECT{2, 1, 5, 3}));
    EXPECT_EQ(PathToRegion(dc), nullptr) << "the path is used up";

    // Saved with the DC: a path begun after SaveDC is gone once restored.
    BeginPath(dc);
    SaveDC(dc);
    Rectangle(dc, 0, 0, 3, 3);
    RestoreDC(dc, -1);
    EndPath(dc);
    EXPECT_EQ(GetPath(dc, nullptr, nullptr, 0), 0);
    AbortPath(dc);
}

TEST_F(GdiRegionPath, WorldTransformsComeBeforeTheMapping)
{
    // Scaled by 2 and moved by (3, 1), through the world transform or the viewport.
    const POINT triangle[] = {{0, 0}, {5, 1}, {2, 4}};
    Target world(14, 10);
    Target mapped(14, 10);
    ASSERT_TRUE(world.ready() && mapped.ready());
    EXPECT_EQ(SetGraphicsMode(world.dc(), GM_ADVANCED), GM_COMPATIBLE);
    SetGraphicsMode(mapped.dc(), GM_ADVANCED);
    const XFORM scaleAndMove{2, 0, 0, 2, 3, 1};
    ASSERT_TRUE(SetWorldTransform(world.dc(), &scaleAndMove));
    SetMapMode(mapped.dc(), MM_ANISOTROPIC);
    SetViewportExtEx(mapped.dc(), 2, 2, nullptr);
    SetViewportOrgEx(mapped.dc(), 3, 1, nullptr);
    ASSERT_TRUE(Polygon(world.dc(), triangle, 3));
    ASSERT_TRUE(Polygon(mapped.dc(), triangle, 3));
    EXPECT_EQ(world.picture(), mapped.picture());
    POINT p{4, 3};
    ASSERT_TRUE(LPtoDP(world.dc(), &p, 1));
    EXPECT_EQ(p.x, 11);
    EXPECT_EQ(p.y, 7);
    ASSERT_TRUE(DPtoLP(world.dc(), &p, 1));
    EXPECT_EQ(p.x, 4);
    EXPECT_EQ(p.y, 3);

    // MWT_LEFTMULTIPLY applies the new transform first, MWT_RIGHTMULTIPLY after.
    const XFORM doubled{2, 0, 0, 1, 0, 0};
    const XFORM moved{1, 0, 0, 1, 10, 0};
    struct Case {
        DWORD mode;
        LONG x;
    };
    for (Case c : {Case{MWT_LEFTMULTIPLY, 12}, Case{MWT_RIGHTMULTIPLY, 22}}) {
        ASSERT_TRUE(SetWorldTransform(world.dc(), &moved));
        ASSERT_TRUE(ModifyWorldTransform(world.dc(), &doubled, c.mode));
        POINT q{1, 0};
        LPtoDP(world.dc(), &q, 1);
        EXPECT_EQ(q.x, c.x) << c.mode;
    }
    ASSERT_TRUE(ModifyWorldTransform(world.dc(), nullptr, MWT_IDENTITY));
    XFORM now{};
    ASSERT_TRUE(GetWorldTransform(world.dc(), &now));
    EXPECT_EQ(now.eM11, 1.0f);
    EXPECT_EQ(now.eDx, 0.0f);
}

TEST_F(GdiRegionPath, AQuarterTurnStandsARectangleUpright)
{
    Target target(10, 8);
    ASSERT_TRUE(target.ready());
    HDC dc = target.dc();
    SetGraphicsMode(dc, GM_ADVANCED);
    // (x, y) goes to (8 - y, x): the 4 by 2 rectangle at (1, 1) lies 2 wide and 4 high at x 5 to 7.
    const XFORM quarter{0, 1, -1, 0, 8, 0};
    ASSERT_TRUE(SetWorldTransform(dc, &quarter));
    ASSERT_TRUE(Rectangle(dc, 1, 1, 5, 3));
    Picture p = target.picture();
    for (int y = 2; y <= 3; ++y) {
        EXPECT_EQ(p[size_t(y)][5], 'r') << y;
        EXPECT_EQ(p[size_t(y)][6], 'r') << y;
    }
    EXPECT_EQ(p[2][3], '.') << "where the unturned rectangle would be";
    EXPECT_EQ(p[6][6], '.');
    int red = target.count('r');
    EXPECT_GE(red, 8);
    EXPECT_LE(red, 15);

    // A clip rectangle in logical units turns with the world.
    ASSERT_EQ(IntersectClipRect(dc, 0, 0, 3, 3), SIMPLEREGION);
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    ASSERT_TRUE(Rectangle(dc, -5, -5, 20, 20));
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    p = target.picture();
    EXPECT_EQ(p[0].substr(4, 5), ".###.");
    EXPECT_EQ(p[2].substr(4, 5), ".###.");
    EXPECT_EQ(p[3][6], 'r') << "outside the turned clip";
}

TEST_F(GdiRegionPath, AdvancedModeKeepsARectanglesRightAndBottomEdges)
{
    Target target(12, 5);
    ASSERT_TRUE(target.ready());
    HDC dc = target.dc();
    SetGraphicsMode(dc, GM_ADVANCED);
    ASSERT_TRUE(Rectangle(dc, 1, 1, 5, 4));
    SelectObject(dc, GetStockObject(BLACK_PEN));
    ASSERT_TRUE(Rectangle(dc, 7, 1, 11, 4));
    SelectObject(dc, GetStockObject(NULL_PEN));
    EXPECT_EQ(target.picture(),
              (Picture{"............", ".rrrr..#####", ".rrrr..#rrr#", ".rrrr..#rrr#", ".......#####"}));
}

TEST_F(GdiRegionPath, CompatibleModeRefusesWorldTransforms)
{
    Target target(8, 4);
    ASSERT_TRUE(target.ready());
    HDC dc = target.dc();
    EXPECT_EQ(GetGraphicsMode(dc), GM_COMPATIBLE);
    const XFORM moved{1, 0, 0, 1, 4, 0};
    EXPECT_FALSE(SetWorldTransform(dc, &moved));
#if !defined(_WIN32)
    // Documented to fail as SetWorldTransform does; Wine's succeeds and then draws through it.
    EXPECT_FALSE(ModifyWorldTransform(dc, &moved, MWT_LEFTMULTIPLY));
#endif
    ASSERT_TRUE(Rectangle(dc, 0, 0, 3, 3));
    EXPECT_EQ(target.picture()[0], "rr......");
    POINT p{1, 1};
    LPtoDP(dc, &p, 1);
    EXPECT_EQ(p.x, 1);
}

TEST_F(GdiRegionPath, ExtentsAndOriginsChangeByStepsToo)
{
    Target target(8, 4);
    ASSERT_TRUE(target.ready());
    HDC dc = target.dc();
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowExtEx(dc, 10, 10, nullptr);
    SetViewportExtEx(dc, 10, 10, nullptr);
    SIZE previous{};
    ASSERT_TRUE(ScaleViewportExtEx(dc, 3, 1, 1, 2, &previous));
    EXPECT_EQ(previous.cx, 10);
    ASSERT_TRUE(ScaleWindowExtEx(dc, 1, 1, 1, 1, nullptr));
    EXPECT_FALSE(ScaleWindowExtEx(dc, 1, 0, 1, 1, nullptr));
    ASSERT_TRUE(OffsetViewportOrgEx(dc, 1, 2, nullptr));
    ASSERT_TRUE(OffsetWindowOrgEx(dc, 2, 0, nullptr));
    POINT p{4, 4};
    ASSERT_TRUE(LPtoDP(dc, &p, 1));
    EXPECT_EQ(p.x, 7);  // (4 - 2) * 30 / 10 + 1
    EXPECT_EQ(p.y, 4);  // 4 * 5 / 10 + 2
    ASSERT_TRUE(DPtoLP(dc, &p, 1));
    EXPECT_EQ(p.x, 4);
    EXPECT_EQ(p.y, 4);
}

}  // namespace

// Curves turned by the world transform, and curves through a path, land within a pixel or so of
// the same curves drawn directly; only their edges may differ.
TEST_F(GdiRegionPath, TurnedAndPathCurvesFollowTheirDirectOnes)
{
    auto differing = [](const Picture& a, const Picture& b) {
        int n = 0;
        for (size_t y = 0; y < a.size(); ++y) {
            for (size_t x = 0; x < a[y].size(); ++x) n += a[y][x] != b[y][x];
        }
        return n;
    };
    Target turned(16, 16), upright(16, 16), path(16, 16);
    ASSERT_TRUE(turned.ready() && upright.ready() && path.ready());
    SetGraphicsMode(turned.dc(), GM_ADVANCED);
    const XFORM quarter{0, 1, -1, 0, 16, 0};  // (x, y) to (16 - y, x)
    ASSERT_TRUE(SetWorldTransform(turned.dc(), &quarter));
    ASSERT_TRUE(Ellipse(turned.dc(), 2, 1, 14, 7));  // to x 9 to 15, y 2 to 14
    ASSERT_TRUE(Ellipse(upright.dc(), 9, 2, 16, 14));
    // The turned box keeps its right and bottom edges, the upright one leaves them out.
    EXPECT_GT(upright.count('r'), 40);
    EXPECT_LE(differing(turned.picture(), upright.picture()), 20);

    Target pie(16, 16);
    ASSERT_TRUE(Pie(pie.dc(), 1, 1, 15, 15, 15, 8, 8, 1));  // the top right quarter, counterclockwise
    ASSERT_TRUE(BeginPath(path.dc()));
    ASSERT_TRUE(Pie(path.dc(), 1, 1, 15, 15, 15, 8, 8, 1));
    ASSERT_TRUE(EndPath(path.dc()));
    ASSERT_TRUE(FillPath(path.dc()));
    EXPECT_EQ(pie.picture()[5][12], 'r');
    EXPECT_EQ(path.picture()[5][12], 'r');
    EXPECT_EQ(path.picture()[12][3], '.') << "the other way round would take three quarters";
    EXPECT_LE(differing(pie.picture(), path.picture()), 12);
}

TEST_F(GdiRegionPath, DrawingOnFromTheCurrentPositionMovesIt)
{
    Target target(10, 10);
    ASSERT_TRUE(target.ready());
    HDC dc = target.dc();
    SelectObject(dc, GetStockObject(BLACK_PEN));
    MoveToEx(dc, 1, 1, nullptr);
    const POINT bends[] = {{6, 1}, {6, 5}, {2, 8}};
    ASSERT_TRUE(PolylineTo(dc, bends, 3));
    POINT at{};
    MoveToEx(dc, 0, 0, &at);
    EXPECT_EQ(at.x, 2);
    EXPECT_EQ(at.y, 8);
    EXPECT_EQ(target.picture(),
              (Picture{"..........", ".######...", "......#...", "......#...", "......#...", "......#...",
                       "....##....", "...#......", "..........", ".........."}));

    // ArcTo ends where its end ray meets the ellipse; AngleArc where its sweep ends.
    MoveToEx(dc, 0, 10, nullptr);
    ASSERT_TRUE(ArcTo(dc, 2, 1, 14, 11, 14, 6, 8, 1));
    MoveToEx(dc, 0, 10, &at);
    EXPECT_EQ(at.x, 8);
    EXPECT_EQ(at.y, 1);
    ASSERT_TRUE(BeginPath(dc));
    ASSERT_TRUE(AngleArc(dc, 8, 6, 5, 0, 90));
    MoveToEx(dc, 0, 0, &at);
    EXPECT_EQ(at.x, 8);
    EXPECT_EQ(at.y, 1);
    ASSERT_TRUE(EndPath(dc));
    POINT points[16];
    BYTE types[16];
    ASSERT_GE(GetPath(dc, points, types, 16), 5);
    // A line from where the pen stood, then a quarter circle as one Bézier curve, counterclockwise.
    const POINT expected[] = {{0, 10}, {12, 6}, {12, 3}, {10, 1}, {8, 1}};
    const BYTE kinds[] = {PT_MOVETO, PT_LINETO, PT_BEZIERTO, PT_BEZIERTO, PT_BEZIERTO};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(points[i].x, expected[i].x) << i;
        EXPECT_EQ(points[i].y, expected[i].y) << i;
        EXPECT_EQ(types[i], kinds[i]) << i;
    }
    AbortPath(dc);
    SelectObject(dc, GetStockObject(NULL_PEN));
}

TEST_F(GdiRegionPath, PolyDrawFollowsItsPointsTypes)
{
    Target target(8, 8);
    ASSERT_TRUE(target.ready());
    HDC dc = target.dc();
    const POINT points[] = {{1, 1}, {5, 1}, {5, 5}, {1, 5}, {2, 2}, {3, 2}, {4, 3}, {4, 4}};
    const BYTE types[] = {PT_MOVETO, PT_LINETO,   PT_LINETO,   PT_LINETO | PT_CLOSEFIGURE,
                          PT_MOVETO, PT_BEZIERTO, PT_BEZIERTO, PT_BEZIERTO};
    ASSERT_TRUE(BeginPath(dc));
    ASSERT_TRUE(PolyDraw(dc, points, types, 8));
    POINT at{};
    MoveToEx(dc, 0, 0, &at);
    EXPECT_EQ(at.x, 4);
    EXPECT_EQ(at.y, 4);
    ASSERT_TRUE(EndPath(dc));
    POINT got[16];
    BYTE kinds[16];
    ASSERT_EQ(GetPath(dc, got, kinds, 16), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(got[i].x, points[i].x) << i;
        EXPECT_EQ(got[i].y, points[i].y) << i;
        EXPECT_EQ(kinds[i], types[i]) << i;
    }
    AbortPath(dc);
    const BYTE unpaired[] = {PT_LINETO, PT_BEZIERTO};
    EXPECT_FALSE(PolyDraw(dc, points, unpaired, 2)) << "Béziers come three points at a time";

    // Drawn, the closed square is outlined whole.
    SelectObject(dc, GetStockObject(BLACK_PEN));
    ASSERT_TRUE(PolyDraw(dc, points, types, 4));
    SelectObject(dc, GetStockObject(NULL_PEN));
    EXPECT_EQ(target.picture(), (Picture{"........", ".#####..", ".#...#..", ".#...#..", ".#...#..",
                                         ".#####..", "........", "........"}));
}

TEST_F(GdiRegionPath, RegionDataGoesOutAndComesBackThroughATransform)
{
    Region region(CreateRectRgn(1, 1, 4, 3));
    DWORD size = GetRegionData(region, 0, nullptr);
    ASSERT_EQ(size, sizeof(RGNDATAHEADER) + sizeof(RECT));
    std::vector<uint8_t> data(size);
    auto* header = reinterpret_cast<RGNDATA*>(data.data());
    ASSERT_EQ(GetRegionData(region, size, header), size);
    EXPECT_EQ(GetRegionData(region, size - 1, header), 0u) << "too small";
    Region same(ExtCreateRegion(nullptr, size, header));
    EXPECT_TRUE(EqualRgn(same, region));
    const XFORM doubled{2, 0, 0, 2, 1, 0};
    Region scaled(ExtCreateRegion(&doubled, size, header));
    EXPECT_TRUE(boxOf(scaled) == (RECT{3, 2, 9, 6}));
#if !defined(_WIN32)
    // Wine takes the rectangles the header counts even past the bytes it is given; we refuse.
    EXPECT_EQ(ExtCreateRegion(nullptr, size - 1, header), nullptr) << "the rectangles run past the data";
#endif

    Target target(8, 4);
    ASSERT_TRUE(target.ready());
    EXPECT_EQ(GetClipRgn(target.dc(), same), 0) << "no clip";
    SelectClipRgn(target.dc(), scaled);
    EXPECT_EQ(GetClipRgn(target.dc(), same), 1);
    EXPECT_TRUE(EqualRgn(same, scaled));

    // Turned a quarter, points go out and come back.
    SetGraphicsMode(target.dc(), GM_ADVANCED);
    const XFORM singular{1, 2, 2, 4, 0, 0};
    EXPECT_FALSE(SetWorldTransform(target.dc(), &singular)) << "it could not be undone";
    const XFORM quarter{0, 1, -1, 0, 8, 0};
    ASSERT_TRUE(SetWorldTransform(target.dc(), &quarter));
    POINT p{3, 2};
    ASSERT_TRUE(LPtoDP(target.dc(), &p, 1));
    EXPECT_EQ(p.x, 6);
    EXPECT_EQ(p.y, 3);
    ASSERT_TRUE(DPtoLP(target.dc(), &p, 1));
    EXPECT_EQ(p.x, 3);
    EXPECT_EQ(p.y, 2);
}

TEST_F(GdiRegionPath, AWidenedPathFillsWhatItsStrokeWouldPaint)
{
    const POINT bend[] = {{2, 3}, {12, 3}, {12, 11}};
    Target stroked(16, 16), widened(16, 16);
    ASSERT_TRUE(stroked.ready() && widened.ready());
    for (Target* t : {&stroked, &widened}) {
        SelectObject(t->dc(), CreatePen(PS_SOLID, 3, RGB(0, 0, 0)));
        BeginPath(t->dc());
        Polyline(t->dc(), bend, 3);
        EndPath(t->dc());
    }
    ASSERT_TRUE(StrokePath(stroked.dc()));
    ASSERT_TRUE(WidenPath(widened.dc()));
    ASSERT_TRUE(FillPath(widened.dc()));
    Picture a = stroked.picture(), b = widened.picture();
    int differing = 0;
    for (size_t y = 0; y < a.size(); ++y) {
        for (size_t x = 0; x < a[y].size(); ++x) {
            differing += (a[y][x] == '#') != (b[y][x] == 'r');
        }
    }
    EXPECT_GT(stroked.count('#'), 40);
    // Our outline follows the stroke's pixels exactly; Wine's is a polygon of its own.
#if defined(_WIN32)
    EXPECT_LE(differing, 12);
#else
    EXPECT_EQ(differing, 0);
#endif
    for (Target* t : {&stroked, &widened}) {
        DeleteObject(SelectObject(t->dc(), GetStockObject(NULL_PEN)));
    }
#if !defined(_WIN32)
    // A one-pixel pen is documented to widen nothing; Wine's widens by it all the same.
    BeginPath(widened.dc());
    SelectObject(widened.dc(), GetStockObject(BLACK_PEN));
    Polyline(widened.dc(), bend, 3);
    EndPath(widened.dc());
    EXPECT_FALSE(WidenPath(widened.dc()));
    AbortPath(widened.dc());
    SelectObject(widened.dc(), GetStockObject(NULL_PEN));
#endif
}
