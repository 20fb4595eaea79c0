// The font every DC starts with, shared by text measuring and text drawing.
// Any thread may call defaultFont() at once; its face serves one glyph load at a time.
#pragma once

#include <windows.h>

#include "freetype_library.h"

namespace win32 {

// Glyphs are loaded with these flags both to measure and to draw, so drawn text is as wide as
// it was measured.
constexpr FT_Int32 GLYPH_LOAD_FLAGS = FT_LOAD_DEFAULT;

// FreeType sizes are in 1/64 pixel; metrics and advances round them to whole pixels this way.
inline LONG roundedPixels(FT_Pos value) { return static_cast<LONG>((value + 32) >> 6); }

// A face at one size, as text measures and draws it: the DC's own font, or a logical font's
// chosen face (logical_fonts.h), which may be turned, made bold or slanted.
struct FontFace {
    // Already set to pixelSize. A FreeType face must not be used by two threads at once, so code
    // that loads glyphs from it has to serialise on a lock of its own.
    FT_Face face;
    FT_UInt pixelSize;
    const FreeTypeCalls* freeType;  // the calls that made the face, to load its glyphs
    TEXTMETRICA metrics;
    uint16_t codePage = 1252;  // of the bytes of narrow text; 0 for a symbol font's own codes
    bool adobeSymbol = false;  // a symbol font's codes are the Symbol face's, as Unicode has them
    bool turned = false;       // set to a rotation: advances are measured without it
    bool embolden = false;     // bold asked of a face that is not
    bool oblique = false;      // italic asked of a face that is not
    // How advances are loaded. A logical font measures hinted for monochrome, as it draws and as
    // GDI measures without ClearType.
    FT_Int32 measureFlags = GLYPH_LOAD_FLAGS;
};
using DefaultFont = FontFace;

// The built-in font in the cell of Windows' screen font, 16 pixels high and 7 wide on average, at
// the largest pixel size that fits it. Loaded on first use and kept for the life of the process;
// null when FreeType is missing or cannot load it.
const DefaultFont* defaultFont();

}  // namespace win32
