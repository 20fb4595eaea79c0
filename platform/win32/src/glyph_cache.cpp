#include "glyph_cache.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "clip/code_pages.h"
#include "default_font.h"

namespace win32 {
namespace {

constexpr char32_t NO_CHARACTER = 0;
constexpr FT_UInt MISSING_GLYPH = 0;  // every font's .notdef box

// Windows-1252 bytes 0x80 to 0x9F; the five unassigned codes have no character.
constexpr char32_t WINDOWS1252_HIGH[32] = {
    0x20AC,       NO_CHARACTER, 0x201A, 0x0192, 0x201E, 0x2026,       0x2020, 0x2021,
    0x02C6,       0x2030,       0x0160, 0x2039, 0x0152, NO_CHARACTER, 0x017D, NO_CHARACTER,
    NO_CHARACTER, 0x2018,       0x2019, 0x201C, 0x201D, 0x2022,       0x2013, 0x2014,
    0x02DC,       0x2122,       0x0161, 0x203A, 0x0153, NO_CHARACTER, 0x017E, 0x0178};

// Control bytes name no printable character; the rest of the code page is Latin-1.
char32_t windows1252Character(uint8_t byte)
{
    if (byte < 0x20 || byte == 0x7F) {
        return NO_CHARACTER;
    }
    if (byte >= 0x80 && byte <= 0x9F) {
        return WINDOWS1252_HIGH[byte - 0x80];
    }
    return byte;
}

// Control characters and unpaired surrogates name nothing printable.
char32_t printableCharacter(char32_t character)
{
    const bool control = character < 0x20 || (character >= 0x7F && character <= 0x9F);
    const bool surrogate = character >= 0xD800 && character <= 0xDFFF;
    return control || surrogate ? NO_CHARACTER : character;
}

// Fonts map some control characters to glyphs of their own (U+0000 to .null, say), so a code
// without a character goes to the missing glyph directly, as a character the font lacks does.
FT_UInt glyphIndexOf(const DefaultFont& font, char32_t character)
{
    if (character == NO_CHARACTER) {
        return MISSING_GLYPH;
    }
    // A symbol font keeps its glyphs at U+F020 to U+F0FF, where its own codes are mapped.
    if (font.codePage == 0 && character < 0x100) {
        if (FT_UInt symbol = font.freeType->getCharIndex(font.face, 0xF000 | character)) {
            return symbol;
        }
    }
    return font.freeType->getCharIndex(font.face, character);
}

// The synthetic styles change the outline before it is measured or drawn.
void synthesise(const DefaultFont& font)
{
    if (font.oblique) {
        font.freeType->glyphSlotOblique(font.face->glyph);
    }
    if (font.embolden) {
        font.freeType->glyphSlotEmbolden(font.face->glyph);
    }
}

// The face serves one glyph load at a time, whichever cache asks.
std::mutex& faceLock()
{
    static std::mutex lock;
    return lock;
}

constexpr int32_t WIDEST_PACKED_GLYPH = 64;

std::vector<uint64_t> packRows(const Glyph& glyph)
{
    if (glyph.width > WIDEST_PACKED_GLYPH) {
        return {};
    }
    std::vector<uint64_t> packed(size_t(glyph.rows));
    for (int32_t row = 0; row < glyph.rows; ++row) {
        const uint8_t* bytes = &glyph.bits[size_t(row) * size_t(glyph.pitch)];
        for (int32_t i = 0; i < glyph.pitch && i < 8; ++i) {
            packed[size_t(row)] |= uint64_t{bytes[i]} << (56 - 8 * i);
        }
    }
    return packed;
}

// The slot's monochrome bitmap, rows top first whichever way FreeType stored them.
void copyBitmap(const FT_Bitmap& bitmap, Glyph& glyph)
{
    if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO) {
        return;  // only an embedded colour or grey bitmap ends here; it draws as no ink
    }
    glyph.width = int32_t(bitmap.width);
    glyph.rows = int32_t(bitmap.rows);
    glyph.pitch = std::abs(bitmap.pitch);
    glyph.bits.resize(size_t(glyph.rows) * size_t(glyph.pitch));
    for (int32_t row = 0; row < glyph.rows; ++row) {
        int32_t stored = bitmap.pitch >= 0 ? row : glyph.rows - 1 - row;
        std::copy_n(bitmap.buffer + size_t(stored) * size_t(glyph.pitch), glyph.pitch,
                    &glyph.bits[size_t(row) * size_t(glyph.pitch)]);
    }
}

// The advance comes from the same load that measured the font; false when that load fails.
bool measureGlyph(const DefaultFont& font, FT_UInt index, Glyph& glyph)
{
    FT_Int32 flags = font.measureFlags | (font.turned ? FT_LOAD_IGNORE_TRANSFORM : 0);
    if (font.freeType->loadGlyph(font.face, index, flags) != 0) {
        glyph.advance = font.metrics.tmAveCharWidth;  // a broken glyph still takes its place
        return false;
    }
    synthesise(font);
    glyph.advance = roundedPixels(font.face->glyph->advance.x);
    return true;
}

// The ink comes from a monochrome load.
void inkGlyph(const DefaultFont& font, FT_UInt index, Glyph& glyph)
{
    FT_GlyphSlot slot = font.face->glyph;
    if (font.freeType->loadGlyph(font.face, index, FT_LOAD_TARGET_MONO) != 0) {
        return;
    }
    synthesise(font);
    if (font.freeType->renderGlyph(slot, FT_RENDER_MODE_MONO) != 0) {
        return;
    }
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    copyBitmap(slot->bitmap, glyph);
    glyph.packedRows = packRows(glyph);
}

}  // namespace

