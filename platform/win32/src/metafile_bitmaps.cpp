// What the metafile players draw of the bitmaps in their records, through the layer's own calls:
// the checked DIB calls for DIBs, whose lengths the records give, and a bitmap in a memory DC of
// its own for the device-dependent bitmaps of Windows metafiles, which GDI blits that way.
#include "metafile_bitmaps.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dib/dib_codec.h"
#include "dib/dib_layout.h"
#include "object_registry.h"
#include "win32_raster.h"

namespace win32 {
namespace {

uint16_t word(const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); }

// The header of a DIB the layer draws: false where GDI would not draw it.
bool readHeader(const HeldDib& dib, UINT usage, DibInfo* header)
{
    uint64_t rowsAt = 0;
    return dib.info && win32PackedDibBitsOffset(dib.info, dib.infoBytes, usage, &rowsAt) &&
           decodeDibInfo(dib.info, uint32_t(std::min<uint64_t>(dib.infoBytes, UINT32_MAX)), header);
}

// A memory DC holding a bitmap for the length of one call, and the bitmap deleted after it.
class HeldBitmap {
public:
    HeldBitmap(HBITMAP bitmap, HDC compatibleWith) : bitmap_(bitmap)
    {
        if (bitmap_) dc_ = CreateCompatibleDC(compatibleWith);
        if (dc_) original_ = SelectObject(dc_, bitmap_);
    }
    ~HeldBitmap()
    {
        if (dc_) {
            if (original_) SelectObject(dc_, original_);
            DeleteDC(dc_);
        }
        if (bitmap_) DeleteObject(bitmap_);
    }
    HeldBitmap(const HeldBitmap&) = delete;
    HeldBitmap& operator=(const HeldBitmap&) = delete;

    // The DC, once the bitmap is in it.
    HDC dc() const { return original_ ? dc_ : nullptr; }
    HBITMAP bitmap() const { return bitmap_; }

private:
    HBITMAP bitmap_;
    HDC dc_ = nullptr;
    HGDIOBJ original_ = nullptr;
};

// A bitmap of the format and rows of a Bitmap16, its rows repacked to the whole words that
// CreateBitmap takes where the metafile stored them wider.
HBITMAP bitmapOf(const Bitmap16& bitmap)
{
    // The formats CreateBitmap makes, refused before anything is repacked for it.
    const UINT bits = bitmap.bitsPerPixel;
    if (bitmap.planes != 1 || (bits != 1 && bits != 16 && bits != 24 && bits != 32)) {
        return nullptr;
    }
    const uint64_t wordRow = (uint64_t(bitmap.width) * bitmap.bitsPerPixel + 15) / 16 * 2;
    if (bitmap.rowBytes == wordRow) {
        return CreateBitmap(bitmap.width, bitmap.height, 1, bitmap.bitsPerPixel, bitmap.rows);
    }
    // At most a byte a row more than the metafile holds.
    return failOnNoMemory<HBITMAP>(nullptr, [&] {
        std::vector<uint8_t> rows(size_t(wordRow * uint64_t(bitmap.height)));
        const auto copied = size_t(std::min(wordRow, bitmap.rowBytes));
        for (int y = 0; y < bitmap.height; ++y) {
            std::memcpy(rows.data() + uint64_t(y) * wordRow, bitmap.rows + uint64_t(y) * bitmap.rowBytes,
                        copied);
        }
        return CreateBitmap(bitmap.width, bitmap.height, 1, bitmap.bitsPerPixel, rows.data());
    });
}

}  // namespace

bool dibInRecord(const uint8_t* record, uint64_t size, uint32_t infoAt, uint32_t infoBytes, uint32_t bitsAt,
                 uint32_t bitsBytes, HeldDib* dib)
{
    if (infoBytes == 0 || uint64_t{infoAt} + infoBytes > size || uint64_t{bitsAt} + bitsBytes > size) {
        return false;
    }
    *dib = {record + infoAt, infoBytes, record + bitsAt, bitsBytes};
    return true;
}

bool splitPackedDib(const uint8_t* packed, uint64_t bytes, UINT usage, HeldDib* dib)
{
    uint64_t rowsAt = 0;
    if (!win32PackedDibBitsOffset(packed, bytes, usage, &rowsAt)) {
        return false;
    }
    *dib = {packed, rowsAt, packed + rowsAt, bytes - rowsAt};
    return true;
}

