// The bitmaps that metafile records hold, drawn and made into brushes by both players: DIBs at
// offsets within a record, packed DIBs, and the device-dependent bitmaps of the oldest Windows
// metafiles. Each is checked against the bytes its record holds before a pixel of it is read, and
// nothing is allocated beyond what those bytes can fill.
//
// Any thread may make any of these calls at once, each onto a DC of its own, as the GDI calls
// they make.
#pragma once

#include <windows.h>

#include <cstdint>

namespace win32 {

// A DIB's info block (header, masks, colour table) and its rows, each with the bytes it may take.
struct HeldDib {
    const uint8_t* info = nullptr;
    uint64_t infoBytes = 0;
    const uint8_t* bits = nullptr;
    uint64_t bitsBytes = 0;
};

// The info block and rows at offsets from the start of a record of size bytes; false when either
// runs past the record or there is no info block.
bool dibInRecord(const uint8_t* record, uint64_t size, uint32_t infoAt, uint32_t infoBytes, uint32_t bitsAt,
                 uint32_t bitsBytes, HeldDib* dib);
// A packed DIB of bytes bytes, split where its rows start; false when its header, masks or
// colour table do not fit in it.
bool splitPackedDib(const uint8_t* packed, uint64_t bytes, UINT usage, HeldDib* dib);

// StretchDIBits of the DIB, whose source corner is its lower left when the rows are stored bottom
// up; the number of rows drawn from, 0 when nothing could be.
int stretchDib(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY, int sourceWidth,
               int sourceHeight, const HeldDib& dib, UINT usage, DWORD rop);
// The same with the source's corner its upper left, as BitBlt and StretchBlt take it, whichever
// way the DIB's rows are stored.
bool blitDib(HDC dc, int x, int y, int width, int height, int sourceX, int sourceTop, int sourceWidth,
             int sourceHeight, const HeldDib& dib, UINT usage, DWORD rop);
// A pattern brush of a copy of the DIB's pixels; null when it does not fit.
HBRUSH dibPatternBrush(const HeldDib& dib, UINT usage);
// A monochrome pattern brush of the DIB, drawn in the DC's text and background colours as a
// brush of a monochrome bitmap is; null when the DIB is compressed or its rows are not all held.
HBRUSH monochromeBrush(const HeldDib& dib, UINT usage);

// A device-dependent bitmap as Windows metafiles store it: its type, width, height, bytes a row,
// planes and bits a pixel, then after a gap its rows from the top.
struct Bitmap16 {
    int width = 0;
    int height = 0;
    uint64_t rowBytes = 0;
    UINT planes = 0;
    UINT bitsPerPixel = 0;
    const uint8_t* rows = nullptr;
};

// The bitmap whose header starts the bytes bytes at `at` and whose rows start rowsAt bytes in;
// false when the rows run past the bytes or a row holds fewer bytes than its pixels take.
bool readBitmap16(const uint8_t* at, uint64_t bytes, uint64_t rowsAt, Bitmap16* bitmap);
// StretchBlt of the bitmap onto the DC: a monochrome one draws in the DC's text and background
// colours. False when the layer does not make bitmaps of its format.
bool blitBitmap16(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY, int sourceWidth,
                  int sourceHeight, const Bitmap16& bitmap, DWORD rop);
// A pattern brush of the bitmap; null when the layer does not make bitmaps of its format.
HBRUSH bitmap16Brush(const Bitmap16& bitmap);

}  // namespace win32
