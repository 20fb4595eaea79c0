// When Cairo is loaded: the first curve or wide pen, not before. A binary of its own, so that
// no earlier test in the process has drawn anything.
#include <dlfcn.h>

#include "win32_fixture.h"

namespace {

// Whether this process has Cairo mapped; the binary does not link it.
bool cairoLoaded()
{
    void* library = dlopen("libcairo.so.2", RTLD_NOW | RTLD_NOLOAD);
    if (library) {
        dlclose(library);
    }
    return library != nullptr;
}

TEST_F(Win32Test, CairoIsLoadedWhenACurveIsFirstDrawn)
{
    HBITMAP section = makeSection(16, 16, 8);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, section);
    // Lines of one pixel, rectangles and polygons are drawn without it.
    MoveToEx(dc, 0, 0, nullptr);
    EXPECT_TRUE(LineTo(dc, 15, 15));
    EXPECT_TRUE(Rectangle(dc, 2, 2, 10, 10));
    const POINT triangle[] = {{0, 0}, {8, 15}, {15, 0}};
    EXPECT_TRUE(Polygon(dc, triangle, 3));
    EXPECT_FALSE(cairoLoaded()) << "Cairo was loaded before any curve";

    EXPECT_TRUE(Ellipse(dc, 0, 0, 16, 16));
    EXPECT_TRUE(cairoLoaded());
    DeleteDC(dc);
    DeleteObject(section);
    EXPECT_EQ(win32ObjectCounts().DrawingObjects, 0);
}

}  // namespace
