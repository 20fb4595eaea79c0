// Device-independent bitmaps held in memory.
#include <windows.h>

#include <cstdlib>
#include <new>

#include "dib/dib_depths.h"
#include "faults.h"
#include "object_registry.h"

using namespace win32;

namespace {

// Larger sections are refused rather than attempted.
constexpr uint64_t LARGEST_SECTION_BYTES = uint64_t{1} << 30;

// A colour table is kept only for paletted depths: biClrUsed entries, all of them when 0.
std::vector<RGBQUAD> colourTable(const BITMAPINFO& info)
{
    const BITMAPINFOHEADER& header = info.bmiHeader;
    if (header.biBitCount > 8) {
        return {};
    }
    uint32_t full = uint32_t{1} << header.biBitCount;
    uint32_t used = header.biClrUsed == 0 || header.biClrUsed > full ? full : header.biClrUsed;
    const RGBQUAD* first = info.bmiColors;
    return std::vector<RGBQUAD>(first, first + used);
}

HBITMAP createSection(const BITMAPINFO& info, void** bits)
{
    const BITMAPINFOHEADER& header = info.bmiHeader;
    if (header.biSize != sizeof(BITMAPINFOHEADER) || header.biCompression != BI_RGB || header.biPlanes != 1 ||
        !dibSectionDepth(header.biBitCount) || header.biWidth <= 0 || header.biHeight == 0) {
        return nullptr;
    }
    uint64_t bytesPerLine = (uint64_t(header.biWidth) * header.biBitCount + 31) / 32 * 4;
    uint64_t rows = uint64_t(std::llabs(int64_t{header.biHeight}));
    if (rows > LARGEST_SECTION_BYTES / bytesPerLine) {
        return nullptr;
    }
    DibSection section{.width = header.biWidth,
                       .height = header.biHeight,
                       .bitsPerPixel = header.biBitCount,
                       .bytesPerLine = static_cast<uint32_t>(bytesPerLine),
                       .bits = std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[bytesPerLine * rows]()),
                       .colours = colourTable(info)};
    if (!section.bits) {
        return nullptr;
    }
    void* pixels = section.bits.get();
    auto lock = lockObjects();
    auto bitmap = static_cast<HBITMAP>(addObject(std::move(section)));
    if (bits) {
        *bits = pixels;
    }
    return bitmap;
}

}  // namespace

// Only DIB_RGB_COLORS sections in ordinary memory are made; the DC is not needed for those.
HBITMAP WINAPI CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD)
{
    if (bits) {
        *bits = nullptr;
    }
    if (faultFires(WIN32_FAULT_CREATE_DIB_SECTION) || !info || usage != DIB_RGB_COLORS || section) {
        return nullptr;
    }
    return failOnNoMemory<HBITMAP>(nullptr, [&] { return createSection(*info, bits); });
}
