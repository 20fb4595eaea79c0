// CF_ENHMETAFILE and CF_DSPENHMETAFILE entries: an enhanced metafile as stored. Its header gives
// the picture's size, the frame at 96 dots to the inch or else the bounds; a load plays it with
// GDI onto a white 24-bit DIB section of that size, its frame mapped onto the whole section.
#include "clip/enhanced_metafile.h"
#include "read/drawn_picture.h"
#include "read/module_heap.h"
#include "read/readers.h"

namespace {

// What a load plays: the entry's bytes and the picture's size.
struct EnhancedDrawing {
    const uint8_t* bytes;
    uint32_t length;
    EmfPictureSize size;
};

FilterResult playEnhancedMetafile(HDC dc, const void* drawing)
{
    const EnhancedDrawing& d = *static_cast<const EnhancedDrawing*>(drawing);
    // The probe found a sound enough header to size; GDI refusing the bytes now finds the
    // metafile unplayable (a header or length not a multiple of four), as a failed play does.
    HENHMETAFILE handle = SetEnhMetaFileBits(d.length, d.bytes);
    if (!handle) return FILTER_ERR_FORMAT;
    const RECT bounds{0, 0, d.size.width, d.size.height};
    const FilterResult result = PlayEnhMetaFile(dc, handle, &bounds) ? FILTER_OK : FILTER_ERR_FORMAT;
    DeleteEnhMetaFile(handle);
    return result;
}

}  // namespace

FilterResult probeEnhancedMetafileEntry(const ClipDirEntry& entry, InfoRequest* request)
{
    const int32_t handle = request->FileHandle;
    uint8_t head[EMF_HEADER_MIN_SIZE];
    const uint32_t held = entry.DataLength < EMF_HEADER_MIN_SIZE ? entry.DataLength : EMF_HEADER_MIN_SIZE;
    if (readAt(handle, entry.DataOffset, head, held) != FILTER_OK) return FILTER_ERR_READ;
    EmfPictureSize size{};
    const FilterResult result = emfPictureSize(head, held, entry.DataLength, &size);
    if (result != FILTER_OK) return result;
    if (!blockIsReadable(handle, entry.DataOffset, entry.DataLength)) return FILTER_ERR_READ;
    describePicture(request->Info, size.width, size.height, 24);
    return FILTER_OK;
}

FilterResult drawEnhancedMetafileEntry(LoadRequest* request, LoadPalettes* palettes, int32_t handle,
                                       const ClipDirEntry& entry)
{
    uint8_t* bytes = nullptr;
    FilterResult result = readEntryBytes(handle, entry, &bytes);
    if (result != FILTER_OK) return result;
    EnhancedDrawing drawing{bytes, entry.DataLength, {}};
    result = emfPictureSize(bytes, entry.DataLength, entry.DataLength, &drawing.size);
    if (result == FILTER_OK)
        result = deliverDrawnPicture(request, palettes, drawing.size.width, drawing.size.height,
                                     playEnhancedMetafile, &drawing);
    moduleRelease(bytes);
    return result;
}
