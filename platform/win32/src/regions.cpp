// Regions: making them, combining them, and the DC's clip made from them.
#include "regions.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "drawing_state.h"
#include "object_registry.h"
#include "plane_maths.h"

using namespace win32;

namespace {

struct Span {
    int64_t from;
    int64_t to;
    bool operator==(const Span&) const = default;
};

// Builds a region a band at a time, from the top, merging a band into the one above when it
// touches it and has the same spans.
class BandWriter {
public:
    explicit BandWriter(std::vector<PixelRect>& out) : out_(out) {}

    void add(int64_t top, int64_t bottom, const std::vector<Span>& spans)
    {
        if (spans.empty() || top >= bottom) {
            return;
        }
        if (lastBottom_ == top && spans == last_) {
            for (size_t i = lastStart_; i < out_.size(); ++i) out_[i].bottom = bottom;
            lastBottom_ = bottom;
            return;
        }
        if (out_.size() + spans.size() > REGION_MOST_RECTS) {
            throw std::bad_alloc();
        }
        lastStart_ = out_.size();
        for (const Span& s : spans) out_.push_back({s.from, top, s.to, bottom});
        last_ = spans;
        lastBottom_ = bottom;
    }

private:
    std::vector<PixelRect>& out_;
    std::vector<Span> last_;
    size_t lastStart_ = 0;
    int64_t lastBottom_ = INT64_MIN;
};

// Spans sorted and joined where they touch or overlap.
void tidy(std::vector<Span>& spans)
{
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.from < b.from; });
    size_t kept = 0;
    for (const Span& s : spans) {
        if (s.from >= s.to) continue;
        if (kept > 0 && spans[kept - 1].to >= s.from) {
            spans[kept - 1].to = std::max(spans[kept - 1].to, s.to);
        } else {
            spans[kept++] = s;
        }
    }
    spans.resize(kept);
}

bool combined(int mode, bool inA, bool inB)
{
    switch (mode) {
    case RGN_AND: return inA && inB;
    case RGN_OR: return inA || inB;
    case RGN_XOR: return inA != inB;
    case RGN_DIFF: return inA && !inB;
    default: return inA;
    }
}

void combineSpans(const std::vector<Span>& a, const std::vector<Span>& b, int mode, std::vector<int64_t>& xs,
                  std::vector<Span>& out)
{
    xs.clear();
    out.clear();
    for (const Span& s : a) xs.insert(xs.end(), {s.from, s.to});
    for (const Span& s : b) xs.insert(xs.end(), {s.from, s.to});
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    size_t ia = 0, ib = 0;
    for (size_t k = 0; k + 1 < xs.size(); ++k) {
        int64_t x0 = xs[k], x1 = xs[k + 1];
        while (ia < a.size() && a[ia].to <= x0) ++ia;
        while (ib < b.size() && b[ib].to <= x0) ++ib;
        bool inA = ia < a.size() && a[ia].from <= x0;
        bool inB = ib < b.size() && b[ib].from <= x0;
        if (!combined(mode, inA, inB)) continue;
        if (!out.empty() && out.back().to == x0) {
            out.back().to = x1;
        } else {
            out.push_back({x0, x1});
        }
    }
}

// The rectangles of a region that cross a band, walked from the top.
class BandReader {
public:
    explicit BandReader(const std::vector<PixelRect>& rects) : rects_(rects)
    {
        std::sort(rects_.begin(), rects_.end(),
                  [](const PixelRect& a, const PixelRect& b) { return a.top < b.top; });
    }

    // The spans of [top, bottom), which no rectangle's edge crosses.
    void spans(int64_t top, int64_t bottom, std::vector<Span>& out)
    {
        while (next_ < rects_.size() && rects_[next_].top <= top) active_.push_back(rects_[next_++]);
        std::erase_if(active_, [&](const PixelRect& r) { return r.bottom <= top; });
        out.clear();
        for (const PixelRect& r : active_) {
            if (r.top <= top && r.bottom >= bottom) out.push_back({r.left, r.right});
        }
        tidy(out);
    }

private:
    std::vector<PixelRect> rects_;
    std::vector<PixelRect> active_;
    size_t next_ = 0;
};

