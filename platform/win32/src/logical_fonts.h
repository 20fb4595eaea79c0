// Logical fonts chosen and made ready to measure and draw: fontconfig picks the face that a
// LOGFONT's name, weight, slant, character set, pitch and family ask for, with the faces of
// fonts-liberation2 standing in for Arial, Times New Roman and Courier New, whose metrics they
// share; FreeType sizes it to the height in device pixels. Each choice and each sized face is
// made once and kept, so text asks fontconfig nothing after a font's first use.
// Any thread may call textFaceOf at once; it expects lockObjects() to be held.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>

#include "default_font.h"
#include "glyph_cache.h"
#include "object_registry.h"

namespace win32 {

// A DC's font as text draws it, in device pixels.
struct TextFace {
    const FontFace* face;
    GlyphCache* bytes;  // narrow text, in the face's code page
    WideGlyphCaches* wide;
    std::shared_ptr<const void> keep;  // keeps a chosen face alive while text uses it
    bool builtIn = true;               // the DC's own font: device pixels whatever the mapping
    int32_t escapement = 0;            // tenths of a degree, counter-clockwise, 0 to 3599
    FT_Fixed cosine = 0x10000;         // of the escapement, 16.16
    FT_Fixed sine = 0;
    bool underline = false;
    bool strikeOut = false;
    // Rows from the baseline (down is positive) to the top of each line, and its thickness.
    int32_t underlineTop = 0;
    int32_t underlineRows = 0;
    int32_t strikeOutTop = 0;
    int32_t strikeOutRows = 0;
};

// The code page of narrow text in a font of the character set; 0 for a symbol font, whose bytes
// are its own codes.
uint16_t codePageOfCharSet(BYTE charSet);

// The face of a DC's font for the DC's mapping. The DC's own font, and any font whose face
// cannot be chosen or loaded (no fontconfig, no such file), is the built-in one; nullopt only
// when that is missing too.
std::optional<TextFace> textFaceOf(const Font& font, const DrawingState& state);

}  // namespace win32
