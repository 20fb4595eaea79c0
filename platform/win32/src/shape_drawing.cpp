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
//
// While a path is open the calls add their figures to it instead (paths.h), and a world transform
// that rotates or shears draws rectangles, ellipses and arcs as the figures a path would hold.
#include <windows.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <span>
#include <vector>

#include "cairo_library.h"
#include "drawing_state.h"
#include "object_registry.h"
#include "paths.h"
#include "raster_operations.h"
#include "regions.h"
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

// A thread's buffer for one drawing call's marks or Cairo's mask, lent to one scene at a time and
// kept for the next call, so that a call does not fault in fresh pages of its own; one larger
// than a picture commonly drawn on is given back when the call ends.
constexpr size_t KEPT_SCRATCH_BYTES = size_t{1} << 24;

class Scratch {
public:
    explicit Scratch(std::vector<uint8_t>& kept) : kept_(kept) { bytes.swap(kept_); }
    ~Scratch()
    {
        if (bytes.capacity() <= KEPT_SCRATCH_BYTES) bytes.swap(kept_);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::vector<uint8_t> bytes;

private:
    std::vector<uint8_t>& kept_;
};

thread_local std::vector<uint8_t> keptCover;
thread_local std::vector<uint8_t> keptMask;

// One drawing call's marks, over the band of the section it may touch.
constexpr double WIDEST_PEN = 0x1p21;

class Scene {
public:
    Scene(const DrawingState& state, DibSection& section, const Pen& pen, const Brush& brush)
        : state_(state), section_(section), pen_(pen), brush_(brush), coverScratch_(keptCover),
          cover_(coverScratch_.bytes)
    {
        penWidth_ = pen.width == 0 ? 1.0 : std::max(1.0, double(wholeRound(deviceLengthX(state, pen.width))));
        // Held to a width no bitmap drawn on comes near, which Cairo's fixed-point coordinates
        // (up to 2^23) still hold; wider, Cairo would build its round ends and joins from
        // vertices in proportion to the square root of the width, and then fail.
        penWidth_ = std::min(penWidth_, WIDEST_PEN);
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
        touched_.assign(size_t(box.bottom - box.top), {width_, 0});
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
        touch(y - box_.top, x - box_.left, x - box_.left + 1);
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

    // Each row's runs of marked pixels, as rectangles a pixel high.
    std::vector<PixelRect> markedRects() const
    {
        std::vector<PixelRect> rects;
        for (int64_t y = box_.top; y < box_.bottom; ++y) {
            const uint8_t* row = cover_.data() + size_t((y - box_.top) * width_);
            for (int64_t x = 0; x < width_;) {
                if (row[x] == UNCOVERED) {
                    ++x;
                    continue;
                }
                int64_t from = x;
                while (x < width_ && row[x] != UNCOVERED) ++x;
                rects.push_back({box_.left + from, y, box_.left + x, y + 1});
            }
        }
        return rects;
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
            // Only the steps whose pixel can fall in the band are walked, however long the line:
            // the walk starts where the line's major axis enters the band, and the dashes are
            // run on over the steps left out.
            bool alongX = dx > dy;
            int64_t start = alongX ? x0 : y0, direction = alongX ? sx : sy;
            int64_t low = alongX ? box_.left : box_.top, high = alongX ? box_.right : box_.bottom;
            int64_t first = direction > 0 ? low - start : start - (high - 1);
            int64_t end = direction > 0 ? high - start : start - low + 1;
            first = std::clamp<int64_t>(first, 0, steps);
            end = std::clamp<int64_t>(end, first, steps);
            auto runDashes = [&](int64_t count) {
                if (dashes.empty()) return;
                int period = 0;
                for (int length : dashes) period += length;
                for (int64_t n = count % period; n > 0; --n) {
                    if (--left == 0) {
                        dash = (dash + 1) % dashes.size();
                        left = dashes[dash];
                    }
                }
            };
            if (first > 0) {
                runDashes(first);
                // Where the walk would stand after `first` steps: the major axis moves every step,
                // the minor one as often as the error term has crossed it.
                using Wide = __int128;
                if (alongX) {
                    auto n = int64_t((Wide{first} * dy - error + dx - 1) / dx);
                    error = int64_t(error - Wide{first} * dy + Wide{n} * dx);
                    x0 += first * sx;
                    y0 += n * sy;
                } else {
                    auto n = int64_t((Wide{first} * dx + error + dy - 1) / dy);
                    error = int64_t(error + Wide{first} * dx - Wide{n} * dy);
                    y0 += first * sy;
                    x0 += n * sx;
                }
            }
            for (int64_t step = first; step < end; ++step) {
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
            runDashes(steps - end);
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
        Scratch maskScratch(keptMask);
        std::vector<uint8_t>& mask = maskScratch.bytes;
        mask.assign(size_t(stride) * size_t(height), 0);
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
        // A gap shows what is under it unless the background is opaque.
        if (cover == BY_PEN_GAP && state_.backgroundMode != OPAQUE) {
            return true;
        }
        for (int y = 0; y < height; ++y) {
            const uint8_t* from = mask.data() + size_t(y) * size_t(stride);
            uint8_t* to = cover_.data() + size_t(y) * size_t(width_);
            int x = 0, first = width, end = 0;
            while (x < width) {
                // Most of a band is untouched: eight untouched bytes are passed over at once.
                uint64_t word = 0;
                if (x + 8 <= width && (std::memcpy(&word, from + x, 8), word == 0)) {
                    x += 8;
                    continue;
                }
                if (from[x] != 0) {
                    to[x] = cover;
                    first = std::min(first, x);
                    end = x + 1;
                }
                ++x;
            }
            if (first < end) touch(y, first, end);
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

    // Every marked pixel the clip lets through, in its colour, combined by the ROP2: a run of
    // equal marks in one colour at a time, a hatch in runs of its colour and of its background,
    // and only a pattern brush pixel by pixel.
    void paint()
    {
        int bits = section_.bitsPerPixel;
        PixelValue all = pixelBits(bits);
        BrushPixels brush(brush_, section_, state_);
        int rop2 = state_.rop2;
        // What the ROP2 makes of each pixel under one source colour: (pixel & keep) ^ flip.
        struct Source {
            PixelValue keep;
            PixelValue flip;
        };
        auto sourceOf = [&](PixelValue value) {
            PixelValue set = combine(rop2, value, all) & all;
            PixelValue clear = combine(rop2, value, 0) & all;
            return Source{set ^ clear, clear};
        };
        Source pen = sourceOf(pixelValue(section_, rgbOf(pen_.colour)));
        Source gap = sourceOf(pixelValue(section_, rgbOf(state_.background)));
        Source brushColour = sourceOf(brush.colour());
        Source hatchGap = sourceOf(brush.background());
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
            auto [touchedFrom, touchedTo] = touched_[size_t(y - box_.top)];
            for (auto [from, to] : open) {
                int64_t end = std::min(to, box_.left + touchedTo);
                for (int64_t x = std::max(from, box_.left + touchedFrom); x < end;) {
                    uint8_t cover = covers[x - box_.left];
                    int64_t runEnd = box_.left + endOfRun(covers, x - box_.left, end - box_.left);
                    switch (cover) {
                    case BY_PEN: combineRun(row, x, runEnd, bits, pen.keep, pen.flip); break;
                    case BY_PEN_GAP: combineRun(row, x, runEnd, bits, gap.keep, gap.flip); break;
                    case BY_BRUSH:
                        if (brush.solid()) {
                            combineRun(row, x, runEnd, bits, brushColour.keep, brushColour.flip);
                        } else if (brush.hatched()) {
                            paintHatch(brush, row, y, x, runEnd, brushColour, hatchGap);
                        } else if (!brush.hollow()) {
                            paintPattern(brush, row, y, x, runEnd);
                        }
                        break;
                    default: break;
                    }
                    x = runEnd;
                }
            }
        }
    }

    // Pixels [x, end) of row y under a pattern brush, one at a time.
    void paintPattern(const BrushPixels& brush, uint8_t* row, int64_t y, int64_t x, int64_t end) const
    {
        int bits = section_.bitsPerPixel;
        PixelValue all = pixelBits(bits);
        for (; x < end; ++x) {
            PixelValue source;
            if (brush.at(x, y, &source)) {
                storePixel(row, x, bits, combine(state_.rop2, source, loadPixel(row, x, bits)) & all);
            }
        }
    }

    // Pixels [x, end) of row y under a hatch, in runs of its colour and of its gaps.
    template <typename Source>
    void paintHatch(const BrushPixels& brush, uint8_t* row, int64_t y, int64_t x, int64_t end,
                    const Source& colour, const Source& gaps) const
    {
        int bits = section_.bitsPerPixel;
        unsigned pattern = brush.hatchRow(y);
        auto onColour = [&](int64_t at) { return (pattern >> (7 - brush.hatchColumn(at)) & 1) != 0; };
        while (x < end) {
            bool drawn = onColour(x);
            int64_t runEnd = x + 1;
            while (runEnd < end && onColour(runEnd) == drawn) ++runEnd;
            if (drawn) {
                combineRun(row, x, runEnd, bits, colour.keep, colour.flip);
            } else if (brush.opaque()) {
                combineRun(row, x, runEnd, bits, gaps.keep, gaps.flip);
            }
            x = runEnd;
        }
    }

    // The end of the run of marks equal to covers[x], at most end; eight marks at a time.
    static int64_t endOfRun(const uint8_t* covers, int64_t x, int64_t end)
    {
        uint8_t cover = covers[x];
        if constexpr (std::endian::native == std::endian::little) {
            uint64_t same = 0x0101010101010101u * cover;
            for (; x + 8 <= end; x += 8) {
                uint64_t word;
                std::memcpy(&word, covers + x, 8);
                if (uint64_t differ = word ^ same; differ != 0) {
                    return x + std::countr_zero(differ) / 8;
                }
            }
        }
        while (x < end && covers[x] == cover) ++x;
        return x;
    }

    const DrawingState& state() const { return state_; }

private:
    // Pixels whose integer points lie in [from, to) on row y.
    void markSpan(int64_t y, double from, double to, Cover cover)
    {
        int64_t first = std::max(box_.left, wholeCeil(from));
        int64_t end = std::min(box_.right, wholeCeil(to));
        if (first < end) {
            uint8_t* row = cover_.data() + size_t((y - box_.top) * width_);
            std::memset(row + (first - box_.left), cover, size_t(end - first));
            touch(y - box_.top, first - box_.left, end - box_.left);
        }
    }

    const DrawingState& state_;
    DibSection& section_;
    const Pen& pen_;
    const Brush& brush_;
    double penWidth_;
    PixelRect box_{};
    int64_t width_ = 0;
    Scratch coverScratch_;
    std::vector<uint8_t>& cover_;
    // For each row of the band, the columns [first, end) within which it has marks, so that
    // painting passes over no more of a row than was marked.
    std::vector<std::pair<int64_t, int64_t>> touched_;

    void touch(int64_t row, int64_t first, int64_t end)
    {
        auto& [from, to] = touched_[size_t(row)];
        from = std::min(from, first);
        to = std::max(to, end);
    }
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

// While a path is open the drawing calls add their figures to it instead of drawing: true when
// build has added them.
template <typename Build> bool recordInPath(DrawingState& state, Build build)
{
    if (state.pathStage != PathStage::OPEN) {
        return false;
    }
    build(state.path);
    return true;
}

// A path's figures, flattened: filled by the fill mode with every figure closed, and stroked
// with the pen, open figures left open.
bool drawPath(Scene& scene, const PathPoints& path, bool fill, bool stroke)
{
    std::vector<FlatFigure> flat = flatFigures(path);
    std::vector<Figure> figures;
    for (FlatFigure& f : flat) figures.push_back(f.points);
    if (!scene.frame(figures)) {
        return true;
    }
    if (fill && scene.drawsBrush()) {
        scene.fillFigures(figures);
    }
    if (stroke) {
        for (const FlatFigure& f : flat) {
            if (!scene.stroke(f.points, f.closed || fill)) {
                return false;
            }
        }
    }
    scene.paint();
    return true;
}

// A shape a rotating or shearing world transform turns: built as a path, then filled when it
// is closed and stroked.
template <typename Build> bool drawTurned(Scene& scene, Build build, bool closed)
{
    PathPoints path;
    build(path);
    return drawPath(scene, path, closed, true);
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
             ArcKind kind, bool ellipse = false)
{
    return drawOnDC(dc, [&](DrawingState& state, Scene* scene) {
        ArcShape shape = ellipse                  ? ArcShape::ELLIPSE
                         : kind == ArcKind::OPEN  ? ArcShape::ARC
                         : kind == ArcKind::CHORD ? ArcShape::CHORD
                                                  : ArcShape::PIE;
        auto build = [&](PathPoints& path) {
            pathArc(state, path, left, top, right, bottom, xStart, yStart, xEnd, yEnd, shape);
        };
        if (recordInPath(state, build)) {
            return true;
        }
        if (!scene) {
            return true;
        }
        if (!axisAligned(state)) {
            return drawTurned(*scene, build, kind != ArcKind::OPEN);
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
        recordInPath(state, [&](PathPoints& path) { pathMoveTo(path, toDevice(state, x, y)); });
        return true;
    });
}

// From the current position to (x, y), which becomes the current position; as GDI draws lines,
// the pixel at (x, y) is left for the next line.
BOOL WINAPI LineTo(HDC dc, int x, int y)
{
    return drawOnDC(dc, [&](DrawingState& state, Scene* scene) {
        POINT ends[2] = {state.position, {x, y}};
        bool recorded =
            recordInPath(state, [&](PathPoints& path) { pathPolylineTo(state, path, ends + 1, 1); });
        state.position = {x, y};
        if (recorded || !scene) {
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
    return drawOnDC(dc, [&](DrawingState& state, Scene* scene) {
        if (recordInPath(state,
                         [&](PathPoints& path) { pathPolyline(state, path, points, size_t(count)); })) {
            return true;
        }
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
    return drawOnDC(dc, [&](DrawingState& state, Scene* scene) {
        if (recordInPath(state, [&](PathPoints& path) { pathPolygon(state, path, points, size_t(count)); })) {
            return true;
        }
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
    return drawOnDC(dc, [&](DrawingState& state, Scene* scene) {
        if (recordInPath(state, [&](PathPoints& path) {
                const POINT* next = points;
                for (int i = 0; i < polygons; ++i) {
                    pathPolygon(state, path, next, size_t(counts[i]));
                    next += counts[i];
                }
            })) {
            return true;
        }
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
    return drawOnDC(dc, [&](DrawingState& state, Scene* scene) {
        auto build = [&](PathPoints& path) { pathRectangle(state, path, left, top, right, bottom); };
        if (recordInPath(state, build)) {
            return true;
        }
        if (!scene) {
            return true;
        }
        if (!axisAligned(state)) {
            // Turned, a rectangle is the polygon of its four corners, filled and outlined as
            // Polygon draws it.
            POINT corners[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
            return drawPolygons(*scene, {figureOf(state, corners, 4)});
        }
        Box box = deviceBox(state, left, top, right, bottom);
        if (state.graphicsMode == GM_ADVANCED) {
            // Advanced mode keeps a rectangle's right and bottom edges, as GDI documents.
            box.right += 1;
            box.bottom += 1;
        }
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
    return drawArc(dc, left, top, right, bottom, 0, 0, 0, 0, ArcKind::CHORD, true);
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
    return drawOnDC(dc, [&](DrawingState& state, Scene* scene) {
        auto build = [&](PathPoints& path) {
            pathRoundRect(state, path, left, top, right, bottom, width, height);
        };
        if (recordInPath(state, build)) {
            return true;
        }
        if (!scene) {
            return true;
        }
        if (!axisAligned(state)) {
            return drawTurned(*scene, build, true);
        }
        Box box;
        if (!frameBox(state, *scene, left, top, right, bottom, &box)) {
            return true;
        }
        Oval whole = ellipseIn(*scene, box);
        double rx = std::min(whole.radiusX, deviceLengthX(state, width) / 2);
        double ry = std::min(whole.radiusY, double(wholeRound(deviceLengthY(state, height))) / 2);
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
    return drawOnDC(dc, [&](DrawingState& state, Scene* scene) {
        if (recordInPath(state, [&](PathPoints& path) { pathBeziers(state, path, points, count); })) {
            return true;
        }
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
        bool recorded =
            recordInPath(state, [&](PathPoints& path) { pathBeziersTo(state, path, points, count); });
        if (recorded) {
            state.position = points[count - 1];
            return true;
        }
        std::vector<POINT> all{state.position};
        all.insert(all.end(), points, points + count);
        state.position = points[count - 1];
        return !scene || drawBeziers(*scene, figureOf(state, all.data(), all.size()));
    });
}

// Paths drawn, and regions painted.

namespace {

// Runs draw on an ended path; the path is used up whether or not it could be drawn.
template <typename Draw> BOOL usePath(HDC dc, Draw draw)
{
    return drawOnDC(dc, [&](DrawingState& state, Scene* scene) {
        if (state.pathStage != PathStage::CLOSED) {
            return false;
        }
        bool drawn = !scene || draw(*scene, state.path);
        state.path.clear();
        state.pathStage = PathStage::NONE;
        return drawn;
    });
}

// A region's rectangles, in logical units, as device pixels.
std::vector<PixelRect> deviceRegion(const DrawingState& state, const std::vector<PixelRect>& rects)
{
    if (axisAligned(state)) {
        std::vector<PixelRect> out;
        for (const PixelRect& r : rects) {
            out.push_back(deviceRect(state, int(r.left), int(r.top), int(r.right), int(r.bottom)));
        }
        return combineRects(out, {}, RGN_OR);
    }
    std::vector<Figure> corners;
    for (const PixelRect& r : rects) {
        double l = double(r.left), t = double(r.top), rt = double(r.right), b = double(r.bottom);
        corners.push_back(
            {toDevice(state, l, t), toDevice(state, rt, t), toDevice(state, rt, b), toDevice(state, l, b)});
    }
    return polygonRects(corners, WINDING);
}

enum class RegionPaint { FILL, FRAME, INVERT };

// The region's pixels, or its frame of width by height logical units, in a brush (the DC's
// when none is given) by the DC's ROP2; or turned to their inverse.
BOOL paintRegion(HDC dc, HRGN region, HBRUSH brushHandle, RegionPaint paint, int width = 0, int height = 0)
{
    return failOnNoMemory<BOOL>(FALSE, [&]() -> BOOL {
        auto lock = lockObjects();
        DrawingContext* context = findDrawingContext(dc);
        const auto* found = findObject<Region>(region);
        if (!context || !found) {
            return FALSE;
        }
        const DrawingState& state = context->state;
        const Brush* brush = findObject<Brush>(brushHandle ? static_cast<void*>(brushHandle) : state.brush);
        if (!brush) {
            return FALSE;
        }
        auto* memory = findObject<MemoryDC>(dc);
        DibSection* section = memory ? findObject<DibSection>(memory->selected) : nullptr;
        if (!section || section->stock) {
            return TRUE;
        }
        std::vector<PixelRect> pixels = deviceRegion(state, found->rects);
        if (paint == RegionPaint::FRAME) {
            // What is left when the region is cut back by the frame's width from each side.
            auto dx = int64_t(wholeRound(deviceLengthX(state, width)));
            auto dy = int64_t(wholeRound(deviceLengthY(state, height)));
            std::vector<PixelRect> inner = pixels;
            for (auto [x, y] : {std::pair{dx, int64_t{0}}, {-dx, 0}, {0, dy}, {0, -dy}}) {
                std::vector<PixelRect> moved = pixels;
                offsetRects(moved, x, y);
                inner = combineRects(inner, moved, RGN_AND);
            }
            pixels = combineRects(pixels, inner, RGN_DIFF);
        }
        if (pixels.empty()) {
            return TRUE;
        }
        DrawingState inverting;
        if (paint == RegionPaint::INVERT) {
            inverting = state;
            inverting.rop2 = R2_NOT;
        }
        const Pen* pen = findObject<Pen>(stockObject(NULL_PEN));
        Scene scene(paint == RegionPaint::INVERT ? inverting : state, *section, *pen, *brush);
        PixelRect box = boundsOf(pixels);
        if (!scene.frame(double(box.left), double(box.top), double(box.right), double(box.bottom))) {
            return TRUE;
        }
        for (const PixelRect& r : pixels) scene.fillRect(r.left, r.top, r.right, r.bottom);
        scene.paint();
        return TRUE;
    });
}

}  // namespace

BOOL WINAPI StrokePath(HDC dc)
{
    return usePath(dc,
                   [](Scene& scene, const PathPoints& path) { return drawPath(scene, path, false, true); });
}

// Open figures are closed to be filled.
BOOL WINAPI FillPath(HDC dc)
{
    return usePath(dc,
                   [](Scene& scene, const PathPoints& path) { return drawPath(scene, path, true, false); });
}

BOOL WINAPI StrokeAndFillPath(HDC dc)
{
    return usePath(dc,
                   [](Scene& scene, const PathPoints& path) { return drawPath(scene, path, true, true); });
}

BOOL WINAPI FillRgn(HDC dc, HRGN region, HBRUSH brush)
{
    return brush ? paintRegion(dc, region, brush, RegionPaint::FILL) : FALSE;
}

BOOL WINAPI PaintRgn(HDC dc, HRGN region) { return paintRegion(dc, region, nullptr, RegionPaint::FILL); }

BOOL WINAPI FrameRgn(HDC dc, HRGN region, HBRUSH brush, int width, int height)
{
    return brush ? paintRegion(dc, region, brush, RegionPaint::FRAME, width, height) : FALSE;
}

BOOL WINAPI InvertRgn(HDC dc, HRGN region) { return paintRegion(dc, region, nullptr, RegionPaint::INVERT); }

// The calls that draw on from the current position and move it.

namespace {

// Draws, or adds to the open path, a figure built from the current position, which then moves
// to the device point build gives back.
template <typename Build> BOOL drawOnFromPosition(HDC dc, Build build)
{
    return drawOnDC(dc, [&](DrawingState& state, Scene* scene) {
        PathPoints scratch;
        bool recording = state.pathStage == PathStage::OPEN;
        PathPoints& path = recording ? state.path : scratch;
        DevicePoint end = build(state, path);
        DevicePoint logical = toLogical(state, end.x, end.y);
        auto whole = [](double v) { return LONG(std::clamp<int64_t>(wholeRound(v), INT32_MIN, INT32_MAX)); };
        bool drawn = recording || !scene || drawPath(*scene, path, false, true);
        state.position = {whole(logical.x), whole(logical.y)};
        return drawn;
    });
}

}  // namespace

BOOL WINAPI PolylineTo(HDC dc, const POINT* points, DWORD count)
{
    if (!points || count < 1) {
        return FALSE;
    }
    return drawOnFromPosition(dc, [&](const DrawingState& state, PathPoints& path) {
        pathPolylineTo(state, path, points, count);
        return toDevice(state, points[count - 1].x, points[count - 1].y);
    });
}

BOOL WINAPI ArcTo(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd,
                  int yEnd)
{
    return drawOnFromPosition(dc, [&](const DrawingState& state, PathPoints& path) {
        return pathArc(state, path, left, top, right, bottom, xStart, yStart, xEnd, yEnd, ArcShape::ARC_TO);
    });
}

// Angles that are not numbers, or infinite, place no point: the call fails.
BOOL WINAPI AngleArc(HDC dc, int x, int y, DWORD radius, FLOAT start, FLOAT sweep)
{
    constexpr FLOAT FARTHEST = 3.4e38f;
    if (radius > 0x7FFFFFFF || !(start >= -FARTHEST && start <= FARTHEST) ||
        !(sweep >= -FARTHEST && sweep <= FARTHEST)) {
        return FALSE;
    }
    return drawOnFromPosition(dc, [&](const DrawingState& state, PathPoints& path) {
        return pathAngleArc(state, path, x, y, radius, start, sweep);
    });
}

// Lines and curves by their points' types; the figures they make are drawn open unless marked
// closed, and the last point becomes the current position.
BOOL WINAPI PolyDraw(HDC dc, const POINT* points, const BYTE* types, int count)
{
    if (!points || !types || count < 0 || !validPolyDraw(types, size_t(count))) {
        return FALSE;
    }
    return drawOnFromPosition(dc, [&](const DrawingState& state, PathPoints& path) {
        return pathPolyDraw(state, path, points, types, size_t(count));
    });
}

// The path becomes the outline of what its stroke would paint: a closed rectangle for each band of
// the pixels the pen covers on the bitmap, so that filling it, clipping by it or making a region
// of it takes just those pixels. Only pens wider than a pixel widen, as GDI documents.
BOOL WINAPI WidenPath(HDC dc)
{
    return failOnNoMemory<BOOL>(FALSE, [&]() -> BOOL {
        auto lock = lockObjects();
        DrawingContext* context = findDrawingContext(dc);
        if (!context || context->state.pathStage != PathStage::CLOSED) {
            return FALSE;
        }
        DrawingState& state = context->state;
        auto* memory = findObject<MemoryDC>(dc);
        DibSection* section = memory ? findObject<DibSection>(memory->selected) : nullptr;
        const Pen* pen = findObject<Pen>(state.pen);
        const Brush* brush = findObject<Brush>(stockObject(NULL_BRUSH));
        if (!section || section->stock || !pen || !brush) {
            return FALSE;
        }
        DrawingState unclipped = state;
        unclipped.clipped = false;
        unclipped.clip.clear();
        Scene scene(unclipped, *section, *pen, *brush);
        if (!scene.widePen()) {
            return FALSE;
        }
        std::vector<FlatFigure> flat = flatFigures(state.path);
        std::vector<Figure> figures;
        for (const FlatFigure& f : flat) figures.push_back(f.points);
        std::vector<PixelRect> covered;
        if (scene.drawsPen() && scene.frame(figures)) {
            for (const FlatFigure& f : flat) {
                if (!scene.stroke(f.points, f.closed)) {
                    return FALSE;
                }
            }
            covered = combineRects(scene.markedRects(), {}, RGN_OR);
        }
        PathPoints widened;
        for (const PixelRect& r : covered) {
            double l = double(r.left), t = double(r.top), rt = double(r.right), b = double(r.bottom);
            widened.push_back({l, t, PT_MOVETO});
            widened.push_back({rt, t, PT_LINETO});
            widened.push_back({rt, b, PT_LINETO});
            widened.push_back({l, b, PT_LINETO | PT_CLOSEFIGURE});
        }
        state.path = std::move(widened);
        return TRUE;
    });
}