int stretchDib(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY, int sourceWidth,
               int sourceHeight, const HeldDib& dib, UINT usage, DWORD rop)
{
    return win32StretchDIBitsChecked(dc, x, y, width, height, sourceX, sourceY, sourceWidth, sourceHeight,
                                     dib.bits, dib.bitsBytes, dib.info, dib.infoBytes, usage, rop);
}

bool blitDib(HDC dc, int x, int y, int width, int height, int sourceX, int sourceTop, int sourceWidth,
             int sourceHeight, const HeldDib& dib, UINT usage, DWORD rop)
{
    DibInfo header{};
    if (!readHeader(dib, usage, &header)) {
        return false;
    }
    // StretchDIBits counts a bottom-up DIB's source rows from its last stored row.
    const int64_t sourceY =
        header.topDown ? sourceTop : int64_t{header.rows()} - int64_t{sourceTop} - int64_t{sourceHeight};
    if (sourceY < INT32_MIN || sourceY > INT32_MAX) {
        return false;
    }
    return stretchDib(dc, x, y, width, height, sourceX, int(sourceY), sourceWidth, sourceHeight, dib, usage,
                      rop) > 0;
}

HBRUSH dibPatternBrush(const HeldDib& dib, UINT usage)
{
    uint64_t rowsAt = 0;
    if (!dib.info || !win32PackedDibBitsOffset(dib.info, dib.infoBytes, usage, &rowsAt)) {
        return nullptr;
    }
    // The brush takes a packed DIB: the record's own bytes where the rows follow the table, else
    // a copy of the two, no longer than the record.
    if (dib.info + rowsAt == dib.bits) {
        return win32CreateDIBPatternBrushChecked(dib.info, rowsAt + dib.bitsBytes, usage);
    }
    return failOnNoMemory<HBRUSH>(nullptr, [&] {
        std::vector<uint8_t> packed(dib.info, dib.info + rowsAt);
        packed.insert(packed.end(), dib.bits, dib.bits + dib.bitsBytes);
        return win32CreateDIBPatternBrushChecked(packed.data(), packed.size(), usage);
    });
}

HBRUSH monochromeBrush(const HeldDib& dib, UINT usage)
{
    DibInfo header{};
    if (!readHeader(dib, usage, &header) || header.compression != 0) {
        return nullptr;
    }
    // The bitmap is made only as large as the rows the record holds.
    const uint64_t rows = header.rows();
    if (dibStride(header.width, header.bitCount) * rows > dib.bitsBytes) {
        return nullptr;
    }
    HeldBitmap target(CreateBitmap(header.width, int(rows), 1, 1, nullptr), nullptr);
    if (!target.dc() || stretchDib(target.dc(), 0, 0, header.width, int(rows), 0, 0, header.width, int(rows),
                                   dib, usage, SRCCOPY) <= 0) {
        return nullptr;
    }
    return CreatePatternBrush(target.bitmap());
}

bool readBitmap16(const uint8_t* at, uint64_t bytes, uint64_t rowsAt, Bitmap16* bitmap)
{
    constexpr uint64_t HEADER_BYTES = 10;  // type, width, height, bytes a row, planes, bits a pixel
    if (bytes < HEADER_BYTES || rowsAt > bytes) {
        return false;
    }
    const auto width = int16_t(word(at + 2));
    const auto height = int16_t(word(at + 4));
    const uint64_t rowBytes = word(at + 6);
    const UINT planes = at[8];
    const UINT bitsPerPixel = at[9];
    if (width <= 0 || height <= 0 || (uint64_t(width) * planes * bitsPerPixel + 7) / 8 > rowBytes ||
        rowBytes * uint64_t(height) > bytes - rowsAt) {
        return false;
    }
    *bitmap = {width, height, rowBytes, planes, bitsPerPixel, at + rowsAt};
    return true;
}

bool blitBitmap16(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY, int sourceWidth,
                  int sourceHeight, const Bitmap16& bitmap, DWORD rop)
{
    HeldBitmap source(bitmapOf(bitmap), dc);
    return source.dc() &&
           StretchBlt(dc, x, y, width, height, source.dc(), sourceX, sourceY, sourceWidth, sourceHeight, rop);
}

HBRUSH bitmap16Brush(const Bitmap16& bitmap)
{
    HBITMAP made = bitmapOf(bitmap);
    if (!made) {
        return nullptr;
    }
    HBRUSH brush = CreatePatternBrush(made);
    DeleteObject(made);
    return brush;
}

}  // namespace win32
