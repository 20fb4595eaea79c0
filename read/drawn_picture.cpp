#include "read/drawn_picture.h"

#include <cstring>

#include "read/module_heap.h"

namespace {

// 96 dots to the inch is 3780 to the metre, rounded.
constexpr int32_t DOTS_PER_METRE = 3780;

// The section's rows, bottom row first, each Bitmap.BytesPerLine bytes long at the least.
FilterResult deliverSectionRows(LoadRequest* request, LoadPalettes* palettes, const uint8_t* bits,
                                int32_t width, int32_t height)
{
    BitmapDescriptor* bitmap = request->Bitmap;
    const int32_t rows = height < bitmap->Height ? height : bitmap->Height;
    if (rows <= 0) return FILTER_OK;
    if (bitmap->BytesPerLine < 0) return FILTER_ERR_NOMEM;
    const uint64_t stride = dibStride(width, 24);
    const uint64_t lineBytes = static_cast<uint32_t>(bitmap->BytesPerLine);
    const uint64_t rowBytes = stride > lineBytes ? stride : lineBytes;
    uint8_t* row = static_cast<uint8_t*>(moduleAllocate(rowBytes));
    if (!row) return FILTER_ERR_NOMEM;
    std::memset(row, 0, rowBytes);
    FilterResult result = FILTER_OK;
    for (int32_t r = 0; r < rows && result == FILTER_OK; ++r) {
        // The section is top row first.
        std::memcpy(row, bits + static_cast<uint64_t>(height - 1 - r) * stride, stride);
        result = deliverRow(request, palettes, row, r, rows);
    }
    moduleRelease(row);
    return result;
}

// The memory DC over its white section, the drawing played, the rows delivered.
FilterResult drawOntoSection(LoadRequest* request, LoadPalettes* palettes, int32_t width, int32_t height,
                             PlayOnto play, const void* drawing)
{
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return FILTER_ERR_NOMEM;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!section || !bits) {
        if (section) DeleteObject(section);
        DeleteDC(dc);
        return FILTER_ERR_NOMEM;
    }
    HGDIOBJ original = SelectObject(dc, section);
    std::memset(bits, 0xFF, dibStride(width, 24) * static_cast<uint64_t>(height));
    FilterResult result = play(dc, drawing);
#if defined(_WIN32)
    GdiFlush();  // GDI may batch drawing: the pixels are read only once it is all done
#endif
    if (result == FILTER_OK)
        result = deliverSectionRows(request, palettes, static_cast<uint8_t*>(bits), width, height);
    SelectObject(dc, original);
    DeleteObject(section);
    DeleteDC(dc);
    return result;
}

}  // namespace

FilterResult deliverDrawnPicture(LoadRequest* request, LoadPalettes* palettes, int32_t width, int32_t height,
                                 PlayOnto play, const void* drawing)
{
    // A 24-bit picture is handed the colour cube, as a 24-bit DIB is.
    DibHeader header{};
    header.biBitCount = 24;
    HPALETTE palette = nullptr;
    const FilterResult result = createDibPalette(header, nullptr, 0, &palette);
    if (result != FILTER_OK) return result;
    BitmapDescriptor* bitmap = request->Bitmap;
    bitmap->ViewPerspective = ROWS_BOTTOM_UP;
    bitmap->Order = BYTES_BLUE_FIRST;
    bitmap->XResolution = DOTS_PER_METRE;
    bitmap->YResolution = DOTS_PER_METRE;
    setTargetPalette(request, palettes, palette);
    return drawOntoSection(request, palettes, width, height, play, drawing);
}

FilterResult readEntryBytes(int32_t handle, const ClipDirEntry& entry, uint8_t** bytes)
{
    // A length read from the file must not size a buffer larger than the file holds.
    if (!blockIsReadable(handle, entry.DataOffset, entry.DataLength)) return FILTER_ERR_READ;
    *bytes = static_cast<uint8_t*>(moduleAllocate(entry.DataLength));
    if (!*bytes) return FILTER_ERR_NOMEM;
    if (readAt(handle, entry.DataOffset, *bytes, entry.DataLength) != FILTER_OK) {
        moduleRelease(*bytes);
        *bytes = nullptr;
        return FILTER_ERR_READ;
    }
    return FILTER_OK;
}
