// Any bytes as a Windows metafile, played with PlayMetaFile onto a small 24-bit DIB section, the
// DC mapping the metafile's window onto it as the second module's load does. Nothing may crash,
// hang or leak, whatever the records say; the play leaves the DC as it found it, and once the
// metafile is deleted every object the input made is gone.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <win32_diagnostics.h>
#include <windows.h>

namespace {

constexpr int WIDTH = 64;
constexpr int HEIGHT = 48;

bool sameCounts(const Win32ObjectCounts& a, const Win32ObjectCounts& b)
{
    return a.DCs == b.DCs && a.Bitmaps == b.Bitmaps && a.Palettes == b.Palettes &&
           a.LocalBlocks == b.LocalBlocks && a.DrawingObjects == b.DrawingObjects;
}

void play(const uint8_t* data, size_t size)
{
    HMETAFILE metafile = SetMetaFileBitsEx(static_cast<UINT>(size), data);
    if (!metafile) return;
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), WIDTH, -HEIGHT, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!dc || !section) std::abort();
    HGDIOBJ original = SelectObject(dc, section);
    std::memset(bits, 0xFF, size_t{(WIDTH * 3 + 3) / 4 * 4} * HEIGHT);
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowExtEx(dc, WIDTH, HEIGHT, nullptr);
    SetViewportExtEx(dc, WIDTH, HEIGHT, nullptr);
    PlayMetaFile(dc, metafile);
    // The DC's state is as it was before the play: mapping, and no saved state left behind.
    if (GetMapMode(dc) != MM_ANISOTROPIC || SaveDC(dc) != 1) std::abort();
    RestoreDC(dc, 1);
    SelectObject(dc, original);
    DeleteObject(section);
    DeleteDC(dc);
    DeleteMetaFile(metafile);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Win32ObjectCounts before = win32ObjectCounts();
    play(data, size);
    const Win32ObjectCounts after = win32ObjectCounts();
    if (!sameCounts(before, after)) {
        std::fprintf(
            stderr,
            "objects left alive after the input: DCs %d -> %d, bitmaps %d -> %d, drawing objects %d -> %d\n",
            before.DCs, after.DCs, before.Bitmaps, after.Bitmaps, before.DrawingObjects,
            after.DrawingObjects);
        std::abort();
    }
    return 0;
}
