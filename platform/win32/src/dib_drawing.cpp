// Packed DIBs drawn onto a DC and made into brushes: StretchDIBits, SetDIBitsToDevice,
// CreateDIBPatternBrushPt, and the variants that take the length of every buffer.
//
// A DIB's info block is read field by field and checked against its length before a pixel is
// read: the header, the masks of bit fields, the colour table (RGBQUADs, or WORD indices into the
// default palette for DIB_PAL_COLORS). Rows past the end of the bits are not held, and what they
// would draw stays as it is. Run-length encoded rows are decoded into a buffer of their own first.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dib/dib_codec.h"
#include "dib/dib_depths.h"
#include "dib/dib_layout.h"
#include "drawing_state.h"
#include "object_registry.h"
#include "raster_operations.h"
#include "win32_raster.h"

using namespace win32;

namespace {

// The default palette's twenty colours, which the indices of DIB_PAL_COLORS name: a DC here
// holds no other palette. An index past them is black.
constexpr RGBQUAD DEFAULT_PALETTE[20] = {
    {0x00, 0x00, 0x00, 0}, {0x00, 0x00, 0x80, 0}, {0x00, 0x80, 0x00, 0}, {0x00, 0x80, 0x80, 0},
    {0x80, 0x00, 0x00, 0}, {0x80, 0x00, 0x80, 0}, {0x80, 0x80, 0x00, 0}, {0xC0, 0xC0, 0xC0, 0},
    {0xC0, 0xDC, 0xC0, 0}, {0xF0, 0xCA, 0xA6, 0}, {0xF0, 0xFB, 0xFF, 0}, {0xA4, 0xA0, 0xA0, 0},
    {0x80, 0x80, 0x80, 0}, {0x00, 0x00, 0xFF, 0}, {0x00, 0xFF, 0x00, 0}, {0x00, 0xFF, 0xFF, 0},
    {0xFF, 0x00, 0x00, 0}, {0xFF, 0x00, 0xFF, 0}, {0xFF, 0xFF, 0x00, 0}, {0xFF, 0xFF, 0xFF, 0},
};

// Run-length encoded rows are decoded into a buffer of the whole bitmap, which a few bytes may
// claim to be of any size: the buffer may take this much whatever the bytes, and a set multiple of
// their count up to the most any DIB may take, a ratio that photographs and scans stay well within.
constexpr uint64_t DECODED_BYTES_ALWAYS = uint64_t{1} << 24;
constexpr uint64_t DECODED_BYTES_PER_BYTE = 512;
constexpr uint64_t LARGEST_DECODED_BYTES = uint64_t{1} << 28;

uint32_t readU16(const uint8_t* at) { return uint32_t{at[0]} | uint32_t{at[1]} << 8; }

uint32_t readU32(const uint8_t* at) { return readU16(at) | readU16(at + 2) << 16; }

struct Dib {
    SourceImage image;
    uint32_t compression = DIB_RGB;
    uint32_t sizeImage = 0;
    uint64_t bitsOffset = 0;  // of the rows in a packed DIB: header, masks and colour table
    std::vector<uint8_t> decoded;
    std::vector<uint8_t> written;
};

// Marks, a byte a pixel and bottom row first, the pixels run-length encoded bytes store: runs and
// literals, cut at the right edge, between the moves of ends of line and deltas. What they skip
// shows the destination through, as GDI draws it; the values come from the shared decoder.
void markRleWritten(const uint8_t* at, uint64_t left, bool fourBits, const SourceImage& image,
                    std::vector<uint8_t>& written)
{
    int64_t x = 0, y = 0;
    auto mark = [&](uint64_t count) {
        int64_t end = x + int64_t(count);
        for (; x < std::min(end, image.width); ++x) written[size_t(y * image.width + x)] = 1;
        x = end;
    };
    while (left >= 2 && y < image.rows) {
        uint8_t count = at[0], code = at[1];
        at += 2;
        left -= 2;
        if (count > 0) {
            mark(count);
        } else if (code == 0) {
            x = 0;
            ++y;
        } else if (code == 1) {
            return;
        } else if (code == 2) {
            if (left < 2) return;
            x += at[0];
            y += at[1];
            at += 2;
            left -= 2;
        } else {
            uint64_t bytes = fourBits ? (code + 1u) / 2 : code;
            mark(std::min<uint64_t>(code, fourBits ? left * 2 : left));
            bytes += bytes & 1;  // literals end on a word
            if (left < bytes) return;
            at += bytes;
            left -= bytes;
        }
    }
}

uint32_t tableEntries(uint32_t bitCount, uint32_t used)
{
    uint32_t full = bitCount <= 8 ? uint32_t{1} << bitCount : 0;
    return bitCount > 8 ? used : used == 0 || used > full ? full : used;
}

// The info block's bytes as GDI reads them: false for a header, masks or table that do not fit
// in infoBytes, or a format GDI does not draw.
bool readDibInfo(const uint8_t* info, uint64_t infoBytes, UINT usage, Dib* dib)
{
    if (!info || (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS)) {
        return false;
    }
    DibInfo header;
    if (!decodeDibInfo(info, uint32_t(std::min<uint64_t>(infoBytes, UINT32_MAX)), &header) ||
        infoBytes < header.headerSize || header.planes != 1 || !dibSectionDepth(header.bitCount) ||
        header.width <= 0 || header.height == 0) {
        return false;
    }
    bool fields = header.compression == DIB_BITFIELDS;
    switch (header.compression) {
    case DIB_RGB: break;
    case DIB_BITFIELDS:
        if ((header.bitCount != 16 && header.bitCount != 32) || header.maskCount < 3) return false;
        break;
    case DIB_RLE8:
    case DIB_RLE4:
        if (header.bitCount != (header.compression == DIB_RLE8 ? 8 : 4) || header.topDown) return false;
        break;
    default: return false;
    }
    uint64_t tableAt = uint64_t{header.headerSize} + (header.masksAfter ? 12 : 0);
    uint64_t entries = tableEntries(header.bitCount, header.clrUsed);
    uint64_t entrySize = usage == DIB_PAL_COLORS ? 2 : header.entrySize;
    if (tableAt + entries * entrySize > infoBytes) {
        return false;
    }
    SourceImage& image = dib->image;
    image.width = header.width;
    image.rows = header.rows();
    image.topDown = header.topDown;
    image.stride = dibStride(header.width, header.bitCount);
    image.bitsPerPixel = header.bitCount;
    if (header.bitCount <= 8) {
        image.colours.reserve(size_t(entries));
        for (uint64_t i = 0; i < entries; ++i) {
            const uint8_t* entry = info + tableAt + i * entrySize;
            if (usage == DIB_PAL_COLORS) {
                uint32_t index = readU16(entry);
                image.colours.push_back(index < std::size(DEFAULT_PALETTE) ? DEFAULT_PALETTE[index]
                                                                           : RGBQUAD{});
            } else {
                image.colours.push_back({entry[0], entry[1], entry[2], 0});
            }
        }
    }
    uint32_t defaults[4];
    dibDefaultMasks(header.bitCount, defaults);
    for (int c = 0; c < 3; ++c) image.masks[c] = fields ? header.masks[c] : defaults[c];
    dib->compression = header.compression;
    dib->sizeImage = header.sizeImage;
    dib->bitsOffset = tableAt + entries * entrySize;
    return true;
}

// What a caller of the Win32 calls vouches for: an info block as long as its own fields say.
uint64_t trustedInfoBytes(const void* info, UINT usage)
{
    if (!info) {
        return 0;
    }
    const auto* bytes = static_cast<const uint8_t*>(info);
    uint32_t size = readU32(bytes);
    if (!isKnownDibHeaderSize(size)) {
        return 4;
    }
    if (size == DIB_CORE_HEADER_SIZE) {
        uint32_t bitCount = readU16(bytes + 10);
        return size + uint64_t{tableEntries(bitCount, 0)} * (usage == DIB_PAL_COLORS ? 2 : 3);
    }
    uint32_t bitCount = size >= 16 ? readU16(bytes + 14) : 0;
    uint32_t compression = size >= 20 ? readU32(bytes + 16) : 0;
    uint32_t used = size >= 36 ? readU32(bytes + 32) : 0;
    uint64_t masks = size == DIB_HEADER_SIZE && compression == DIB_BITFIELDS ? 12 : 0;
    return size + masks + uint64_t{tableEntries(bitCount, used)} * (usage == DIB_PAL_COLORS ? 2 : 4);
}

struct RleBytes {
    const uint8_t* at;
    uint64_t left;
};

uint32_t readRle(void* context, uint8_t* buffer, uint32_t capacity)
{
    auto* bytes = static_cast<RleBytes*>(context);
    auto count = uint32_t(std::min<uint64_t>(capacity, bytes->left));
    std::memcpy(buffer, bytes->at, count);
    bytes->at += count;
    bytes->left -= count;
    return count;
}

// Points the image at the rows the bits hold: lines scan lines from firstScan, as far as
// bitsBytes reaches. Run-length encoded bits are decoded whole, bottom row first, with what
// they skip left at index 0. False when nothing can be drawn from them.
bool holdBits(Dib* dib, const uint8_t* bits, uint64_t bitsBytes, int64_t firstScan, int64_t lines)
{
    SourceImage& image = dib->image;
    if (!bits) {
        return false;
    }
    if (dib->compression == DIB_RLE8 || dib->compression == DIB_RLE4) {
        RleBytes source{bits,
                        dib->sizeImage != 0 ? std::min<uint64_t>(bitsBytes, dib->sizeImage) : bitsBytes};
        uint64_t allowed = source.left > LARGEST_DECODED_BYTES / DECODED_BYTES_PER_BYTE
                               ? LARGEST_DECODED_BYTES
                               : std::max(DECODED_BYTES_ALWAYS, source.left * DECODED_BYTES_PER_BYTE);
        // The decoded rows and a byte a pixel marking which the bytes write.
        if ((image.stride + uint64_t(image.width)) * uint64_t(image.rows) > allowed) {
            return false;
        }
        dib->decoded.assign(size_t(image.stride * uint64_t(image.rows)), 0);
        auto decoder = std::make_unique<DibRleDecoder>();
        startDibRle(decoder.get(), readRle, &source, uint32_t(image.width), dib->compression == DIB_RLE4);
        for (int64_t row = 0; row < image.rows; ++row) {
            bool touched = false;
            if (!decodeDibRleRow(decoder.get(), uint32_t(row),
                                 dib->decoded.data() + uint64_t(row) * image.stride, uint32_t(image.stride),
                                 &touched)) {
                break;
            }
        }
        dib->written.assign(size_t(uint64_t(image.width) * uint64_t(image.rows)), 0);
        markRleWritten(bits, dib->sizeImage != 0 ? std::min<uint64_t>(bitsBytes, dib->sizeImage) : bitsBytes,
                       dib->compression == DIB_RLE4, image, dib->written);
        image.bits = dib->decoded.data();
        image.written = dib->written.data();
        image.firstHeld = 0;
        image.held = image.rows;
        return true;
    }
    uint64_t rowBytes = (uint64_t(image.width) * uint64_t(image.bitsPerPixel) + 7) / 8;
    uint64_t whole = bitsBytes / image.stride + (bitsBytes % image.stride >= rowBytes ? 1 : 0);
    image.bits = bits;
    image.firstHeld = firstScan;
    image.held = std::min<int64_t>(lines, int64_t(std::min<uint64_t>(whole, uint64_t(INT64_MAX))));
    return image.held > 0;
}

// Draws the image's rectangle at device (x, y, width, height) of the DC, as a transfer of the
// operation's table; the source rectangle is in the image's pixels, rows from the top.
bool drawImage(HDC dc, const SourceImage& image, bool deviceExtents, int x, int y, int64_t width,
               int64_t height, int64_t sourceX, int64_t sourceTop, int64_t sourceWidth, int64_t sourceHeight,
               unsigned table)
{
    auto lock = lockObjects();
    DrawingContext* context = findDrawingContext(dc);
    if (!context) {
        return false;
    }
    const DrawingState& state = context->state;
    DibSection* target = drawnSection(dc);
    const Brush* brush = findObject<Brush>(state.brush);
    if (!target || !brush) {
        return true;
    }
    DevicePoint from = toDevice(state, x, y);
    int64_t left = wholeRound(from.x), top = wholeRound(from.y);
    if (!deviceExtents) {
        DevicePoint to = toDevice(state, double(x) + double(width), double(y) + double(height));
        width = wholeRound(to.x) - left;
        height = wholeRound(to.y) - top;
    }
    BrushPixels pattern(*brush, *target, state);
    PixelTranslation translation(image, *target, state.textColour, state.background, nullptr);
    transferBlock({target, &state, left, top, width, height, &image, &translation, sourceX, sourceTop,
                   sourceWidth, sourceHeight, table, ropUsesPattern(table) ? &pattern : nullptr});
    return true;
}

}  // namespace

