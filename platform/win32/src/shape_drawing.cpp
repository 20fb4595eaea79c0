// Lines and filled shapes drawn into the DIB section of a memory DC.
//
// A call first marks, in a band of the section as large as the shape, which pixels the brush,
// the pen and the gaps of a dashed pen cover; then it paints the marked pixels that the clip
// lets through, combining each colour with the pixel already there by the DC's ROP2. Paletted
// sections combine colour-table indices, as GDI does, so XOR drawn twice gives back the picture.
//
// What GDI's pixel rules fix exactly is marked here directly: polygons and rectangles are filled
// by sampling at each pixel's integer point with left and top edges inside and right and bottom
// edges outside, and one-pixel lines step from pixel to pixel leaving out the last one. Cairo
// marks what has no exact rule to follow: ellipses, arcs, round corners and pens wider than a
// pixel, drawn without antialiasing into a mask of the band.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <span>
#include <vector>

#include "cairo_library.h"
#include "drawing_state.h"
#include "object_registry.h"
#include "raster_operations.h"
#include "section_pixels.h"

using namespace win32;

namespace {

enum Cover : uint8_t { UNCOVERED, BY_BRUSH, BY_PEN, BY_PEN_GAP };

// On and off runs, in pixels, of the dashed one-pixel pens, PS_DASH to PS_DASHDOTDOT.
constexpr int DASH[] = {18, 6};
constexpr int DOT[] = {3, 3};
constexpr int DASH_DOT[] = {9, 6, 3, 6};
constexpr int DASH_DOT_DOT[] = {9, 3, 3, 3, 3, 3};

std::span<const int> dashesOf(int style)
{
    switch (style) {
    case PS_DASH: return DASH;
    case PS_DOT: return DOT;
    case PS_DASHDOT: return DASH_DOT;
    case PS_DASHDOTDOT: return DASH_DOT_DOT;
    default: return {};
    }
}

// R2_ codes less one are the truth table of the result, bit (pen << 1 | pixel).
PixelValue combine(int rop2, PixelValue pen, PixelValue pixel)
{
    unsigned table = unsigned(rop2 - 1);
    PixelValue result = 0;
    if (table & 1) result |= ~pen & ~pixel;
    if (table & 2) result |= ~pen & pixel;
    if (table & 4) result |= pen & ~pixel;
    if (table & 8) result |= pen & pixel;
    return result;
}

using Figure = std::vector<DevicePoint>;

// One drawing call's marks, over the band of the section it may touch.
class Scene {
public:
    Scene(const DrawingState& state, DibSection& section, const Pen& pen, const Brush& brush)
        : state_(state), section_(section), pen_(pen), brush_(brush)
    {
        penWidth_ = pen.width == 0 ? 1.0 : std::max(1.0, double(wholeRound(deviceLengthX(state, pen.width))));
    }

    bool drawsPen() const { return pen_.style != PS_NULL; }
    bool drawsBrush() const { return !brush_.hollow; }
    bool widePen() const { return penWidth_ > 1; }
    double penWidth() const { return penWidth_; }
    bool insideFrame() const { return pen_.style == PS_INSIDEFRAME && widePen(); }

    // Sets the band to the figures' bounds and what the pen adds, within the section and the
    // clip; false when nothing of them can be seen.
    bool frame(double left, double top, double right, double bottom)
    {
        double margin = penWidth_ + 2;
        int64_t height = std::llabs(int64_t{section_.height});
        PixelRect box{std::max<int64_t>(0, wholeFloor(left - margin)),
                      std::max<int64_t>(0, wholeFloor(top - margin)),
                      std::min<int64_t>(section_.width, wholeCeil(right + margin) + 1),
                      std::min<int64_t>(height, wholeCeil(bottom + margin) + 1)};
        if (state_.clipped) {
            PixelRect reach{box.right, box.bottom, box.left, box.top};
            for (const PixelRect& r : state_.clip) {
                reach = {std::min(reach.left, r.left), std::min(reach.top, r.top),
                         std::max(reach.right, r.right), std::max(reach.bottom, r.bottom)};
            }
            box = {std::max(box.left, reach.left), std::max(box.top, reach.top),
                   std::min(box.right, reach.right), std::min(box.bottom, reach.bottom)};
        }
        if (box.empty()) {
            return false;
        }
        box_ = box;
        width_ = box.right - box.left;
        cover_.assign(size_t(width_ * (box.bottom - box.top)), UNCOVERED);
        return true;
    }

