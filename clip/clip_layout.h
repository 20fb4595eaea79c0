// The clipboard file, as stored: all integers little-endian and unaligned.
//
//   offset 0             ClipFileHeader   identifier, entry count (u16)
//   Windows 3.x files, identifier 0xC350:
//   offset 4 + 89 × i    ClipDirEntry     format code (u16), data length (u32), data offset (u32),
//                                         format name (79 bytes, 8-bit, NUL-terminated)
//   Windows NT files, identifiers 0xC351 and 0xC352:
//   offset 4 + 172 × i   ClipDirEntry     format code (u32), data length (u32), data offset (u32),
//                                         format name (160 bytes, UTF-16LE, NUL-terminated)
//   anywhere             data blocks      CF_TEXT: 8-bit text; CF_DIB: BITMAPINFOHEADER (40
//                                         bytes), colour table, pixel rows (bottom row first)
//
// Records are encoded and decoded field by field, never by casting file bytes to a struct.
// Plain functions over plain values: any thread may call any of them.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint16_t CLIP_FILE_ID = 0xC350;
// The identifiers Windows NT gave its own clipboard files, which hold 32-bit directories.
constexpr uint16_t NT_CLIP_FILE_ID = 0xC351;
constexpr uint16_t NT5_CLIP_FILE_ID = 0xC352;
constexpr uint32_t CLIP_HEADER_SIZE = 4;
constexpr uint32_t CLIP_DIR_ENTRY_SIZE = 89;
constexpr uint32_t CLIP_FORMAT_NAME_SIZE = 79;
constexpr uint32_t NT_CLIP_DIR_ENTRY_SIZE = 172;
constexpr uint32_t NT_CLIP_FORMAT_NAME_UNITS = 80;  // UTF-16 code units, the last one a NUL
// A stored name in UTF-8: an NT name's every unit takes at most 3 bytes (a surrogate pair 4 for
// two), then a NUL.
constexpr uint32_t CLIP_FORMAT_NAME_CAPACITY = 3 * NT_CLIP_FORMAT_NAME_UNITS + 1;

struct ClipFileHeader {
    uint16_t Identifier;
    uint16_t EntryCount;
};

struct ClipDirEntry {
    uint32_t FormatCode;
    uint32_t DataLength;
    uint32_t DataOffset;
    // A 3.x name's 79 bytes as stored, not always NUL-terminated; an NT name in UTF-8. The rest
    // is zeros.
    char FormatName[CLIP_FORMAT_NAME_CAPACITY];
};

// How a file of one identifier lays out its directory.
struct ClipDirLayout {
    uint16_t identifier;
    uint32_t entrySize;
    ClipDirEntry (*decode)(const uint8_t* bytes);
};

// Whether a file's first two bytes, as a little-endian identifier, are those of a clipboard file
// of any Windows version.
bool isClipFileIdentifier(uint16_t identifier);

ClipFileHeader decodeClipFileHeader(const uint8_t bytes[CLIP_HEADER_SIZE]);
void encodeClipFileHeader(const ClipFileHeader& header, uint8_t bytes[CLIP_HEADER_SIZE]);

// The layout of a file with this identifier; null for a file that is no clipboard file.
const ClipDirLayout* clipDirLayout(uint16_t identifier);

ClipDirEntry decodeClipDirEntry(const uint8_t bytes[CLIP_DIR_ENTRY_SIZE]);
// The name's UTF-16 becomes UTF-8 up to its first NUL; an unpaired surrogate becomes U+FFFD.
ClipDirEntry decodeNtClipDirEntry(const uint8_t bytes[NT_CLIP_DIR_ENTRY_SIZE]);
// Writes a 3.x entry: the format code's low 16 bits and the name's first 79 bytes.
void encodeClipDirEntry(const ClipDirEntry& entry, uint8_t bytes[CLIP_DIR_ENTRY_SIZE]);

// Whether a clipboard file stores pictures of this depth: 1, 4, 8 and 24 bits. A load fills
// targets of these depths only.
bool isStoredBitsPerPixel(int32_t bitsPerPixel);
// The depth a clipboard file is saved at for a requested one: a stored depth kept, 16 and 32
// written as 24; 0 for a depth that cannot be saved.
int32_t savedBitsPerPixel(int32_t requested);
