// Recording paths, and the path calls that do not draw.
#include "paths.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <utility>

#include "drawing_state.h"
#include "object_registry.h"
#include "plane_maths.h"
#include "regions.h"

using namespace win32;

namespace {

constexpr double PI = std::numbers::pi;

DevicePoint wholeDevice(const DrawingState& state, const POINT& p)
{
    DevicePoint d = toDevice(state, p.x, p.y);
    return {double(wholeRound(d.x)), double(wholeRound(d.y))};
}

bool figureOpen(const PathPoints& path) { return !path.empty() && !(path.back().type & PT_CLOSEFIGURE); }

void add(PathPoints& path, DevicePoint p, BYTE type) { path.push_back({p.x, p.y, type}); }

// A shape's own frame on the device: its point (s, t), each in [-1, 1], is centre + s u + t v,
// with u and v where its logical x and y axes go. Bézier control points map through it exactly.
struct Frame {
    DevicePoint centre;
    DevicePoint u;
    DevicePoint v;

    DevicePoint at(double s, double t) const
    {
        return {centre.x + s * u.x + t * v.x, centre.y + s * u.y + t * v.y};
    }

    // The frame's (s, t) of a device point; false when the frame is flat.
    bool local(DevicePoint p, double* s, double* t) const
    {
        double determinant = u.x * v.y - u.y * v.x;
        if (determinant == 0) {
            return false;
        }
        double dx = p.x - centre.x, dy = p.y - centre.y;
        *s = (dx * v.y - dy * v.x) / determinant;
        *t = (u.x * dy - u.y * dx) / determinant;
        return true;
    }
};

// Unturned, the device box with its right and bottom edges left out, as the drawing calls frame
// their shapes, unless kept; turned, the logical box carried through the transform.
Frame boxFrame(const DrawingState& state, int left, int top, int right, int bottom, bool keepEdges = false)
{
    if (axisAligned(state)) {
        PixelRect box = deviceRect(state, left, top, right, bottom);
        double edge = keepEdges ? 0 : 1;
        double l = double(box.left), t = double(box.top), r = double(box.right) - edge,
               b = double(box.bottom) - edge;
        return {{(l + r) / 2, (t + b) / 2}, {std::max(0.0, (r - l) / 2), 0}, {0, std::max(0.0, (b - t) / 2)}};
    }
    double cx = (double(left) + right) / 2, cy = (double(top) + bottom) / 2;
    DevicePoint centre = toDevice(state, cx, cy);
    DevicePoint xEnd = toDevice(state, std::max(left, right), cy);
    DevicePoint yEnd = toDevice(state, cx, std::max(top, bottom));
    return {centre, {xEnd.x - centre.x, xEnd.y - centre.y}, {yEnd.x - centre.x, yEnd.y - centre.y}};
}

// Bézier curves along the ellipse of the frame's centre (cs, ct) and radii (a, b), from angle
// `from` to `to`, a quarter turn at most each; angles grow from the frame's x towards its y.
void addArc(PathPoints& path, const Frame& frame, double cs, double ct, double a, double b, double from,
            double to)
{
    double sweep = to - from;
    auto pieces = std::clamp<int64_t>(wholeCeil((sweep < 0 ? -sweep : sweep) / (PI / 2) - 1e-9), 1, 64);
    double step = sweep / double(pieces);
    double halfSine, halfCosine;
    sineCosine(step / 2, &halfSine, &halfCosine);
    // 4/3 tan(step / 4), by the half-angle rule.
    double k = 4.0 / 3.0 * (1 - halfCosine) / (halfSine == 0 ? 1 : halfSine);
    double s0, c0;
    sineCosine(from, &s0, &c0);
    for (int64_t i = 1; i <= pieces; ++i) {
        double s1, c1;
        sineCosine(from + step * double(i), &s1, &c1);
        add(path, frame.at(cs + a * (c0 - k * s0), ct + b * (s0 + k * c0)), PT_BEZIERTO);
        add(path, frame.at(cs + a * (c1 + k * s1), ct + b * (s1 - k * c1)), PT_BEZIERTO);
        add(path, frame.at(cs + a * c1, ct + b * s1), PT_BEZIERTO);
        s0 = s1;
        c0 = c1;
    }
}

// Counterclockwise, as the device shows it, is towards the frame's negative y.
double turnOf(const DrawingState& state) { return state.arcDirection == AD_CLOCKWISE ? 1.0 : -1.0; }

// Rounding the curves' steps to whole pixels, as the drawing calls place their points.
void addFlatCurve(std::vector<DevicePoint>& flat, DevicePoint p0, DevicePoint p1, DevicePoint p2,
                  DevicePoint p3)
{
    auto span = [](DevicePoint a, DevicePoint b) {
        double dx = a.x - b.x, dy = a.y - b.y;
        return (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy);
    };
    double reach = span(p0, p1) + span(p1, p2) + span(p2, p3);
    auto steps = std::clamp<int64_t>(wholeCeil(reach), 1, 4096);
    for (int64_t step = 1; step <= steps; ++step) {
        double t = double(step) / double(steps);
        double u = 1 - t;
        double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        DevicePoint whole{double(wholeRound(a * p0.x + b * p1.x + c * p2.x + d * p3.x)),
                          double(wholeRound(a * p0.y + b * p1.y + c * p2.y + d * p3.y))};
        if (flat.empty() || whole.x != flat.back().x || whole.y != flat.back().y) {
            flat.push_back(whole);
        }
    }
}

}  // namespace

