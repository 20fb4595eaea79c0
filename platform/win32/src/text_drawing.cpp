// Drawing and measuring text in the DC's font, colours, alignment and clip, into the DIB
// section of a memory DC.
//
// Text is laid out along its baseline in whole device pixels, each glyph's origin where the
// advances (or the spacing array) put it, then placed by the alignment on the reference point
// and, for a font with an escapement, turned about it. Level text draws a clip rectangle at a
// time, in bands of whole rows; turned text draws each glyph where its turned origin lands.
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "default_font.h"
#include "drawing_state.h"
#include "glyph_cache.h"
#include "logical_fonts.h"
#include "object_registry.h"
#include "plane_maths.h"
#include "section_pixels.h"

using namespace win32;

namespace {

Rgb rgbOf(COLORREF colour) { return {GetRValue(colour), GetGValue(colour), GetBValue(colour)}; }

// The section's pixels as drawing addresses them: row 0 is the picture's top row. Drawing
// writes only inside bounds, a part of the picture the clip lets through.
struct Canvas {
    uint8_t* bits;
    int64_t width;
    int64_t height;
    bool bottomUp;
    size_t bytesPerLine;
    int bitsPerPixel;
    PixelValue ink;
    PixelValue background;
    PixelRect bounds;

    uint8_t* row(int64_t y) const
    {
        int64_t stored = bottomUp ? height - 1 - y : y;
        return bits + size_t(stored) * bytesPerLine;
    }
    // From one picture row to the one below it in memory.
    ptrdiff_t rowStep() const { return bottomUp ? -ptrdiff_t(bytesPerLine) : ptrdiff_t(bytesPerLine); }
};

Canvas canvasOf(DibSection& section, const DrawingState& state)
{
    int64_t height = std::llabs(int64_t{section.height});
    return Canvas{.bits = section.bits.get(),
                  .width = section.width,
                  .height = height,
                  .bottomUp = section.height > 0,
                  .bytesPerLine = section.bytesPerLine,
                  .bitsPerPixel = section.bitsPerPixel,
                  .ink = pixelValue(section, rgbOf(state.textColour)),
                  .background = pixelValue(section, rgbOf(state.background)),
                  .bounds = {0, 0, section.width, height}};
}

void putPixel(const Canvas& canvas, uint8_t* row, int64_t x, PixelValue value)
{
    storePixel(row, x, canvas.bitsPerPixel, value);
}

void applyMask(uint8_t& byte, uint8_t mask, bool set)
{
    byte = set ? uint8_t(byte | mask) : uint8_t(byte & ~mask);
}

// Pixels from to to - 1 of a one-bit row, a byte at a time.
void fillOneBitSpan(uint8_t* row, int64_t from, int64_t to, bool set)
{
    size_t first = size_t(from >> 3);
    size_t last = size_t((to - 1) >> 3);
    auto head = uint8_t(0xFF >> (from & 7));
    auto tail = uint8_t(0xFF << (7 - ((to - 1) & 7)));
    if (first == last) {
        applyMask(row[first], uint8_t(head & tail), set);
        return;
    }
    applyMask(row[first], head, set);
    std::memset(row + first + 1, set ? 0xFF : 0x00, last - first - 1);
    applyMask(row[last], tail, set);
}

// Pixels left to right - 1 of a row in one value, a byte or a run of bytes at a time.
void paintSpan(const Canvas& canvas, uint8_t* row, int64_t left, int64_t right, PixelValue value)
{
    if (canvas.bitsPerPixel == 1) {
        fillOneBitSpan(row, left, right, value != 0);
        return;
    }
    if (canvas.bitsPerPixel < 8) {
        for (int64_t x = left; x < right; ++x) {
            putPixel(canvas, row, x, value);
        }
        return;
    }
    // Whole bytes a pixel: one pixel stored, then copied over the span in doubling runs.
    size_t bytes = size_t(canvas.bitsPerPixel / 8);
    uint8_t* start = row + size_t(left) * bytes;
    size_t total = size_t(right - left) * bytes;
    putPixel(canvas, row, left, value);
    for (size_t filled = bytes; filled < total;) {
        size_t copied = std::min(filled, total - filled);
        std::memcpy(start + filled, start, copied);
        filled += copied;
    }
}

// A rectangle of pixels in one value, clipped to the bounds.
void paintRect(const Canvas& canvas, int64_t top, int64_t bottom, int64_t left, int64_t right,
               PixelValue value)
{
    top = std::max(top, canvas.bounds.top);
    bottom = std::min(bottom, canvas.bounds.bottom);
    left = std::max(left, canvas.bounds.left);
    right = std::min(right, canvas.bounds.right);
    if (left >= right) {
        return;
    }
    for (int64_t y = top; y < bottom; ++y) {
        paintSpan(canvas, canvas.row(y), left, right, value);
    }
}

// The text cell, clipped to the bounds.
void paintBackground(const Canvas& canvas, int64_t top, int64_t bottom, int64_t left, int64_t right)
{
    paintRect(canvas, top, bottom, left, right, canvas.background);
}

// Bit 63 of a word is its first byte's leftmost pixel.
uint64_t loadWord(const uint8_t* bytes)
{
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return __builtin_bswap64(word);
}

void storeWord(uint8_t* bytes, uint64_t word)
{
    word = __builtin_bswap64(word);
    std::memcpy(bytes, &word, sizeof word);
}

// The pixels set in `bits` take the value `fill` has there.
void mergeWord(uint8_t* bytes, uint64_t bits, uint64_t fill)
{
    uint64_t word = loadWord(bytes);
    storeWord(bytes, (word & ~bits) | (fill & bits));
}

// A one-bit glyph wholly inside the picture's width. Each row merges into the aligned 64-bit
// word its first column is in, and the next when it spills over: neighbouring glyphs meet at the
// same addresses, which the processor forwards from store to load without a stall. Where the
// row ends before those words do, a byte at a time.
void inkPackedRows(const Canvas& canvas, const Glyph& glyph, int64_t left, int64_t top, int32_t firstRow,
                   int32_t endRow)
{
    size_t wordByte = size_t(left >> 6) * 8;
    int shift = int(left & 63);
    bool spills = shift + glyph.width > 64;
    bool wordsFit = wordByte + (spills ? 16 : 8) <= canvas.bytesPerLine;
    uint64_t fill = canvas.ink != 0 ? ~uint64_t{0} : 0;
    uint8_t* out = canvas.row(top + firstRow) + wordByte;
    ptrdiff_t step = canvas.rowStep();
    const uint64_t* rows = glyph.packedRows.data();
    if (wordsFit && !spills) {
        for (int32_t r = firstRow; r < endRow; ++r, out += step) {
            mergeWord(out, rows[r] >> shift, fill);
        }
    } else if (wordsFit) {
        for (int32_t r = firstRow; r < endRow; ++r, out += step) {
            mergeWord(out, rows[r] >> shift, fill);
            mergeWord(out + 8, rows[r] << (64 - shift), fill);
        }
    } else {
        int touched = (shift + glyph.width + 7) / 8;
        for (int32_t r = firstRow; r < endRow; ++r, out += step) {
            for (int i = 0; i < touched; ++i) {
                uint64_t word = i < 8 ? rows[r] >> shift : rows[r] << (64 - shift);
                applyMask(out[i], uint8_t(word >> (56 - 8 * (i % 8))), fill != 0);
            }
        }
    }
}

// The glyph's ink with its top-left pixel at (left, top), clipped to the bounds.
void inkGlyph(const Canvas& canvas, const Glyph& glyph, int64_t left, int64_t top)
{
    const PixelRect& b = canvas.bounds;
    auto firstRow = int32_t(std::clamp<int64_t>(b.top - top, 0, glyph.rows));
    auto endRow = int32_t(std::clamp<int64_t>(b.bottom - top, 0, glyph.rows));
    auto firstColumn = int32_t(std::clamp<int64_t>(b.left - left, 0, glyph.width));
    auto endColumn = int32_t(std::clamp<int64_t>(b.right - left, 0, glyph.width));
    if (firstRow >= endRow || firstColumn >= endColumn) {
        return;
    }
    bool wholeWidth = firstColumn == 0 && endColumn == glyph.width;
    if (canvas.bitsPerPixel == 1 && wholeWidth && !glyph.packedRows.empty()) {
        inkPackedRows(canvas, glyph, left, top, firstRow, endRow);
        return;
    }
    if (!glyph.packedRows.empty()) {
        // Only the set bits of each packed row, the columns outside the bounds masked off.
        uint64_t keep = (~uint64_t{0} >> firstColumn) & ~(endColumn >= 64 ? 0 : ~uint64_t{0} >> endColumn);
        for (int32_t r = firstRow; r < endRow; ++r) {
            uint8_t* row = canvas.row(top + r);
            for (uint64_t bits = glyph.packedRows[size_t(r)] & keep; bits != 0;) {
                int column = __builtin_clzll(bits);
                putPixel(canvas, row, left + column, canvas.ink);
                bits &= ~(uint64_t{1} << (63 - column));
            }
        }
        return;
    }
    for (int32_t r = firstRow; r < endRow; ++r) {
        uint8_t* row = canvas.row(top + r);
        for (int32_t column = firstColumn; column < endColumn; ++column) {
            if (glyph.inkAt(column, r)) {
                putPixel(canvas, row, left + column, canvas.ink);
            }
        }
    }
}

// How far the ink of a text's glyphs reaches beyond their cells, so drawing knows when nothing
// more lands. Only the text's own glyphs count: one that it does not use cannot land.
struct InkReach {
    int32_t smallestLeft = 0;  // the most negative left bearing, or 0
    int32_t highestTop = 0;    // the most rows a glyph reaches above the baseline
    int32_t lowestBottom = 0;  // the most rows a glyph reaches below the baseline
};

void reachGlyph(const Glyph& glyph, InkReach& reach)
{
    if (glyph.rows > 0) {
        reach.smallestLeft = std::min(reach.smallestLeft, glyph.left);
        reach.highestTop = std::max(reach.highestTop, glyph.top);
        reach.lowestBottom = std::max(reach.lowestBottom, glyph.rows - glyph.top);
    }
}

// False, as soon as it meets one, when a glyph of the text is not rendered yet.
bool reachOf(const GlyphCache& cache, std::span<const uint8_t> text, InkReach& reach)
{
    for (uint8_t byte : text) {
        if (!cache.isRendered(byte)) {
            return false;
        }
        reachGlyph(cache.rendered(byte), reach);
    }
    return true;
}

// The code points of UTF-16 units: a surrogate pair is one, and a surrogate without its partner
// stands for itself, which names no character.
std::vector<char32_t> codePointsOf(std::span<const WCHAR> units)
{
    std::vector<char32_t> characters;
    characters.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t unit = units[i];
        bool pair = unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
                    units[i + 1] <= 0xDFFF;
        characters.push_back(pair ? 0x10000 + ((unit - 0xD800) << 10) + (units[++i] - 0xDC00) : unit);
    }
    return characters;
}

