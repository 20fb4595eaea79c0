// The calls that set a DC's mapping, colours, modes and clip, and save and restore them.
#include "drawing_state.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "object_registry.h"
#include "plane_maths.h"
#include "regions.h"

using namespace win32;

namespace {

// Logical units to the inch of the fixed mapping modes, MM_LOMETRIC to MM_TWIPS.
constexpr int UNITS_PER_INCH[] = {254, 2540, 100, 1000, 1440};
// The device the fixed modes map onto: the screen's 96 pixels to the inch.
constexpr int PIXELS_PER_INCH = 96;

bool scalable(int mode) { return mode == MM_ISOTROPIC || mode == MM_ANISOTROPIC; }

// MM_ISOTROPIC keeps a logical unit as long on x as on y: the viewport's extent shrinks on the
// axis that would scale more, keeping its sign.
void keepIsotropic(DrawingState& state)
{
    if (state.mapMode != MM_ISOTROPIC) {
        return;
    }
    int64_t wx = std::llabs(int64_t{state.windowExtent.cx});
    int64_t wy = std::llabs(int64_t{state.windowExtent.cy});
    int64_t vx = std::llabs(int64_t{state.viewportExtent.cx});
    int64_t vy = std::llabs(int64_t{state.viewportExtent.cy});
    if (vx * wy > vy * wx) {
        int64_t shrunk = (vy * wx + wy / 2) / wy;
        state.viewportExtent.cx = LONG(state.viewportExtent.cx < 0 ? -shrunk : shrunk);
    } else if (vx * wy < vy * wx) {
        int64_t shrunk = (vx * wy + wx / 2) / wx;
        state.viewportExtent.cy = LONG(state.viewportExtent.cy < 0 ? -shrunk : shrunk);
    }
}

// Runs change on the state of a live DC; failure when there is none.
template <typename Result, typename Change> Result changeState(HDC dc, Result failure, Change change)
{
    auto lock = lockObjects();
    DrawingContext* context = findDrawingContext(dc);
    if (!context) {
        return failure;
    }
    return failOnNoMemory<Result>(failure, [&] { return change(*context); });
}

// The pieces of `from` outside `cut`: at most four disjoint rectangles.
void subtract(const PixelRect& from, const PixelRect& cut, std::vector<PixelRect>& out)
{
    PixelRect overlap{std::max(from.left, cut.left), std::max(from.top, cut.top),
                      std::min(from.right, cut.right), std::min(from.bottom, cut.bottom)};
    if (overlap.empty()) {
        out.push_back(from);
        return;
    }
    auto keep = [&](PixelRect piece) {
        if (!piece.empty()) out.push_back(piece);
    };
    keep({from.left, from.top, from.right, overlap.top});
    keep({from.left, overlap.bottom, from.right, from.bottom});
    keep({from.left, overlap.top, overlap.left, overlap.bottom});
    keep({overlap.right, overlap.top, from.right, overlap.bottom});
}

// Without a clip, every pixel may be drawn: the clip then starts as the largest rectangle.
std::vector<PixelRect> currentClip(const DrawingState& state)
{
    if (state.clipped) {
        return state.clip;
    }
    constexpr int64_t FAR = int64_t{1} << 40;
    return {PixelRect{-FAR, -FAR, FAR, FAR}};
}

// A logical rectangle that a rotating or shearing world transform turns on the device: the
// pixels whose centres it covers.
std::vector<PixelRect> turnedRect(const DrawingState& state, int left, int top, int right, int bottom)
{
    std::vector<std::vector<DevicePoint>> corners{{toDevice(state, left, top), toDevice(state, right, top),
                                                   toDevice(state, right, bottom),
                                                   toDevice(state, left, bottom)}};
    return polygonRects(corners, WINDING);
}

}  // namespace

