#include "clip/clip_layout.h"

#include <cstring>

namespace {

uint16_t readU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t readU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void writeU16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void writeU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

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

DibHeader decodeDibHeader(const uint8_t bytes[DIB_HEADER_SIZE])
{
    DibHeader h;
    h.biSize = readU32(bytes);
    h.biWidth = static_cast<int32_t>(readU32(bytes + 4));
    h.biHeight = static_cast<int32_t>(readU32(bytes + 8));
    h.biPlanes = readU16(bytes + 12);
    h.biBitCount = readU16(bytes + 14);
    h.biCompression = readU32(bytes + 16);
    h.biSizeImage = readU32(bytes + 20);
    h.biXPelsPerMeter = static_cast<int32_t>(readU32(bytes + 24));
    h.biYPelsPerMeter = static_cast<int32_t>(readU32(bytes + 28));
    h.biClrUsed = readU32(bytes + 32);
    h.biClrImportant = readU32(bytes + 36);
    return h;
}

void encodeDibHeader(const DibHeader& h, uint8_t bytes[DIB_HEADER_SIZE])
{
    writeU32(bytes, h.biSize);
    writeU32(bytes + 4, static_cast<uint32_t>(h.biWidth));
    writeU32(bytes + 8, static_cast<uint32_t>(h.biHeight));
    writeU16(bytes + 12, h.biPlanes);
    writeU16(bytes + 14, h.biBitCount);
    writeU32(bytes + 16, h.biCompression);
    writeU32(bytes + 20, h.biSizeImage);
    writeU32(bytes + 24, static_cast<uint32_t>(h.biXPelsPerMeter));
    writeU32(bytes + 28, static_cast<uint32_t>(h.biYPelsPerMeter));
    writeU32(bytes + 32, h.biClrUsed);
    writeU32(bytes + 36, h.biClrImportant);
}

DibHeader uncompressedDibHeader(int32_t width, int32_t height, uint16_t bitCount, uint32_t sizeImage)
{
    DibHeader h{};
    h.biSize = DIB_HEADER_SIZE;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = bitCount;
    h.biSizeImage = sizeImage;
    return h;
}

uint64_t dibStride(int64_t width, uint32_t bitsPerPixel)
{
    if (width <= 0) return 0;
    return (static_cast<uint64_t>(width) * bitsPerPixel + 31) / 32 * 4;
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
