// A device-dependent bitmap as a clipboard file stores it (CF_BITMAP, CF_DSPBITMAP): a BITMAP
// header, then the rows top row first, each widthBytes long (even), the planes of a row one
// after another. Windows 3.x wrote the 16-bit header, 32-bit Windows may write its own:
//
//   16-bit BITMAP (14 bytes)   type, width, height, width in bytes (u16 each); planes, bits per
//                              pixel (u8 each); a 4-byte pointer of no meaning in a file
//   32-bit BITMAP (24 bytes)   type, width, height, width in bytes (u32 each); planes, bits per
//                              pixel (u16 each); a 4-byte pointer of no meaning in a file
//
// Plain functions over plain values: any thread may call any of them.
#pragma once

#include <cstdint>

constexpr uint32_t BITMAP16_HEADER_SIZE = 14;
constexpr uint32_t BITMAP32_HEADER_SIZE = 24;

struct DeviceBitmap {
    uint32_t headerSize;  // 14 or 24: where the rows begin
    int32_t width;
    int32_t height;
    uint32_t widthBytes;  // of one plane of one row
    uint32_t planes;
    uint32_t bitsPerPixel;

    uint64_t rowBytes() const { return uint64_t{widthBytes} * planes; }
};

// The header of an entry of entryLength bytes, starting with `bytes` (at least
// BITMAP32_HEADER_SIZE of them, or the entry's length when shorter): the layout whose rows make
// the entry's length add up exactly, the 16-bit one first. False when neither does, or when the
// picture is not one the colours of which are known: 1 plane of 1, 4, 8, 16, 24 or 32 bits, or 4
// planes of 1 bit, of a positive size, each plane's row even and holding its pixels.
bool decodeDeviceBitmap(const uint8_t* bytes, uint32_t available, uint64_t entryLength, DeviceBitmap* bitmap);

// The depth its pixels take in a DIB: 1, 4 or 8 as stored, 24 for 16, 24 and 32 bits.
uint32_t deviceBitmapDibDepth(const DeviceBitmap& bitmap);
