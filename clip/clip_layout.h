// The Windows 3.x clipboard file, as stored: all integers little-endian and unaligned.
//
//   offset 0            ClipFileHeader   identifier 0xC350, entry count (u16)
//   offset 4 + 89 × i   ClipDirEntry     format code (u16), data length (u32), data offset (u32),
//                                        format name (79 bytes, NUL-terminated)
//   anywhere            data blocks      CF_TEXT: 8-bit text; CF_DIB: BITMAPINFOHEADER (40
//                                        bytes), colour table, pixel rows (bottom row first)
//
// Records are encoded and decoded field by field, never by casting file bytes to a struct.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint16_t CLIP_FILE_ID = 0xC350;
constexpr uint32_t CLIP_HEADER_SIZE = 4;
constexpr uint32_t CLIP_DIR_ENTRY_SIZE = 89;
constexpr uint32_t CLIP_FORMAT_NAME_SIZE = 79;
constexpr uint32_t DIB_HEADER_SIZE = 40;

// The clipboard format codes the filter decodes; windows.h spells them as macros with the
// same values.
#ifndef CF_TEXT
#define CF_TEXT 1
#endif
#ifndef CF_DIB
#define CF_DIB 8
#endif

struct ClipFileHeader {
    uint16_t Identifier;
    uint16_t EntryCount;
};

struct ClipDirEntry {
    uint16_t FormatCode;
    uint32_t DataLength;
    uint32_t DataOffset;
    char FormatName[CLIP_FORMAT_NAME_SIZE];  // as stored: not always NUL-terminated
};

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

ClipFileHeader decodeClipFileHeader(const uint8_t bytes[CLIP_HEADER_SIZE]);
void encodeClipFileHeader(const ClipFileHeader& header, uint8_t bytes[CLIP_HEADER_SIZE]);

ClipDirEntry decodeClipDirEntry(const uint8_t bytes[CLIP_DIR_ENTRY_SIZE]);
void encodeClipDirEntry(const ClipDirEntry& entry, uint8_t bytes[CLIP_DIR_ENTRY_SIZE]);

DibHeader decodeDibHeader(const uint8_t bytes[DIB_HEADER_SIZE]);
void encodeDibHeader(const DibHeader& header, uint8_t bytes[DIB_HEADER_SIZE]);

// Bytes per row of a DIB: each row is padded to a multiple of 4 bytes. Computed in 64 bits so
// that no width or bit count a file can hold wraps it.
uint64_t dibStride(int64_t width, uint32_t bitsPerPixel);

// The depth a clipboard file is saved at for a requested one: 1, 4, 8 and 24 bits kept, 16 and
// 32 written as 24; 0 for a depth that cannot be saved.
int32_t savedBitsPerPixel(int32_t requested);
