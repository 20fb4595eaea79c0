#include "clip/clip_layout.h"

#include <cstring>

#include "base/little_endian.h"
#include "clip/unicode_units.h"

namespace {

constexpr ClipDirLayout LAYOUTS[] = {
    {CLIP_FILE_ID, CLIP_DIR_ENTRY_SIZE, decodeClipDirEntry},
    {NT_CLIP_FILE_ID, NT_CLIP_DIR_ENTRY_SIZE, decodeNtClipDirEntry},
    {NT5_CLIP_FILE_ID, NT_CLIP_DIR_ENTRY_SIZE, decodeNtClipDirEntry},
};

// Fills name with the UTF-16LE name up to its first NUL, as UTF-8, zeros after it.
void decodeNtName(const uint8_t* units, char (&name)[CLIP_FORMAT_NAME_CAPACITY])
{
    std::memset(name, 0, sizeof name);
    uint32_t at = 0, written = 0;
    while (at < NT_CLIP_FORMAT_NAME_UNITS) {
        const char32_t c = nextUtf16CodePoint(units, NT_CLIP_FORMAT_NAME_UNITS, &at);
        if (c == 0) break;
        written += encodeUtf8(c, name + written);  // 3 bytes a unit at most leave room for the NUL
    }
}

}  // namespace

bool isClipFileIdentifier(uint16_t identifier) { return clipDirLayout(identifier) != nullptr; }

const ClipDirLayout* clipDirLayout(uint16_t identifier)
{
    for (const ClipDirLayout& layout : LAYOUTS) {
        if (layout.identifier == identifier) return &layout;
    }
    return nullptr;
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
    ClipDirEntry entry{};
    entry.FormatCode = readU16(bytes);
    entry.DataLength = readU32(bytes + 2);
    entry.DataOffset = readU32(bytes + 6);
    std::memcpy(entry.FormatName, bytes + 10, CLIP_FORMAT_NAME_SIZE);
    return entry;
}

ClipDirEntry decodeNtClipDirEntry(const uint8_t bytes[NT_CLIP_DIR_ENTRY_SIZE])
{
    ClipDirEntry entry{};
    entry.FormatCode = readU32(bytes);
    entry.DataLength = readU32(bytes + 4);
    entry.DataOffset = readU32(bytes + 8);
    decodeNtName(bytes + 12, entry.FormatName);
    return entry;
}

void encodeClipDirEntry(const ClipDirEntry& entry, uint8_t bytes[CLIP_DIR_ENTRY_SIZE])
{
    writeU16(bytes, static_cast<uint16_t>(entry.FormatCode));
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
