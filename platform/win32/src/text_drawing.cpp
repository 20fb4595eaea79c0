// Drawing text into the DIB section of a memory DC, with the DC's default font and colours.
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "default_font.h"
#include "glyph_cache.h"
#include "object_registry.h"
#include "section_pixels.h"

using namespace win32;

namespace {

// Every DC draws black text on an opaque white background: nothing here changes them.
constexpr Rgb TEXT_COLOUR{0, 0, 0};
constexpr Rgb BACKGROUND_COLOUR{255, 255, 255};

// The section's pixels as drawing addresses them: row 0 is the picture's top row.
struct Canvas {
    uint8_t* bits;
    int64_t width;
    int64_t height;
    bool bottomUp;
    size_t bytesPerLine;
    int bitsPerPixel;
    PixelValue ink;
    PixelValue background;

    uint8_t* row(int64_t y) const
    {
        int64_t stored = bottomUp ? height - 1 - y : y;
        return bits + size_t(stored) * bytesPerLine;
    }
    // From one picture row to the one below it in memory.
    ptrdiff_t rowStep() const { return bottomUp ? -ptrdiff_t(bytesPerLine) : ptrdiff_t(bytesPerLine); }
};

Canvas canvasOf(DibSection& section)
{
    return Canvas{.bits = section.bits.get(),
                  .width = section.width,
                  .height = std::llabs(int64_t{section.height}),
                  .bottomUp = section.height > 0,
                  .bytesPerLine = section.bytesPerLine,
                  .bitsPerPixel = section.bitsPerPixel,
                  .ink = pixelValue(section, TEXT_COLOUR),
                  .background = pixelValue(section, BACKGROUND_COLOUR)};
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

// The text cell, clipped to the picture.
void paintBackground(const Canvas& canvas, int64_t top, int64_t bottom, int64_t left, int64_t right)
{
    top = std::max<int64_t>(top, 0);
    bottom = std::min(bottom, canvas.height);
    left = std::max<int64_t>(left, 0);
    right = std::min(right, canvas.width);
    if (left >= right) {
        return;
    }
    for (int64_t y = top; y < bottom; ++y) {
        uint8_t* row = canvas.row(y);
        if (canvas.bitsPerPixel == 1) {
            fillOneBitSpan(row, left, right, canvas.background != 0);
            continue;
        }
        for (int64_t x = left; x < right; ++x) {
            putPixel(canvas, row, x, canvas.background);
        }
    }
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

// The glyph's ink with its top-left pixel at (left, top), clipped to the picture.
void inkGlyph(const Canvas& canvas, const Glyph& glyph, int64_t left, int64_t top)
{
    auto firstRow = int32_t(std::clamp<int64_t>(-top, 0, glyph.rows));
    auto endRow = int32_t(std::clamp<int64_t>(canvas.height - top, 0, glyph.rows));
    auto firstColumn = int32_t(std::clamp<int64_t>(-left, 0, glyph.width));
    auto endColumn = int32_t(std::clamp<int64_t>(canvas.width - left, 0, glyph.width));
    if (firstRow >= endRow || firstColumn >= endColumn) {
        return;
    }
    bool wholeWidth = firstColumn == 0 && endColumn == glyph.width;
    if (canvas.bitsPerPixel == 1 && wholeWidth && !glyph.packedRows.empty()) {
        inkPackedRows(canvas, glyph, left, top, firstRow, endRow);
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

// As GDI draws in opaque mode: the whole cell in the background first, then every glyph's ink.
// glyphAt(i) is the rendered glyph of the text's character i, of count.
template <typename GlyphAt>
void drawGlyphs(const Canvas& canvas, const TEXTMETRICA& metrics, int64_t x, int64_t y, const InkReach& reach,
                size_t count, GlyphAt glyphAt)
{
    int64_t baseline = y + metrics.tmAscent;
    int64_t bandTop = std::min(y, baseline - reach.highestTop);
    int64_t bandBottom = std::max(y + metrics.tmHeight, baseline + reach.lowestBottom);
    if (bandBottom <= 0 || bandTop >= canvas.height) {
        return;
    }
    // Past this pen position no glyph reaches back into the picture, however long the text.
    int64_t lastInkingPen = canvas.width - reach.smallestLeft;
    size_t drawn = 0;
    int64_t pen = x;
    while (drawn < count && pen < lastInkingPen) {
        pen += glyphAt(drawn++).advance;
    }
    paintBackground(canvas, y, y + metrics.tmHeight, x, pen);
    pen = x;
    for (size_t i = 0; i < drawn; ++i) {
        const Glyph& glyph = glyphAt(i);
        inkGlyph(canvas, glyph, pen + glyph.left, baseline - glyph.top);
        pen += glyph.advance;
    }
}

void drawText(const Canvas& canvas, GlyphCache& cache, const TEXTMETRICA& metrics, int64_t x, int64_t y,
              std::span<const uint8_t> text)
{
    InkReach reach;
    if (!reachOf(cache, text, reach)) {
        cache.prepare(text);
        reach = InkReach{};
        reachOf(cache, text, reach);
    }
    drawGlyphs(canvas, metrics, x, y, reach, text.size(),
               [&](size_t i) -> const Glyph& { return cache.rendered(text[i]); });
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

void drawWideText(const Canvas& canvas, WideGlyphCaches& caches, const TEXTMETRICA& metrics, int64_t x,
                  int64_t y, std::span<const WCHAR> text)
{
    const std::vector<const Glyph*> glyphs = wideGlyphsOf(caches, codePointsOf(text));
    InkReach reach;
    for (const Glyph* glyph : glyphs) reachGlyph(*glyph, reach);
    drawGlyphs(canvas, metrics, x, y, reach, glyphs.size(),
               [&](size_t i) -> const Glyph& { return *glyphs[i]; });
}

// Runs draw on the section selected into a memory DC, with the default font: TRUE without
// drawing for the screen, the stock bitmap or no text; FALSE for a bad DC or a failed draw.
template <typename Draw> BOOL drawThroughDC(HDC dc, int count, Draw draw)
{
    return failOnNoMemory<BOOL>(FALSE, [&]() -> BOOL {
        auto lock = lockObjects();
        if (findObject<ScreenDC>(dc)) {
            return TRUE;
        }
        auto* memory = findObject<MemoryDC>(dc);
        if (!memory) {
            return FALSE;
        }
        auto* section = findObject<DibSection>(memory->selected);
        if (!section || section->stock || count == 0) {
            return TRUE;
        }
        const DefaultFont* font = defaultFont();
        return font && draw(canvasOf(*section), *font) ? TRUE : FALSE;
    });
}

}  // namespace

// The screen and the stock bitmap have nothing to draw into, so text on them is drawn nowhere.
BOOL WINAPI TextOutA(HDC dc, int x, int y, LPCSTR text, int count)
{
    if (count < 0 || (!text && count > 0)) {
        return FALSE;
    }
    return drawThroughDC(dc, count, [&](const Canvas& canvas, const DefaultFont& font) {
        GlyphCache* cache = glyphCache();
        if (!cache) {
            return false;
        }
        drawText(canvas, *cache, font.metrics, x, y,
                 std::span(reinterpret_cast<const uint8_t*>(text), size_t(count)));
        return true;
    });
}

BOOL WINAPI TextOutW(HDC dc, int x, int y, LPCWSTR text, int count)
{
    if (count < 0 || (!text && count > 0)) {
        return FALSE;
    }
    return drawThroughDC(dc, count, [&](const Canvas& canvas, const DefaultFont& font) {
        WideGlyphCaches* caches = wideGlyphCaches();
        if (!caches) {
            return false;
        }
        drawWideText(canvas, *caches, font.metrics, x, y, std::span(text, size_t(count)));
        return true;
    });
}
