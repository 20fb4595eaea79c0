// FreeType, mapped into the process the first time text is measured or drawn. Listing a file or
// converting a picture draws no text, so a process that does only that never loads FreeType nor
// the libraries FreeType needs. freeType() may be called from several threads at once.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

namespace win32 {

// The FreeType calls the library makes, resolved from the one shared object.
struct FreeTypeCalls {
    decltype(&FT_Init_FreeType) initFreeType;
    decltype(&FT_Done_FreeType) doneFreeType;
    decltype(&FT_New_Memory_Face) newMemoryFace;
    decltype(&FT_Set_Pixel_Sizes) setPixelSizes;
    decltype(&FT_Load_Char) loadChar;
    decltype(&FT_Load_Glyph) loadGlyph;
    decltype(&FT_Render_Glyph) renderGlyph;
    decltype(&FT_Get_Char_Index) getCharIndex;
};

// Loaded on first use and kept for the life of the process; null when the shared object or one
// of its calls is missing, which is said once on standard error.
const FreeTypeCalls* freeType();

}  // namespace win32