// Every glyph of the text, rendered a block at a time: one render for all of a block's missing
// glyphs keeps FreeType from setting up the face again for each.
std::vector<const Glyph*> wideGlyphsOf(WideGlyphCaches& caches, const std::vector<char32_t>& characters)
{
    std::vector<std::pair<GlyphCache*, uint8_t>> slots;
    slots.reserve(characters.size());
    for (char32_t c : characters) slots.emplace_back(&caches.blockOf(c), uint8_t(c & 0xFF));
    for (size_t i = 0; i < slots.size(); ++i) {
        auto [block, byte] = slots[i];
        if (block->isRendered(byte)) {
            continue;
        }
        std::vector<uint8_t> missing;
        for (size_t j = i; j < slots.size(); ++j) {
            if (slots[j].first == block) missing.push_back(slots[j].second);
        }
        block->prepare(missing);
    }
    std::vector<const Glyph*> glyphs;
    glyphs.reserve(slots.size());
    for (auto [block, byte] : slots) glyphs.push_back(&block->rendered(byte));
    return glyphs;
}

// A text's glyphs, rendered, and how far the pen moves after each, in device pixels.
class Run {
public:
    // Bytes through the face's byte cache; nothing is copied, however long the text.
    Run(GlyphCache& cache, std::span<const uint8_t> bytes) : cache_(&cache), bytes_(bytes)
    {
        if (!reachOf(cache, bytes, reach_)) {
            cache.prepare(bytes);
            reach_ = InkReach{};
            reachOf(cache, bytes, reach_);
        }
    }
    Run(WideGlyphCaches& caches, std::span<const WCHAR> units)
        : wide_(wideGlyphsOf(caches, codePointsOf(units)))
    {
        for (const Glyph* glyph : wide_) reachGlyph(*glyph, reach_);
    }