namespace win32 {

DevicePoint toDevice(const DrawingState& s, double x, double y)
{
    if (s.graphicsMode == GM_ADVANCED) {
        const XFORM& w = s.world;
        double wx = x * w.eM11 + y * w.eM21 + w.eDx;
        y = x * w.eM12 + y * w.eM22 + w.eDy;
        x = wx;
    }
    return {(x - s.windowOrigin.x) * s.viewportExtent.cx / s.windowExtent.cx + s.viewportOrigin.x,
            (y - s.windowOrigin.y) * s.viewportExtent.cy / s.windowExtent.cy + s.viewportOrigin.y};
}

DevicePoint toLogical(const DrawingState& s, double x, double y)
{
    x = (x - s.viewportOrigin.x) * s.windowExtent.cx / s.viewportExtent.cx + s.windowOrigin.x;
    y = (y - s.viewportOrigin.y) * s.windowExtent.cy / s.viewportExtent.cy + s.windowOrigin.y;
    if (s.graphicsMode != GM_ADVANCED) {
        return {x, y};
    }
    const XFORM& w = s.world;
    double determinant = double(w.eM11) * w.eM22 - double(w.eM12) * w.eM21;
    if (determinant == 0) {
        return {0, 0};
    }
    x -= w.eDx;
    y -= w.eDy;
    return {(x * w.eM22 - y * w.eM21) / determinant, (y * w.eM11 - x * w.eM12) / determinant};
}

bool axisAligned(const DrawingState& s)
{
    return s.graphicsMode != GM_ADVANCED || (s.world.eM12 == 0 && s.world.eM21 == 0);
}

double deviceLengthX(const DrawingState& s, double length)
{
    if (s.graphicsMode == GM_ADVANCED) {
        length *= squareRoot(double(s.world.eM11) * s.world.eM11 + double(s.world.eM12) * s.world.eM12);
    }
    double scaled = length * s.viewportExtent.cx / s.windowExtent.cx;
    return scaled < 0 ? -scaled : scaled;
}

double deviceLengthY(const DrawingState& s, double length)
{
    if (s.graphicsMode == GM_ADVANCED) {
        length *= squareRoot(double(s.world.eM21) * s.world.eM21 + double(s.world.eM22) * s.world.eM22);
    }
    double scaled = length * s.viewportExtent.cy / s.windowExtent.cy;
    return scaled < 0 ? -scaled : scaled;
}

int regionType(const std::vector<PixelRect>& rects)
{
    return rects.empty() ? NULLREGION : rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

PixelRect deviceRect(const DrawingState& state, int left, int top, int right, int bottom)
{
    DevicePoint a = toDevice(state, left, top);
    DevicePoint b = toDevice(state, right, bottom);
    auto pixel = [](double v) { return wholeRound(v); };
    return {pixel(std::min(a.x, b.x)), pixel(std::min(a.y, b.y)), pixel(std::max(a.x, b.x)),
            pixel(std::max(a.y, b.y))};
}

}  // namespace win32

int WINAPI SaveDC(HDC dc)
{
    return changeState(dc, 0, [](DrawingContext& context) {
        context.saved.push_back(context.state);
        return int(context.saved.size());
    });
}

BOOL WINAPI RestoreDC(HDC dc, int saved)
{
    return changeState(dc, FALSE, [&](DrawingContext& context) -> BOOL {
        auto depth = int64_t(context.saved.size());
        int64_t level = saved < 0 ? depth + saved + 1 : saved;
        if (saved == 0 || level < 1 || level > depth) {
            return FALSE;
        }
        std::vector<HFONT> fonts{context.state.font};
        for (size_t i = size_t(level - 1); i < context.saved.size(); ++i)
            fonts.push_back(context.saved[i].font);
        context.state = std::move(context.saved[size_t(level - 1)]);
        context.saved.resize(size_t(level - 1));
        for (HFONT font : fonts) releaseFont(font);
        // A pen or brush deleted while only a saved state held it is gone: the stock ones stand in.
        if (!findObject<Pen>(context.state.pen)) {
            context.state.pen = static_cast<HPEN>(stockObject(BLACK_PEN));
        }
        if (!findObject<Brush>(context.state.brush)) {
            context.state.brush = static_cast<HBRUSH>(stockObject(WHITE_BRUSH));
        }
        return TRUE;
    });
}

int WINAPI SetMapMode(HDC dc, int mode)
{
    if (mode < MM_TEXT || mode > MM_ANISOTROPIC) {
        return 0;
    }
    return changeState(dc, 0, [&](DrawingContext& context) {
        DrawingState& state = context.state;
        int previous = std::exchange(state.mapMode, mode);
        if (mode == MM_TEXT) {
            state.windowExtent = {1, 1};
            state.viewportExtent = {1, 1};
        } else if (!scalable(mode)) {
            int units = UNITS_PER_INCH[mode - MM_LOMETRIC];
            state.windowExtent = {units, units};
            state.viewportExtent = {PIXELS_PER_INCH, -PIXELS_PER_INCH};
        }
        keepIsotropic(state);
        return previous;
    });
}

int WINAPI GetMapMode(HDC dc)
{
    return changeState(dc, 0, [](DrawingContext& context) { return context.state.mapMode; });
}

BOOL WINAPI SetWindowOrgEx(HDC dc, int x, int y, POINT* previous)
{
    return changeState(dc, FALSE, [&](DrawingContext& context) {
        if (previous) *previous = context.state.windowOrigin;
        context.state.windowOrigin = {x, y};
        return TRUE;
    });
}

BOOL WINAPI SetViewportOrgEx(HDC dc, int x, int y, POINT* previous)
{
    return changeState(dc, FALSE, [&](DrawingContext& context) {
        if (previous) *previous = context.state.viewportOrigin;
        context.state.viewportOrigin = {x, y};
        return TRUE;
    });
}

// Extents change only in the two scalable modes; in the others the call does nothing.
BOOL WINAPI SetWindowExtEx(HDC dc, int x, int y, SIZE* previous)
{
    return changeState(dc, FALSE, [&](DrawingContext& context) -> BOOL {
        DrawingState& state = context.state;
        if (previous) *previous = state.windowExtent;
        if (!scalable(state.mapMode)) {
            return TRUE;
        }
        if (x == 0 || y == 0) {
            return FALSE;
        }
        state.windowExtent = {x, y};
        keepIsotropic(state);
        return TRUE;
    });
}

BOOL WINAPI SetViewportExtEx(HDC dc, int x, int y, SIZE* previous)
{
    return changeState(dc, FALSE, [&](DrawingContext& context) -> BOOL {
        DrawingState& state = context.state;
        if (previous) *previous = state.viewportExtent;
        if (!scalable(state.mapMode)) {
            return TRUE;
        }
        if (x == 0 || y == 0) {
            return FALSE;
        }
        state.viewportExtent = {x, y};
        keepIsotropic(state);
        return TRUE;
    });
}

BOOL WINAPI LPtoDP(HDC dc, POINT* points, int count)
{
    if (count < 0 || (!points && count > 0)) {
        return FALSE;
    }
    return changeState(dc, FALSE, [&](DrawingContext& context) {
        for (int i = 0; i < count; ++i) {
            DevicePoint p = toDevice(context.state, points[i].x, points[i].y);
            points[i] = {LONG(wholeRound(p.x)), LONG(wholeRound(p.y))};
        }
        return TRUE;
    });
}

COLORREF WINAPI SetBkColor(HDC dc, COLORREF colour)
{
    return changeState(dc, COLORREF{CLR_INVALID}, [&](DrawingContext& context) {
        return std::exchange(context.state.background, colour & 0xFFFFFF);
    });
}

int WINAPI SetBkMode(HDC dc, int mode)
{
    if (mode != TRANSPARENT && mode != OPAQUE) {
        return 0;
    }
    return changeState(
        dc, 0, [&](DrawingContext& context) { return std::exchange(context.state.backgroundMode, mode); });
}

int WINAPI SetROP2(HDC dc, int mode)
{
    if (mode < R2_BLACK || mode > R2_WHITE) {
        return 0;
    }
    return changeState(dc, 0,
                       [&](DrawingContext& context) { return std::exchange(context.state.rop2, mode); });
}

int WINAPI SetPolyFillMode(HDC dc, int mode)
{
    if (mode != ALTERNATE && mode != WINDING) {
        return 0;
    }
    return changeState(dc, 0,
                       [&](DrawingContext& context) { return std::exchange(context.state.fillMode, mode); });
}

int WINAPI SetArcDirection(HDC dc, int direction)
{
    if (direction != AD_COUNTERCLOCKWISE && direction != AD_CLOCKWISE) {
        return 0;
    }
    return changeState(
        dc, 0, [&](DrawingContext& context) { return std::exchange(context.state.arcDirection, direction); });
}

HRGN WINAPI CreateRectRgn(int left, int top, int right, int bottom)
{
    return failOnNoMemory<HRGN>(nullptr, [&] {
        Region region;
        PixelRect rect{std::min(left, right), std::min(top, bottom), std::max(left, right),
                       std::max(top, bottom)};
        if (!rect.empty()) {
            region.rects.push_back(rect);
        }
        auto lock = lockObjects();
        return static_cast<HRGN>(addObject(std::move(region)));
    });
}

// A copy of the region becomes the clip; no region takes the clip away.
int WINAPI SelectClipRgn(HDC dc, HRGN region)
{
    return changeState(dc, int{ERROR}, [&](DrawingContext& context) -> int {
        DrawingState& state = context.state;
        if (!region) {
            state.clipped = false;
            state.clip.clear();
            return SIMPLEREGION;
        }
        const auto* found = findObject<Region>(region);
        if (!found) {
            return ERROR;
        }
        state.clipped = true;
        state.clip = found->rects;
        return regionType(state.clip);
    });
}

int WINAPI IntersectClipRect(HDC dc, int left, int top, int right, int bottom)
{
    return changeState(dc, int{ERROR}, [&](DrawingContext& context) {
        DrawingState& state = context.state;
        if (!axisAligned(state)) {
            state.clip =
                combineRects(currentClip(state), turnedRect(state, left, top, right, bottom), RGN_AND);
            state.clipped = true;
            return regionType(state.clip);
        }
        PixelRect cut = deviceRect(state, left, top, right, bottom);
        std::vector<PixelRect> kept;
        for (const PixelRect& r : currentClip(state)) {
            PixelRect overlap{std::max(r.left, cut.left), std::max(r.top, cut.top),
                              std::min(r.right, cut.right), std::min(r.bottom, cut.bottom)};
            if (!overlap.empty()) kept.push_back(overlap);
        }
        state.clipped = true;
        state.clip = std::move(kept);
        return regionType(state.clip);
    });
}

int WINAPI ExcludeClipRect(HDC dc, int left, int top, int right, int bottom)
{
    return changeState(dc, int{ERROR}, [&](DrawingContext& context) {
        DrawingState& state = context.state;
        if (!axisAligned(state)) {
            state.clip =
                combineRects(currentClip(state), turnedRect(state, left, top, right, bottom), RGN_DIFF);
            state.clipped = true;
            return regionType(state.clip);
        }
        PixelRect cut = deviceRect(state, left, top, right, bottom);
        std::vector<PixelRect> kept;
        for (const PixelRect& r : currentClip(state)) subtract(r, cut, kept);
        state.clipped = true;
        state.clip = std::move(kept);
        return regionType(state.clip);
    });
}

// World transforms, and the mapping changed by steps, as the metafile records set them.

namespace {

bool invertible(const XFORM& x) { return double(x.eM11) * x.eM22 - double(x.eM12) * x.eM21 != 0; }

// First a, then b.
XFORM product(const XFORM& a, const XFORM& b)
{
    return {a.eM11 * b.eM11 + a.eM12 * b.eM21,       a.eM11 * b.eM12 + a.eM12 * b.eM22,
            a.eM21 * b.eM11 + a.eM22 * b.eM21,       a.eM21 * b.eM12 + a.eM22 * b.eM22,
            a.eDx * b.eM11 + a.eDy * b.eM21 + b.eDx, a.eDx * b.eM12 + a.eDy * b.eM22 + b.eDy};
}

constexpr XFORM IDENTITY{1, 0, 0, 1, 0, 0};

// Extents scaled by whole-number ratios, in the scalable modes only.
BOOL scaleExtent(HDC dc, bool viewport, int xNumerator, int xDenominator, int yNumerator, int yDenominator,
                 SIZE* previous)
{
    return changeState(dc, FALSE, [&](DrawingContext& context) -> BOOL {
        DrawingState& state = context.state;
        SIZE& extent = viewport ? state.viewportExtent : state.windowExtent;
        if (previous) *previous = extent;
        if (!scalable(state.mapMode)) {
            return TRUE;
        }
        if (xDenominator == 0 || yDenominator == 0) {
            return FALSE;
        }
        int64_t x = int64_t{extent.cx} * xNumerator / xDenominator;
        int64_t y = int64_t{extent.cy} * yNumerator / yDenominator;
        if (x == 0 || y == 0 || x != LONG(x) || y != LONG(y)) {
            return FALSE;
        }
        extent = {LONG(x), LONG(y)};
        keepIsotropic(state);
        return TRUE;
    });
}

}  // namespace

// GM_COMPATIBLE draws as if the world transform were the identity.
int WINAPI SetGraphicsMode(HDC dc, int mode)
{
    if (mode != GM_COMPATIBLE && mode != GM_ADVANCED) {
        return 0;
    }
    return changeState(
        dc, 0, [&](DrawingContext& context) { return std::exchange(context.state.graphicsMode, mode); });
}

int WINAPI GetGraphicsMode(HDC dc)
{
    return changeState(dc, 0, [](DrawingContext& context) { return context.state.graphicsMode; });
}

// Only in GM_ADVANCED, and only a transform that can be undone, so DPtoLP always has an answer.
BOOL WINAPI SetWorldTransform(HDC dc, const XFORM* transform)
{
    if (!transform || !invertible(*transform)) {
        return FALSE;
    }
    return changeState(dc, FALSE, [&](DrawingContext& context) -> BOOL {
        if (context.state.graphicsMode != GM_ADVANCED) {
            return FALSE;
        }
        context.state.world = *transform;
        return TRUE;
    });
}

BOOL WINAPI ModifyWorldTransform(HDC dc, const XFORM* transform, DWORD mode)
{
    if (mode != MWT_IDENTITY && (!transform || (mode != MWT_LEFTMULTIPLY && mode != MWT_RIGHTMULTIPLY))) {
        return FALSE;
    }
    return changeState(dc, FALSE, [&](DrawingContext& context) -> BOOL {
        DrawingState& state = context.state;
        if (state.graphicsMode != GM_ADVANCED) {
            return FALSE;
        }
        XFORM made = mode == MWT_IDENTITY       ? IDENTITY
                     : mode == MWT_LEFTMULTIPLY ? product(*transform, state.world)
                                                : product(state.world, *transform);
        if (!invertible(made)) {
            return FALSE;
        }
        state.world = made;
        return TRUE;
    });
}

BOOL WINAPI GetWorldTransform(HDC dc, XFORM* transform)
{
    if (!transform) {
        return FALSE;
    }
    return changeState(dc, FALSE, [&](DrawingContext& context) {
        *transform = context.state.world;
        return TRUE;
    });
}

BOOL WINAPI DPtoLP(HDC dc, POINT* points, int count)
{
    if (count < 0 || (!points && count > 0)) {
        return FALSE;
    }
    return changeState(dc, FALSE, [&](DrawingContext& context) {
        for (int i = 0; i < count; ++i) {
            DevicePoint p = toLogical(context.state, points[i].x, points[i].y);
            points[i] = {LONG(std::clamp<int64_t>(wholeRound(p.x), INT32_MIN, INT32_MAX)),
                         LONG(std::clamp<int64_t>(wholeRound(p.y), INT32_MIN, INT32_MAX))};
        }
        return TRUE;
    });
}

BOOL WINAPI OffsetViewportOrgEx(HDC dc, int x, int y, POINT* previous)
{
    return changeState(dc, FALSE, [&](DrawingContext& context) {
        POINT& origin = context.state.viewportOrigin;
        if (previous) *previous = origin;
        origin = {LONG(uint32_t(origin.x) + uint32_t(x)), LONG(uint32_t(origin.y) + uint32_t(y))};
        return TRUE;
    });
}

BOOL WINAPI OffsetWindowOrgEx(HDC dc, int x, int y, POINT* previous)
{
    return changeState(dc, FALSE, [&](DrawingContext& context) {
        POINT& origin = context.state.windowOrigin;
        if (previous) *previous = origin;
        origin = {LONG(uint32_t(origin.x) + uint32_t(x)), LONG(uint32_t(origin.y) + uint32_t(y))};
        return TRUE;
    });
}

BOOL WINAPI ScaleViewportExtEx(HDC dc, int xNumerator, int xDenominator, int yNumerator, int yDenominator,
                               SIZE* previous)
{
    return scaleExtent(dc, true, xNumerator, xDenominator, yNumerator, yDenominator, previous);
}

BOOL WINAPI ScaleWindowExtEx(HDC dc, int xNumerator, int xDenominator, int yNumerator, int yDenominator,
                             SIZE* previous)
{
    return scaleExtent(dc, false, xNumerator, xDenominator, yNumerator, yDenominator, previous);
}
