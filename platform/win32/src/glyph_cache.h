// The default font's glyphs, each rendered once per process, when text first needs it: one
// cache for the 256 bytes of Windows-1252 text, and for wide text one cache for each block of 256
// code points that a text has used.
// The caches are shared: any thread may prepare and read glyphs at once.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "default_font.h"

namespace win32 {

// One byte's glyph as a monochrome bitmap, placed relative to the pen on the baseline.
struct Glyph {
    int32_t advance = 0;  // pixels the pen moves on, rounded as the metrics are
    int32_t left = 0;     // columns from the pen to the bitmap's first column
    int32_t top = 0;      // rows from the bitmap's top row down to the baseline
    int32_t width = 0;
    int32_t rows = 0;
    int32_t pitch = 0;          // bytes per row in bits
    std::vector<uint8_t> bits;  // rows top first, leftmost pixel in each byte's high bit
    // Each row's bits from bit 63 down, for glyphs at most 64 columns wide; empty for wider ones.
    std::vector<uint64_t> packedRows;

    bool inkAt(int32_t column, int32_t row) const
    {
        std::size_t byte = std::size_t(row) * std::size_t(pitch) + std::size_t(column / 8);
        return (bits[byte] >> (7 - column % 8)) & 1;
    }
};

// Rendering all 256 glyphs costs far more than drawing a short text, so each is rendered the
// first time any thread asks for it, and then read without a lock.
class GlyphCache {
public:
    // The glyphs of Windows-1252 bytes.
    explicit GlyphCache(const DefaultFont& font) : font_(font) {}
    // The glyphs of code points firstCharacter to firstCharacter + 255, by their low byte.
    GlyphCache(const DefaultFont& font, char32_t firstCharacter)
        : font_(font), wide_(true), firstCharacter_(firstCharacter)
    {
    }
    GlyphCache(const GlyphCache&) = delete;
    GlyphCache& operator=(const GlyphCache&) = delete;

    // Renders, together, the glyphs of the text's bytes that are not yet rendered.
    void prepare(std::span<const uint8_t> text);
    // Drawing asks these for every byte, so they stay inline: whether the byte's glyph is
    // rendered, and the glyph once it is.
    bool isRendered(uint8_t byte) const { return ready_[byte].load(std::memory_order_acquire); }
    const Glyph& rendered(uint8_t byte) const { return glyphs_[byte]; }
    // Glyphs rendered so far, for tests of when rendering happens.
    int renderedCount() const;

private:
    using ByteSet = std::array<bool, 256>;
    void render(const ByteSet& wanted);
    char32_t characterOf(uint8_t byte) const;

    const DefaultFont& font_;
    const bool wide_ = false;
    const char32_t firstCharacter_ = 0;
    std::array<std::atomic<bool>, 256> ready_{};
    std::array<Glyph, 256> glyphs_;
};

// Null when there is no default font.
GlyphCache* glyphCache();

// The caches of wide text, one for each block of 256 code points, each made when a text first
// uses its block and kept for the life of the process.
class WideGlyphCaches {
public:
    explicit WideGlyphCaches(const DefaultFont& font) : font_(font) {}
    ~WideGlyphCaches();
    WideGlyphCaches(const WideGlyphCaches&) = delete;
    WideGlyphCaches& operator=(const WideGlyphCaches&) = delete;

    // The cache of the block that holds the code point, at most U+10FFFF.
    GlyphCache& blockOf(char32_t character);

private:
    static constexpr size_t BLOCKS = 0x110000 / 256;
    const DefaultFont& font_;
    std::mutex making_;
    std::array<std::atomic<GlyphCache*>, BLOCKS> blocks_{};
};

// Null when there is no default font.
WideGlyphCaches* wideGlyphCaches();

}  // namespace win32