    size_t size() const { return cache_ ? bytes_.size() : wide_.size(); }
    const Glyph& glyph(size_t i) const { return cache_ ? cache_->rendered(bytes_[i]) : *wide_[i]; }
    const InkReach& reach() const { return reach_; }

    // The pen moves on by each glyph's advance and the extra pixels, or as the spacing says.
    void space(int64_t extra, std::vector<int64_t> advances, std::vector<int64_t> rises)
    {
        extra_ = extra;
        advances_ = std::move(advances);
        rises_ = std::move(rises);
    }
    int64_t advance(size_t i) const { return advances_.empty() ? glyph(i).advance + extra_ : advances_[i]; }
    // Pixels glyph i sits below the baseline, moved there by a spacing array's y offsets.
    int64_t rise(size_t i) const { return rises_.empty() ? 0 : rises_[i]; }
    bool forwardOnly() const
    {
        return extra_ >= 0 &&
               std::all_of(advances_.begin(), advances_.end(), [](int64_t a) { return a >= 0; }) &&
               rises_.empty();
    }
    int64_t width() const
    {
        int64_t total = 0;
        for (size_t i = 0; i < size(); ++i) total += advance(i);
        return total;
    }

private:
    GlyphCache* cache_ = nullptr;
    std::span<const uint8_t> bytes_;
    std::vector<const Glyph*> wide_;
    InkReach reach_;
    int64_t extra_ = 0;
    std::vector<int64_t> advances_;
    std::vector<int64_t> rises_;
};