    bool frame(const std::vector<Figure>& figures)
    {
        double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
        for (const Figure& figure : figures) {
            for (DevicePoint p : figure) {
                left = std::min(left, p.x);
                top = std::min(top, p.y);
                right = std::max(right, p.x);
                bottom = std::max(bottom, p.y);
            }
        }
        return left <= right && frame(left, top, right, bottom);
    }

    void mark(int64_t x, int64_t y, Cover cover)
    {
        if (x < box_.left || x >= box_.right || y < box_.top || y >= box_.bottom) {
            return;
        }
        uint8_t& at = cover_[size_t((y - box_.top) * width_ + (x - box_.left))];
        // A gap shows what is under it unless the background is opaque.
        if (cover == BY_PEN_GAP && state_.backgroundMode != OPAQUE) {
            return;
        }
        at = cover;
    }

    // The pixels whose integer points lie inside the figures, by the DC's fill mode.
    void fillFigures(const std::vector<Figure>& figures)
    {
        struct Crossing {
            double x;
            int direction;
        };
        std::vector<Crossing> crossings;
        for (int64_t y = box_.top; y < box_.bottom; ++y) {
            crossings.clear();
            for (const Figure& figure : figures) {
                for (size_t i = 0; i < figure.size(); ++i) {
                    DevicePoint a = figure[i];
                    DevicePoint b = figure[(i + 1) % figure.size()];
                    if (a.y == b.y) {
                        continue;
                    }
                    int direction = a.y < b.y ? 1 : -1;
                    if (direction < 0) std::swap(a, b);
                    if (double(y) >= a.y && double(y) < b.y) {
                        crossings.push_back({a.x + (double(y) - a.y) * (b.x - a.x) / (b.y - a.y), direction});
                    }
                }
            }
            std::sort(crossings.begin(), crossings.end(),
                      [](const Crossing& l, const Crossing& r) { return l.x < r.x; });
            int winding = 0;
            for (size_t i = 0; i + 1 < crossings.size(); ++i) {
                winding += state_.fillMode == WINDING ? crossings[i].direction : 1;
                bool inside = state_.fillMode == WINDING ? winding != 0 : (winding & 1) != 0;
                if (inside) {
                    markSpan(y, crossings[i].x, crossings[i + 1].x, BY_BRUSH);
                }
            }
        }
    }

    // Pixels [left, right) x [top, bottom).
    void fillRect(int64_t left, int64_t top, int64_t right, int64_t bottom)
    {
        for (int64_t y = std::max(top, box_.top); y < std::min(bottom, box_.bottom); ++y) {
            markSpan(y, double(left), double(right), BY_BRUSH);
        }
    }

    // A one-pixel pen along the points, each segment leaving out its last pixel; a dashed
    // style runs on from one segment into the next.
    void strokeThin(const Figure& points, bool closed)
    {
        std::span<const int> dashes = dashesOf(pen_.style);
        size_t dash = 0;
        int left = dashes.empty() ? 0 : dashes[0];
        size_t segments = closed ? points.size() : points.size() - 1;
        for (size_t i = 0; i < segments; ++i) {
            DevicePoint from = points[i];
            DevicePoint to = points[(i + 1) % points.size()];
            int64_t x0 = wholeRound(from.x), y0 = wholeRound(from.y);
            int64_t x1 = wholeRound(to.x), y1 = wholeRound(to.y);
            int64_t dx = std::llabs(x1 - x0), dy = std::llabs(y1 - y0);
            int64_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
            int64_t steps = std::max(dx, dy);
            int64_t error = (dx > dy ? dx : -dy) / 2;
            for (int64_t step = 0; step < steps; ++step) {
                mark(x0, y0, dashes.empty() || dash % 2 == 0 ? BY_PEN : BY_PEN_GAP);
                if (!dashes.empty() && --left == 0) {
                    dash = (dash + 1) % dashes.size();
                    left = dashes[dash];
                }
                int64_t before = error;
                if (before > -dx) {
                    error -= dy;
                    x0 += sx;
                }
                if (before < dy) {
                    error += dx;
                    y0 += sy;
                }
            }
        }
    }

