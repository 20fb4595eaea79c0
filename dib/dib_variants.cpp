#include "dib/dib_variants.h"

#include "base/little_endian.h"

std::array<uint32_t, 4> decodeDibMasks(const uint8_t* bytes, uint32_t count)
{
    std::array<uint32_t, 4> masks{};
    for (uint32_t c = 0; c < count && c < 4; ++c) masks[c] = readU32(bytes + 4 * c);
    return masks;
}