namespace win32 {

void pathMoveTo(PathPoints& path, DevicePoint p)
{
    if (!path.empty() && path.back().type == PT_MOVETO) {
        path.back() = {p.x, p.y, PT_MOVETO};
        return;
    }
    add(path, p, PT_MOVETO);
}

void pathLineTo(PathPoints& path, DevicePoint from, DevicePoint p)
{
    if (!figureOpen(path)) {
        add(path, from, PT_MOVETO);
    }
    add(path, p, PT_LINETO);
}

void pathCloseFigure(PathPoints& path)
{
    if (figureOpen(path) && path.back().type != PT_MOVETO) {
        path.back().type |= PT_CLOSEFIGURE;
    }
}

void pathPolyline(const DrawingState& state, PathPoints& path, const POINT* points, size_t count)
{
    pathMoveTo(path, wholeDevice(state, points[0]));
    for (size_t i = 1; i < count; ++i) add(path, wholeDevice(state, points[i]), PT_LINETO);
}

void pathPolylineTo(const DrawingState& state, PathPoints& path, const POINT* points, size_t count)
{
    DevicePoint from = wholeDevice(state, state.position);
    for (size_t i = 0; i < count; ++i) pathLineTo(path, from, wholeDevice(state, points[i]));
}

void pathPolygon(const DrawingState& state, PathPoints& path, const POINT* points, size_t count)
{
    add(path, wholeDevice(state, points[0]), PT_MOVETO);
    for (size_t i = 1; i < count; ++i) add(path, wholeDevice(state, points[i]), PT_LINETO);
    pathCloseFigure(path);
}

void pathBeziers(const DrawingState& state, PathPoints& path, const POINT* points, size_t count)
{
    pathMoveTo(path, wholeDevice(state, points[0]));
    for (size_t i = 1; i < count; ++i) add(path, wholeDevice(state, points[i]), PT_BEZIERTO);
}

void pathBeziersTo(const DrawingState& state, PathPoints& path, const POINT* points, size_t count)
{
    if (!figureOpen(path)) {
        add(path, wholeDevice(state, state.position), PT_MOVETO);
    }
    for (size_t i = 0; i < count; ++i) add(path, wholeDevice(state, points[i]), PT_BEZIERTO);
}

void pathRectangle(const DrawingState& state, PathPoints& path, int left, int top, int right, int bottom)
{
    // GM_ADVANCED keeps a rectangle's right and bottom edges.
    Frame f = boxFrame(state, left, top, right, bottom, state.graphicsMode == GM_ADVANCED);
    const double corners[2][4][2] = {{{1, -1}, {-1, -1}, {-1, 1}, {1, 1}},   // counterclockwise
                                     {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}}};  // clockwise
    const auto& order = corners[state.arcDirection == AD_CLOCKWISE ? 1 : 0];
    add(path, f.at(order[0][0], order[0][1]), PT_MOVETO);
    for (int i = 1; i < 4; ++i) add(path, f.at(order[i][0], order[i][1]), PT_LINETO);
    pathCloseFigure(path);
}