    // The pixels Cairo covers drawing the path, without antialiasing, in device pixels with
    // each pixel's integer point at its centre. False when Cairo is missing or fails.
    template <typename Path> bool markByCairo(Path path, bool fill, Cover cover)
    {
        const CairoCalls* c = cairo();
        if (!c) {
            return false;
        }
        int width = int(width_);
        int height = int(box_.bottom - box_.top);
        int stride = c->formatStrideForWidth(CAIRO_FORMAT_A8, width);
        if (stride <= 0) {
            return false;
        }
        std::vector<uint8_t> mask(size_t(stride) * size_t(height));
        cairo_surface_t* surface =
            c->imageSurfaceCreateForData(mask.data(), CAIRO_FORMAT_A8, width, height, stride);
        cairo_t* cr = c->create(surface);
        c->setAntialias(cr, CAIRO_ANTIALIAS_NONE);
        c->setOperator(cr, CAIRO_OPERATOR_SOURCE);
        c->setSourceRgba(cr, 0, 0, 0, 1);
        c->setFillRule(cr, state_.fillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
        c->setLineWidth(cr, penWidth_);
        c->setLineCap(cr, pen_.endCap == PS_ENDCAP_FLAT     ? CAIRO_LINE_CAP_BUTT
                          : pen_.endCap == PS_ENDCAP_SQUARE ? CAIRO_LINE_CAP_SQUARE
                                                            : CAIRO_LINE_CAP_ROUND);
        c->setLineJoin(cr, pen_.join == PS_JOIN_BEVEL   ? CAIRO_LINE_JOIN_BEVEL
                           : pen_.join == PS_JOIN_MITER ? CAIRO_LINE_JOIN_MITER
                                                        : CAIRO_LINE_JOIN_ROUND);
        c->translate(cr, 0.5 - double(box_.left), 0.5 - double(box_.top));
        path(*c, cr);
        if (fill) {
            c->fill(cr);
        } else {
            c->stroke(cr);
        }
        bool drawn = c->status(cr) == CAIRO_STATUS_SUCCESS;
        c->destroy(cr);
        c->surfaceFlush(surface);
        c->surfaceDestroy(surface);
        if (!drawn) {
            return false;
        }
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (mask[size_t(y) * size_t(stride) + size_t(x)] != 0) {
                    mark(box_.left + x, box_.top + y, cover);
                }
            }
        }
        return true;
    }

    // A pen wider than a pixel along the points, with round ends and joins.
    bool strokeWide(const Figure& points, bool closed)
    {
        return markByCairo(
            [&](const CairoCalls& c, cairo_t* cr) {
                c.moveTo(cr, points[0].x, points[0].y);
                for (size_t i = 1; i < points.size(); ++i) c.lineTo(cr, points[i].x, points[i].y);
                if (closed) c.closePath(cr);
            },
            false, BY_PEN);
    }

    bool stroke(const Figure& points, bool closed)
    {
        if (!drawsPen() || points.size() < 2) {
            return true;
        }
        if (widePen()) {
            return strokeWide(points, closed);
        }
        strokeThin(points, closed);
        return true;
    }

