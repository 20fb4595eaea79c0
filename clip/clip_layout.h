// The Windows 3.x clipboard file, as stored: all integers little-endian and unaligned.
//
//   offset 0            ClipFileHeader   identifier 0xC350, entry count (u16)
//   offset 4 + 89 × i   ClipDirEntry     format code (u16), data length (u32), data offset (u32),
//                                        format name (79 bytes, NUL-terminated)
//   anywhere            data blocks      CF_TEXT: 8-bit text; CF_DIB: BITMAPINFOHEADER (40
//                                        bytes), colour table, pixel rows (bottom row first)
//
// Records are encoded and decoded field by field, never by casting file bytes to a struct.
// Plain functions over plain values: any thread may call any of them.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint16_t CLIP_FILE_ID = 0xC350;
// The identifiers later Windows versions gave their own clipboard files, which hold 32-bit
// directories this module does not read.
constexpr uint16_t NT_CLIP_FILE_ID = 0xC351;
constexpr uint16_t NT5_CLIP_FILE_ID = 0xC352;
constexpr uint32_t CLIP_HEADER_SIZE = 4;
constexpr uint32_t CLIP_DIR_ENTRY_SIZE = 89;
constexpr uint32_t CLIP_FORMAT_NAME_SIZE = 79;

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

// Whether a file's first two bytes, as a little-endian identifier, are those of a clipboard file
// of any Windows version.
bool isClipFileIdentifier(uint16_t identifier);

ClipFileHeader decodeClipFileHeader(const uint8_t bytes[CLIP_HEADER_SIZE]);
void encodeClipFileHeader(const ClipFileHeader& header, uint8_t bytes[CLIP_HEADER_SIZE]);

ClipDirEntry decodeClipDirEntry(const uint8_t bytes[CLIP_DIR_ENTRY_SIZE]);
void encodeClipDirEntry(const ClipDirEntry& entry, uint8_t bytes[CLIP_DIR_ENTRY_SIZE]);

// Whether a clipboard file stores pictures of this depth: 1, 4, 8 and 24 bits. A load fills
// targets of these depths only.
bool isStoredBitsPerPixel(int32_t bitsPerPixel);
// The depth a clipboard file is saved at for a requested one: a stored depth kept, 16 and 32
// written as 24; 0 for a depth that cannot be saved.
int32_t savedBitsPerPixel(int32_t requested);