int WINAPI win32StretchDIBitsChecked(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc,
                                     int ySrc, int srcWidth, int srcHeight, const void* bits,
                                     uint64_t bitsBytes, const void* info, uint64_t infoBytes, UINT usage,
                                     DWORD rop)
{
    unsigned table = ropTable(rop);
    return failOnNoMemory<int>(0, [&]() -> int {
        Dib dib;
        if (!readDibInfo(static_cast<const uint8_t*>(info), infoBytes, usage, &dib)) {
            return 0;
        }
        const SourceImage& image = dib.image;
        if (ropUsesSource(table) &&
            !holdBits(&dib, static_cast<const uint8_t*>(bits), bitsBytes, 0, image.rows)) {
            return 0;
        }
        // The source rectangle's corner is its lower left in a bottom-up DIB.
        int64_t top = image.topDown ? int64_t{ySrc} : image.rows - int64_t{ySrc} - int64_t{srcHeight};
        if (!drawImage(dc, image, false, xDest, yDest, destWidth, destHeight, xSrc, top, srcWidth, srcHeight,
                       table)) {
            return 0;
        }
        return int(image.rows);  // the DIB's height, as GDI returns it
    });
}

int WINAPI win32SetDIBitsToDeviceChecked(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc,
                                         int ySrc, UINT startScan, UINT lines, const void* bits,
                                         uint64_t bitsBytes, const void* info, uint64_t infoBytes, UINT usage)
{
    return failOnNoMemory<int>(0, [&]() -> int {
        Dib dib;
        if (!readDibInfo(static_cast<const uint8_t*>(info), infoBytes, usage, &dib)) {
            return 0;
        }
        const SourceImage& image = dib.image;
        if (lines == 0 || startScan >= image.rows) {
            return 0;
        }
        int64_t held = std::min<int64_t>(lines, image.rows - startScan);
        if (!holdBits(&dib, static_cast<const uint8_t*>(bits), bitsBytes, startScan, held)) {
            return 0;
        }
        int64_t top = image.topDown ? int64_t{ySrc} : image.rows - int64_t{ySrc} - int64_t{height};
        if (!drawImage(dc, image, true, xDest, yDest, width, height, xSrc, top, width, height,
                       ropTable(SRCCOPY))) {
            return 0;
        }
        // The count, as GDI gives it, is of the lines given, and for a bottom-up DIB of those up to
        // the top of the source rectangle.
        if (image.topDown) {
            return int(held);
        }
        return int(std::clamp<int64_t>(int64_t{ySrc} + int64_t{height} - int64_t{startScan}, 0, held));
    });
}

