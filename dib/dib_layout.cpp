#include "dib/dib_layout.h"

#include "base/little_endian.h"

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

DibColour decodeDibColour(const uint8_t bytes[DIB_COLOUR_SIZE])
{
    return {bytes[0], bytes[1], bytes[2], bytes[3]};
}

void encodeDibColour(const DibColour& colour, uint8_t bytes[DIB_COLOUR_SIZE])
{
    bytes[0] = colour.rgbBlue;
    bytes[1] = colour.rgbGreen;
    bytes[2] = colour.rgbRed;
    bytes[3] = colour.rgbReserved;
}

uint32_t fullColourTableEntries(uint32_t bitCount)
{
    return bitCount >= 1 && bitCount <= 8 ? 1u << bitCount : 0;
}

uint32_t storedColourTableEntries(const DibHeader& header, uint64_t blockLength)
{
    const uint32_t full = fullColourTableEntries(header.biBitCount);
    const uint32_t used = header.biClrUsed;
    if (header.biCompression != 0 || used == 0 || used >= full) return full;
    // At 8 bits or fewer a row is at most 2^31 bytes and there are at most 2^31 rows: no wrap.
    const uint64_t rows =
        static_cast<uint64_t>(header.biHeight < 0 ? -int64_t{header.biHeight} : header.biHeight);
    const uint64_t shortBlock = DIB_HEADER_SIZE + uint64_t{DIB_COLOUR_SIZE} * used +
                                dibStride(header.biWidth, header.biBitCount) * rows;
    return blockLength == shortBlock ? used : full;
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