HRGN addRegion(std::vector<PixelRect> rects)
{
    auto lock = lockObjects();
    return static_cast<HRGN>(addObject(Region{std::move(rects)}));
}

// Region coordinates stay within GDI's 27 bits, so offsets and sizes never overflow.
constexpr int64_t FARTHEST_REGION_POINT = int64_t{1} << 27;

}  // namespace

namespace win32 {

std::vector<PixelRect> combineRects(const std::vector<PixelRect>& a, const std::vector<PixelRect>& b,
                                    int mode)
{
    std::vector<int64_t> ys;
    for (const auto* rects : {&a, &b}) {
        if (mode == RGN_COPY && rects == &b) break;
        for (const PixelRect& r : *rects) {
            if (!r.empty()) ys.insert(ys.end(), {r.top, r.bottom});
        }
    }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    std::vector<PixelRect> out;
    BandWriter writer(out);
    BandReader readA(a), readB(mode == RGN_COPY ? std::vector<PixelRect>{} : b);
    std::vector<Span> spansA, spansB, result;
    std::vector<int64_t> xs;
    for (size_t i = 0; i + 1 < ys.size(); ++i) {
        readA.spans(ys[i], ys[i + 1], spansA);
        readB.spans(ys[i], ys[i + 1], spansB);
        combineSpans(spansA, spansB, mode, xs, result);
        writer.add(ys[i], ys[i + 1], result);
    }
    return out;
}

std::vector<PixelRect> polygonRects(const std::vector<std::vector<DevicePoint>>& figures, int fillMode)
{
    struct Edge {
        double top;  // y of the upper end
        double bottom;
        double x;  // at the upper end
        double slope;
        int direction;
    };
    std::vector<Edge> edges;
    double top = INFINITY, bottom = -INFINITY;
    for (const auto& figure : figures) {
        for (size_t i = 0; i < figure.size(); ++i) {
            DevicePoint a = figure[i], b = figure[(i + 1) % figure.size()];
            if (a.y == b.y) continue;
            int direction = a.y < b.y ? 1 : -1;
            if (direction < 0) std::swap(a, b);
            edges.push_back({a.y, b.y, a.x, (b.x - a.x) / (b.y - a.y), direction});
            top = std::min(top, a.y);
            bottom = std::max(bottom, b.y);
        }
    }
    std::vector<PixelRect> out;
    if (edges.empty()) {
        return out;
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& l, const Edge& r) { return l.top < r.top; });
    // Rows whose centres y + 0.5 the figures reach, within the reach worked out.
    int64_t first = std::max(-REGION_REACH, wholeCeil(top - 0.5));
    int64_t end = std::min(REGION_REACH, wholeCeil(bottom - 0.5));
    struct Crossing {
        double x;
        int direction;
    };
    std::vector<const Edge*> active;
    std::vector<Crossing> crossings;
    std::vector<Span> spans;
    BandWriter writer(out);
    size_t next = 0;
    for (int64_t y = first; y < end; ++y) {
        double centre = double(y) + 0.5;
        while (next < edges.size() && edges[next].top <= centre) active.push_back(&edges[next++]);
        std::erase_if(active, [&](const Edge* e) { return e->bottom <= centre; });
        crossings.clear();
        for (const Edge* e : active) {
            if (e->top <= centre) crossings.push_back({e->x + (centre - e->top) * e->slope, e->direction});
        }
        std::sort(crossings.begin(), crossings.end(),
                  [](const Crossing& l, const Crossing& r) { return l.x < r.x; });
        spans.clear();
        int winding = 0;
        for (size_t i = 0; i + 1 < crossings.size(); ++i) {
            winding += fillMode == WINDING ? crossings[i].direction : 1;
            bool inside = fillMode == WINDING ? winding != 0 : (winding & 1) != 0;
            if (!inside) continue;
            // Pixels whose centres x + 0.5 lie in [from, to).
            int64_t from = std::max(-REGION_REACH, wholeCeil(crossings[i].x - 0.5));
            int64_t to = std::min(REGION_REACH, wholeCeil(crossings[i + 1].x - 0.5));
            if (from < to) spans.push_back({from, to});
        }
        tidy(spans);
        writer.add(y, y + 1, spans);
    }
    return out;
}

