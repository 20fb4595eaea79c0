// The font every DC starts with, shared by text measuring and text drawing.
#pragma once

#include <windows.h>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace win32 {

// Glyphs are loaded with these flags both to measure and to draw, so drawn text is as wide as
// it was measured.
constexpr FT_Int32 kGlyphLoadFlags = FT_LOAD_DEFAULT;

struct DefaultFont {
    // Already set to pixelSize. A FreeType face must not be used by two threads at once, so code
    // that loads glyphs from it has to serialise on a lock of its own.
    FT_Face face;
    FT_UInt pixelSize;
    TEXTMETRICA metrics;
};

// fontconfig's match for "monospace", at the pixel size whose character height is closest to
// 16. Loaded on first use and kept for the life of the process; null when no font is found.
const DefaultFont* defaultFont();

}  // namespace win32
