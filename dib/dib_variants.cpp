#include "dib/dib_variants.h"

#include <cstring>

#include "base/little_endian.h"

DibHeader decodeDibCoreHeader(const uint8_t bytes[DIB_CORE_HEADER_SIZE])
{
    DibHeader h{};
    h.biSize = readU32(bytes);
    h.biWidth = readU16(bytes + 4);
    h.biHeight = readU16(bytes + 6);
    h.biPlanes = readU16(bytes + 8);
    h.biBitCount = readU16(bytes + 10);
    return h;
}

DibHeader decodeDibHeaderPrefix(const uint8_t* bytes, uint32_t length)
{
    // Where each field of the 40-byte header ends, in order.
    constexpr uint32_t FIELD_ENDS[] = {4, 8, 12, 14, 16, 20, 24, 28, 32, 36, DIB_HEADER_SIZE};
    uint32_t whole = 0;
    for (uint32_t end : FIELD_ENDS) {
        if (end <= length) whole = end;
    }
    uint8_t header[DIB_HEADER_SIZE] = {};
    if (whole != 0) std::memcpy(header, bytes, whole);
    return decodeDibHeader(header);
}

std::array<uint32_t, 4> decodeDibMasks(const uint8_t* bytes, uint32_t count)
{
    std::array<uint32_t, 4> masks{};
    for (uint32_t c = 0; c < count && c < 4; ++c) masks[c] = readU32(bytes + 4 * c);
    return masks;
}
