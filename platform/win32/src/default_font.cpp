#include "default_font.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <span>

#include "font_file.h"

namespace win32 {
namespace {

constexpr LONG kWantedHeight = 16;
constexpr FT_UInt kLargestPixelSize = 64;

// What an ANSI font reports about its character range.
constexpr BYTE kFirstChar = 0x20;
constexpr BYTE kLastChar = 0xFF;
constexpr BYTE kDefaultChar = 0x80;
constexpr BYTE kBreakChar = 0x20;
constexpr BYTE kAnsiCharSet = 0;
constexpr LONG kNormalWeight = 400;
constexpr LONG kScreenDotsPerInch = 96;

// tmPitchAndFamily bits. The "fixed pitch" bit is set for a variable-pitch font.
constexpr BYTE kVariablePitch = 0x01;
constexpr BYTE kVector = 0x02;
constexpr BYTE kTrueType = 0x04;
constexpr BYTE kFamilyModern = 0x30;

LONG ascentPixels(const FT_Size_Metrics& size) { return roundedPixels(size.ascender); }
LONG descentPixels(const FT_Size_Metrics& size) { return roundedPixels(-size.descender); }
LONG heightPixels(const FT_Size_Metrics& size) { return ascentPixels(size) + descentPixels(size); }

// Sets the face to the pixel size whose character height is closest to 16; false when it takes
// no size at all.
bool setClosestPixelSize(const FreeTypeCalls& ft, FT_Face face, FT_UInt& chosen) {
    LONG bestDistance = -1;
    for (FT_UInt size = 1; size <= kLargestPixelSize; ++size) {
        if (ft.setPixelSizes(face, 0, size) != 0) {
            continue;
        }
        LONG distance = std::abs(heightPixels(face->size->metrics) - kWantedHeight);
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            chosen = size;
        }
    }
    return bestDistance >= 0 && ft.setPixelSizes(face, 0, chosen) == 0;
}

std::optional<LONG> advancePixels(const FreeTypeCalls& ft, FT_Face face, FT_ULong character) {
    if (ft.loadChar(face, character, kGlyphLoadFlags) != 0) {
        return std::nullopt;
    }
    return roundedPixels(face->glyph->advance.x);
}

std::optional<TEXTMETRICA> measure(const FreeTypeCalls& ft, FT_Face face) {
    std::optional<LONG> averageWidth = advancePixels(ft, face, 'x');
    if (!averageWidth) {
        return std::nullopt;
    }
    const FT_Size_Metrics& size = face->size->metrics;
    TEXTMETRICA metrics{};
    metrics.tmAscent = ascentPixels(size);
    metrics.tmDescent = descentPixels(size);
    metrics.tmHeight = metrics.tmAscent + metrics.tmDescent;
    metrics.tmInternalLeading = metrics.tmHeight - size.y_ppem;
    metrics.tmExternalLeading = std::max<LONG>(0, roundedPixels(size.height) - metrics.tmHeight);
    metrics.tmAveCharWidth = *averageWidth;
    metrics.tmMaxCharWidth = roundedPixels(size.max_advance);
    metrics.tmWeight = kNormalWeight;
    metrics.tmDigitizedAspectX = kScreenDotsPerInch;
    metrics.tmDigitizedAspectY = kScreenDotsPerInch;
    metrics.tmFirstChar = kFirstChar;
    metrics.tmLastChar = kLastChar;
    metrics.tmDefaultChar = kDefaultChar;
    metrics.tmBreakChar = kBreakChar;
    bool fixedPitch = FT_IS_FIXED_WIDTH(face);
    metrics.tmPitchAndFamily = static_cast<BYTE>((fixedPitch ? kFamilyModern : kVariablePitch) |
                                                 (FT_IS_SCALABLE(face) ? kVector | kTrueType : 0));
    metrics.tmCharSet = kAnsiCharSet;
    return metrics;
}

std::optional<DefaultFont> loadDefaultFont() {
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
        setClosestPixelSize(*ft, face, pixelSize)) {
        if (std::optional<TEXTMETRICA> metrics = measure(*ft, face)) {
            // The library and the face stay loaded until the process ends.
            return DefaultFont{face, pixelSize, ft, *metrics};
        }
    }
    ft->doneFreeType(library);
    return std::nullopt;
}

}  // namespace

const DefaultFont* defaultFont() {
    static std::once_flag once;
    static std::optional<DefaultFont> font;
    std::call_once(once, [] { font = loadDefaultFont(); });
    return font ? &*font : nullptr;
}

}  // namespace win32
