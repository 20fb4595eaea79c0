// CF_METAFILEPICT and CF_DSPMETAFILEPICT entries: a METAFILEPICT, then a Windows metafile. A load
// plays the metafile with GDI onto a white 24-bit DIB section of the picture's size, as the
// system draws a metafile clip, and hands its rows to the host bottom row first, blue first.
#include <cstring>

#include "clip/metafile_picture.h"
#include "read/module_heap.h"
#include "read/readers.h"

namespace {

// The scalable modes' extents are HIMETRIC, hundredths of a millimetre, shown at 96 dots to the
// inch as the screen shows them; 96 dots to the inch is 3780 to the metre, rounded.
constexpr int64_t HIMETRIC_PER_INCH = 2540;
constexpr int64_t DOTS_PER_INCH = 96;
constexpr int32_t DOTS_PER_METRE = 3780;
constexpr int32_t MODE_ISOTROPIC = 7;  // MM_ISOTROPIC and MM_ANISOTROPIC, as the Win32 header has them
constexpr int32_t MODE_ANISOTROPIC = 8;

struct MetafileSize {
    MetafilePicture picture;
    int32_t width;
    int32_t height;
    bool fromPicture;  // the METAFILEPICT's extents gave the size, not the metafile's window
};

bool suggestsSize(const MetafilePicture& p)
{
    return (p.mappingMode == MODE_ISOTROPIC || p.mappingMode == MODE_ANISOTROPIC) && p.xExt > 0 && p.yExt > 0;
}

int32_t himetricToDots(int32_t extent)
{
    const int64_t dots = (int64_t{extent} * DOTS_PER_INCH + HIMETRIC_PER_INCH / 2) / HIMETRIC_PER_INCH;
    return dots < 1 ? 1 : static_cast<int32_t>(dots);
}

// The whole entry in a block of the module heap; the caller releases it.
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

// The size from the METAFILEPICT's suggestion, else from the metafile's first window extent, a
// logical unit a pixel; FILTER_ERR_FORMAT when neither gives one.
FilterResult sizeOf(const uint8_t* bytes, uint32_t length, MetafileSize* size)
{
    if (!decodeMetafilePicture(bytes, length, &size->picture)) return FILTER_ERR_FORMAT;
    const MetafilePicture& p = size->picture;
    if (suggestsSize(p)) {
        size->width = himetricToDots(p.xExt);
        size->height = himetricToDots(p.yExt);
        size->fromPicture = true;
        return FILTER_OK;
    }
    int32_t width = 0, height = 0;
    if (!firstWindowExtent(bytes + p.metafileOffset, length - p.metafileOffset, &width, &height) ||
        width == 0 || height == 0)
        return FILTER_ERR_FORMAT;
    size->width = width < 0 ? -width : width;
    size->height = height < 0 ? -height : height;
    size->fromPicture = false;
    return FILTER_OK;
}

// The section's rows, bottom row first, each Bitmap.BytesPerLine bytes long at the least.
FilterResult deliverSectionRows(LoadRequest* request, LoadPalettes* palettes, const uint8_t* bits,
                                const MetafileSize& size)
{
    BitmapDescriptor* bitmap = request->Bitmap;
    const int32_t rows = size.height < bitmap->Height ? size.height : bitmap->Height;
    if (rows <= 0) return FILTER_OK;
    if (bitmap->BytesPerLine < 0) return FILTER_ERR_NOMEM;
    const uint64_t stride = dibStride(size.width, 24);
    const uint64_t lineBytes = static_cast<uint32_t>(bitmap->BytesPerLine);
    const uint64_t rowBytes = stride > lineBytes ? stride : lineBytes;
    uint8_t* row = static_cast<uint8_t*>(moduleAllocate(rowBytes));
    if (!row) return FILTER_ERR_NOMEM;
    std::memset(row, 0, rowBytes);
    FilterResult result = FILTER_OK;
    for (int32_t r = 0; r < rows && result == FILTER_OK; ++r) {
        // The section is top row first.
        std::memcpy(row, bits + static_cast<uint64_t>(size.height - 1 - r) * stride, stride);
        result = deliverRow(request, palettes, row, r, rows);
    }
    moduleRelease(row);
    return result;
}

// Plays the metafile onto a white section and delivers it: the DC maps the picture's window onto
// the whole section, the window being the one the METAFILEPICT suggests until the metafile sets
// its own. Everything is released in reverse order on every path.
FilterResult drawMetafile(LoadRequest* request, LoadPalettes* palettes, const uint8_t* bytes, uint32_t length,
                          const MetafileSize& size)
{
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return FILTER_ERR_NOMEM;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = size.width;
    info.bmiHeader.biHeight = -size.height;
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
    std::memset(bits, 0xFF, dibStride(size.width, 24) * static_cast<uint64_t>(size.height));
    SetMapMode(dc, MM_ANISOTROPIC);
    if (size.fromPicture)
        SetWindowExtEx(dc, size.picture.xExt, size.picture.yExt, nullptr);
    else
        SetWindowExtEx(dc, size.width, size.height, nullptr);
    SetViewportExtEx(dc, size.width, size.height, nullptr);

    FilterResult result = FILTER_ERR_NOMEM;
    const uint8_t* metafile = bytes + size.picture.metafileOffset;
    HMETAFILE handle = SetMetaFileBitsEx(length - size.picture.metafileOffset, metafile);
    if (handle) {
        result = PlayMetaFile(dc, handle) ? FILTER_OK : FILTER_ERR_FORMAT;
#if defined(_WIN32)
        GdiFlush();  // GDI may batch drawing: the pixels are read only once it is all done
#endif
        if (result == FILTER_OK)
            result = deliverSectionRows(request, palettes, static_cast<uint8_t*>(bits), size);
        DeleteMetaFile(handle);
    }
    SelectObject(dc, original);
    DeleteObject(section);
    DeleteDC(dc);
    return result;
}

}  // namespace

