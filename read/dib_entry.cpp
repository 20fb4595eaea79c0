// CF_DIB entries: BITMAPINFOHEADER, colour table, then the rows as stored, bottom row first.
// The probe describes the picture its header names; a load delivers the rows as they are.
#include <algorithm>

#include "dib/dib_layout.h"
#include "kernel/kernel.h"
#include "read/module_heap.h"
#include "read/readers.h"

namespace {

constexpr WORD LOG_PALETTE_VERSION = 0x300;
constexpr uint32_t CUBE_ENTRIES = 256;

// biClrUsed decides when it is set, even when its low 16 bits are 0; otherwise the bit count.
// Never more entries than the table that was read.
uint32_t paletteEntries(const DibHeader& header, uint32_t colourCount)
{
    uint32_t entries = 0;
    if (header.biClrUsed != 0)
        entries = header.biClrUsed & 0xFFFF;
    else if (header.biBitCount == 1 || header.biBitCount == 4 || header.biBitCount == 8)
        entries = 1u << header.biBitCount;
    return entries < colourCount ? entries : colourCount;
}

// Entry r + 8g + 64b of the colour cube handed to 24-bit pictures: red changes fastest.
PALETTEENTRY cubeEntry(uint32_t i)
{
    const uint32_t r = i & 7, g = (i >> 3) & 7, b = i >> 6;
    return {static_cast<BYTE>(32 * r), static_cast<BYTE>(32 * g), static_cast<BYTE>(64 * b), 0};
}

FilterResult readDibTable(uint8_t** table, int32_t handle, const ClipDirEntry& entry, uint32_t colourCount)
{
    *table = nullptr;
    if (colourCount == 0) return FILTER_OK;
    *table = static_cast<uint8_t*>(moduleAllocate(uint64_t{colourCount} * DIB_COLOUR_SIZE));
    if (!*table) return FILTER_ERR_NOMEM;
    const FilterResult result = readColorTable(*table, handle, entry.DataOffset, colourCount);
    if (result != FILTER_OK) {
        moduleRelease(*table);
        *table = nullptr;
    }
    return result;
}

// Rows are read many at a time, about this many bytes per read and at least one row: a read
// per row cost more than the row's bytes in a small picture, and a read this large goes from
// the file straight into the block the rows are handed over from.
constexpr uint32_t ROW_BLOCK_BYTES = 256 * 1024;

uint32_t rowsPerRead(uint32_t rowBytes, uint32_t rows)
{
    const uint32_t fit = rowBytes == 0 ? rows : std::max(ROW_BLOCK_BYTES / rowBytes, 1u);
    return std::min(fit, rows);
}

// The rows of `wanted` that a read of `bytes` holds whole.
uint32_t completeRows(uint32_t bytes, uint32_t rowBytes, uint32_t wanted)
{
    return rowBytes == 0 ? wanted : bytes / rowBytes;
}

}  // namespace

FilterResult probeDibEntry(const ClipDirEntry& entry, InfoRequest* request)
{
    DibHeader header;
    if (readDibHeader(&header, request->FileHandle, entry.DataOffset) != FILTER_OK) return FILTER_ERR_READ;
    describePicture(request->Info, header.biWidth, header.biHeight, header.biBitCount);
    return FILTER_OK;
}

FilterResult decodeDibEntry(LoadRequest* request, LoadPalettes* palettes, int32_t handle,
                            const ClipDirEntry& entry)
{
    DibHeader header;
    if (readDibHeader(&header, handle, entry.DataOffset) != FILTER_OK) return FILTER_ERR_READ;
    // The full table unless the entry's length says it holds just the biClrUsed entries.
    const uint32_t colourCount = storedColourTableEntries(header, entry.DataLength);

    uint8_t* table;
    FilterResult result = readDibTable(&table, handle, entry, colourCount);
    if (result != FILTER_OK) return result;

    HPALETTE palette = nullptr;
    result = createDibPalette(header, table, colourCount, &palette);
    if (result == FILTER_OK && header.biCompression != 0) {
        // The palette never reached the host, so it is still ours to delete.
        if (palette) DeleteObject(palette);
        result = FILTER_ERR_COMPRESSION;
    }
    if (result == FILTER_OK)
        result = deliverDibRows(request, palettes, handle, entry, header, colourCount, palette);
    moduleRelease(table);
    return result;
}