    // Every marked pixel the clip lets through, in its colour, combined by the ROP2.
    void paint()
    {
        int bits = section_.bitsPerPixel;
        PixelValue all = pixelBits(bits);
        PixelValue penValue = pixelValue(section_, rgbOf(pen_.colour));
        BrushPixels brush(brush_, section_, state_);
        PixelValue backValue = pixelValue(section_, rgbOf(state_.background));
        int64_t height = std::llabs(int64_t{section_.height});
        std::vector<std::pair<int64_t, int64_t>> open;
        for (int64_t y = box_.top; y < box_.bottom; ++y) {
            open.clear();
            if (state_.clipped) {
                for (const PixelRect& r : state_.clip) {
                    if (y >= r.top && y < r.bottom) open.emplace_back(r.left, r.right);
                }
            } else {
                open.emplace_back(box_.left, box_.right);
            }
            int64_t stored = section_.height > 0 ? height - 1 - y : y;
            uint8_t* row = section_.bits.get() + size_t(stored) * section_.bytesPerLine;
            const uint8_t* covers = cover_.data() + size_t((y - box_.top) * width_);
            for (auto [from, to] : open) {
                for (int64_t x = std::max(from, box_.left); x < std::min(to, box_.right); ++x) {
                    PixelValue source;
                    switch (covers[x - box_.left]) {
                    case BY_BRUSH:
                        if (!brush.at(x, y, &source)) {
                            continue;
                        }
                        break;
                    case BY_PEN: source = penValue; break;
                    case BY_PEN_GAP: source = backValue; break;
                    default: continue;
                    }
                    PixelValue pixel = loadPixel(row, x, bits);
                    storePixel(row, x, bits, combine(state_.rop2, source, pixel) & all);
                }
            }
        }
    }

    const DrawingState& state() const { return state_; }

private:
    // Pixels whose integer points lie in [from, to) on row y.
    void markSpan(int64_t y, double from, double to, Cover cover)
    {
        int64_t first = std::max(box_.left, wholeCeil(from));
        int64_t end = std::min(box_.right, wholeCeil(to));
        uint8_t* row = cover_.data() + size_t((y - box_.top) * width_);
        for (int64_t x = first; x < end; ++x) row[x - box_.left] = cover;
    }

    const DrawingState& state_;
    DibSection& section_;
    const Pen& pen_;
    const Brush& brush_;
    double penWidth_;
    PixelRect box_{};
    int64_t width_ = 0;
    std::vector<uint8_t> cover_;
};

// Runs plan on a live DC's state, with a scene over its section when there is one to draw on:
// the screen and the stock bitmap draw nowhere. FALSE for a bad DC or a failed draw.
template <typename Plan> BOOL drawOnDC(HDC dc, Plan plan)
{
    return failOnNoMemory<BOOL>(FALSE, [&]() -> BOOL {
        auto lock = lockObjects();
        DrawingContext* context = findDrawingContext(dc);
        if (!context) {
            return FALSE;
        }
        auto* memory = findObject<MemoryDC>(dc);
        DibSection* section = memory ? findObject<DibSection>(memory->selected) : nullptr;
        const Pen* pen = findObject<Pen>(context->state.pen);
        const Brush* brush = findObject<Brush>(context->state.brush);
        if (!section || section->stock || !pen || !brush) {
            return plan(context->state, nullptr) ? TRUE : FALSE;
        }
        Scene scene(context->state, *section, *pen, *brush);
        return plan(context->state, &scene) ? TRUE : FALSE;
    });
}

Figure figureOf(const DrawingState& state, const POINT* points, size_t count)
{
    Figure figure;
    figure.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        DevicePoint p = toDevice(state, points[i].x, points[i].y);
        figure.push_back({double(wholeRound(p.x)), double(wholeRound(p.y))});
    }
    return figure;
}

// Polygons filled with the brush, then outlined with the pen, each closed.
bool drawPolygons(Scene& scene, const std::vector<Figure>& figures)
{
    if (!scene.frame(figures)) {
        return true;
    }
    if (scene.drawsBrush()) {
        scene.fillFigures(figures);
    }
    for (const Figure& figure : figures) {
        if (!scene.stroke(figure, true)) {
            return false;
        }
    }
    scene.paint();
    return true;
}

// The bounding box of an ellipse figure in device pixels: GDI's right and bottom edges are
// outside it, so its outline runs through the pixels left to right - 1.
struct Oval {
    double centreX;
    double centreY;
    double radiusX;
    double radiusY;
};

struct Box {
    int64_t left;
    int64_t top;
    int64_t right;
    int64_t bottom;
};

Box deviceBox(const DrawingState& state, int left, int top, int right, int bottom)
{
    PixelRect r = deviceRect(state, left, top, right, bottom);
    return {r.left, r.top, r.right, r.bottom};
}

