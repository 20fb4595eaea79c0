// Raster operations inside the library: the ternary ROP codes, a DC's brush as pixels of the
// section it fills, and the block transfer that BitBlt, StretchBlt, PatBlt, StretchDIBits and
// SetDIBitsToDevice share. The callers hold lockObjects(); the records are used by one thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "object_registry.h"
#include "section_pixels.h"

namespace win32 {

// Bits 16 to 23 of a ternary raster operation's code are its truth table: bit (P << 2 | S << 1
// | D) of it is the result for pattern P, source S and destination D.
inline unsigned ropTable(DWORD rop) { return (rop >> 16) & 0xFF; }
inline bool ropUsesSource(unsigned table) { return (((table >> 2) ^ table) & 0x33) != 0; }
inline bool ropUsesPattern(unsigned table) { return (((table >> 4) ^ table) & 0x0F) != 0; }

// The operation applied bit by bit to pixel values, as GDI applies it: colour-table indices on
// paletted sections, packed colours on the others. Each bit selects its result from the table's
// eight by pattern, then source, then destination, without a branch.
class Rop3 {
public:
    explicit Rop3(unsigned table)
    {
        for (unsigned bit = 0; bit < 8; ++bit) result_[bit] = (table >> bit & 1) != 0 ? ~PixelValue{0} : 0;
    }

    PixelValue operator()(PixelValue pattern, PixelValue source, PixelValue destination) const
    {
        auto choose = [](PixelValue by, PixelValue one, PixelValue zero) {
            return (by & one) | (~by & zero);
        };
        PixelValue patternSet = choose(source, choose(destination, result_[7], result_[6]),
                                       choose(destination, result_[5], result_[4]));
        PixelValue patternClear = choose(source, choose(destination, result_[3], result_[2]),
                                         choose(destination, result_[1], result_[0]));
        return choose(pattern, patternSet, patternClear);
    }

private:
    PixelValue result_[8];
};

inline PixelValue combineRop3(unsigned table, PixelValue pattern, PixelValue source, PixelValue destination)
{
    return Rop3(table)(pattern, source, destination);
}

// The 8x8 hatch patterns, a byte a row with the leftmost pixel in the high bit, repeating from
// the DC's brush origin.
constexpr uint8_t HATCHES[6][8] = {
    {0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00},  // HS_HORIZONTAL
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},  // HS_VERTICAL
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // HS_FDIAGONAL
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // HS_BDIAGONAL
    {0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08, 0x08},  // HS_CROSS
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // HS_DIAGCROSS
};

inline Rgb rgbOf(COLORREF colour) { return {GetRValue(colour), GetGValue(colour), GetBValue(colour)}; }

// A DC's brush where it lands on the device: solid, hatched over the background, or a pattern
// tiled from the brush origin, as values of the section it fills.
class BrushPixels {
public:
    BrushPixels(const Brush& brush, const DibSection& target, const DrawingState& state);

    // False where the brush leaves the pixel as it is: a hollow brush, or a hatch's gaps over a
    // transparent background.
    bool at(int64_t x, int64_t y, PixelValue* value) const
    {
        if (hollow_) {
            return false;
        }
        int64_t px = x - origin_.x;
        int64_t py = y - origin_.y;
        if (!tile_.empty()) {
            int64_t column = px % width_;
            int64_t row = py % height_;
            column += column < 0 ? width_ : 0;
            row += row < 0 ? height_ : 0;
            *value = tile_[size_t(row * width_ + column)];
            return true;
        }
        if (hatch_ < 0 || (HATCHES[hatch_][py & 7] >> (7 - (px & 7)) & 1) != 0) {
            *value = colour_;
            return true;
        }
        *value = background_;
        return opaque_;
    }

    // What a run of the brush along a row is made of, so that runs need not ask pixel by pixel:
    // a solid brush is its colour throughout; a hatch is its colour where hatchRow(y) has bit
    // 7 - hatchColumn(x) set, and elsewhere its background, drawn only when opaque.
    bool hollow() const { return hollow_; }
    bool solid() const { return !hollow_ && tile_.empty() && hatch_ < 0; }
    bool hatched() const { return !hollow_ && tile_.empty() && hatch_ >= 0; }
    uint8_t hatchRow(int64_t y) const { return HATCHES[hatch_][(y - origin_.y) & 7]; }
    int hatchColumn(int64_t x) const { return int((x - origin_.x) & 7); }
    PixelValue colour() const { return colour_; }
    PixelValue background() const { return background_; }
    bool opaque() const { return opaque_; }

private:
    bool hollow_;
    int hatch_;
    bool opaque_;
    POINT origin_;
    PixelValue colour_;
    PixelValue background_;
    int64_t width_ = 0;
    int64_t height_ = 0;
    std::vector<PixelValue> tile_;
};

