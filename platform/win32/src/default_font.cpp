#include "default_font.h"

#include <optional>
#include <span>

#include "font_file.h"

namespace win32 {
namespace {

// The cell of Windows' default screen font at 96 dots per inch: 16 pixels high, 13 of them
// above the baseline, no external leading, characters 7 pixels wide on average. Text measures
// and draws in this cell so that a clip is the same picture here as on Windows.
constexpr LONG CELL_HEIGHT = 16;
constexpr LONG CELL_ASCENT = 13;
constexpr LONG CELL_DESCENT = CELL_HEIGHT - CELL_ASCENT;
constexpr LONG CELL_AVERAGE_WIDTH = 7;
constexpr FT_UInt LARGEST_PIXEL_SIZE = 64;

// What an ANSI font reports about its character range.
constexpr BYTE FIRST_CHAR = 0x20;
constexpr BYTE LAST_CHAR = 0xFF;
constexpr BYTE DEFAULT_CHAR = 0x80;
constexpr BYTE BREAK_CHAR = 0x20;
constexpr BYTE ANSI_CHAR_SET = 0;
constexpr LONG NORMAL_WEIGHT = 400;
constexpr LONG SCREEN_DOTS_PER_INCH = 96;

// tmPitchAndFamily bits (windows.h): the "fixed pitch" bit is set for a variable-pitch font.

std::optional<LONG> advancePixels(const FreeTypeCalls& ft, FT_Face face, FT_ULong character)
{
    if (ft.loadChar(face, character, GLYPH_LOAD_FLAGS) != 0) {
        return std::nullopt;
    }
    return roundedPixels(face->glyph->advance.x);
}

// Sets the face to the largest pixel size whose ascender, descender and 'x' fit the cell, so
// that every line's glyphs stay within its band; false when no size fits.
bool setFittingPixelSize(const FreeTypeCalls& ft, FT_Face face, FT_UInt& chosen)
{
    chosen = 0;
    for (FT_UInt size = 1; size <= LARGEST_PIXEL_SIZE; ++size) {
        if (ft.setPixelSizes(face, 0, size) != 0) {
            continue;
        }
        const FT_Size_Metrics& metrics = face->size->metrics;
        if (roundedPixels(metrics.ascender) > CELL_ASCENT ||
            roundedPixels(-metrics.descender) > CELL_DESCENT) {
            continue;
        }
        std::optional<LONG> width = advancePixels(ft, face, 'x');
        if (width && *width <= CELL_AVERAGE_WIDTH) {
            chosen = size;
        }
    }
    return chosen != 0 && ft.setPixelSizes(face, 0, chosen) == 0;
}

std::optional<TEXTMETRICA> measure(const FreeTypeCalls& ft, FT_Face face)
{
    std::optional<LONG> averageWidth = advancePixels(ft, face, 'x');
    if (!averageWidth) {
        return std::nullopt;
    }
    const FT_Size_Metrics& size = face->size->metrics;
    TEXTMETRICA metrics{};
    metrics.tmAscent = CELL_ASCENT;
    metrics.tmDescent = CELL_DESCENT;
    metrics.tmHeight = CELL_HEIGHT;
    // The leading inside the cell is what the glyphs' em leaves of it; none is added outside.
    metrics.tmInternalLeading = CELL_HEIGHT - size.y_ppem;
    metrics.tmExternalLeading = 0;
    metrics.tmAveCharWidth = *averageWidth;
    metrics.tmMaxCharWidth = roundedPixels(size.max_advance);
    metrics.tmWeight = NORMAL_WEIGHT;
    metrics.tmDigitizedAspectX = SCREEN_DOTS_PER_INCH;
    metrics.tmDigitizedAspectY = SCREEN_DOTS_PER_INCH;
    metrics.tmFirstChar = FIRST_CHAR;
    metrics.tmLastChar = LAST_CHAR;
    metrics.tmDefaultChar = DEFAULT_CHAR;
    metrics.tmBreakChar = BREAK_CHAR;
    bool fixedPitch = FT_IS_FIXED_WIDTH(face);
    metrics.tmPitchAndFamily = static_cast<BYTE>((fixedPitch ? FF_MODERN : TMPF_FIXED_PITCH) |
                                                 (FT_IS_SCALABLE(face) ? TMPF_VECTOR | TMPF_TRUETYPE : 0));
    metrics.tmCharSet = ANSI_CHAR_SET;
    return metrics;
}

std::optional<DefaultFont> loadDefaultFont()
{
    const FreeTypeCalls* ft = freeType();
    FT_Library library = nullptr;
    if (!ft || ft->initFreeType(&library) != 0) {
        return std::nullopt;
    }
    const std::span<const std::byte> file = defaultFontFile();
    FT_Face face = nullptr;
    FT_UInt pixelSize = 0;
    if (ft->newMemoryFace(library, reinterpret_cast<const FT_Byte*>(file.data()),
                          static_cast<FT_Long>(file.size()), 0, &face) == 0 &&
        setFittingPixelSize(*ft, face, pixelSize)) {
        if (std::optional<TEXTMETRICA> metrics = measure(*ft, face)) {
            // The library and the face stay loaded until the process ends.
            return DefaultFont{face, pixelSize, ft, *metrics};
        }
    }
    ft->doneFreeType(library);
    return std::nullopt;
}

}  // namespace

const DefaultFont* defaultFont()
{
    // Made once, by the first caller; the others wait for it.
    static const std::optional<DefaultFont> font = loadDefaultFont();
    return font ? &*font : nullptr;
}

}  // namespace win32
