// FreeType, mapped into the process the first time text is measured or drawn. Listing a file or
// converting a picture draws no text, so a process that does only that never loads FreeType nor
// the libraries FreeType needs. freeType() may be called from several threads at once.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRIGONOMETRY_H
#include FT_TRUETYPE_TABLES_H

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
    // Logical fonts: faces opened from files, sized, turned, and made bold or slanted.
    decltype(&FT_New_Face) newFace;
    decltype(&FT_Done_Face) doneFace;
    decltype(&FT_Set_Transform) setTransform;
    decltype(&FT_Get_Sfnt_Table) getSfntTable;
    decltype(&FT_GlyphSlot_Embolden) glyphSlotEmbolden;
    decltype(&FT_GlyphSlot_Oblique) glyphSlotOblique;
    decltype(&FT_Cos) cos;
    decltype(&FT_Sin) sin;
};

// Loaded on first use and kept for the life of the process; null when the shared object or one
// of its calls is missing, which is said once on standard error.
const FreeTypeCalls* freeType();

}  // namespace win32
