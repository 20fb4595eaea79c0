// Any bytes as an enhanced metafile, played by the win32 library's PlayEnhMetaFile onto a small
// 24-bit DIB section, with the header and bits read back on the way. Nothing may crash, and once
// the input is done every DC, bitmap, pen, brush, region and metafile it made must be gone.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <win32_diagnostics.h>
#include <windows.h>

namespace {

constexpr int WIDTH = 48;
constexpr int HEIGHT = 32;

bool sameObjects(const Win32ObjectCounts& a, const Win32ObjectCounts& b)
{
    return a.DCs == b.DCs && a.Bitmaps == b.Bitmaps && a.Palettes == b.Palettes &&
           a.DrawingObjects == b.DrawingObjects && a.EnhMetafiles == b.EnhMetafiles;
}

void play(HENHMETAFILE metafile)
{
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), WIDTH, -HEIGHT, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!dc || !bitmap) {
        std::fprintf(stderr, "no DC or section to play onto\n");
        std::abort();
    }
    HGDIOBJ original = SelectObject(dc, bitmap);
    // Once onto the whole section, once onto a rectangle given the other way round.
    const RECT whole{0, 0, WIDTH, HEIGHT};
    const RECT flipped{WIDTH - 4, HEIGHT - 4, 4, 4};
    PlayEnhMetaFile(dc, metafile, &whole);
    PlayEnhMetaFile(dc, metafile, &flipped);
    if (GetMapMode(dc) != MM_TEXT) {
        std::fprintf(stderr, "the play left the DC in another mapping mode\n");
        std::abort();
    }
    SelectObject(dc, original);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > UINT32_MAX) return 0;
    const Win32ObjectCounts before = win32ObjectCounts();
    HENHMETAFILE metafile = SetEnhMetaFileBits(UINT(size), data);
    if (metafile) {
        ENHMETAHEADER header{};
        UINT headerSize = GetEnhMetaFileHeader(metafile, sizeof header, &header);
        UINT length = GetEnhMetaFileBits(metafile, 0, nullptr);
        if (headerSize == 0 || headerSize > sizeof header || length > size || header.nBytes != length) {
            std::fprintf(stderr, "the header read back does not match the metafile\n");
            std::abort();
        }
        play(metafile);
        DeleteEnhMetaFile(metafile);
    }
    if (!sameObjects(win32ObjectCounts(), before)) {
        std::fprintf(stderr, "objects left alive after the input\n");
        std::abort();
    }
    return 0;
}
