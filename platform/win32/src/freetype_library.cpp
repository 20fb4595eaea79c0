#include "freetype_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <optional>

namespace win32 {
namespace {

// The soname of the FreeType 2 the headers describe: Debian's libfreetype6.
constexpr const char* FREE_TYPE_SONAME = "libfreetype.so.6";

template <typename Call> bool resolve(void* library, const char* name, Call& call)
{
    call = reinterpret_cast<Call>(dlsym(library, name));
    return call != nullptr;
}

std::optional<FreeTypeCalls> loadFreeType()
{
    // Local, so that FreeType's names do not stand in for another copy a host may have linked.
    void* library = dlopen(FREE_TYPE_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "win32: no text can be measured or drawn: %s\n", dlerror());
        return std::nullopt;
    }
    FreeTypeCalls calls{};
    if (!resolve(library, "FT_Init_FreeType", calls.initFreeType) ||
        !resolve(library, "FT_Done_FreeType", calls.doneFreeType) ||
        !resolve(library, "FT_New_Memory_Face", calls.newMemoryFace) ||
        !resolve(library, "FT_Set_Pixel_Sizes", calls.setPixelSizes) ||
        !resolve(library, "FT_Load_Char", calls.loadChar) ||
        !resolve(library, "FT_Load_Glyph", calls.loadGlyph) ||
        !resolve(library, "FT_Render_Glyph", calls.renderGlyph) ||
        !resolve(library, "FT_Get_Char_Index", calls.getCharIndex) ||
        !resolve(library, "FT_New_Face", calls.newFace) ||
        !resolve(library, "FT_Done_Face", calls.doneFace) ||
        !resolve(library, "FT_Set_Transform", calls.setTransform) ||
        !resolve(library, "FT_Get_Sfnt_Table", calls.getSfntTable) ||
        !resolve(library, "FT_GlyphSlot_Embolden", calls.glyphSlotEmbolden) ||
        !resolve(library, "FT_GlyphSlot_Oblique", calls.glyphSlotOblique) ||
        !resolve(library, "FT_Cos", calls.cos) || !resolve(library, "FT_Sin", calls.sin)) {
        std::fprintf(stderr, "win32: no text can be measured or drawn: %s\n", dlerror());
        dlclose(library);
        return std::nullopt;
    }
    // The library stays loaded until the process ends, as the font made with it does.
    return calls;
}

}  // namespace

const FreeTypeCalls* freeType()
{
    // Made once, by the first caller; the others wait for it.
    static const std::optional<FreeTypeCalls> calls = loadFreeType();
    return calls ? &*calls : nullptr;
}

}  // namespace win32