FilterResult probeMetafileEntry(const ClipDirEntry& entry, InfoRequest* request)
{
    const int32_t handle = request->FileHandle;
    uint8_t head[METAFILEPICT_PROBE_SIZE];
    const uint32_t held =
        entry.DataLength < METAFILEPICT_PROBE_SIZE ? entry.DataLength : METAFILEPICT_PROBE_SIZE;
    if (readAt(handle, entry.DataOffset, head, held) != FILTER_OK) return FILTER_ERR_READ;
    MetafileSize size{};
    if (!decodeMetafilePicture(head, held, &size.picture)) return FILTER_ERR_FORMAT;
    FilterResult result = FILTER_OK;
    if (!suggestsSize(size.picture)) {
        // The size is the metafile's window: the records are read to find it.
        uint8_t* bytes = nullptr;
        result = readEntryBytes(handle, entry, &bytes);
        if (result != FILTER_OK) return result;
        result = sizeOf(bytes, entry.DataLength, &size);
        moduleRelease(bytes);
    } else {
        if (!blockIsReadable(handle, entry.DataOffset, entry.DataLength)) return FILTER_ERR_READ;
        result = sizeOf(head, held, &size);
    }
    if (result != FILTER_OK) return result;
    describePicture(request->Info, size.width, size.height, 24);
    return FILTER_OK;
}

FilterResult drawMetafileEntry(LoadRequest* request, LoadPalettes* palettes, int32_t handle,
                               const ClipDirEntry& entry)
{
    uint8_t* bytes = nullptr;
    FilterResult result = readEntryBytes(handle, entry, &bytes);
    if (result != FILTER_OK) return result;
    MetafileSize size{};
    result = sizeOf(bytes, entry.DataLength, &size);
    HPALETTE palette = nullptr;
    if (result == FILTER_OK) {
        // A 24-bit picture is handed the colour cube, as a 24-bit DIB is.
        DibHeader header{};
        header.biBitCount = 24;
        result = createDibPalette(header, nullptr, 0, &palette);
    }
    if (result == FILTER_OK) {
        BitmapDescriptor* bitmap = request->Bitmap;
        bitmap->ViewPerspective = ROWS_BOTTOM_UP;
        bitmap->Order = BYTES_BLUE_FIRST;
        bitmap->XResolution = DOTS_PER_METRE;
        bitmap->YResolution = DOTS_PER_METRE;
        setTargetPalette(request, palettes, palette);
        result = drawMetafile(request, palettes, bytes, entry.DataLength, size);
    }
    moduleRelease(bytes);
    return result;
}
