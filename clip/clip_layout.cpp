#include "clip/clip_layout.h"

#include <cstring>

#include "base/little_endian.h"

bool isClipFileIdentifier(uint16_t identifier)
{
    return identifier == CLIP_FILE_ID || identifier == NT_CLIP_FILE_ID || identifier == NT5_CLIP_FILE_ID;
}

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

bool isStoredBitsPerPixel(int32_t bitsPerPixel)
{
    return bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8 || bitsPerPixel == 24;
}

int32_t savedBitsPerPixel(int32_t requested)
{
    if (isStoredBitsPerPixel(requested)) return requested;
    return requested == 16 || requested == 32 ? 24 : 0;
}