void pathRoundRect(const DrawingState& state, PathPoints& path, int left, int top, int right, int bottom,
                   int width, int height)
{
    Frame f = boxFrame(state, left, top, right, bottom);
    double boxWidth = std::llabs(int64_t{right} - left), boxHeight = std::llabs(int64_t{bottom} - top);
    double a = boxWidth == 0 ? 0 : std::min(1.0, double(std::llabs(width)) / boxWidth);
    double b = boxHeight == 0 ? 0 : std::min(1.0, double(std::llabs(height)) / boxHeight);
    if (a <= 0 || b <= 0) {
        pathRectangle(state, path, left, top, right, bottom);
        return;
    }
    // Drawn counterclockwise; mirrored top to bottom, the same shape runs clockwise.
    if (state.arcDirection == AD_CLOCKWISE) {
        f.v = {-f.v.x, -f.v.y};
    }
    add(path, f.at(1, -1 + b), PT_MOVETO);
    addArc(path, f, 1 - a, -1 + b, a, b, 0, -PI / 2);
    add(path, f.at(-1 + a, -1), PT_LINETO);
    addArc(path, f, -1 + a, -1 + b, a, b, -PI / 2, -PI);
    add(path, f.at(-1, 1 - b), PT_LINETO);
    addArc(path, f, -1 + a, 1 - b, a, b, -PI, -3 * PI / 2);
    add(path, f.at(1 - a, 1), PT_LINETO);
    addArc(path, f, 1 - a, 1 - b, a, b, -3 * PI / 2, -2 * PI);
    pathCloseFigure(path);
}

DevicePoint pathArc(const DrawingState& state, PathPoints& path, int left, int top, int right, int bottom,
                    int xStart, int yStart, int xEnd, int yEnd, ArcShape shape)
{
    DevicePoint position = wholeDevice(state, state.position);
    Frame f = boxFrame(state, left, top, right, bottom);
    double turn = turnOf(state);
    double from = 0, to = 2 * PI * turn;
    if (shape != ArcShape::ELLIPSE) {
        double s, t;
        if (!f.local(toDevice(state, xStart, yStart), &s, &t)) {
            return position;
        }
        from = arcTangent2(t, s);
        if (!f.local(toDevice(state, xEnd, yEnd), &s, &t)) {
            return position;
        }
        to = arcTangent2(t, s);
        if (turn > 0 && to <= from) {
            to += 2 * PI;
        } else if (turn < 0 && to >= from) {
            to -= 2 * PI;
        }
    }
    double s0, c0;
    sineCosine(from, &s0, &c0);
    if (shape == ArcShape::PIE) {
        add(path, f.centre, PT_MOVETO);
        add(path, f.at(c0, s0), PT_LINETO);
    } else if (shape == ArcShape::ARC_TO) {
        pathLineTo(path, position, f.at(c0, s0));
    } else {
        add(path, f.at(c0, s0), PT_MOVETO);
    }
    addArc(path, f, 0, 0, 1, 1, from, to);
    if (shape != ArcShape::ARC && shape != ArcShape::ARC_TO) {
        pathCloseFigure(path);
    }
    return {path.back().x, path.back().y};
}

