// Every DIB as one record, and its rows decoded, shared by the second module's DIB reader and
// the host's BMP reader. A DIB block is an info header of any size a DIB is written with, colour
// masks where its compression and size put them, a colour table, then the pixel rows:
//
//   BITMAPCOREHEADER (12 bytes, OS/2 1.x)  16-bit unsigned sizes; colour entries of 3 bytes
//   OS/2 2.x headers (16 to 64 bytes)      the 40-byte header's fields as far as they reach
//   BITMAPINFOHEADER (40 bytes)            for BI_BITFIELDS the masks follow it
//   BITMAPV2 to V5 (52 to 124 bytes)       the masks are part of the header
//
// Pixels are uncompressed, run-length encoded (RLE8, RLE4: decoded a row at a time, in the order
// they are stored, bottom row first) or bit fields of 16 or 32 bits (made blue, green, red).
// Plain functions over plain records, no allocation: any thread may call any of them, each
// decoder record being used by one thread at a time.
#pragma once

#include <cstdint>

#include "dib/dib_layout.h"

constexpr uint32_t DIB_RGB = 0;
constexpr uint32_t DIB_RLE8 = 1;
constexpr uint32_t DIB_RLE4 = 2;
constexpr uint32_t DIB_BITFIELDS = 3;  // OS/2 2.x: Huffman 1D
constexpr uint32_t DIB_JPEG = 4;       // OS/2 2.x: RLE24
constexpr uint32_t DIB_PNG = 5;
constexpr uint32_t DIB_ALPHABITFIELDS = 6;

constexpr uint32_t DIB_CORE_HEADER_SIZE = 12;

// The core header's fields as a BITMAPINFOHEADER's; those it lacks are zero.
DibHeader decodeDibCoreHeader(const uint8_t bytes[DIB_CORE_HEADER_SIZE]);

// The fields of a BITMAPINFOHEADER that lie wholly within the first length bytes; the rest, and
// all past 40 bytes, are zero. An OS/2 2.x header ends where its writer chose, so its missing
// fields are zero; a header cut short reads the same way.
DibHeader decodeDibHeaderPrefix(const uint8_t* bytes, uint32_t length);

// The largest info header there is, the V5 one: a buffer this long holds any.
constexpr uint32_t DIB_LARGEST_HEADER_SIZE = 124;

bool isWindowsDibHeaderSize(uint32_t size);  // 40, 52, 56, 108, 124
bool isOs2DibHeaderSize(uint32_t size);      // 16 to 64 bytes, other than the Windows sizes
// A size either is, or the 12-byte core header's.
bool isKnownDibHeaderSize(uint32_t size);

// An info header of any size, read into one record.
struct DibInfo {
    uint32_t headerSize;
    int32_t width;
    int32_t height;  // as stored: negative for rows top row first
    bool topDown;
    uint16_t planes;
    uint16_t bitCount;
    uint32_t compression;
    uint32_t sizeImage;
    uint32_t clrUsed;
    int32_t xPelsPerMeter;  // as stored
    int32_t yPelsPerMeter;
    uint32_t masks[4];   // red, green, blue, alpha; all 0 unless maskCount says otherwise
    uint32_t maskCount;  // masks read: 0, or 3 or 4 for bit fields
    bool masksAfter;     // the masks follow the header, before the colour table
    uint32_t entrySize;  // of a colour table entry: 3 after a core header, else 4

    // The rows' count, whichever way they run.
    uint32_t rows() const
    {
        return height < 0 ? static_cast<uint32_t>(-int64_t{height}) : static_cast<uint32_t>(height);
    }
};

// The header at the start of bytes, of which `held` are at hand (its size field first; a header
// cut short reads as an OS/2 header of the bytes held, missing fields zero). The masks come from
// inside the header for sizes of 52 bytes and more, or from the 12 or 16 bytes after a 40-byte
// one when those are held; maskCount stays 0 where they are not. False when the size is unknown
// or fewer than 16 bytes are held.
bool decodeDibInfo(const uint8_t* bytes, uint32_t held, DibInfo* info);

// Bytes of masks between the header and the colour table of a block of blockLength bytes: those
// of bit fields after a 40-byte header, and after a longer one only when the block's length is
// exactly the header, the masks repeated, the colour table and the rows.
uint32_t dibMasksAfterHeader(const DibInfo& info, uint64_t blockLength);

// The entries of the colour table a block of blockLength bytes holds, its table starting at
// tableAt: for 1 to 8 bits the full table, or biClrUsed entries (fewer) when the block is exactly
// the header, that short table and the rows (biSizeImage bytes of them when compressed); none for
// other depths.
uint32_t dibTableEntries(const DibInfo& info, uint64_t tableAt, uint64_t blockLength);

// Run-length encoded rows (RLE8, RLE4), decoded in the order they are stored. The bytes come from
// `read`, which hands over up to capacity of them and 0 at the end. A delta or an early end of the
// bitmap skips pixels, which stay index 0; a run past the right edge is cut off there.
typedef uint32_t (*DibByteRead)(void* context, uint8_t* buffer, uint32_t capacity);

struct DibRleDecoder {
    DibByteRead read;
    void* context;
    uint32_t width;
    bool fourBits;
    bool ended;  // the end of the bitmap was read
    int64_t x, y;
    uint32_t have, at;
    uint8_t buffer[4096];
};

void startDibRle(DibRleDecoder* decoder, DibByteRead read, void* context, uint32_t width, bool fourBits);
// Decodes stored row rowIndex, asked for in order from 0, into row (dibStride bytes, cleared
// first); *touched says whether a pixel of it was stored. False when the bytes ended before the
// row did.
bool decodeDibRleRow(DibRleDecoder* decoder, uint32_t rowIndex, uint8_t* row, uint32_t rowBytes,
                     bool* touched);
// Reads on past the last row to the end of the bitmap; false when the bytes end first.
bool finishDibRle(DibRleDecoder* decoder);

// One colour channel of bit fields: where its mask starts and its largest value.
struct DibChannel {
    uint32_t shift;
    uint32_t max;  // 0: the channel is absent
};
// False when the mask's bits are not contiguous.
bool dibChannelOf(uint32_t mask, DibChannel* channel);
uint8_t dibChannelValue(const DibChannel& channel, uint32_t pixel);

// The masks a DIB of 16 or 32 bits draws with: its own, or 5-5-5 and 8-8-8 without them.
void dibDefaultMasks(uint32_t bitCount, uint32_t masks[4]);

// A row of width pixels of bytesIn (2 or 4) each, made blue, green, red and, with bytesOut 4,
// alpha.
void dibFieldsRow(const uint8_t* in, uint32_t bytesIn, uint32_t width, const DibChannel channels[4],
                  uint8_t* out, uint32_t bytesOut);