std::vector<PixelRect> roundedRects(int64_t left, int64_t top, int64_t right, int64_t bottom, int64_t width,
                                    int64_t height)
{
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    left = std::clamp(left, -REGION_REACH, REGION_REACH);
    right = std::clamp(right, -REGION_REACH, REGION_REACH);
    top = std::clamp(top, -REGION_REACH, REGION_REACH);
    bottom = std::clamp(bottom, -REGION_REACH, REGION_REACH);
    // The shape lies within the right and bottom edges, as Ellipse and RoundRect draw it.
    right = std::max(left, right - 1);
    bottom = std::max(top, bottom - 1);
    double rx = std::min(double(right - left), double(width < 0 ? -width : width)) / 2;
    double ry = std::min(double(bottom - top), double(height < 0 ? -height : height)) / 2;
    std::vector<PixelRect> out;
    BandWriter writer(out);
    std::vector<Span> spans;
    for (int64_t y = top; y < bottom; ++y) {
        double centre = double(y) + 0.5;
        double inset = 0;
        if (rx > 0 && ry > 0) {
            double dy = 0;
            if (centre < double(top) + ry) {
                dy = (double(top) + ry - centre) / ry;
            } else if (centre > double(bottom) - ry) {
                dy = (centre - (double(bottom) - ry)) / ry;
            }
            inset = rx - rx * squareRoot(1 - dy * dy);
        }
        spans.clear();
        // Pixels whose centres lie within [left + inset, right - inset].
        int64_t from = wholeCeil(double(left) + inset - 0.5);
        int64_t to = wholeFloor(double(right) - inset - 0.5) + 1;
        if (from < to) spans.push_back({from, to});
        writer.add(y, y + 1, spans);
    }
    return out;
}

PixelRect boundsOf(const std::vector<PixelRect>& rects)
{
    if (rects.empty()) {
        return {0, 0, 0, 0};
    }
    PixelRect box = rects[0];
    for (const PixelRect& r : rects) {
        box = {std::min(box.left, r.left), std::min(box.top, r.top), std::max(box.right, r.right),
               std::max(box.bottom, r.bottom)};
    }
    return box;
}

void offsetRects(std::vector<PixelRect>& rects, int64_t dx, int64_t dy)
{
    for (PixelRect& r : rects) r = {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

}  // namespace win32

HRGN WINAPI CreateRectRgnIndirect(const RECT* rect)
{
    return rect ? CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom) : nullptr;
}

HRGN WINAPI CreatePolyPolygonRgn(const POINT* points, const int* counts, int polygons, int fillMode)
{
    if (!points || !counts || polygons <= 0 || (fillMode != ALTERNATE && fillMode != WINDING)) {
        return nullptr;
    }
    return failOnNoMemory<HRGN>(nullptr, [&]() -> HRGN {
        std::vector<std::vector<DevicePoint>> figures;
        const POINT* next = points;
        for (int i = 0; i < polygons; ++i) {
            if (counts[i] < 0) {
                return nullptr;
            }
            std::vector<DevicePoint>& figure = figures.emplace_back();
            for (int k = 0; k < counts[i]; ++k) figure.push_back({double(next[k].x), double(next[k].y)});
            next += counts[i];
        }
        return addRegion(polygonRects(figures, fillMode));
    });
}

