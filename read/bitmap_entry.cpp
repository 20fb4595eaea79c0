// CF_BITMAP and CF_DSPBITMAP entries: a device-dependent bitmap, its rows top row first in the
// device's own layout. A load hands them to the host bottom row first, as DIB rows of the depth
// the probe described, with the colours the device gave its pixel values.
#include <algorithm>
#include <cstring>

#include "clip/clip_formats.h"
#include "dib/device_bitmap.h"
#include "dib/dib_layout.h"
#include "kernel/kernel.h"
#include "read/module_heap.h"
#include "read/readers.h"

namespace {

constexpr uint32_t ROW_BLOCK_BYTES = 256 * 1024;

struct Rgb {
    uint8_t red, green, blue;
};

// The colours of 4-bit pixels, in the order of the VGA's own colour planes: bit 0 of a pixel is
// blue, bit 1 green, bit 2 red and bit 3 intensity. Four-plane bitmaps are the VGA's planes as
// the display driver kept them, so that order is the hardware's; packed 4-bit bitmaps take the
// same colours, with the grey levels Windows gave the sixteen.
constexpr Rgb VGA_COLOURS[16] = {
    {0, 0, 0},     {0, 0, 128},     {0, 128, 0},     {0, 128, 128},   {128, 0, 0}, {128, 0, 128},
    {128, 128, 0}, {192, 192, 192}, {128, 128, 128}, {0, 0, 255},     {0, 255, 0}, {0, 255, 255},
    {255, 0, 0},   {255, 0, 255},   {255, 255, 0},   {255, 255, 255},
};

// Windows' twenty reserved colours, the first ten and the last ten of an 8-bit device's palette.
constexpr Rgb SYSTEM_LOW[10] = {
    {0, 0, 0},     {128, 0, 0},   {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
    {128, 0, 128}, {0, 128, 128}, {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
};
constexpr Rgb SYSTEM_HIGH[10] = {
    {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},   {0, 255, 0},
    {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255}, {255, 255, 255},
};

void putColour(uint8_t* table, uint32_t index, Rgb c)
{
    encodeDibColour({c.blue, c.green, c.red, 0}, table + DIB_COLOUR_SIZE * index);
}

// An 8-bit bitmap without its CF_PALETTE: the reserved colours where Windows keeps them, and
// between them a guess, a 6 x 6 x 6 colour cube and then greys, as many 256-colour drivers set.
void guessedPalette(uint8_t* table)
{
    for (uint32_t i = 0; i < 10; ++i) putColour(table, i, SYSTEM_LOW[i]);
    for (uint32_t i = 0; i < 216; ++i) {
        const auto level = [](uint32_t v) { return static_cast<uint8_t>(v * 51); };
        putColour(table, 10 + i, {level(i / 36), level(i / 6 % 6), level(i % 6)});
    }
    for (uint32_t i = 0; i < 20; ++i) {
        const auto grey = static_cast<uint8_t>(8 + i * 12);
        putColour(table, 226 + i, {grey, grey, grey});
    }
    for (uint32_t i = 0; i < 10; ++i) putColour(table, 246 + i, SYSTEM_HIGH[i]);
}

// The file's CF_PALETTE, a LOGPALETTE (version, count, then red, green, blue and flags for each
// entry), into the first entries of table; FILTER_ERR_FORMAT when the file holds none.
FilterResult readClipPalette(int32_t handle, uint8_t* table)
{
    ClipDirEntry entry;
    const FilterResult found = findClipEntry(handle, CF_PALETTE, &entry);
    if (found != FILTER_OK) return found;
    uint8_t head[4];
    if (entry.DataLength < 4 || readAt(handle, entry.DataOffset, head, 4) != FILTER_OK)
        return FILTER_ERR_READ;
    const uint32_t count =
        std::min<uint32_t>({uint32_t{head[2]} | uint32_t{head[3]} << 8, 256, (entry.DataLength - 4) / 4});
    uint8_t entries[256 * 4];
    if (readAt(handle, uint64_t{entry.DataOffset} + 4, entries, 4 * count) != FILTER_OK)
        return FILTER_ERR_READ;
    for (uint32_t i = 0; i < count; ++i)
        putColour(table, i, {entries[4 * i], entries[4 * i + 1], entries[4 * i + 2]});
    return FILTER_OK;
}

// The palette of a bitmap's pixel values, as a DIB would carry it; none for 24 bits but the
// colour cube every 24-bit picture is handed.
FilterResult createBitmapPalette(int32_t handle, const DeviceBitmap& ddb, HPALETTE* palette)
{
    const uint32_t depth = deviceBitmapDibDepth(ddb);
    DibHeader header{};
    header.biBitCount = static_cast<uint16_t>(depth);
    uint8_t table[256 * DIB_COLOUR_SIZE] = {};
    uint32_t entries = 0;
    if (depth == 1) {
        putColour(table, 0, {0, 0, 0});
        putColour(table, 1, {255, 255, 255});
        entries = 2;
    } else if (depth == 4) {
        for (uint32_t i = 0; i < 16; ++i) putColour(table, i, VGA_COLOURS[i]);
        entries = 16;
    } else if (depth == 8) {
        guessedPalette(table);
        const FilterResult result = readClipPalette(handle, table);
        if (result != FILTER_OK && result != FILTER_ERR_FORMAT) return result;
        entries = 256;
    }
    header.biClrUsed = entries;
    return createDibPalette(header, table, entries, palette);
}

uint8_t bitAt(const uint8_t* bits, uint32_t x) { return (bits[x / 8] >> (7 - x % 8)) & 1; }

uint8_t expandFiveBits(uint32_t v) { return static_cast<uint8_t>(v << 3 | v >> 2); }

// One source row in the device's layout made a DIB row of its depth.
void convertRow(const DeviceBitmap& ddb, const uint8_t* source, uint8_t* row, uint32_t rowBytes)
{
    const auto width = static_cast<uint32_t>(ddb.width);
    std::memset(row, 0, rowBytes);
    if (ddb.planes == 4) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t value = 0;
            for (uint32_t p = 0; p < 4; ++p) value |= bitAt(source + p * ddb.widthBytes, x) << p;
            row[x / 2] |= x % 2 ? value : static_cast<uint8_t>(value << 4);
        }
        return;
    }
    switch (ddb.bitsPerPixel) {
    case 16:
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t v = uint32_t{source[2 * x]} | uint32_t{source[2 * x + 1]} << 8;
            row[3 * x] = expandFiveBits(v & 31);
            row[3 * x + 1] = expandFiveBits(v >> 5 & 31);
            row[3 * x + 2] = expandFiveBits(v >> 10 & 31);
        }
        return;
    case 32:
        for (uint32_t x = 0; x < width; ++x) std::memcpy(row + 3 * x, source + 4 * x, 3);
        return;
    default:  // 1, 4, 8 and 24 bits are a DIB's pixels already, the row's padding aside
        std::memcpy(row, source,
                    std::min<uint64_t>(ddb.widthBytes, (uint64_t{width} * ddb.bitsPerPixel + 7) / 8));
    }
}

