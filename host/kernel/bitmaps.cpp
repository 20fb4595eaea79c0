// Kernel bitmaps: bottom-up DIB sections with the descriptor's fields kept beside them, and
// memory DCs that draw into them.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "dib/dib_depths.h"
#include "host/kernel/kernel_diagnostics.h"
#include "host/kernel/kernel_faults.h"
#include "host/kernel/live_objects.h"
#include "kernel/kernel.h"

namespace krn {
namespace {

// The kernel's own record of a bitmap, so that nothing the host writes into the descriptor
// changes which memory the kernel touches.
struct KernelBitmap {
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    int32_t bytesPerLine;
    std::vector<RGBQUAD> colours;
    HBITMAP section = nullptr;  // none for a bitmap without pixels
    uint8_t* bits = nullptr;    // memory row 0 is the bottom row
    HDC dc = nullptr;           // the kernel DC the section is selected into
};

struct BitmapDC {
    HGDIOBJ original;      // what the DC held before the section; null when nothing was selected
    KernelBitmap* bitmap;  // the bitmap whose section it holds, if any
};

// Every live record and DC, under one lock, so a stale or foreign pointer is simply not found.
struct Bitmaps {
    std::mutex mutex;
    std::unordered_map<const void*, std::unique_ptr<KernelBitmap>> live;
    std::unordered_map<HDC, BitmapDC> dcs;
};

Bitmaps& bitmaps()
{
    static Bitmaps instance;
    return instance;
}

// Caller holds the lock.
KernelBitmap* findBitmap(const BitmapDescriptor* descriptor)
{
    if (!descriptor) {
        return nullptr;
    }
    auto found = bitmaps().live.find(descriptor->KernelBitmap);
    return found == bitmaps().live.end() ? nullptr : found->second.get();
}

// GDI may hold drawing calls back in a batch: the pixels are touched directly only once it has
// carried out every one of them. The Linux stand-in draws at once.
void finishDrawing()
{
#if defined(_WIN32)
    GdiFlush();
#endif
}

int32_t tableSize(int32_t bitsPerPixel) { return bitsPerPixel <= 8 ? 1 << bitsPerPixel : 0; }

// A DIB header followed by the largest colour table, laid out as BITMAPINFO is.
struct BitmapInfoWithTable {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
};

bool makeSection(KernelBitmap& bitmap)
{
    BitmapInfoWithTable info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = bitmap.width;
    info.header.biHeight = bitmap.height;  // positive: bottom-up
    info.header.biPlanes = 1;
    info.header.biBitCount = static_cast<WORD>(bitmap.bitsPerPixel);
    info.header.biCompression = BI_RGB;
    info.header.biClrUsed = static_cast<DWORD>(bitmap.colours.size());
    std::copy(bitmap.colours.begin(), bitmap.colours.end(), info.colours);
    void* bits = nullptr;
    bitmap.section = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS,
                                      &bits, nullptr, 0);
    bitmap.bits = static_cast<uint8_t*>(bits);
    return bitmap.section != nullptr;
}

// A Windows colour value is 0x00BBGGRR.
struct Rgb {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

Rgb fromColourValue(uint32_t colour)
{
    return Rgb{uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16)};
}

uint32_t squaredDistance(const RGBQUAD& entry, Rgb colour)
{
    auto square = [](int difference) { return uint32_t(difference * difference); };
    return square(entry.rgbRed - colour.red) + square(entry.rgbGreen - colour.green) +
           square(entry.rgbBlue - colour.blue);
}

// The first of the closest entries; index 0 for a bitmap given no colours.
uint8_t nearestIndex(const std::vector<RGBQUAD>& colours, Rgb colour)
{
    auto closer = [&](const RGBQUAD& a, const RGBQUAD& b) {
        return squaredDistance(a, colour) < squaredDistance(b, colour);
    };
    auto nearest = std::min_element(colours.begin(), colours.end(), closer);
    return nearest == colours.end() ? 0 : static_cast<uint8_t>(nearest - colours.begin());
}

// One row of the bitmap painted in the colour; the padding at the row's end stays zero.
std::vector<uint8_t> filledRow(const KernelBitmap& bitmap, uint32_t colourValue)
{
    Rgb colour = fromColourValue(colourValue);
    std::vector<uint8_t> row(size_t(bitmap.bytesPerLine));
    size_t width = size_t(bitmap.width);
    switch (bitmap.bitsPerPixel) {
    case 1:
    case 4:
    case 8: {
        uint8_t index = nearestIndex(bitmap.colours, colour);
        size_t bits = size_t(bitmap.bitsPerPixel);
        size_t perByte = 8 / bits;
        for (size_t x = 0; x < width; ++x) {
            size_t shift = 8 - bits * (x % perByte + 1);  // leftmost pixel in the high bits
            row[x / perByte] |= static_cast<uint8_t>(index << shift);
        }
        break;
    }
    case 16: {
        uint16_t packed = uint16_t((colour.red >> 3) << 10 | (colour.green >> 3) << 5 | (colour.blue >> 3));
        for (size_t x = 0; x < width; ++x) {
            row[2 * x] = packed & 0xFF;
            row[2 * x + 1] = packed >> 8;
        }
        break;
    }
    default: {
        size_t step = size_t(bitmap.bitsPerPixel / 8);
        for (size_t x = 0; x < width; ++x) {
            row[step * x] = colour.blue;
            row[step * x + 1] = colour.green;
            row[step * x + 2] = colour.red;
        }
        break;
    }
    }
    return row;
}

// Takes the section out of its DC, so the section can be deleted while the DC lives on.
void detachFromDC(KernelBitmap& bitmap)
{
    if (!bitmap.dc) {
        return;
    }
    auto held = bitmaps().dcs.find(bitmap.dc);
    if (held != bitmaps().dcs.end()) {
        SelectObject(bitmap.dc, held->second.original);
        held->second = BitmapDC{nullptr, nullptr};
    }
    bitmap.dc = nullptr;
}

int32_t allocate(BitmapDescriptor& descriptor, int32_t width, int32_t height, int32_t bitsPerPixel,
                 const void* colourTable, int32_t colourCount)
{
    int64_t bytesPerLine = (int64_t{width} * bitsPerPixel + 31) / 32 * 4;
    if (bytesPerLine > INT32_MAX) {
        return KRN_ERR_ARGUMENT;
    }
    auto bitmap = std::make_unique<KernelBitmap>(
        KernelBitmap{.width = width,
                     .height = height,
                     .bitsPerPixel = bitsPerPixel,
                     .bytesPerLine = static_cast<int32_t>(bytesPerLine),
                     .colours = std::vector<RGBQUAD>(size_t(bitsPerPixel <= 8 ? colourCount : 0))});
    std::copy_n(static_cast<const RGBQUAD*>(colourTable), bitmap->colours.size(), bitmap->colours.begin());
    // GDI makes no section without pixels, and an empty text still needs a bitmap to draw on.
    if (width > 0 && height > 0 && !makeSection(*bitmap)) {
        return KRN_ERR_NOMEM;
    }
    std::lock_guard lock(bitmaps().mutex);
    std::unique_ptr<KernelBitmap>* slot = nullptr;
    try {
        slot = &bitmaps().live.emplace(bitmap.get(), nullptr).first->second;
    } catch (const std::bad_alloc&) {
        if (bitmap->section) {
            DeleteObject(bitmap->section);
        }
        return KRN_ERR_NOMEM;
    }
    descriptor.KernelBitmap = bitmap.get();
    descriptor.Width = width;
    descriptor.Height = height;
    descriptor.BitsPerPixel = bitsPerPixel;
    descriptor.BytesPerLine = bitmap->bytesPerLine;
    descriptor.ViewPerspective = ROWS_BOTTOM_UP;
    descriptor.Order = BYTES_BLUE_FIRST;
    *slot = std::move(bitmap);
    return KRN_OK;
}

}  // namespace