// Level text with the top left of its cell at (x, y), within the canvas's bounds: in opaque
// mode the whole cell in the background first, then every glyph's ink.
void drawLevel(const Canvas& canvas, const TEXTMETRICA& metrics, int64_t x, int64_t y, const Run& run,
               bool opaque, int64_t cellWidth)
{
    const InkReach& reach = run.reach();
    int64_t baseline = y + metrics.tmAscent;
    int64_t bandTop = std::min(y, baseline - reach.highestTop);
    int64_t bandBottom = std::max(y + metrics.tmHeight, baseline + reach.lowestBottom);
    if (!run.forwardOnly()) {
        // Glyphs spaced back or up may land anywhere: every one is placed.
        if (opaque) {
            paintBackground(canvas, y, y + metrics.tmHeight, x, x + cellWidth);
        }
        int64_t pen = x;
        for (size_t i = 0; i < run.size(); ++i) {
            const Glyph& glyph = run.glyph(i);
            inkGlyph(canvas, glyph, pen + glyph.left, baseline + run.rise(i) - glyph.top);
            pen += run.advance(i);
        }
        return;
    }
    if (bandBottom <= canvas.bounds.top || bandTop >= canvas.bounds.bottom) {
        return;
    }
    // Past this pen position no glyph reaches back into the bounds, however long the text.
    int64_t lastInkingPen = canvas.bounds.right - reach.smallestLeft;
    size_t drawn = 0;
    int64_t pen = x;
    while (drawn < run.size() && pen < lastInkingPen) {
        pen += run.advance(drawn++);
    }
    if (opaque) {
        paintBackground(canvas, y, y + metrics.tmHeight, x, pen);
    }
    pen = x;
    for (size_t i = 0; i < drawn; ++i) {
        const Glyph& glyph = run.glyph(i);
        inkGlyph(canvas, glyph, pen + glyph.left, baseline - glyph.top);
        pen += run.advance(i);
    }
}

// A direction along the baseline of turned text, on the screen, where y grows downwards.
struct Turn {
    double cosine = 1;
    double sine = 0;

    // The device point u pixels along the baseline and v below it, from the origin.
    double x(double originX, double u, double v) const { return originX + u * cosine + v * sine; }
    double y(double originY, double u, double v) const { return originY - u * sine + v * cosine; }
};

// Where along a row, as offsets from the origin's x, a linear measure a * dx + b lies in
// [from, to): narrows [low, high), and empties it when the measure is constant and outside.
void narrow(double a, double b, double from, double to, double& low, double& high)
{
    constexpr double LEVEL = 1e-12;
    if (a > LEVEL || a < -LEVEL) {
        double one = (from - b) / a, other = (to - b) / a;
        low = std::max(low, std::min(one, other));
        high = std::min(high, std::max(one, other));
    } else if (b < from || b >= to) {
        high = low;
    }
}

// The pixels whose centres lie in the turned rectangle u in [0, width), v in [top, bottom) from
// the origin, in one value: each row's span worked out, then filled at once.
void paintTurned(const Canvas& canvas, const Turn& turn, double originX, double originY, double width,
                 double top, double bottom, PixelValue value)
{
    if (width <= 0 || bottom <= top) {
        return;
    }
    double ys[4] = {turn.y(originY, 0, top), turn.y(originY, width, top), turn.y(originY, 0, bottom),
                    turn.y(originY, width, bottom)};
    int64_t upper = std::max(canvas.bounds.top, wholeFloor(*std::min_element(ys, ys + 4)));
    int64_t lower = std::min(canvas.bounds.bottom, wholeCeil(*std::max_element(ys, ys + 4)) + 1);
    for (int64_t py = upper; py < lower; ++py) {
        // u = dx cos - dy sin and v = dx sin + dy cos, for dx and dy from the origin to a centre.
        double dy = double(py) + 0.5 - originY;
        double low = -FARTHEST_PIXEL, high = FARTHEST_PIXEL;
        narrow(turn.cosine, -dy * turn.sine, 0, width, low, high);
        narrow(turn.sine, dy * turn.cosine, top, bottom, low, high);
        if (low >= high) {
            continue;
        }
        int64_t left = std::max(canvas.bounds.left, wholeCeil(low + originX - 0.5));
        int64_t right = std::min(canvas.bounds.right, wholeCeil(high + originX - 0.5));
        if (left < right) {
            paintSpan(canvas, canvas.row(py), left, right, value);
        }
    }
}