FilterResult readBitmapHeader(int32_t handle, const ClipDirEntry& entry, DeviceBitmap* ddb)
{
    uint8_t bytes[BITMAP32_HEADER_SIZE];
    const uint32_t available = std::min(entry.DataLength, BITMAP32_HEADER_SIZE);
    if (readAt(handle, entry.DataOffset, bytes, available) != FILTER_OK) return FILTER_ERR_READ;
    return decodeDeviceBitmap(bytes, available, entry.DataLength, ddb) ? FILTER_OK : FILTER_ERR_FORMAT;
}

// The rows bottom row first, read a block at a time from the end of the entry back.
FilterResult deliverBitmapRows(LoadRequest* request, LoadPalettes* palettes, int32_t handle,
                               const ClipDirEntry& entry, const DeviceBitmap& ddb)
{
    BitmapDescriptor* bitmap = request->Bitmap;
    const int32_t rows = std::min(ddb.height, bitmap->Height);
    if (rows <= 0) return FILTER_OK;
    if (bitmap->BytesPerLine < 0) return FILTER_ERR_NOMEM;
    const uint64_t sourceBytes = ddb.rowBytes();
    const uint64_t converted = dibStride(ddb.width, deviceBitmapDibDepth(ddb));
    const uint64_t rowBytes = std::max<uint64_t>(converted, static_cast<uint32_t>(bitmap->BytesPerLine));
    const auto total = static_cast<uint32_t>(rows);
    const uint32_t blockRows = static_cast<uint32_t>(std::min<uint64_t>(
        std::max<uint64_t>(ROW_BLOCK_BYTES / std::max<uint64_t>(sourceBytes, 1), 1), total));
    uint8_t* block = static_cast<uint8_t*>(moduleAllocate(blockRows * sourceBytes));
    uint8_t* row = static_cast<uint8_t*>(moduleAllocate(rowBytes));
    FilterResult result = block && row ? FILTER_OK : FILTER_ERR_NOMEM;
    const uint64_t rowsStart = uint64_t{entry.DataOffset} + ddb.headerSize;
    for (uint32_t first = 0; first < total && result == FILTER_OK;) {
        const uint32_t count = std::min(blockRows, total - first);
        // Delivered rows first .. first + count - 1 are stored rows height - first - count up.
        const uint64_t topStored = static_cast<uint32_t>(ddb.height) - first - count;
        if (sourceBytes * count > UINT32_MAX ||
            readAt(handle, rowsStart + topStored * sourceBytes, block,
                   static_cast<uint32_t>(sourceBytes * count)) != FILTER_OK) {
            result = FILTER_ERR_READ;
            break;
        }
        for (uint32_t i = 0; i < count && result == FILTER_OK; ++i) {
            convertRow(ddb, block + (count - 1 - i) * sourceBytes, row, static_cast<uint32_t>(rowBytes));
            result = deliverRow(request, palettes, row, static_cast<int32_t>(first + i), rows);
        }
        first += count;
    }
    moduleRelease(row);
    moduleRelease(block);
    return result;
}

}  // namespace

FilterResult probeBitmapEntry(const ClipDirEntry& entry, InfoRequest* request)
{
    DeviceBitmap ddb;
    const FilterResult result = readBitmapHeader(request->FileHandle, entry, &ddb);
    if (result != FILTER_OK) return result;
    if (!blockIsReadable(request->FileHandle, entry.DataOffset, entry.DataLength)) return FILTER_ERR_READ;
    describePicture(request->Info, ddb.width, ddb.height, static_cast<int32_t>(deviceBitmapDibDepth(ddb)));
    return FILTER_OK;
}

FilterResult decodeBitmapEntry(LoadRequest* request, LoadPalettes* palettes, int32_t handle,
                               const ClipDirEntry& entry)
{
    DeviceBitmap ddb;
    FilterResult result = readBitmapHeader(handle, entry, &ddb);
    if (result != FILTER_OK) return result;
    HPALETTE palette = nullptr;
    result = createBitmapPalette(handle, ddb, &palette);
    if (result != FILTER_OK) return result;
    request->Bitmap->ViewPerspective = ROWS_BOTTOM_UP;
    request->Bitmap->Order = BYTES_BLUE_FIRST;
    setTargetPalette(request, palettes, palette);
    return deliverBitmapRows(request, palettes, handle, entry, ddb);
}