FilterResult readDibHeader(DibHeader* header, int32_t handle, uint32_t dataOffset)
{
    uint8_t bytes[DIB_HEADER_SIZE];
    if (readAt(handle, dataOffset, bytes, DIB_HEADER_SIZE) != FILTER_OK) return FILTER_ERR_READ;
    *header = decodeDibHeader(bytes);
    return FILTER_OK;
}

FilterResult readColorTable(uint8_t* table, int32_t handle, uint32_t dataOffset, uint32_t colourCount)
{
    return readAt(handle, uint64_t{dataOffset} + DIB_HEADER_SIZE, table, colourCount * DIB_COLOUR_SIZE);
}

FilterResult createDibPalette(const DibHeader& header, const uint8_t* table, uint32_t colourCount,
                              HPALETTE* palette)
{
    const uint32_t tableEntries = paletteEntries(header, colourCount);
    const bool cube = tableEntries == 0 && header.biBitCount == 24;
    const uint32_t entries = cube ? CUBE_ENTRIES : tableEntries;
    if (entries == 0) return FILTER_OK;

    auto* logPalette = static_cast<LOGPALETTE*>(LocalAlloc(LPTR, 8 + 4 * entries));
    if (!logPalette) return FILTER_ERR_NOMEM;
    logPalette->palVersion = LOG_PALETTE_VERSION;
    logPalette->palNumEntries = static_cast<WORD>(entries);
    PALETTEENTRY* out = logPalette->palPalEntry;
    for (uint32_t i = 0; i < entries; ++i) {
        if (cube) {
            out[i] = cubeEntry(i);
        } else {
            const DibColour colour = decodeDibColour(table + DIB_COLOUR_SIZE * i);
            out[i] = {colour.rgbRed, colour.rgbGreen, colour.rgbBlue, 0};
        }
    }
    *palette = CreatePalette(logPalette);
    LocalFree(logPalette);
    return FILTER_OK;
}

FilterResult deliverDibRows(LoadRequest* request, LoadPalettes* palettes, int32_t handle,
                            const ClipDirEntry& entry, const DibHeader& header, uint32_t colourCount,
                            HPALETTE palette)
{
    BitmapDescriptor* bitmap = request->Bitmap;
    // Rows follow the table; a position beyond the 32-bit layout makes the first row short.
    const uint64_t rowsOffset =
        uint64_t{entry.DataOffset} + DIB_HEADER_SIZE + DIB_COLOUR_SIZE * uint64_t{colourCount};
    const bool rowsReachable = rowsOffset <= UINT32_MAX;
    if (rowsReachable) krnSeek(handle, static_cast<uint32_t>(rowsOffset), KRN_SEEK_SET);

    bitmap->ViewPerspective = ROWS_BOTTOM_UP;
    bitmap->Order = BYTES_BLUE_FIRST;
    setTargetPalette(request, palettes, palette);

    // An entry taller than the target (a later entry of a file with several) delivers the rows
    // that fit, so no row index reaches past the host's bitmap. With none to deliver no row
    // buffer is taken: a target of no rows may still claim rows of any length.
    const int32_t rows = header.biHeight < bitmap->Height ? header.biHeight : bitmap->Height;
    if (rows <= 0) return FILTER_OK;

    if (bitmap->BytesPerLine < 0) return FILTER_ERR_NOMEM;
    const auto rowBytes = static_cast<uint32_t>(bitmap->BytesPerLine);
    const auto total = static_cast<uint32_t>(rows);
    const uint32_t blockRows = rowsPerRead(rowBytes, total);
    uint8_t* block = static_cast<uint8_t*>(moduleAllocate(uint64_t{blockRows} * rowBytes));
    if (!block) return FILTER_ERR_NOMEM;

    FilterResult result = rowsReachable ? FILTER_OK : FILTER_ERR_READ;
    for (uint32_t first = 0; first < total && result == FILTER_OK;) {
        const uint32_t wanted = std::min(blockRows, total - first);
        const uint32_t got = completeRows(krnRead(handle, block, wanted * rowBytes), rowBytes, wanted);
        for (uint32_t i = 0; i < got && result == FILTER_OK; ++i)
            result =
                deliverRow(request, palettes, block + i * rowBytes, static_cast<int32_t>(first + i), rows);
        if (result == FILTER_OK && got < wanted) result = FILTER_ERR_READ;
        first += wanted;
    }
    moduleRelease(block);
    return result;
}