// Where a text goes and how it looks, in device pixels: the baseline's start, turned by the
// face's escapement, and the lines drawn along it.
struct Placement {
    double baselineX;
    double baselineY;
    Turn turn;
    int64_t width;
    bool opaque;
};

void drawLines(const Canvas& canvas, const TextFace& face, const Placement& at)
{
    auto line = [&](int32_t top, int32_t rows) {
        if (face.escapement == 0) {
            int64_t x = wholeRound(at.baselineX);
            int64_t y = wholeRound(at.baselineY) + top;
            paintRect(canvas, y, y + rows, x, x + at.width, canvas.ink);
        } else {
            paintTurned(canvas, at.turn, at.baselineX, at.baselineY, double(at.width), top, top + rows,
                        canvas.ink);
        }
    };
    if (face.underline) line(face.underlineTop, face.underlineRows);
    if (face.strikeOut) line(face.strikeOutTop, face.strikeOutRows);
}

void drawTurned(const Canvas& canvas, const TEXTMETRICA& metrics, const Run& run, const Placement& at)
{
    if (at.opaque) {
        paintTurned(canvas, at.turn, at.baselineX, at.baselineY, double(at.width), -double(metrics.tmAscent),
                    double(metrics.tmDescent), canvas.background);
    }
    int64_t pen = 0;
    for (size_t i = 0; i < run.size(); ++i) {
        const Glyph& glyph = run.glyph(i);
        int64_t x = wholeRound(at.turn.x(at.baselineX, double(pen), double(run.rise(i))));
        int64_t y = wholeRound(at.turn.y(at.baselineY, double(pen), double(run.rise(i))));
        inkGlyph(canvas, glyph, x + glyph.left, y - glyph.top);
        pen += run.advance(i);
    }
}

// Device pixels to a logical unit along x or y, signed as the mapping turns the axis; in
// GM_ADVANCED an unturned world transform scales them too, and a turned one by its lengths.
double worldScale(const DrawingState& s, double along, double across)
{
    if (s.graphicsMode != GM_ADVANCED) return 1;
    return axisAligned(s) ? along : squareRoot(along * along + across * across);
}
double xScaleOf(const DrawingState& s)
{
    return double(s.viewportExtent.cx) / double(s.windowExtent.cx) *
           worldScale(s, s.world.eM11, s.world.eM12);
}
double yScaleOf(const DrawingState& s)
{
    return double(s.viewportExtent.cy) / double(s.windowExtent.cy) *
           worldScale(s, s.world.eM22, s.world.eM21);
}
double magnitude(double v) { return v < 0 ? -v : v; }

// Device pixels to logical units of the DC, along x or y.
LONG logicalX(const DrawingState& s, int64_t pixels)
{
    return LONG(wholeRound(double(pixels) / magnitude(xScaleOf(s))));
}
LONG logicalY(const DrawingState& s, int64_t pixels)
{
    return LONG(wholeRound(double(pixels) / magnitude(yScaleOf(s))));
}

using Text = std::variant<std::span<const uint8_t>, std::span<const WCHAR>>;

size_t lengthOf(const Text& text)
{
    return std::visit([](const auto& units) { return units.size(); }, text);
}

// Whether character i of the text is the break character, a space. Wide text's characters are
// its code points, a surrogate pair one of them.
bool isBreak(const Text& text, size_t i)
{
    if (const auto* bytes = std::get_if<std::span<const uint8_t>>(&text)) {
        return (*bytes)[i] == ' ';
    }
    const auto& units = std::get<std::span<const WCHAR>>(text);
    size_t at = 0;
    for (size_t character = 0; at < units.size(); ++character, ++at) {
        bool pair = units[at] >= 0xD800 && units[at] <= 0xDBFF && at + 1 < units.size() &&
                    units[at + 1] >= 0xDC00 && units[at + 1] <= 0xDFFF;
        if (character == i) {
            return units[at] == u' ';
        }
        at += pair ? 1 : 0;
    }
    return false;
}

