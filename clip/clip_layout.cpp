#include "clip/clip_layout.h"

#include <cstring>

#include "base/little_endian.h"

ClipFileHeader decodeClipFileHeader(const uint8_t bytes[CLIP_HEADER_SIZE])
{
    return {readU16(bytes), readU16(bytes + 2)};
}

void encodeClipFileHeader(const ClipFileHeader& header, uint8_t bytes[CLIP_HEADER_SIZE])
{
    writeU16(bytes, header.Identifier);
    writeU16(bytes + 2, header.EntryCount);
}

ClipDirEntry decodeClipDirEntry(const uint8_t bytes[CLIP_DIR_ENTRY_SIZE])
{
    ClipDirEntry entry;
    entry.FormatCode = readU16(bytes);
    entry.DataLength = readU32(bytes + 2);
    entry.DataOffset = readU32(bytes + 6);
    std::memcpy(entry.FormatName, bytes + 10, CLIP_FORMAT_NAME_SIZE);
    return entry;
}

void encodeClipDirEntry(const ClipDirEntry& entry, uint8_t bytes[CLIP_DIR_ENTRY_SIZE])
{
    writeU16(bytes, entry.FormatCode);
    writeU32(bytes + 2, entry.DataLength);
    writeU32(bytes + 6, entry.DataOffset);
    std::memcpy(bytes + 10, entry.FormatName, CLIP_FORMAT_NAME_SIZE);
}

int32_t savedBitsPerPixel(int32_t requested)
{
    switch (requested) {
    case 1:
    case 4:
    case 8:
    case 24: return requested;
    case 16:
    case 32: return 24;
    default: return 0;
    }
}
