// CF_METAFILEPICT and CF_DSPMETAFILEPICT entries: a METAFILEPICT, then a Windows metafile. A load
// plays the metafile with GDI onto a white 24-bit DIB section of the picture's size, as the
// system draws a metafile clip, and hands its rows to the host bottom row first, blue first.
#include "clip/metafile_picture.h"
#include "read/drawn_picture.h"
#include "read/module_heap.h"
#include "read/readers.h"

namespace {

// The scalable modes' extents are HIMETRIC, hundredths of a millimetre, shown at 96 dots to the
// inch as the screen shows them.
constexpr int64_t HIMETRIC_PER_INCH = 2540;
constexpr int64_t DOTS_PER_INCH = 96;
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

// What a load plays: the entry's bytes and the size worked out from them.
struct MetafileDrawing {
    const uint8_t* bytes;
    uint32_t length;
    MetafileSize size;
};

// Plays the metafile: the DC maps the picture's window onto the whole section, the window being
// the one the METAFILEPICT suggests until the metafile sets its own.
FilterResult playMetafile(HDC dc, const void* drawing)
{
    const MetafileDrawing& d = *static_cast<const MetafileDrawing*>(drawing);
    SetMapMode(dc, MM_ANISOTROPIC);
    if (d.size.fromPicture)
        SetWindowExtEx(dc, d.size.picture.xExt, d.size.picture.yExt, nullptr);
    else
        SetWindowExtEx(dc, d.size.width, d.size.height, nullptr);
    SetViewportExtEx(dc, d.size.width, d.size.height, nullptr);
    const uint32_t offset = d.size.picture.metafileOffset;
    HMETAFILE handle = SetMetaFileBitsEx(d.length - offset, d.bytes + offset);
    if (!handle) return FILTER_ERR_NOMEM;
    const FilterResult result = PlayMetaFile(dc, handle) ? FILTER_OK : FILTER_ERR_FORMAT;
    DeleteMetaFile(handle);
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
    MetafileDrawing drawing{bytes, entry.DataLength, {}};
    result = sizeOf(bytes, entry.DataLength, &drawing.size);
    if (result == FILTER_OK)
        result = deliverDrawnPicture(request, palettes, drawing.size.width, drawing.size.height, playMetafile,
                                     &drawing);
    moduleRelease(bytes);
    return result;
}