// The spacing array's logical steps as device advances (and rises, with ETO_PDY), each glyph's
// origin the rounded device position of the steps before it, so rounding does not add up.
// Without a spacing array, the justification's extra goes to the text's break characters
// (spaces), shared out as evenly as whole pixels allow, the first ones a pixel more.
void spaceRun(Run& run, const DrawingState& state, const Text& text, const INT* spacing, bool pairs)
{
    double xScale = magnitude(xScaleOf(state));
    int64_t extra = wholeRound(double(state.characterExtra) * xScale);
    if (!spacing && state.breakExtra != 0 && state.breakCount > 0) {
        std::vector<int64_t> advances(run.size());
        int64_t pixels = wholeRound(double(state.breakExtra) * xScale);
        int64_t share = pixels / state.breakCount, left = pixels % state.breakCount;
        for (size_t i = 0; i < run.size(); ++i) {
            advances[i] = run.glyph(i).advance + extra;
            if (isBreak(text, i)) {
                advances[i] += share + (left > 0 ? 1 : left < 0 ? -1 : 0);
                left += left > 0 ? -1 : left < 0 ? 1 : 0;
            }
        }
        run.space(0, std::move(advances), {});
        return;
    }
    if (!spacing) {
        run.space(extra, {}, {});
        return;
    }
    std::vector<int64_t> advances(run.size());
    std::vector<int64_t> rises;
    int64_t sumX = 0, sumY = 0, placedX = 0, placedY = 0;
    if (pairs) {
        rises.resize(run.size());
    }
    double yScale = yScaleOf(state);
    for (size_t i = 0; i < run.size(); ++i) {
        if (pairs) {
            rises[i] = placedY;
            sumX += spacing[2 * i];
            sumY += spacing[2 * i + 1];
            placedY = wholeRound(-double(sumY) * (yScale < 0 ? -yScale : yScale));  // up the page is up
        } else {
            sumX += spacing[i];
        }
        int64_t next = wholeRound(double(sumX) * xScale);
        advances[i] = next - placedX;
        placedX = next;
    }
    run.space(0, std::move(advances), std::move(rises));
}

Run runOf(const TextFace& face, const Text& text)
{
    if (const auto* bytes = std::get_if<std::span<const uint8_t>>(&text)) {
        return Run(*face.bytes, *bytes);
    }
    return Run(*face.wide, std::get<std::span<const WCHAR>>(text));
}

// The pieces of the picture drawing may touch: the DC's clip, and the rectangle when asked.
std::vector<PixelRect> piecesOf(const DrawingState& state, const Canvas& canvas, const PixelRect* within)
{
    std::vector<PixelRect> pieces;
    auto add = [&](PixelRect r) {
        r = {std::max(r.left, canvas.bounds.left), std::max(r.top, canvas.bounds.top),
             std::min(r.right, canvas.bounds.right), std::min(r.bottom, canvas.bounds.bottom)};
        if (within) {
            r = {std::max(r.left, within->left), std::max(r.top, within->top),
                 std::min(r.right, within->right), std::min(r.bottom, within->bottom)};
        }
        if (!r.empty()) pieces.push_back(r);
    };
    if (state.clipped) {
        for (const PixelRect& r : state.clip) add(r);
    } else {
        add(canvas.bounds);
    }
    return pieces;
}

// The DC's font; a state made without one draws in the DC's own.
const Font* fontOf(const DrawingState& state)
{
    const Font* font = findObject<Font>(state.font);
    return font ? font : findObject<Font>(stockObject(SYSTEM_FONT));
}

