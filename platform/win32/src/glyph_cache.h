// The default font's glyphs for every byte value, each rendered once per process, when text
// first needs it.
// The one cache is shared: any thread may prepare and read glyphs at once.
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
    explicit GlyphCache(const DefaultFont& font) : font_(font) {}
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

    const DefaultFont& font_;
    std::mutex rendering_;  // the face serves one glyph load at a time
    std::array<std::atomic<bool>, 256> ready_{};
    std::array<Glyph, 256> glyphs_;
};

// Null when there is no default font.
GlyphCache* glyphCache();

}  // namespace win32