char32_t GlyphCache::characterOf(uint8_t byte) const
{
    if (wide_) {
        return printableCharacter(firstCharacter_ + byte);
    }
    if (font_.codePage == 1252) {
        return windows1252Character(byte);
    }
    if (font_.codePage == 0) {
        return byte < 0x20 ? NO_CHARACTER : byte;  // a symbol font's own code
    }
    // A byte the code page leaves undefined draws the missing glyph, as in Windows-1252.
    char32_t character = codePageCharacter(font_.codePage, byte);
    return character == 0xFFFD ? NO_CHARACTER : printableCharacter(character);
}

void GlyphCache::render(const ByteSet& wanted)
{
    std::lock_guard lock(faceLock());
    std::array<FT_UInt, 256> index{};
    std::array<bool, 256> measured{};
    ByteSet missing{};
    for (size_t byte = 0; byte < 256; ++byte) {
        missing[byte] = wanted[byte] && !ready_[byte].load(std::memory_order_relaxed);
    }
    // FreeType runs the font's set-up program again whenever the hinting target changes, which
    // costs more than the glyph itself; so all the advances are loaded first, then all the ink.
    for (size_t byte = 0; byte < 256; ++byte) {
        if (missing[byte]) {
            glyphs_[byte] = Glyph{};
            index[byte] = glyphIndexOf(font_, characterOf(uint8_t(byte)));
            measured[byte] = measureGlyph(font_, index[byte], glyphs_[byte]);
        }
    }
    for (size_t byte = 0; byte < 256; ++byte) {
        if (missing[byte] && measured[byte]) {
            inkGlyph(font_, index[byte], glyphs_[byte]);
        }
    }
    for (size_t byte = 0; byte < 256; ++byte) {
        if (missing[byte]) {
            ready_[byte].store(true, std::memory_order_release);
        }
    }
}

void GlyphCache::prepare(std::span<const uint8_t> text)
{
    ByteSet missing{};
    bool any = false;
    for (uint8_t byte : text) {
        if (!missing[byte] && !ready_[byte].load(std::memory_order_acquire)) {
            missing[byte] = true;
            any = true;
        }
    }
    if (any) {
        render(missing);
    }
}

int GlyphCache::renderedCount() const
{
    int count = 0;
    for (const std::atomic<bool>& ready : ready_) {
        count += ready.load(std::memory_order_acquire) ? 1 : 0;
    }
    return count;
}

GlyphCache* glyphCache()
{
    static std::once_flag once;
    static std::optional<GlyphCache> cache;
    std::call_once(once, [] {
        if (const DefaultFont* font = defaultFont()) {
            cache.emplace(*font);
        }
    });
    return cache ? &*cache : nullptr;
}

WideGlyphCaches::~WideGlyphCaches()
{
    for (std::atomic<GlyphCache*>& block : blocks_) delete block.load();
}

GlyphCache& WideGlyphCaches::blockOf(char32_t character)
{
    std::atomic<GlyphCache*>& slot = blocks_[character / 256];
    if (GlyphCache* block = slot.load(std::memory_order_acquire)) {
        return *block;
    }
    std::lock_guard lock(making_);
    if (GlyphCache* block = slot.load(std::memory_order_relaxed)) {
        return *block;
    }
    auto* block = new GlyphCache(font_, character & ~char32_t{0xFF});
    slot.store(block, std::memory_order_release);
    return *block;
}

WideGlyphCaches* wideGlyphCaches()
{
    static std::once_flag once;
    static std::optional<WideGlyphCaches> caches;
    std::call_once(once, [] {
        if (const DefaultFont* font = defaultFont()) {
            caches.emplace(*font);
        }
    });
    return caches ? &*caches : nullptr;
}

}  // namespace win32
