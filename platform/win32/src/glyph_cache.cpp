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

// The characters of the Symbol face's codes 0x20 to 0xFE, as Unicode's mapping of the Adobe
// Symbol encoding gives them (its private-use glyphs by their nearest characters); 0 where the
// encoding has none.
constexpr char16_t SYMBOL_CHARACTERS[0xFF - 0x20] = {
    // 0x20
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B, 0x0028, 0x0029, 0x2217, 0x002B, 0x002C,
    0x2212, 0x002E, 0x002F,
    // 0x30
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C,
    0x003D, 0x003E, 0x003F,
    // 0x40
    0x2245, 0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393, 0x0397, 0x0399, 0x03D1, 0x039A, 0x039B,
    0x039C, 0x039D, 0x039F,
    // 0x50
    0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9, 0x039E, 0x03A8, 0x0396, 0x005B, 0x2234,
    0x005D, 0x22A5, 0x005F,
    // 0x60
    0x203E, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3, 0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB,
    0x03BC, 0x03BD, 0x03BF,
    // 0x70
    0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9, 0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C,
    0x007D, 0x223C, 0,
    // 0x80 to 0x9F: none
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0xA0
    0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663, 0x2666, 0x2665, 0x2660, 0x2194, 0x2190,
    0x2191, 0x2192, 0x2193,
    // 0xB0
    0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022, 0x00F7, 0x2260, 0x2261, 0x2248, 0x2026,
    0x23D0, 0x23AF, 0x21B5,
    // 0xC0
    0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229, 0x222A, 0x2283, 0x2287, 0x2284, 0x2282,
    0x2286, 0x2208, 0x2209,
    // 0xD0
    0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A, 0x22C5, 0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0,
    0x21D1, 0x21D2, 0x21D3,
    // 0xE0
    0x25CA, 0x2329, 0x00AE, 0x00A9, 0x2122, 0x2211, 0x239B, 0x239C, 0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7,
    0x23A8, 0x23A9, 0x23AA,
    // 0xF0
    0, 0x232A, 0x222B, 0x2320, 0x23AE, 0x2321, 0x239E, 0x239F, 0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC,
    0x23AD};

char32_t symbolCharacter(uint8_t code)
{
    if (code < 0x20 || code == 0xFF) {
        return NO_CHARACTER;
    }
    char16_t character = SYMBOL_CHARACTERS[code - 0x20];
    return character == 0 ? NO_CHARACTER : character;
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
    // A symbol font keeps its glyphs at U+F020 to U+F0FF, where its own codes are mapped; a face
    // standing in for Symbol without them may have the characters Symbol's codes stand for.
    if (font.codePage == 0 && character < 0x100) {
        if (FT_UInt symbol = font.freeType->getCharIndex(font.face, 0xF000 | character)) {
            return symbol;
        }
        // Some stand-ins keep Symbol's glyphs at its codes themselves: the code as it is then.
        char32_t meant = font.adobeSymbol ? symbolCharacter(uint8_t(character)) : NO_CHARACTER;
        if (FT_UInt found = meant == NO_CHARACTER ? 0 : font.freeType->getCharIndex(font.face, meant)) {
            return found;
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