HRGN WINAPI CreatePolygonRgn(const POINT* points, int count, int fillMode)
{
    return CreatePolyPolygonRgn(points, &count, 1, fillMode);
}

HRGN WINAPI CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height)
{
    return failOnNoMemory<HRGN>(
        nullptr, [&] { return addRegion(roundedRects(left, top, right, bottom, width, height)); });
}

HRGN WINAPI CreateEllipticRgn(int left, int top, int right, int bottom)
{
    int64_t width = std::llabs(int64_t{right} - left), height = std::llabs(int64_t{bottom} - top);
    return failOnNoMemory<HRGN>(
        nullptr, [&] { return addRegion(roundedRects(left, top, right, bottom, width, height)); });
}

HRGN WINAPI CreateEllipticRgnIndirect(const RECT* rect)
{
    return rect ? CreateEllipticRgn(rect->left, rect->top, rect->right, rect->bottom) : nullptr;
}

BOOL WINAPI SetRectRgn(HRGN region, int left, int top, int right, int bottom)
{
    auto lock = lockObjects();
    auto* found = findObject<Region>(region);
    if (!found) {
        return FALSE;
    }
    return failOnNoMemory<BOOL>(FALSE, [&] {
        PixelRect rect{std::min(left, right), std::min(top, bottom), std::max(left, right),
                       std::max(top, bottom)};
        found->rects.clear();
        if (!rect.empty()) found->rects.push_back(rect);
        return TRUE;
    });
}

// The destination may be one of the sources; it changes only when the combination is made.
int WINAPI CombineRgn(HRGN destination, HRGN first, HRGN second, int mode)
{
    if (mode < RGN_AND || mode > RGN_COPY) {
        return ERROR;
    }
    auto lock = lockObjects();
    auto* out = findObject<Region>(destination);
    const auto* a = findObject<Region>(first);
    const auto* b = mode == RGN_COPY ? a : findObject<Region>(second);
    if (!out || !a || !b) {
        return ERROR;
    }
    return failOnNoMemory<int>(ERROR, [&] {
        std::vector<PixelRect> made = mode == RGN_COPY ? a->rects : combineRects(a->rects, b->rects, mode);
        out->rects = std::move(made);
        return regionType(out->rects);
    });
}

int WINAPI OffsetRgn(HRGN region, int x, int y)
{
    auto lock = lockObjects();
    auto* found = findObject<Region>(region);
    if (!found) {
        return ERROR;
    }
    PixelRect box = boundsOf(found->rects);
    if (!found->rects.empty() &&
        (std::max(std::llabs(box.left + x), std::llabs(box.right + x)) > FARTHEST_REGION_POINT ||
         std::max(std::llabs(box.top + y), std::llabs(box.bottom + y)) > FARTHEST_REGION_POINT)) {
        return ERROR;
    }
    offsetRects(found->rects, x, y);
    return regionType(found->rects);
}

int WINAPI GetRgnBox(HRGN region, RECT* box)
{
    if (!box) {
        return ERROR;
    }
    auto lock = lockObjects();
    const auto* found = findObject<Region>(region);
    if (!found) {
        return ERROR;
    }
    PixelRect b = boundsOf(found->rects);
    *box = {LONG(b.left), LONG(b.top), LONG(b.right), LONG(b.bottom)};
    return regionType(found->rects);
}

BOOL WINAPI PtInRegion(HRGN region, int x, int y)
{
    auto lock = lockObjects();
    const auto* found = findObject<Region>(region);
    if (!found) {
        return FALSE;
    }
    for (const PixelRect& r : found->rects) {
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return TRUE;
    }
    return FALSE;
}

