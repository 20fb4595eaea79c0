// A device-independent bitmap as stored: all integers little-endian and unaligned.
//
//   BITMAPINFOHEADER (40 bytes)   size, width, height (negative: top-down rows), planes,
//                                 bits per pixel, compression, image size, resolution,
//                                 colours used, colours important
//   colour table                  RGBQUAD entries: blue, green, red, 0
//   pixel rows                    bottom row first, each padded to a multiple of 4 bytes
//
// Records are encoded and decoded field by field, never by casting file bytes to a struct.
// Plain functions over plain values: any thread may call any of them.
#pragma once

#include <cstdint>

constexpr uint32_t DIB_HEADER_SIZE = 40;

// The BITMAPINFOHEADER at the start of a CF_DIB block, field for field.
struct DibHeader {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};

// The BITMAPINFOHEADER of an uncompressed DIB of one plane, with biClrUsed 0 (the full colour
// table) and no resolution, as the writers start it.
DibHeader uncompressedDibHeader(int32_t width, int32_t height, uint16_t bitCount, uint32_t sizeImage);

DibHeader decodeDibHeader(const uint8_t bytes[DIB_HEADER_SIZE]);
void encodeDibHeader(const DibHeader& header, uint8_t bytes[DIB_HEADER_SIZE]);

constexpr uint32_t DIB_COLOUR_SIZE = 4;

// One entry of the colour table, an RGBQUAD, field for field.
struct DibColour {
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
    uint8_t rgbReserved;
};

DibColour decodeDibColour(const uint8_t bytes[DIB_COLOUR_SIZE]);
void encodeDibColour(const DibColour& colour, uint8_t bytes[DIB_COLOUR_SIZE]);

// The entries of a full colour table, 2^bits for 1 to 8 bits per pixel, and none for any other
// depth: the table the writers store, whatever biClrUsed says.
uint32_t fullColourTableEntries(uint32_t bitCount);

// The entries of the colour table a block of blockLength bytes holds after its header. A block
// of uncompressed rows whose length is exactly the header, biClrUsed entries (fewer than the full
// table) and the rows holds that short table; every other block is taken to hold the full table,
// as the files written so far do.
uint32_t storedColourTableEntries(const DibHeader& header, uint64_t blockLength);

// Bytes per row of a DIB: each row is padded to a multiple of 4 bytes. Computed in 64 bits so
// that no width or bit count a file can hold wraps it.
uint64_t dibStride(int64_t width, uint32_t bitsPerPixel);
