// CF_DIB and CF_DIBV5 entries as the second module reads them: every DIB dib/dib_codec.h
// decodes. A DIB the designed module reads (a 40-byte header, uncompressed, bottom row first, a
// depth a clipboard file stores) is read by it, so that both give the same answers; every other
// is described as what a load delivers: a positive height, run-length rows decoded at their own
// depth, 16 and 32 bits (bit fields or not) as 24-bit rows, and always bottom row first.
#include <algorithm>
#include <cstring>

#include "base/little_endian.h"
#include "dib/dib_codec.h"
#include "dib/dib_layout.h"
#include "kernel/kernel.h"
#include "read/module_heap.h"
#include "read/readers.h"

namespace {

constexpr uint32_t HEADER_BYTES = DIB_LARGEST_HEADER_SIZE + 16;  // a header and masks after it
constexpr uint32_t ROW_BLOCK_BYTES = 256 * 1024;

struct AnyDib {
    DibInfo info;
    uint32_t depth;  // of the rows delivered
};

// The bytes at the start of the entry, as many as the file holds up to HEADER_BYTES.
uint32_t readHeaderBytes(int32_t handle, const ClipDirEntry& entry, uint8_t* bytes)
{
    krnSeek(handle, entry.DataOffset, KRN_SEEK_SET);
    return krnRead(handle, bytes, HEADER_BYTES);
}

// Whether the designed module's reader gives this DIB's answers: it takes every header for a
// 40-byte one, so a size this code does not know is its to read too.
bool designedReads(const uint8_t* bytes, uint32_t held)
{
    if (held < 4) return true;
    const uint32_t size = readU32(bytes);
    if (!isKnownDibHeaderSize(size)) return true;
    if (size != DIB_HEADER_SIZE) return false;
    if (held < DIB_HEADER_SIZE) return true;  // cut short, as the designed reader finds it
    const DibHeader h = decodeDibHeader(bytes);
    return h.biCompression == DIB_RGB && h.biHeight >= 0 && h.biBitCount != 16 && h.biBitCount != 32;
}

bool contiguousMasks(const DibInfo& info)
{
    DibChannel channel;
    for (uint32_t c = 0; c < 4; ++c) {
        if (!dibChannelOf(info.masks[c], &channel)) return false;
    }
    return true;
}

// The DIB this code delivers; FILTER_ERR_COMPRESSION for a compression it does not decode,
// FILTER_ERR_FORMAT for a picture that cannot be delivered.
FilterResult decodeAnyDib(const uint8_t* bytes, uint32_t held, AnyDib* dib)
{
    if (!decodeDibInfo(bytes, held, &dib->info)) return FILTER_ERR_READ;
    const DibInfo& d = dib->info;
    if (d.width <= 0 || d.rows() == 0 || d.rows() > INT32_MAX) return FILTER_ERR_FORMAT;
    const uint32_t b = d.bitCount;
    switch (d.compression) {
    case DIB_RGB:
        if (b != 1 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32) return FILTER_ERR_FORMAT;
        dib->depth = b > 8 ? 24 : b;
        return FILTER_OK;
    case DIB_RLE8:
    case DIB_RLE4:
        // Runs go bottom row first; a top-down DIB cannot hold them.
        if (b != (d.compression == DIB_RLE8 ? 8u : 4u) || d.topDown) return FILTER_ERR_FORMAT;
        dib->depth = b;
        return FILTER_OK;
    case DIB_BITFIELDS:
    case DIB_ALPHABITFIELDS:
        if ((b != 16 && b != 32) || d.maskCount == 0) return FILTER_ERR_FORMAT;
        if (!contiguousMasks(d)) return FILTER_ERR_FORMAT;
        dib->depth = 24;
        return FILTER_OK;
    default: return FILTER_ERR_COMPRESSION;
    }
}

// The colour table as RGBQUADs, whatever size its entries are stored at.
FilterResult readAnyTable(int32_t handle, uint64_t at, const DibInfo& info, uint32_t entries, uint8_t** table)
{
    *table = nullptr;
    if (entries == 0) return FILTER_OK;
    *table = static_cast<uint8_t*>(moduleAllocate(uint64_t{entries} * DIB_COLOUR_SIZE));
    if (!*table) return FILTER_ERR_NOMEM;
    FilterResult result = readAt(handle, at, *table, entries * info.entrySize);
    if (result == FILTER_OK && info.entrySize == 3) {
        // From the last entry down, each moves to a place at or past its own.
        for (uint32_t i = entries; i-- > 0;) {
            uint8_t* to = *table + DIB_COLOUR_SIZE * i;
            const uint8_t* from = *table + 3 * i;
            const uint8_t blue = from[0], green = from[1], red = from[2];
            encodeDibColour({blue, green, red, 0}, to);
        }
    }
    if (result != FILTER_OK) {
        moduleRelease(*table);
        *table = nullptr;
    }
    return result;
}

// Hands the run-length decoder the entry's bytes, and none past its end.
struct EntryBytes {
    int32_t handle;
    uint64_t left;
};

uint32_t readEntryBytes(void* context, uint8_t* buffer, uint32_t capacity)
{
    auto* bytes = static_cast<EntryBytes*>(context);
    const uint32_t wanted = static_cast<uint32_t>(std::min<uint64_t>(capacity, bytes->left));
    const uint32_t got = wanted == 0 ? 0 : krnRead(bytes->handle, buffer, wanted);
    bytes->left -= got;
    return got;
}

FilterResult deliverRunLengthRows(LoadRequest* request, LoadPalettes* palettes, int32_t handle,
                                  uint64_t pixelsAt, uint64_t pixelBytes, const AnyDib& dib, uint8_t* row,
                                  uint32_t rowBytes, int32_t rows)
{
    if (pixelsAt > UINT32_MAX) return FILTER_ERR_READ;
    auto* decoder = static_cast<DibRleDecoder*>(moduleAllocate(sizeof(DibRleDecoder)));
    if (!decoder) return FILTER_ERR_NOMEM;
    krnSeek(handle, static_cast<uint32_t>(pixelsAt), KRN_SEEK_SET);
    EntryBytes bytes{handle, pixelBytes};
    startDibRle(decoder, readEntryBytes, &bytes, static_cast<uint32_t>(dib.info.width),
                dib.info.compression == DIB_RLE4);
    FilterResult result = FILTER_OK;
    for (int32_t r = 0; r < rows && result == FILTER_OK; ++r) {
        bool touched;
        if (!decodeDibRleRow(decoder, static_cast<uint32_t>(r), row, rowBytes, &touched))
            result = FILTER_ERR_READ;
        else
            result = deliverRow(request, palettes, row, r, rows);
    }
    moduleRelease(decoder);
    return result;
}

// One stored row made a delivered one: bit fields and 16 and 32 bits as 24-bit rows, the rest
// as stored.
void convertStoredRow(const AnyDib& dib, const DibChannel channels[4], const uint8_t* stored,
                      uint64_t storedBytes, uint8_t* row, uint32_t rowBytes)
{
    std::memset(row, 0, rowBytes);
    if (dib.info.bitCount > 8 && dib.info.bitCount != 24)
        dibFieldsRow(stored, dib.info.bitCount / 8u, static_cast<uint32_t>(dib.info.width), channels, row, 3);
    else
        std::memcpy(row, stored, static_cast<size_t>(std::min<uint64_t>(storedBytes, rowBytes)));
}

// Uncompressed rows, read a block at a time in the order they are delivered: from the start of
// the pixels for a bottom-up DIB, from their end back for a top-down one.
FilterResult deliverStoredRows(LoadRequest* request, LoadPalettes* palettes, int32_t handle,
                               uint64_t pixelsAt, const AnyDib& dib, uint8_t* row, uint32_t rowBytes,
                               int32_t rows)
{
    const DibInfo& d = dib.info;
    uint32_t masks[4];
    if (d.maskCount != 0)
        std::memcpy(masks, d.masks, sizeof masks);
    else
        dibDefaultMasks(d.bitCount, masks);
    DibChannel channels[4];
    for (uint32_t c = 0; c < 4; ++c) dibChannelOf(masks[c], &channels[c]);
    channels[3] = {0, 0};  // a delivered row has no alpha

    const uint64_t stride = dibStride(d.width, d.bitCount);
    const auto total = static_cast<uint32_t>(rows);
    const uint32_t blockRows =
        static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(ROW_BLOCK_BYTES / stride, 1), total));
    if (stride * blockRows > UINT32_MAX) return FILTER_ERR_READ;
    uint8_t* block = static_cast<uint8_t*>(moduleAllocate(stride * blockRows));
    if (!block) return FILTER_ERR_NOMEM;
    FilterResult result = FILTER_OK;
    for (uint32_t first = 0; first < total && result == FILTER_OK;) {
        const uint32_t count = std::min(blockRows, total - first);
        const uint64_t firstStored = d.topDown ? d.rows() - first - count : first;
        const uint64_t at = pixelsAt + firstStored * stride;
        uint32_t got = 0;
        if (at <= UINT32_MAX) {
            krnSeek(handle, static_cast<uint32_t>(at), KRN_SEEK_SET);
            got =
                static_cast<uint32_t>(krnRead(handle, block, static_cast<uint32_t>(stride * count)) / stride);
        }
        // A top-down block cut short lacks the rows delivered first.
        const uint32_t usable = d.topDown && got < count ? 0 : got;
        for (uint32_t i = 0; i < usable && result == FILTER_OK; ++i) {
            const uint8_t* stored = block + (d.topDown ? count - 1 - i : i) * stride;
            convertStoredRow(dib, channels, stored, stride, row, rowBytes);
            result = deliverRow(request, palettes, row, static_cast<int32_t>(first + i), rows);
        }
        if (result == FILTER_OK && usable < count) result = FILTER_ERR_READ;
        first += count;
    }
    moduleRelease(block);
    return result;
}