DevicePoint pathAngleArc(const DrawingState& state, PathPoints& path, int x, int y, DWORD radius,
                         double start, double sweep)
{
    // The circle's box, framed as Arc frames its box, so an AngleArc meets the ArcTo it stands for.
    auto side = [](int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    Frame f = boxFrame(state, side(int64_t{x} - radius), side(int64_t{y} - radius), side(int64_t{x} + radius),
                       side(int64_t{y} + radius));
    // Degrees counterclockwise from the x axis, as the device shows them: towards negative y.
    sweep = std::clamp(sweep, -16 * 360.0, 16 * 360.0);
    double from = -start * PI / 180, to = from - sweep * PI / 180;
    double s0, c0;
    sineCosine(from, &s0, &c0);
    pathLineTo(path, wholeDevice(state, state.position), f.at(c0, s0));
    addArc(path, f, 0, 0, 1, 1, from, to);
    return {path.back().x, path.back().y};
}

bool validPolyDraw(const BYTE* types, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        BYTE kind = types[i] & ~PT_CLOSEFIGURE;
        if (types[i] == PT_MOVETO || kind == PT_LINETO) {
            continue;
        }
        // Béziers come three points at a time, and only the last may close the figure.
        if (kind != PT_BEZIERTO || i + 2 >= count || types[i] != PT_BEZIERTO || types[i + 1] != PT_BEZIERTO ||
            (types[i + 2] & ~PT_CLOSEFIGURE) != PT_BEZIERTO) {
            return false;
        }
        i += 2;
    }
    return true;
}

DevicePoint pathPolyDraw(const DrawingState& state, PathPoints& path, const POINT* points, const BYTE* types,
                         size_t count)
{
    DevicePoint at = wholeDevice(state, state.position);
    for (size_t i = 0; i < count; ++i) {
        DevicePoint p = wholeDevice(state, points[i]);
        if (types[i] == PT_MOVETO) {
            pathMoveTo(path, p);
        } else if ((types[i] & ~PT_CLOSEFIGURE) == PT_LINETO) {
            pathLineTo(path, at, p);
        } else {
            if (!figureOpen(path)) add(path, at, PT_MOVETO);
            add(path, p, PT_BEZIERTO);
            add(path, wholeDevice(state, points[i + 1]), PT_BEZIERTO);
            i += 2;
            p = wholeDevice(state, points[i]);
            add(path, p, PT_BEZIERTO);
        }
        at = p;
        if (types[i] & PT_CLOSEFIGURE) pathCloseFigure(path);
    }
    return at;
}

std::vector<FlatFigure> flatFigures(const PathPoints& path)
{
    std::vector<FlatFigure> figures;
    for (size_t i = 0; i < path.size(); ++i) {
        const PathPoint& p = path[i];
        BYTE kind = p.type & ~PT_CLOSEFIGURE;
        if (kind == PT_MOVETO || figures.empty() || figures.back().closed) {
            figures.push_back({{}, false});
            if (kind != PT_MOVETO && i > 0) {
                // A figure closed and not moved on from starts again where the last one started.
                const auto& last = figures[figures.size() - 2].points;
                if (!last.empty()) figures.back().points.push_back(last.front());
            }
        }
        auto& flat = figures.back().points;
        if (kind == PT_BEZIERTO && i + 2 < path.size() && !flat.empty()) {
            DevicePoint start = flat.back();
            addFlatCurve(flat, start, {path[i].x, path[i].y}, {path[i + 1].x, path[i + 1].y},
                         {path[i + 2].x, path[i + 2].y});
            i += 2;
        } else {
            DevicePoint whole{double(wholeRound(p.x)), double(wholeRound(p.y))};
            if (flat.empty() || whole.x != flat.back().x || whole.y != flat.back().y || kind == PT_MOVETO) {
                flat.push_back(whole);
            }
        }
        if (path[i].type & PT_CLOSEFIGURE) {
            figures.back().closed = true;
        }
    }
    return figures;
}

}  // namespace win32

namespace {

// Runs use on a live DC's state; failure when there is none.
template <typename Result, typename Use> Result withState(HDC dc, Result failure, Use use)
{
    auto lock = lockObjects();
    DrawingContext* context = findDrawingContext(dc);
    if (!context) {
        return failure;
    }
    return failOnNoMemory<Result>(failure, [&] { return use(context->state); });
}

// The pixels an ended path's figures enclose, each closed, by the DC's fill mode.
std::vector<PixelRect> pathRects(const DrawingState& state)
{
    std::vector<std::vector<DevicePoint>> polygons;
    for (FlatFigure& figure : flatFigures(state.path)) polygons.push_back(std::move(figure.points));
    return polygonRects(polygons, state.fillMode);
}

}  // namespace