// ExtTextOut's work, on the DC's section, with the lock held.
BOOL textOut(HDC dc, int x, int y, UINT options, const RECT* rect, const Text& text, const INT* spacing)
{
    if (findObject<ScreenDC>(dc)) {
        return TRUE;  // the screen has nothing to draw into, so text on it is drawn nowhere
    }
    auto* memory = findObject<MemoryDC>(dc);
    if (!memory) {
        return FALSE;
    }
    auto* section = findObject<DibSection>(memory->selected);
    bool fills = (options & ETO_OPAQUE) && rect;
    if (!section || section->stock || (lengthOf(text) == 0 && !fills)) {
        return TRUE;
    }
    DrawingState& state = memory->state;
    const Font* font = fontOf(state);
    std::optional<TextFace> face = font ? textFaceOf(*font, state) : std::nullopt;
    if (!face) {
        return FALSE;
    }
    const TEXTMETRICA& metrics = face->face->metrics;
    Canvas canvas = canvasOf(*section, state);
    std::optional<PixelRect> box;
    if (rect) {
        box = deviceRect(state, rect->left, rect->top, rect->right, rect->bottom);
    }
    if (fills) {
        for (const PixelRect& piece : piecesOf(state, canvas, nullptr)) {
            Canvas part = canvas;
            part.bounds = piece;
            paintBackground(part, box->top, box->bottom, box->left, box->right);
        }
    }
    if (options & ETO_GLYPH_INDEX) {
        // Glyph indices name glyphs of the face the text was set in, which a stand-in numbers
        // otherwise: rather than another face's glyphs, the text is left out.
        return TRUE;
    }
    Run run = runOf(*face, text);
    spaceRun(run, state, text, spacing, (options & ETO_PDY) != 0);

    const UINT align = state.textAlign;
    const bool updates = (align & TA_UPDATECP) != 0;
    const bool needsWidth = (align & TA_CENTER) != 0 || updates || face->underline || face->strikeOut ||
                            face->escapement != 0 || !run.forwardOnly();
    const int64_t width = needsWidth ? run.width() : 0;
    POINT reference = updates ? state.position : POINT{x, y};
    DevicePoint origin = toDevice(state, reference.x, reference.y);
    int64_t refX = wholeRound(origin.x), refY = wholeRound(origin.y);
    int64_t start = (align & TA_CENTER) == TA_CENTER  ? -width / 2
                    : (align & TA_CENTER) == TA_RIGHT ? -width
                                                      : 0;
    int64_t baselineDrop = (align & TA_BASELINE) == TA_BASELINE ? 0
                           : (align & TA_BASELINE) == TA_BOTTOM ? -int64_t{metrics.tmDescent}
                                                                : int64_t{metrics.tmAscent};
    Placement at{.baselineX = 0,
                 .baselineY = 0,
                 .turn = {double(face->cosine) / 65536.0, double(face->sine) / 65536.0},
                 .width = width,
                 .opaque = state.backgroundMode == OPAQUE && !((options & ETO_CLIPPED) && fills)};
    at.baselineX = at.turn.x(double(refX), double(start), double(baselineDrop));
    at.baselineY = at.turn.y(double(refY), double(start), double(baselineDrop));

    const bool clipped = (options & ETO_CLIPPED) && box;
    for (const PixelRect& piece : piecesOf(state, canvas, clipped ? &*box : nullptr)) {
        Canvas part = canvas;
        part.bounds = piece;
        if (face->escapement == 0) {
            drawLevel(part, metrics, refX + start, refY + baselineDrop - metrics.tmAscent, run, at.opaque,
                      width);
        } else {
            drawTurned(part, metrics, run, at);
        }
        drawLines(part, *face, at);
    }
    if (updates) {
        // The current position moves to the far end of text drawn from its left, back to the
        // start of text drawn from its right, and stays for centred text.
        int64_t along = (align & TA_CENTER) == TA_CENTER  ? 0
                        : (align & TA_CENTER) == TA_RIGHT ? -width
                                                          : width;
        double dx = double(along) * at.turn.cosine, dy = -double(along) * at.turn.sine;
        state.position.x += LONG(wholeRound(dx / xScaleOf(state)));
        state.position.y += LONG(wholeRound(dy / yScaleOf(state)));
    }
    return TRUE;
}

BOOL extTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, const Text& text, const INT* spacing)
{
    return failOnNoMemory<BOOL>(FALSE, [&]() -> BOOL {
        auto lock = lockObjects();
        return textOut(dc, x, y, options, rect, text, spacing);
    });
}

// The DC's font as text measures it, with the lock held.
std::optional<TextFace> faceOfDC(HDC dc, const DrawingState** state)
{
    DrawingContext* context = findDrawingContext(dc);
    if (!context) {
        return std::nullopt;
    }
    *state = &context->state;
    const Font* font = fontOf(context->state);
    return font ? textFaceOf(*font, context->state) : std::nullopt;
}

BOOL textExtent(HDC dc, const Text& text, SIZE* size)
{
    if (!size) {
        return FALSE;
    }
    return failOnNoMemory<BOOL>(FALSE, [&]() -> BOOL {
        auto lock = lockObjects();
        const DrawingState* state = nullptr;
        std::optional<TextFace> face = faceOfDC(dc, &state);
        if (!face) {
            return FALSE;
        }
        Run run = runOf(*face, text);
        spaceRun(run, *state, text, nullptr, false);
        *size = {logicalX(*state, run.width()), logicalY(*state, face->face->metrics.tmHeight)};
        return TRUE;
    });
}

// The metrics of the DC's font in its logical units, narrow or wide; FALSE and zeros for no DC.
template <typename Metrics> BOOL textMetrics(HDC dc, Metrics* metrics)
{
    if (!metrics) {
        return FALSE;
    }
    std::memset(metrics, 0, sizeof *metrics);
    return failOnNoMemory<BOOL>(FALSE, [&]() -> BOOL {
        auto lock = lockObjects();
        const DrawingState* state = nullptr;
        std::optional<TextFace> face = faceOfDC(dc, &state);
        if (!face) {
            return FALSE;
        }
        const TEXTMETRICA& m = face->face->metrics;
        const DrawingState& s = *state;
        metrics->tmHeight = logicalY(s, m.tmHeight);
        metrics->tmAscent = logicalY(s, m.tmAscent);
        metrics->tmDescent = logicalY(s, m.tmDescent);
        metrics->tmInternalLeading = logicalY(s, m.tmInternalLeading);
        metrics->tmExternalLeading = logicalY(s, m.tmExternalLeading);
        metrics->tmAveCharWidth = logicalX(s, m.tmAveCharWidth);
        metrics->tmMaxCharWidth = logicalX(s, m.tmMaxCharWidth);
        metrics->tmWeight = m.tmWeight;
        metrics->tmOverhang = logicalX(s, m.tmOverhang);
        metrics->tmDigitizedAspectX = m.tmDigitizedAspectX;
        metrics->tmDigitizedAspectY = m.tmDigitizedAspectY;
        metrics->tmFirstChar = m.tmFirstChar;
        metrics->tmLastChar = m.tmLastChar;
        metrics->tmDefaultChar = m.tmDefaultChar;
        metrics->tmBreakChar = m.tmBreakChar;
        metrics->tmItalic = m.tmItalic;
        // A face serves fonts with and without the lines, so they come from the font itself.
        metrics->tmUnderlined = face->underline ? 255 : 0;
        metrics->tmStruckOut = face->strikeOut ? 255 : 0;
        metrics->tmPitchAndFamily = m.tmPitchAndFamily;
        metrics->tmCharSet = m.tmCharSet;
        return TRUE;
    });
}