BOOL WINAPI win32PackedDibBitsOffset(const void* packedDib, uint64_t bytes, UINT usage, uint64_t* offset)
{
    return failOnNoMemory<BOOL>(FALSE, [&]() -> BOOL {
        Dib dib;
        if (!offset || !readDibInfo(static_cast<const uint8_t*>(packedDib), bytes, usage, &dib) ||
            dib.bitsOffset > bytes) {
            return FALSE;
        }
        *offset = dib.bitsOffset;
        return TRUE;
    });
}

HBRUSH WINAPI win32CreateDIBPatternBrushChecked(const void* packedDib, uint64_t bytes, UINT usage)
{
    return failOnNoMemory<HBRUSH>(nullptr, [&]() -> HBRUSH {
        Dib dib;
        const auto* packed = static_cast<const uint8_t*>(packedDib);
        if (!readDibInfo(packed, bytes, usage, &dib) || dib.bitsOffset > bytes ||
            !holdBits(&dib, packed + dib.bitsOffset, bytes - dib.bitsOffset, 0, dib.image.rows)) {
            return nullptr;
        }
        return patternBrush(patternOf(dib.image));
    });
}

// The bits have no length here: the caller vouches for the rows the header describes.
int WINAPI StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                         int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage,
                         DWORD rop)
{
    return win32StretchDIBitsChecked(dc, xDest, yDest, destWidth, destHeight, xSrc, ySrc, srcWidth, srcHeight,
                                     bits, UINT64_MAX, info, trustedInfoBytes(info, usage), usage, rop);
}

int WINAPI SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                             UINT startScan, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage)
{
    return win32SetDIBitsToDeviceChecked(dc, xDest, yDest, width, height, xSrc, ySrc, startScan, lines, bits,
                                         UINT64_MAX, info, trustedInfoBytes(info, usage), usage);
}

HBRUSH WINAPI CreateDIBPatternBrushPt(const void* packedDib, UINT usage)
{
    return win32CreateDIBPatternBrushChecked(packedDib, UINT64_MAX, usage);
}