// A path begun while another is open, or ended, replaces it.
BOOL WINAPI BeginPath(HDC dc)
{
    return withState(dc, FALSE, [](DrawingState& state) {
        state.path.clear();
        state.pathStage = PathStage::OPEN;
        return TRUE;
    });
}

BOOL WINAPI EndPath(HDC dc)
{
    return withState(dc, FALSE, [](DrawingState& state) -> BOOL {
        if (state.pathStage != PathStage::OPEN) {
            return FALSE;
        }
        // A move that no line followed starts no figure.
        while (!state.path.empty() && state.path.back().type == PT_MOVETO) state.path.pop_back();
        state.pathStage = PathStage::CLOSED;
        return TRUE;
    });
}

BOOL WINAPI AbortPath(HDC dc)
{
    return withState(dc, FALSE, [](DrawingState& state) {
        state.path.clear();
        state.pathStage = PathStage::NONE;
        return TRUE;
    });
}

BOOL WINAPI CloseFigure(HDC dc)
{
    return withState(dc, FALSE, [](DrawingState& state) -> BOOL {
        if (state.pathStage != PathStage::OPEN) {
            return FALSE;
        }
        pathCloseFigure(state.path);
        return TRUE;
    });
}

BOOL WINAPI FlattenPath(HDC dc)
{
    return withState(dc, FALSE, [](DrawingState& state) -> BOOL {
        if (state.pathStage != PathStage::CLOSED) {
            return FALSE;
        }
        PathPoints flat;
        for (const FlatFigure& figure : flatFigures(state.path)) {
            for (size_t i = 0; i < figure.points.size(); ++i) {
                add(flat, figure.points[i], i == 0 ? PT_MOVETO : PT_LINETO);
            }
            if (figure.closed) pathCloseFigure(flat);
        }
        state.path = std::move(flat);
        return TRUE;
    });
}

// The path, ended, becomes a region and is used up.
HRGN WINAPI PathToRegion(HDC dc)
{
    return withState(dc, HRGN{}, [](DrawingState& state) -> HRGN {
        if (state.pathStage != PathStage::CLOSED) {
            return nullptr;
        }
        auto region = static_cast<HRGN>(addObject(Region{pathRects(state)}));
        state.path.clear();
        state.pathStage = PathStage::NONE;
        return region;
    });
}

BOOL WINAPI SelectClipPath(HDC dc, int mode)
{
    if (mode < RGN_AND || mode > RGN_COPY) {
        return FALSE;
    }
    auto lock = lockObjects();
    DrawingContext* context = findDrawingContext(dc);
    if (!context || context->state.pathStage != PathStage::CLOSED) {
        return FALSE;
    }
    return failOnNoMemory<BOOL>(FALSE, [&] {
        DrawingState& state = context->state;
        selectClip(dc, state, pathRects(state), mode);
        state.path.clear();
        state.pathStage = PathStage::NONE;
        return TRUE;
    });
}

// The ended path's points in logical units; with no room asked for, how many there are.
int WINAPI GetPath(HDC dc, POINT* points, BYTE* types, int count)
{
    return withState(dc, -1, [&](DrawingState& state) -> int {
        if (state.pathStage != PathStage::CLOSED || count < 0) {
            return -1;
        }
        auto size = int(std::min<size_t>(state.path.size(), INT32_MAX));
        if (count == 0) {
            return size;
        }
        if (count < size || !points || !types) {
            return -1;
        }
        for (int i = 0; i < size; ++i) {
            DevicePoint p = toLogical(state, state.path[size_t(i)].x, state.path[size_t(i)].y);
            points[i] = {LONG(std::clamp<int64_t>(wholeRound(p.x), INT32_MIN, INT32_MAX)),
                         LONG(std::clamp<int64_t>(wholeRound(p.y), INT32_MIN, INT32_MAX))};
            types[i] = state.path[size_t(i)].type;
        }
        return size;
    });
}