template <typename Result, typename Change> Result changeText(HDC dc, Result failure, Change change)
{
    auto lock = lockObjects();
    DrawingContext* context = findDrawingContext(dc);
    return context ? change(context->state) : failure;
}

std::span<const uint8_t> bytesOf(LPCSTR text, size_t count)
{
    return std::span(reinterpret_cast<const uint8_t*>(text), count);
}

}  // namespace

BOOL WINAPI TextOutA(HDC dc, int x, int y, LPCSTR text, int count)
{
    if (count < 0 || (!text && count > 0)) {
        return FALSE;
    }
    return extTextOut(dc, x, y, 0, nullptr, bytesOf(text, size_t(count)), nullptr);
}

BOOL WINAPI TextOutW(HDC dc, int x, int y, LPCWSTR text, int count)
{
    if (count < 0 || (!text && count > 0)) {
        return FALSE;
    }
    return extTextOut(dc, x, y, 0, nullptr, std::span(text, size_t(count)), nullptr);
}

// A count past INT_MAX is taken as Windows takes it, as a failure.
BOOL WINAPI ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                        const INT* spacing)
{
    if (count > 0x7FFFFFFF || (!text && count > 0)) {
        return FALSE;
    }
    return extTextOut(dc, x, y, options, rect, bytesOf(text, count), spacing);
}

BOOL WINAPI ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                        const INT* spacing)
{
    if (count > 0x7FFFFFFF || (!text && count > 0)) {
        return FALSE;
    }
    return extTextOut(dc, x, y, options, rect, std::span(text, count), spacing);
}

BOOL WINAPI GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, SIZE* size)
{
    if (count < 0 || (!text && count > 0)) {
        return FALSE;
    }
    return textExtent(dc, bytesOf(text, size_t(count)), size);
}

BOOL WINAPI GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size)
{
    if (count < 0 || (!text && count > 0)) {
        return FALSE;
    }
    return textExtent(dc, std::span(text, size_t(count)), size);
}

BOOL WINAPI GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) { return textMetrics(dc, metrics); }

BOOL WINAPI GetTextMetricsW(HDC dc, TEXTMETRICW* metrics) { return textMetrics(dc, metrics); }

COLORREF WINAPI SetTextColor(HDC dc, COLORREF colour)
{
    return changeText(dc, COLORREF{CLR_INVALID},
                      [&](DrawingState& s) { return std::exchange(s.textColour, colour & 0xFFFFFF); });
}

COLORREF WINAPI GetTextColor(HDC dc)
{
    return changeText(dc, COLORREF{CLR_INVALID}, [](DrawingState& s) { return s.textColour; });
}

UINT WINAPI SetTextAlign(HDC dc, UINT align)
{
    return changeText(dc, UINT{GDI_ERROR},
                      [&](DrawingState& s) { return std::exchange(s.textAlign, align); });
}

UINT WINAPI GetTextAlign(HDC dc)
{
    return changeText(dc, UINT{GDI_ERROR}, [](DrawingState& s) { return s.textAlign; });
}

int WINAPI SetTextCharacterExtra(HDC dc, int extra)
{
    return changeText(dc, int(0x80000000),
                      [&](DrawingState& s) { return std::exchange(s.characterExtra, extra); });
}

BOOL WINAPI SetTextJustification(HDC dc, int extra, int count)
{
    return changeText(dc, FALSE, [&](DrawingState& s) -> BOOL {
        s.breakExtra = count > 0 ? extra : 0;
        s.breakCount = count > 0 ? count : 0;
        return TRUE;
    });
}

int WINAPI GetTextCharacterExtra(HDC dc)
{
    return changeText(dc, int(0x80000000), [](DrawingState& s) { return s.characterExtra; });
}
