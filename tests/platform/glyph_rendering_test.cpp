// When glyphs are rendered. A binary of its own, so that no earlier test in the process has drawn
// anything: the counts below are those of a fresh process.
#include <dlfcn.h>

#include <thread>
#include <vector>

#include "win32_fixture.h"

namespace {

class FirstUseTest : public Win32Test {
protected:
    // Draws text into a 1-bit section wide enough for it and returns the glyphs rendered since.
    static void draw(const char* text, int length)
    {
        HBITMAP section = makeSection(256, 32, 1);
        HDC dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, section);
        EXPECT_EQ(TextOutA(dc, 0, 0, text, length), TRUE);
        DeleteDC(dc);
        DeleteObject(section);
    }
};

// Whether this process has FreeType mapped; the binary does not link it.
bool freeTypeLoaded()
{
    void* library = dlopen("libfreetype.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (library) {
        dlclose(library);
    }
    return library != nullptr;
}

TEST_F(FirstUseTest, FreeTypeIsLoadedWhenTextIsFirstMeasuredOrDrawn)
{
    // Pictures, palettes and DCs need no font: a probe or a picture's load draws no text.
    HBITMAP section = makeSection(16, 16, 8);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, section);
    EXPECT_EQ(TextOutA(dc, 0, 0, "", 0), TRUE);
    EXPECT_FALSE(freeTypeLoaded()) << "FreeType was loaded before any text";

    TEXTMETRICA metrics{};
    ASSERT_EQ(GetTextMetricsA(dc, &metrics), TRUE);
    EXPECT_TRUE(freeTypeLoaded());
    EXPECT_GT(metrics.tmHeight, 0);
    DeleteDC(dc);
    DeleteObject(section);
}

TEST_F(FirstUseTest, OnlyTheGlyphsOfTheBytesDrawnAreRendered)
{
    TEXTMETRICA metrics{};
    HDC screen = GetDC(nullptr);
    ASSERT_EQ(GetTextMetricsA(screen, &metrics), TRUE) << "no default font";
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(win32GlyphsRendered(), 0) << "measuring the font renders no glyph";

    draw("abba", 4);
    EXPECT_EQ(win32GlyphsRendered(), 2);
    draw("ab", 2);
    EXPECT_EQ(win32GlyphsRendered(), 2) << "a glyph is rendered once";

    // Threads asking for the same new glyphs at once render each of them once.
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) threads.emplace_back([] { draw("xyz\xE9", 4); });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(win32GlyphsRendered(), 6);

    // A byte with no character renders the missing glyph under its own byte.
    draw("\x81", 1);
    EXPECT_EQ(win32GlyphsRendered(), 7);
}

}  // namespace
