#include "dib/device_bitmap.h"

#include "base/little_endian.h"

namespace {

bool knownDepth(uint32_t planes, uint32_t bits)
{
    if (planes == 4) return bits == 1;
    return planes == 1 && (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32);
}

bool addsUp(const DeviceBitmap& b, uint64_t entryLength)
{
    if (b.width <= 0 || b.height <= 0 || b.widthBytes % 2 != 0 || !knownDepth(b.planes, b.bitsPerPixel))
        return false;
    if (uint64_t{b.widthBytes} * 8 < uint64_t{static_cast<uint32_t>(b.width)} * b.bitsPerPixel) return false;
    // Divided rather than multiplied, so that no field can wrap the product.
    if (entryLength < b.headerSize) return false;
    const uint64_t rowsBytes = entryLength - b.headerSize;
    return rowsBytes % b.rowBytes() == 0 && rowsBytes / b.rowBytes() == static_cast<uint32_t>(b.height);
}

DeviceBitmap bitmap16(const uint8_t* bytes)
{
    return {BITMAP16_HEADER_SIZE,
            static_cast<int16_t>(readU16(bytes + 2)),
            static_cast<int16_t>(readU16(bytes + 4)),
            readU16(bytes + 6),
            bytes[8],
            bytes[9]};
}

DeviceBitmap bitmap32(const uint8_t* bytes)
{
    return {BITMAP32_HEADER_SIZE,
            static_cast<int32_t>(readU32(bytes + 4)),
            static_cast<int32_t>(readU32(bytes + 8)),
            readU32(bytes + 12),
            readU16(bytes + 16),
            readU16(bytes + 18)};
}

}  // namespace

bool decodeDeviceBitmap(const uint8_t* bytes, uint32_t available, uint64_t entryLength, DeviceBitmap* bitmap)
{
    if (available >= BITMAP16_HEADER_SIZE && addsUp(bitmap16(bytes), entryLength)) {
        *bitmap = bitmap16(bytes);
        return true;
    }
    if (available >= BITMAP32_HEADER_SIZE && addsUp(bitmap32(bytes), entryLength)) {
        *bitmap = bitmap32(bytes);
        return true;
    }
    return false;
}

uint32_t deviceBitmapDibDepth(const DeviceBitmap& bitmap)
{
    if (bitmap.planes == 4) return 4;
    return bitmap.bitsPerPixel >= 16 ? 24 : bitmap.bitsPerPixel;
}