// Regions are kept in one form, so the same pixels are the same list of rectangles.
BOOL WINAPI EqualRgn(HRGN a, HRGN b)
{
    auto lock = lockObjects();
    const auto* first = findObject<Region>(a);
    const auto* second = findObject<Region>(b);
    if (!first || !second) {
        return ERROR;
    }
    return std::equal(first->rects.begin(), first->rects.end(), second->rects.begin(), second->rects.end(),
                      [](const PixelRect& l, const PixelRect& r) {
                          return l.left == r.left && l.top == r.top && l.right == r.right &&
                                 l.bottom == r.bottom;
                      })
               ? TRUE
               : FALSE;
}

namespace {

// What a DC may draw on: its bitmap, or for the screen as far as pixels go.
PixelRect surfaceOf(HDC dc)
{
    if (const auto* memory = findObject<MemoryDC>(dc)) {
        if (const auto* section = findObject<DibSection>(memory->selected)) {
            return {0, 0, section->width, std::llabs(int64_t{section->height})};
        }
    }
    constexpr int64_t FAR = int64_t{1} << 40;
    return {-FAR, -FAR, FAR, FAR};
}

}  // namespace

namespace win32 {

int selectClip(HDC dc, DrawingState& state, const std::vector<PixelRect>& rects, int mode)
{
    std::vector<PixelRect> current = state.clipped ? state.clip : std::vector<PixelRect>{surfaceOf(dc)};
    state.clip = mode == RGN_COPY ? rects : combineRects(current, rects, mode);
    state.clipped = true;
    return regionType(state.clip);
}

}  // namespace win32

// No region with RGN_COPY takes the clip away.
int WINAPI ExtSelectClipRgn(HDC dc, HRGN region, int mode)
{
    if (mode < RGN_AND || mode > RGN_COPY) {
        return ERROR;
    }
    auto lock = lockObjects();
    DrawingContext* context = findDrawingContext(dc);
    if (!context) {
        return ERROR;
    }
    DrawingState& state = context->state;
    if (!region) {
        if (mode != RGN_COPY) {
            return ERROR;
        }
        state.clipped = false;
        state.clip.clear();
        return SIMPLEREGION;
    }
    const auto* found = findObject<Region>(region);
    if (!found) {
        return ERROR;
    }
    return failOnNoMemory<int>(ERROR, [&] { return selectClip(dc, state, found->rects, mode); });
}

// The offset is in logical units; without a clip there is nothing to move.
int WINAPI OffsetClipRgn(HDC dc, int x, int y)
{
    auto lock = lockObjects();
    DrawingContext* context = findDrawingContext(dc);
    if (!context) {
        return ERROR;
    }
    DrawingState& state = context->state;
    if (!state.clipped) {
        return SIMPLEREGION;
    }
    DevicePoint origin = toDevice(state, 0, 0);
    DevicePoint moved = toDevice(state, x, y);
    offsetRects(state.clip, wholeRound(moved.x - origin.x), wholeRound(moved.y - origin.y));
    return regionType(state.clip);
}

// The smallest logical rectangle holding what the clip lets be drawn on the surface.
int WINAPI GetClipBox(HDC dc, RECT* box)
{
    if (!box) {
        return ERROR;
    }
    auto lock = lockObjects();
    DrawingContext* context = findDrawingContext(dc);
    if (!context) {
        return ERROR;
    }
    const DrawingState& state = context->state;
    return failOnNoMemory<int>(ERROR, [&] {
        std::vector<PixelRect> surface{surfaceOf(dc)};
        std::vector<PixelRect> visible =
            state.clipped ? combineRects(state.clip, surface, RGN_AND) : std::move(surface);
        if (visible.empty()) {
            *box = {0, 0, 0, 0};
            return NULLREGION;
        }
        PixelRect b = boundsOf(visible);
        DevicePoint corners[] = {toLogical(state, double(b.left), double(b.top)),
                                 toLogical(state, double(b.right), double(b.top)),
                                 toLogical(state, double(b.left), double(b.bottom)),
                                 toLogical(state, double(b.right), double(b.bottom))};
        double left = corners[0].x, top = corners[0].y, right = left, bottom = top;
        for (DevicePoint p : corners) {
            left = std::min(left, p.x);
            right = std::max(right, p.x);
            top = std::min(top, p.y);
            bottom = std::max(bottom, p.y);
        }
        auto whole = [](double v) { return LONG(std::clamp<int64_t>(wholeRound(v), INT32_MIN, INT32_MAX)); };
        *box = {whole(left), whole(top), whole(right), whole(bottom)};
        return regionType(visible);
    });
}