// Pixels to copy from: a DIB section or a DIB's rows, of which some scan lines may be held.
struct SourceImage {
    const uint8_t* bits = nullptr;  // the first scan line held
    int64_t width = 0;
    int64_t rows = 0;
    bool topDown = false;
    uint64_t stride = 0;
    int bitsPerPixel = 0;
    std::vector<RGBQUAD> colours;   // paletted depths; an index past the table is black
    bool monochromeDevice = false;  // its bits are the text and background colours
    uint32_t masks[3] = {};         // red, green and blue of 16 and 32 bits per pixel
    int64_t firstHeld = 0;          // scan lines counted as stored: bottom first unless top-down
    int64_t held = 0;
    // A byte a pixel, in the rows' order, 0 where a run-length encoding skipped the pixel and the
    // destination shows through; null when every pixel is drawn.
    const uint8_t* written = nullptr;

    // The pixels of row y counted from the top, or null where that row is not held.
    const uint8_t* row(int64_t y) const
    {
        if (y < 0 || y >= rows) {
            return nullptr;
        }
        int64_t line = (topDown ? y : rows - 1 - y) - firstHeld;
        return line >= 0 && line < held ? bits + uint64_t(line) * stride : nullptr;
    }
    // The written marks of a row that row() holds, or null when every pixel is drawn.
    const uint8_t* writtenRow(int64_t y) const
    {
        int64_t line = (topDown ? y : rows - 1 - y) - firstHeld;
        return written ? written + uint64_t(line) * uint64_t(width) : nullptr;
    }
};

// A DIB section as a source of its own pixels.
SourceImage sectionImage(const DibSection& section);
// The value of pixel x of a row of the image, as stored; 32 bits are read whole.
PixelValue rawPixel(const SourceImage& image, const uint8_t* row, int64_t x);
// The colour a stored value shows; a monochrome device bitmap's are given.
COLORREF colourOfPixel(const SourceImage& image, PixelValue raw, COLORREF zero, COLORREF one);

// Stored values of a source made values of the destination section. A monochrome device bitmap
// as source draws 0 in the destination DC's text colour and 1 in its background colour; one as
// destination of another DC's bitmap takes 1 where the source's colour is the source DC's
// background and 0 elsewhere, and a DIB's colours (no sourceBackground) by the nearer of its two.
class PixelTranslation {
public:
    PixelTranslation(const SourceImage& source, const DibSection& target, COLORREF text, COLORREF background,
                     const COLORREF* sourceBackground);
    // Values pass unchanged: the same depth and the same colours.
    bool identity() const { return identity_; }
    // 8-8-8 colours onto 24 or 32 bits, which pass as their blue, green and red bytes.
    bool packed() const { return packed_; }
    // The target value of each index of a paletted source; empty for the others.
    const std::vector<PixelValue>& table() const { return table_; }
    PixelValue operator()(PixelValue raw) const;
    // The colour a stored value of the source shows, and the value a colour takes in the target.
    COLORREF colourOf(PixelValue raw) const { return colourOfPixel(source_, raw, text_, background_); }
    PixelValue toTarget(COLORREF colour) const;

private:
    const SourceImage& source_;
    const DibSection& target_;
    COLORREF text_;
    COLORREF background_;
    bool byBackground_;
    COLORREF sourceBackground_;
    bool identity_ = false;
    std::vector<PixelValue> table_;  // for paletted sources
    bool packed_ = false;            // 8-8-8 colours onto 24 or 32 bits: the low 24 bits pass
    int channelShift_[3] = {};       // of 16 and 32 bits by bit fields, red, green, blue
    int channelBits_[3] = {};
    mutable std::unordered_map<COLORREF, PixelValue> matched_;
};

// One block transfer onto a section through the DC's clip: the destination rectangle in device
// pixels and the source's in its pixels, rows from the top. An extent may be negative; where the
// signs of the two on an axis differ the picture is mirrored on it.
struct BlockTransfer {
    DibSection* target;
    const DrawingState* state;
    int64_t x, y, width, height;
    const SourceImage* source;  // null when the operation takes none
    const PixelTranslation* translation;
    int64_t sourceX, sourceY, sourceWidth, sourceHeight;
    unsigned table;
    const BrushPixels* brush;  // null when the operation takes no pattern
};

void transferBlock(const BlockTransfer& transfer);

// The largest pattern a brush is made of, in pixels: ample for the 8x8 tiles brushes are made
// of, and bounding the work of each fill.
constexpr int64_t LARGEST_PATTERN_PIXELS = int64_t{1} << 22;

// An image's pixels as a brush's pattern, the stored values of a monochrome device bitmap and
// the colours of any other; null when the image is larger than a pattern may be or not all held.
std::shared_ptr<const BrushPattern> patternOf(const SourceImage& image);
// A new brush of that pattern.
HBRUSH patternBrush(std::shared_ptr<const BrushPattern> pattern);

// The selected section of a memory DC that can be drawn on; null for the screen, the stock
// bitmap or a bad handle.
DibSection* drawnSection(HDC dc);

}  // namespace win32