Oval ellipseIn(const Scene& scene, const Box& box)
{
    double inset = scene.insideFrame() ? (scene.penWidth() - 1) / 2 : 0;
    return {(double(box.left) + double(box.right - 1)) / 2, (double(box.top) + double(box.bottom - 1)) / 2,
            std::max(0.0, double(box.right - 1 - box.left) / 2 - inset),
            std::max(0.0, double(box.bottom - 1 - box.top) / 2 - inset)};
}

void ellipsePath(const CairoCalls& c, cairo_t* cr, const Oval& e, double from, double to, bool clockwise)
{
    c.save(cr);
    c.translate(cr, e.centreX, e.centreY);
    c.scale(cr, e.radiusX, e.radiusY);
    if (clockwise) {
        c.arc(cr, 0, 0, 1, from, to);
    } else {
        c.arcNegative(cr, 0, 0, 1, from, to);
    }
    c.restore(cr);
}

// The device box of an ellipse-based figure, framed in the scene; false when it is too small to
// draw or lies wholly outside the clip, and then nothing is drawn.
bool frameBox(const DrawingState& state, Scene& scene, int left, int top, int right, int bottom, Box* box)
{
    *box = deviceBox(state, left, top, right, bottom);
    return box->right - box->left >= 2 && box->bottom - box->top >= 2 &&
           scene.frame(box->left, box->top, box->right, box->bottom);
}

// The angle, on the unit circle the ellipse is scaled from, of the ray to a radial point.
double angleTowards(const CairoCalls& c, const Oval& e, DevicePoint p)
{
    return c.atan2((p.y - e.centreY) / e.radiusY, (p.x - e.centreX) / e.radiusX);
}

enum class ArcKind { OPEN, CHORD, PIE };

// Arc, Chord and Pie: from the start ray to the end ray, counterclockwise on the device unless
// the DC's arc direction says clockwise; the same ray twice is the whole ellipse.
BOOL drawArc(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd,
             ArcKind kind)
{
    return drawOnDC(dc, [&](const DrawingState& state, Scene* scene) {
        if (!scene) {
            return true;
        }
        Box box;
        if (!frameBox(state, *scene, left, top, right, bottom, &box)) {
            return true;
        }
        Oval e = ellipseIn(*scene, box);
        if (e.radiusX <= 0 || e.radiusY <= 0) {
            return true;
        }
        const CairoCalls* calls = cairo();
        if (!calls) {
            return false;
        }
        double from = angleTowards(*calls, e, toDevice(state, xStart, yStart));
        double to = angleTowards(*calls, e, toDevice(state, xEnd, yEnd));
        bool clockwise = state.arcDirection == AD_CLOCKWISE;
        // Cairo's angles grow clockwise on a device whose y grows downwards.
        if (clockwise && to <= from) {
            to += 2 * std::numbers::pi;
        } else if (!clockwise && to >= from) {
            to -= 2 * std::numbers::pi;
        }
        auto path = [&](const CairoCalls& c, cairo_t* cr) {
            if (kind == ArcKind::PIE) c.moveTo(cr, e.centreX, e.centreY);
            ellipsePath(c, cr, e, from, to, clockwise);
            if (kind != ArcKind::OPEN) c.closePath(cr);
        };
        if (kind != ArcKind::OPEN && scene->drawsBrush() && !scene->markByCairo(path, true, BY_BRUSH)) {
            return false;
        }
        if (scene->drawsPen() && !scene->markByCairo(path, false, BY_PEN)) {
            return false;
        }
        scene->paint();
        return true;
    });
}

// Cubic Bezier curves from points[0], three points each, as short straight steps of at most about
// a pixel, so that a one-pixel pen steps through them as through a polyline.
Figure flattenBeziers(const Figure& points)
{
    Figure flat{points[0]};
    for (size_t i = 0; i + 3 < points.size(); i += 3) {
        DevicePoint p0 = points[i], p1 = points[i + 1], p2 = points[i + 2], p3 = points[i + 3];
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
            DevicePoint p{a * p0.x + b * p1.x + c * p2.x + d * p3.x,
                          a * p0.y + b * p1.y + c * p2.y + d * p3.y};
            DevicePoint whole{double(wholeRound(p.x)), double(wholeRound(p.y))};
            if (whole.x != flat.back().x || whole.y != flat.back().y) {
                flat.push_back(whole);
            }
        }
    }
    return flat;
}

