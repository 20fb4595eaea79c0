// Device-dependent bitmaps and the brushes made of bitmaps.
//
// The library holds every bitmap as a section: a monochrome device bitmap is a one-bit section
// marked as such, and a colour one a section of the depth asked for, rows from the top.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "dib/dib_layout.h"
#include "object_registry.h"
#include "raster_operations.h"
#include "win32_raster.h"

using namespace win32;

namespace {

// As large as CreateDIBSection makes.
constexpr uint64_t LARGEST_BITMAP_BYTES = uint64_t{1} << 30;

// A top-down section, cleared; null when too large.
HBITMAP newBitmap(int width, int height, int bitsPerPixel, std::vector<RGBQUAD> colours, bool monochrome,
                  DibSection** made)
{
    uint64_t bytesPerLine = dibStride(width, uint32_t(bitsPerPixel));
    if (width <= 0 || height <= 0 || uint64_t(height) > LARGEST_BITMAP_BYTES / bytesPerLine) {
        return nullptr;
    }
    DibSection section{
        .width = width,
        .height = -height,
        .bitsPerPixel = uint16_t(bitsPerPixel),
        .bytesPerLine = uint32_t(bytesPerLine),
        .bits = std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[bytesPerLine * uint64_t(height)]()),
        .colours = std::move(colours),
        .monochromeDevice = monochrome};
    if (!section.bits) {
        return nullptr;
    }
    auto bitmap = static_cast<HBITMAP>(addObject(std::move(section)));
    *made = findObject<DibSection>(bitmap);
    return bitmap;
}

std::vector<RGBQUAD> blackAndWhite() { return {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}}; }

}  // namespace

// Monochrome bitmaps and colour ones of 16, 24 and 32 bits; bits, when given, are rows from the
// top, each a whole number of WORDs. A zero size is the stock 1x1 monochrome bitmap.
HBITMAP WINAPI CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits)
{
    if (width < 0 || height < 0 || planes != 1 ||
        (bitsPerPixel != 1 && bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32)) {
        return nullptr;
    }
    return failOnNoMemory<HBITMAP>(nullptr, [&]() -> HBITMAP {
        auto lock = lockObjects();
        if (width == 0 || height == 0) {
            return stockBitmap();
        }
        DibSection* section = nullptr;
        HBITMAP bitmap = newBitmap(width, height, int(bitsPerPixel),
                                   bitsPerPixel == 1 ? blackAndWhite() : std::vector<RGBQUAD>{},
                                   bitsPerPixel == 1, &section);
        if (bitmap && bits) {
            uint64_t wordRow = (uint64_t(width) * bitsPerPixel + 15) / 16 * 2;
            const auto* from = static_cast<const uint8_t*>(bits);
            for (int y = 0; y < height; ++y) {
                std::memcpy(section->bits.get() + uint64_t(y) * section->bytesPerLine,
                            from + uint64_t(y) * wordRow,
                            size_t(std::min<uint64_t>(wordRow, section->bytesPerLine)));
            }
        }
        return bitmap;
    });
}

// Of the depth and colours of the bitmap the DC holds: a memory DC holding its first, monochrome
// bitmap makes a monochrome one, as GDI does; the screen's are 32 bits.
HBITMAP WINAPI CreateCompatibleBitmap(HDC dc, int width, int height)
{
    if (width < 0 || height < 0) {
        return nullptr;
    }
    return failOnNoMemory<HBITMAP>(nullptr, [&]() -> HBITMAP {
        auto lock = lockObjects();
        if (!findDrawingContext(dc)) {
            return nullptr;
        }
        if (width == 0 || height == 0) {
            return stockBitmap();
        }
        DibSection* made = nullptr;
        auto* memory = findObject<MemoryDC>(dc);
        if (!memory) {
            return newBitmap(width, height, 32, {}, false, &made);
        }
        const DibSection* held = findObject<DibSection>(memory->selected);
        if (!held || held->monochromeDevice) {
            return newBitmap(width, height, 1, blackAndWhite(), true, &made);
        }
        std::vector<RGBQUAD> colours = held->colours;
        return newBitmap(width, height, held->bitsPerPixel, std::move(colours), false, &made);
    });
}

// A copy of the bitmap's pixels: drawing on the bitmap later leaves the brush as it was.
HBRUSH WINAPI CreatePatternBrush(HBITMAP bitmap)
{
    return failOnNoMemory<HBRUSH>(nullptr, [&]() -> HBRUSH {
        std::shared_ptr<const BrushPattern> pattern;
        {
            auto lock = lockObjects();
            const auto* section = findObject<DibSection>(bitmap);
            if (!section) {
                return nullptr;
            }
            pattern = patternOf(sectionImage(*section));
        }
        return patternBrush(std::move(pattern));
    });
}

// Solid, hollow, hatched and pattern brushes; BS_DIBPATTERNPT takes a packed DIB and, in the
// colour's low word, DIB_RGB_COLORS or DIB_PAL_COLORS.
HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH* brush)
{
    if (!brush) {
        return nullptr;
    }
    switch (brush->lbStyle) {
    case BS_SOLID: return CreateSolidBrush(brush->lbColor);
    case BS_HATCHED: return CreateHatchBrush(int(brush->lbHatch), brush->lbColor);
    case BS_PATTERN: return CreatePatternBrush(reinterpret_cast<HBITMAP>(brush->lbHatch));
    case BS_DIBPATTERNPT:
        return CreateDIBPatternBrushPt(reinterpret_cast<const void*>(brush->lbHatch),
                                       brush->lbColor & 0xFFFF);
    case BS_NULL:
        return failOnNoMemory<HBRUSH>(nullptr, [] {
            auto lock = lockObjects();
            return static_cast<HBRUSH>(addObject(Brush{.hollow = true, .hatch = -1, .colour = 0}));
        });
    default: return nullptr;
    }
}
