// The default font's glyphs for every byte value, rendered once per process for text drawing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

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

    bool inkAt(int32_t column, int32_t row) const {
        std::size_t byte = std::size_t(row) * std::size_t(pitch) + std::size_t(column / 8);
        return (bits[byte] >> (7 - column % 8)) & 1;
    }
};

struct GlyphCache {
    std::array<Glyph, 256> glyphs;
    // How far any glyph's ink reaches beyond its cell, so drawing knows when nothing more lands.
    int32_t smallestLeft = 0;  // the most negative left bearing, or 0
    int32_t highestTop = 0;    // the most rows any glyph reaches above the baseline
    int32_t lowestBottom = 0;  // the most rows any glyph reaches below the baseline
};

// Null when there is no default font.
const GlyphCache* glyphCache();

}  // namespace win32