// An open figure through the pen only, as LineTo and Polyline draw it: the last pixel left out.
bool strokeOpenFigure(Scene& scene, Figure figure)
{
    std::vector<Figure> figures{std::move(figure)};
    if (!scene.drawsPen() || figures[0].size() < 2 || !scene.frame(figures)) {
        return true;
    }
    if (!scene.stroke(figures[0], false)) {
        return false;
    }
    scene.paint();
    return true;
}

// The curves through Polyline's rules.
bool drawBeziers(Scene& scene, const Figure& points)
{
    return strokeOpenFigure(scene, flattenBeziers(points));
}

}  // namespace

BOOL WINAPI MoveToEx(HDC dc, int x, int y, POINT* previous)
{
    return drawOnDC(dc, [&](DrawingState& state, Scene*) {
        if (previous) *previous = state.position;
        state.position = {x, y};
        return true;
    });
}

// From the current position to (x, y), which becomes the current position; as GDI draws lines,
// the pixel at (x, y) is left for the next line.
BOOL WINAPI LineTo(HDC dc, int x, int y)
{
    return drawOnDC(dc, [&](DrawingState& state, Scene* scene) {
        POINT ends[2] = {state.position, {x, y}};
        state.position = {x, y};
        if (!scene) {
            return true;
        }
        return strokeOpenFigure(*scene, figureOf(state, ends, 2));
    });
}

// Neither uses nor moves the current position.
BOOL WINAPI Polyline(HDC dc, const POINT* points, int count)
{
    if (!points || count < 2) {
        return FALSE;
    }
    return drawOnDC(dc, [&](const DrawingState& state, Scene* scene) {
        if (!scene) {
            return true;
        }
        return strokeOpenFigure(*scene, figureOf(state, points, size_t(count)));
    });
}

BOOL WINAPI Polygon(HDC dc, const POINT* points, int count)
{
    if (!points || count < 2) {
        return FALSE;
    }
    return drawOnDC(dc, [&](const DrawingState& state, Scene* scene) {
        return !scene || drawPolygons(*scene, {figureOf(state, points, size_t(count))});
    });
}

// The polygons fill together, so where they overlap the fill mode decides.
BOOL WINAPI PolyPolygon(HDC dc, const POINT* points, const int* counts, int polygons)
{
    if (!points || !counts || polygons <= 0) {
        return FALSE;
    }
    for (int i = 0; i < polygons; ++i) {
        if (counts[i] < 2) {
            return FALSE;
        }
    }
    return drawOnDC(dc, [&](const DrawingState& state, Scene* scene) {
        if (!scene) {
            return true;
        }
        std::vector<Figure> figures;
        const POINT* next = points;
        for (int i = 0; i < polygons; ++i) {
            figures.push_back(figureOf(state, next, size_t(counts[i])));
            next += counts[i];
        }
        return drawPolygons(*scene, figures);
    });
}

// The brush fills left to right - 1 and top to bottom - 1, and a one-pixel pen draws the border
// pixels of left to right and top to bottom, right and bottom edges excluded, over it: without a
// pen the figure is a pixel smaller each way, as GDI documents.
BOOL WINAPI Rectangle(HDC dc, int left, int top, int right, int bottom)
{
    return drawOnDC(dc, [&](const DrawingState& state, Scene* scene) {
        if (!scene) {
            return true;
        }
        Box box = deviceBox(state, left, top, right, bottom);
        if (box.right - box.left < 1 || box.bottom - box.top < 1 ||
            !scene->frame(box.left, box.top, box.right, box.bottom)) {
            return true;
        }
        double inset = scene->insideFrame() ? double(wholeFloor(scene->penWidth() / 2)) : 0;
        if (scene->drawsBrush()) {
            scene->fillRect(box.left, box.top, box.right - 1, box.bottom - 1);
        }
        Figure border{{box.left + inset, box.top + inset},
                      {box.right - 1 - inset, box.top + inset},
                      {box.right - 1 - inset, box.bottom - 1 - inset},
                      {box.left + inset, box.bottom - 1 - inset}};
        if (!scene->stroke(border, true)) {
            return false;
        }
        scene->paint();
        return true;
    });
}