FilterResult loadAnyDib(LoadRequest* request, LoadPalettes* palettes, int32_t handle,
                        const ClipDirEntry& entry, const AnyDib& dib)
{
    const DibInfo& d = dib.info;
    const uint64_t tableAt = d.headerSize + dibMasksAfterHeader(d, entry.DataLength);
    const uint32_t entries = dibTableEntries(d, tableAt, entry.DataLength);
    uint8_t* table;
    FilterResult result = readAnyTable(handle, uint64_t{entry.DataOffset} + tableAt, d, entries, &table);
    if (result != FILTER_OK) return result;
    DibHeader paletteHeader{};
    paletteHeader.biBitCount = static_cast<uint16_t>(dib.depth);
    paletteHeader.biClrUsed = dib.depth <= 8 ? d.clrUsed : 0;
    HPALETTE palette = nullptr;
    result = createDibPalette(paletteHeader, table, entries, &palette);
    moduleRelease(table);
    if (result != FILTER_OK) return result;

    BitmapDescriptor* bitmap = request->Bitmap;
    bitmap->ViewPerspective = ROWS_BOTTOM_UP;
    bitmap->Order = BYTES_BLUE_FIRST;
    setTargetPalette(request, palettes, palette);
    // As the designed reader: no more rows than the target holds, and no buffer for none.
    const int32_t rows = std::min(static_cast<int32_t>(d.rows()), bitmap->Height);
    if (rows <= 0) return FILTER_OK;
    if (bitmap->BytesPerLine < 0) return FILTER_ERR_NOMEM;
    const uint64_t rowBytes =
        std::max<uint64_t>(dibStride(d.width, dib.depth), static_cast<uint32_t>(bitmap->BytesPerLine));
    if (rowBytes > UINT32_MAX) return FILTER_ERR_NOMEM;
    uint8_t* row = static_cast<uint8_t*>(moduleAllocate(rowBytes));
    if (!row) return FILTER_ERR_NOMEM;
    const uint64_t pixelsAt = uint64_t{entry.DataOffset} + tableAt + uint64_t{entries} * d.entrySize;
    const uint64_t inEntry = tableAt + uint64_t{entries} * d.entrySize;
    if (d.compression == DIB_RLE8 || d.compression == DIB_RLE4) {
        const uint64_t pixelBytes = entry.DataLength > inEntry ? entry.DataLength - inEntry : 0;
        result = deliverRunLengthRows(request, palettes, handle, pixelsAt, pixelBytes, dib, row,
                                      static_cast<uint32_t>(rowBytes), rows);
    } else {
        result = deliverStoredRows(request, palettes, handle, pixelsAt, dib, row,
                                   static_cast<uint32_t>(rowBytes), rows);
    }
    moduleRelease(row);
    return result;
}

}  // namespace

FilterResult probeAnyDibEntry(const ClipDirEntry& entry, InfoRequest* request)
{
    uint8_t bytes[HEADER_BYTES];
    const uint32_t held = readHeaderBytes(request->FileHandle, entry, bytes);
    if (designedReads(bytes, held)) return probeDibEntry(entry, request);
    AnyDib dib;
    const FilterResult result = decodeAnyDib(bytes, held, &dib);
    if (result != FILTER_OK) return result;
    describePicture(request->Info, dib.info.width, static_cast<int32_t>(dib.info.rows()),
                    static_cast<int32_t>(dib.depth));
    return FILTER_OK;
}

FilterResult decodeAnyDibEntry(LoadRequest* request, LoadPalettes* palettes, int32_t handle,
                               const ClipDirEntry& entry)
{
    uint8_t bytes[HEADER_BYTES];
    const uint32_t held = readHeaderBytes(handle, entry, bytes);
    if (designedReads(bytes, held)) return decodeDibEntry(request, palettes, handle, entry);
    AnyDib dib;
    const FilterResult result = decodeAnyDib(bytes, held, &dib);
    if (result != FILTER_OK) return result;
    return loadAnyDib(request, palettes, handle, entry, dib);
}