// The header, then each rectangle, four 32-bit numbers in RECT's order.
DWORD WINAPI GetRegionData(HRGN region, DWORD count, RGNDATA* data)
{
    auto lock = lockObjects();
    const auto* found = findObject<Region>(region);
    if (!found) {
        return 0;
    }
    uint64_t needed = sizeof(RGNDATAHEADER) + uint64_t{sizeof(RECT)} * found->rects.size();
    if (needed > UINT32_MAX) {
        return 0;
    }
    if (!data) {
        return DWORD(needed);
    }
    if (count < needed) {
        return 0;
    }
    PixelRect b = boundsOf(found->rects);
    data->rdh = {sizeof(RGNDATAHEADER), RDH_RECTANGLES, DWORD(found->rects.size()),
                 DWORD(sizeof(RECT) * found->rects.size()),
                 RECT{LONG(b.left), LONG(b.top), LONG(b.right), LONG(b.bottom)}};
    auto* out = reinterpret_cast<uint8_t*>(data) + sizeof(RGNDATAHEADER);
    for (const PixelRect& r : found->rects) {
        RECT rect{LONG(r.left), LONG(r.top), LONG(r.right), LONG(r.bottom)};
        std::memcpy(out, &rect, sizeof rect);
        out += sizeof rect;
    }
    return count;
}

// The rectangles of count bytes of region data, carried through a transform when one is given.
HRGN WINAPI ExtCreateRegion(const XFORM* transform, DWORD count, const RGNDATA* data)
{
    if (!data || count < sizeof(RGNDATAHEADER) || data->rdh.dwSize < sizeof(RGNDATAHEADER) ||
        data->rdh.iType != RDH_RECTANGLES ||
        uint64_t{data->rdh.dwSize} + uint64_t{data->rdh.nCount} * sizeof(RECT) > count) {
        return nullptr;
    }
    return failOnNoMemory<HRGN>(nullptr, [&] {
        const auto* in = reinterpret_cast<const uint8_t*>(data) + data->rdh.dwSize;
        std::vector<PixelRect> rects;
        std::vector<std::vector<DevicePoint>> turned;
        for (DWORD i = 0; i < data->rdh.nCount; ++i) {
            RECT r;
            std::memcpy(&r, in + size_t(i) * sizeof r, sizeof r);
            if (r.left >= r.right || r.top >= r.bottom) continue;
            if (!transform) {
                rects.push_back({r.left, r.top, r.right, r.bottom});
                continue;
            }
            auto at = [&](double x, double y) {
                return DevicePoint{x * transform->eM11 + y * transform->eM21 + transform->eDx,
                                   x * transform->eM12 + y * transform->eM22 + transform->eDy};
            };
            turned.push_back(
                {at(r.left, r.top), at(r.right, r.top), at(r.right, r.bottom), at(r.left, r.bottom)});
        }
        return addRegion(transform ? polygonRects(turned, WINDING) : combineRects(rects, {}, RGN_OR));
    });
}

// 1 with a copy of the clip in the region, 0 when there is no clip, -1 for a bad handle.
int WINAPI GetClipRgn(HDC dc, HRGN region)
{
    auto lock = lockObjects();
    DrawingContext* context = findDrawingContext(dc);
    auto* found = findObject<Region>(region);
    if (!context || !found) {
        return -1;
    }
    if (!context->state.clipped) {
        return 0;
    }
    return failOnNoMemory<int>(-1, [&] {
        found->rects = context->state.clip;
        return 1;
    });
}