KernelCounts bitmapCounts()
{
    std::lock_guard lock(bitmaps().mutex);
    return KernelCounts{0, static_cast<int32_t>(bitmaps().live.size()),
                        static_cast<int32_t>(bitmaps().dcs.size())};
}

}  // namespace krn

using namespace krn;

int32_t FILTER_CALL krnAllocateBitmap(BitmapDescriptor* bitmap, int32_t kind, int32_t width, int32_t height,
                                      int32_t planes, int32_t bitsPerPixel, const void* colourTable,
                                      int32_t colourCount, int32_t, int32_t)
{
    if (faultFires(KRN_FAULT_ALLOCATE_BITMAP)) {
        return KRN_ERR_NOMEM;
    }
    if (!bitmap) {
        return KRN_ERR_ARGUMENT;
    }
    // Whatever the descriptor held before is not ours to interpret.
    bitmap->KernelBitmap = nullptr;
    bool paletted = bitsPerPixel <= 8;
    if (kind != KRN_BITMAP_DIB || planes != 1 || !dibSectionDepth(bitsPerPixel) || width < 0 || height < 0 ||
        (paletted &&
         (colourCount < 0 || colourCount > tableSize(bitsPerPixel) || (colourCount > 0 && !colourTable)))) {
        return KRN_ERR_ARGUMENT;
    }
    try {
        return allocate(*bitmap, width, height, bitsPerPixel, colourTable, colourCount);
    } catch (const std::bad_alloc&) {
        return KRN_ERR_NOMEM;
    }
}

