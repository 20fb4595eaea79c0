// fltSave: the host's converted bitmap, written as a clipboard file that holds one CF_DIB entry.
//
//   offset 0    ClipFileHeader     0xC350, one entry
//   offset 4    ClipDirEntry       CF_DIB, data length, data offset 93, "DIB Bitmap"
//   offset 93   BITMAPINFOHEADER
//   offset 133  colour table       4 × 2^bits bytes, for a request of 8 bits or fewer
//   after it    rows               bottom row first, as the host converted them
#include <cstring>

#include "clip/clip_formats.h"
#include "clip/clip_layout.h"
#include "dib/dib_layout.h"
#include "kernel/kernel.h"
#include "write/writer.h"

namespace {

constexpr int32_t SAVE_OPEN_FLAGS = KRN_O_BINARY | KRN_O_RDWR | KRN_O_CREAT | KRN_O_TRUNC;
constexpr uint32_t DIB_DATA_OFFSET = CLIP_HEADER_SIZE + CLIP_DIR_ENTRY_SIZE;
constexpr char DIB_ENTRY_NAME[] = "DIB Bitmap";

// What the host's PrepareCallback made.
struct Conversion {
    BitmapDescriptor* converted;
    uint8_t* rowBuffer;
    uint8_t* colourBlock;
};

// Everything written before the rows, composed before the file exists.
struct SaveHeaders {
    uint8_t fileHeader[CLIP_HEADER_SIZE];
    uint8_t entry[CLIP_DIR_ENTRY_SIZE];
    uint8_t dibHeader[DIB_HEADER_SIZE];
    uint32_t tableBytes;
};

// The full table of a depth the writer accepts, 1 to 32 bits: none above 8.
uint32_t colourTableBytes(int32_t requestedBits)
{
    return DIB_COLOUR_SIZE * fullColourTableEntries(static_cast<uint32_t>(requestedBits));
}

bool writeBytes(int32_t handle, const void* bytes, uint32_t count)
{
    return krnWrite(handle, bytes, count) == count;
}

FilterResult composeHeaders(const SaveRequest& request, const BitmapDescriptor& converted,
                            SaveHeaders* headers)
{
    // Sizes in 64 bits, so that nothing wraps: a DIB longer than a directory entry can record,
    // or with a negative size, is refused before there is a file.
    headers->tableBytes = colourTableBytes(request.BitsPerPixel);
    const int64_t imageBytes = int64_t{converted.Height} * converted.BytesPerLine;
    const int64_t dataLength = imageBytes + DIB_HEADER_SIZE + headers->tableBytes;
    if (converted.Height < 0 || converted.BytesPerLine < 0 || dataLength > UINT32_MAX)
        return FILTER_ERR_CREATE;

    encodeClipFileHeader({CLIP_FILE_ID, 1}, headers->fileHeader);

    ClipDirEntry entry{};
    entry.FormatCode = CF_DIB;
    entry.DataLength = static_cast<uint32_t>(dataLength);
    entry.DataOffset = DIB_DATA_OFFSET;
    std::memcpy(entry.FormatName, DIB_ENTRY_NAME, sizeof DIB_ENTRY_NAME);
    encodeClipDirEntry(entry, headers->entry);

    DibHeader dib = uncompressedDibHeader(converted.Width, converted.Height,
                                          static_cast<uint16_t>(converted.BitsPerPixel),
                                          static_cast<uint32_t>(imageBytes));
    dib.biXPelsPerMeter = converted.XResolution;
    dib.biYPelsPerMeter = converted.YResolution;
    encodeDibHeader(dib, headers->dibHeader);
    return FILTER_OK;
}

FilterResult writeRows(const SaveRequest& request, const Conversion& conversion, int32_t handle)
{
    const BitmapDescriptor& source = *request.Bitmap;
    // A DIB holds the bottom row first: a bottom-up source in its own order, any other backwards.
    const bool bottomUp = source.ViewPerspective == ROWS_BOTTOM_UP;
    const auto rowBytes = static_cast<uint32_t>(conversion.converted->BytesPerLine);
    for (int32_t i = 0; i < source.Height; ++i) {
        const int32_t row = bottomUp ? i : source.Height - 1 - i;
        const FilterResult result = request.GetRowCallback(
            request.Bitmap, conversion.converted, conversion.rowBuffer, row, 1, request.Flags,
            request.ConvertParam1, request.ConvertParam2, conversion.colourBlock);
        if (result != FILTER_OK) return result;
        if (!writeBytes(handle, conversion.rowBuffer, rowBytes)) return FILTER_ERR_WRITE;
    }
    return FILTER_OK;
}

// Everything after the open, so that the file is closed on one path whatever happens.
FilterResult writeOpenFile(const SaveRequest& request, const Conversion& conversion,
                           const SaveHeaders& headers, int32_t handle)
{
    krnSeek(handle, 0, KRN_SEEK_SET);
    if (!writeBytes(handle, headers.fileHeader, CLIP_HEADER_SIZE)) return FILTER_ERR_CREATE;
    if (!writeBytes(handle, headers.entry, CLIP_DIR_ENTRY_SIZE)) return FILTER_ERR_WRITE;
    if (!writeBytes(handle, headers.dibHeader, DIB_HEADER_SIZE)) return FILTER_ERR_WRITE;
    if (headers.tableBytes != 0) {
        // A missing colour block makes the write short instead of reading from nowhere.
        const uint8_t* table = conversion.colourBlock ? conversion.colourBlock + COLOUR_BLOCK_HEAD : nullptr;
        if (!writeBytes(handle, table, headers.tableBytes)) return FILTER_ERR_WRITE;
    }
    return writeRows(request, conversion, handle);
}

FilterResult writeConverted(const SaveRequest& request, const Conversion& conversion)
{
    SaveHeaders headers;
    FilterResult result = composeHeaders(request, *conversion.converted, &headers);
    if (result != FILTER_OK) return result;
    const int32_t handle = krnOpen(request.FileName, SAVE_OPEN_FLAGS, KRN_S_IWRITE);
    if (handle < 0) return FILTER_ERR_CREATE;
    result = writeOpenFile(request, conversion, headers, handle);
    // The kernel buffers writes, so a full disk may show only when the close flushes them.
    const int32_t closed = krnClose(handle);
    if (result == FILTER_OK && closed != KRN_OK) return FILTER_ERR_WRITE;
    return result;
}

}  // namespace

FilterResult saveFile(SaveRequest* request)
{
    request->Flags |= SAVE_FLAG_ENTERED;
    const int32_t outBits = savedBitsPerPixel(request->BitsPerPixel);
    if (outBits == 0) return FILTER_ERR_BPP;

    // Null until the host fills them, so that FinishCallback never sees stale pointers.
    Conversion conversion{nullptr, nullptr, nullptr};
    FilterResult result = request->PrepareCallback(
        request->Bitmap, &conversion.converted, outBits, &request->Flags, &conversion.rowBuffer, 1,
        request->ConvertParam1, request->ConvertParam2, &conversion.colourBlock);
    if (result >= 1) result = writeConverted(*request, conversion);
    request->FinishCallback(request->Bitmap, &conversion.converted, &request->Flags, &conversion.rowBuffer,
                            &conversion.colourBlock);
    return result;
}
