// When fontconfig is loaded: a binary of its own for each test, as glyph_rendering_test.cpp's
// are, so nothing earlier in the process has chosen a font.
#include <dlfcn.h>

#include "win32_fixture.h"

namespace {

bool fontconfigLoaded()
{
    void* library = dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (library) {
        dlclose(library);
    }
    return library != nullptr;
}

using FontFirstUseTest = Win32Test;

// The designed module's text is the DC's own font: it must not pay for choosing faces.
TEST_F(FontFirstUseTest, FontconfigIsLoadedWhenALogicalFontIsFirstMeasuredOrDrawn)
{
    HBITMAP section = makeSection(64, 32, 1);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, section);
    ASSERT_EQ(TextOutA(dc, 0, 0, "abc", 3), TRUE);
    TEXTMETRICA metrics{};
    ASSERT_EQ(GetTextMetricsA(dc, &metrics), TRUE);
    LOGFONTW logical{};
    logical.lfHeight = -12;
    HFONT font = CreateFontIndirectW(&logical);
    HGDIOBJ previous = SelectObject(dc, font);
    EXPECT_FALSE(fontconfigLoaded()) << "loaded before a logical font was used";

    ASSERT_EQ(TextOutA(dc, 0, 0, "abc", 3), TRUE);
    EXPECT_TRUE(fontconfigLoaded());
    SelectObject(dc, previous);
    DeleteObject(font);
    DeleteDC(dc);
    DeleteObject(section);
}

}  // namespace