int32_t FILTER_CALL krnFillBitmap(BitmapDescriptor* bitmap, uint32_t colour)
{
    if (faultFires(KRN_FAULT_FILL_BITMAP)) {
        return KRN_ERR_ARGUMENT;
    }
    std::lock_guard lock(bitmaps().mutex);
    const KernelBitmap* found = findBitmap(bitmap);
    if (!found) {
        return KRN_ERR_ARGUMENT;
    }
    if (!found->bits) {
        return KRN_OK;
    }
    finishDrawing();
    try {
        std::vector<uint8_t> row = filledRow(*found, colour);
        for (int32_t y = 0; y < found->height; ++y) {
            std::memcpy(found->bits + size_t(y) * row.size(), row.data(), row.size());
        }
    } catch (const std::bad_alloc&) {
        return KRN_ERR_NOMEM;
    }
    return KRN_OK;
}

HDC FILTER_CALL krnCreateBitmapDC(BitmapDescriptor* bitmap)
{
    if (faultFires(KRN_FAULT_CREATE_DC)) {
        return nullptr;
    }
    std::lock_guard lock(bitmaps().mutex);
    KernelBitmap* found = findBitmap(bitmap);
    if (!found) {
        return nullptr;
    }
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) {
        return nullptr;
    }
    // A bitmap without pixels gets a DC with nothing selected: drawing on it lands nowhere.
    BitmapDC held{nullptr, nullptr};
    if (found->section) {
        held = BitmapDC{SelectObject(dc, found->section), found};
        if (!held.original) {
            DeleteDC(dc);
            return nullptr;
        }
    }
    try {
        bitmaps().dcs.emplace(dc, held);
    } catch (const std::bad_alloc&) {
        SelectObject(dc, held.original);
        DeleteDC(dc);
        return nullptr;
    }
    if (found->section) {
        found->dc = dc;
    }
    return dc;
}

void FILTER_CALL krnDeleteBitmapDC(HDC dc)
{
    std::lock_guard lock(bitmaps().mutex);
    auto held = bitmaps().dcs.find(dc);
    if (held == bitmaps().dcs.end()) {
        return;
    }
    if (held->second.bitmap) {
        detachFromDC(*held->second.bitmap);
    }
    DeleteDC(dc);
    bitmaps().dcs.erase(held);
}

// Also while a DC still holds the bitmap: the DC is left drawing nowhere, and deleting it later
// still works.
void FILTER_CALL krnFreeBitmap(BitmapDescriptor* bitmap)
{
    std::lock_guard lock(bitmaps().mutex);
    KernelBitmap* found = findBitmap(bitmap);
    if (!found) {
        return;
    }
    detachFromDC(*found);
    if (found->section) {
        DeleteObject(found->section);
    }
    bitmaps().live.erase(found);
    bitmap->KernelBitmap = nullptr;
}

int32_t FILTER_CALL krnGetBitmapRow(const BitmapDescriptor* bitmap, void* buffer, int32_t rowIndex,
                                    int32_t byteCount)
{
    if (faultFires(KRN_FAULT_GET_ROW)) {
        return KRN_ERR_ARGUMENT;
    }
    std::lock_guard lock(bitmaps().mutex);
    const KernelBitmap* found = findBitmap(bitmap);
    if (!found || rowIndex < 0 || rowIndex >= found->height || byteCount < 0 || (byteCount > 0 && !buffer)) {
        return KRN_ERR_ARGUMENT;
    }
    finishDrawing();
    auto* out = static_cast<uint8_t*>(buffer);
    size_t copied = found->bits ? size_t(std::min(byteCount, found->bytesPerLine)) : 0;
    if (copied > 0) {
        std::memcpy(out, found->bits + size_t(rowIndex) * size_t(found->bytesPerLine), copied);
    }
    std::fill(out + copied, out + byteCount, uint8_t{0});
    return KRN_OK;
}

uint8_t* FILTER_CALL krnBitmapRowAddress(const BitmapDescriptor* bitmap, int32_t rowFromTop)
{
    std::lock_guard lock(bitmaps().mutex);
    const KernelBitmap* found = findBitmap(bitmap);
    if (!found || !found->bits || rowFromTop < 0 || rowFromTop >= found->height) {
        return nullptr;
    }
    finishDrawing();
    size_t memoryRow = size_t(found->height - 1 - rowFromTop);
    return found->bits + memoryRow * size_t(found->bytesPerLine);
}