BOOL WINAPI Ellipse(HDC dc, int left, int top, int right, int bottom)
{
    return drawArc(dc, left, top, right, bottom, 0, 0, 0, 0, ArcKind::CHORD);
}

BOOL WINAPI Arc(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd)
{
    return drawArc(dc, left, top, right, bottom, xStart, yStart, xEnd, yEnd, ArcKind::OPEN);
}

BOOL WINAPI Chord(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd,
                  int yEnd)
{
    return drawArc(dc, left, top, right, bottom, xStart, yStart, xEnd, yEnd, ArcKind::CHORD);
}

BOOL WINAPI Pie(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd)
{
    return drawArc(dc, left, top, right, bottom, xStart, yStart, xEnd, yEnd, ArcKind::PIE);
}

// Corners are quarters of a width by height ellipse; too small an ellipse leaves a rectangle.
BOOL WINAPI RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height)
{
    return drawOnDC(dc, [&](const DrawingState& state, Scene* scene) {
        if (!scene) {
            return true;
        }
        Box box;
        if (!frameBox(state, *scene, left, top, right, bottom, &box)) {
            return true;
        }
        Oval whole = ellipseIn(*scene, box);
        double rx = std::min(whole.radiusX, deviceLengthX(state, width) / 2);
        double ry =
            std::min(whole.radiusY, double(std::llabs(int64_t(wholeRound(
                                        double(height) * state.viewportExtent.cy / state.windowExtent.cy)))) /
                                        2);
        double l = whole.centreX - whole.radiusX, r = whole.centreX + whole.radiusX;
        double t = whole.centreY - whole.radiusY, b = whole.centreY + whole.radiusY;
        constexpr double QUARTER = std::numbers::pi / 2;
        auto path = [&](const CairoCalls& c, cairo_t* cr) {
            if (rx <= 0 || ry <= 0) {
                c.moveTo(cr, l, t);
                c.lineTo(cr, r, t);
                c.lineTo(cr, r, b);
                c.lineTo(cr, l, b);
            } else {
                ellipsePath(c, cr, {r - rx, t + ry, rx, ry}, -QUARTER, 0, true);
                ellipsePath(c, cr, {r - rx, b - ry, rx, ry}, 0, QUARTER, true);
                ellipsePath(c, cr, {l + rx, b - ry, rx, ry}, QUARTER, 2 * QUARTER, true);
                ellipsePath(c, cr, {l + rx, t + ry, rx, ry}, 2 * QUARTER, 3 * QUARTER, true);
            }
            c.closePath(cr);
        };
        if (scene->drawsBrush() && !scene->markByCairo(path, true, BY_BRUSH)) {
            return false;
        }
        if (scene->drawsPen() && !scene->markByCairo(path, false, BY_PEN)) {
            return false;
        }
        scene->paint();
        return true;
    });
}

// One start point, then three points for each curve: two control points and its end.
BOOL WINAPI PolyBezier(HDC dc, const POINT* points, DWORD count)
{
    if (!points || count < 4 || (count - 1) % 3 != 0) {
        return FALSE;
    }
    return drawOnDC(dc, [&](const DrawingState& state, Scene* scene) {
        return !scene || drawBeziers(*scene, figureOf(state, points, count));
    });
}

// From the current position, three points for each curve; the last end becomes the position.
BOOL WINAPI PolyBezierTo(HDC dc, const POINT* points, DWORD count)
{
    if (!points || count < 3 || count % 3 != 0) {
        return FALSE;
    }
    return drawOnDC(dc, [&](DrawingState& state, Scene* scene) {
        std::vector<POINT> all{state.position};
        all.insert(all.end(), points, points + count);
        state.position = points[count - 1];
        return !scene || drawBeziers(*scene, figureOf(state, all.data(), all.size()));
    });
}
