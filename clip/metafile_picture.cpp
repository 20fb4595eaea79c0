#include "clip/metafile_picture.h"

namespace {

constexpr uint16_t END_RECORD = 0x0000;
constexpr uint16_t SETWINDOWEXT_RECORD = 0x020C;

uint16_t u16At(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }
uint32_t u32At(const uint8_t* bytes) { return u16At(bytes) | uint32_t{u16At(bytes + 2)} << 16; }

}  // namespace

bool isMetafileHeader(const uint8_t* bytes, uint64_t available)
{
    if (available < METAFILE_HEADER_SIZE) return false;
    const uint16_t type = u16At(bytes), words = u16At(bytes + 2), version = u16At(bytes + 4);
    return (type == 1 || type == 2) && words == 9 && (version == 0x100 || version == 0x300);
}

bool decodeMetafilePicture(const uint8_t* bytes, uint64_t available, MetafilePicture* picture)
{
    if (available >= METAFILEPICT16_SIZE &&
        isMetafileHeader(bytes + METAFILEPICT16_SIZE, available - METAFILEPICT16_SIZE)) {
        picture->mappingMode = static_cast<int16_t>(u16At(bytes));
        picture->xExt = static_cast<int16_t>(u16At(bytes + 2));
        picture->yExt = static_cast<int16_t>(u16At(bytes + 4));
        picture->metafileOffset = METAFILEPICT16_SIZE;
        return true;
    }
    if (available >= METAFILEPICT32_SIZE &&
        isMetafileHeader(bytes + METAFILEPICT32_SIZE, available - METAFILEPICT32_SIZE)) {
        picture->mappingMode = static_cast<int32_t>(u32At(bytes));
        picture->xExt = static_cast<int32_t>(u32At(bytes + 4));
        picture->yExt = static_cast<int32_t>(u32At(bytes + 8));
        picture->metafileOffset = METAFILEPICT32_SIZE;
        return true;
    }
    return false;
}

bool firstWindowExtent(const uint8_t* metafile, uint64_t size, int32_t* width, int32_t* height)
{
    for (uint64_t at = METAFILE_HEADER_SIZE; at <= size && size - at >= 6;) {
        const uint64_t words = u32At(metafile + at);
        const uint16_t function = u16At(metafile + at + 4);
        if (words < 3 || words > (size - at) / 2 || function == END_RECORD) return false;
        if (function == SETWINDOWEXT_RECORD && words >= 5) {
            // The parameters come last first: y, then x.
            *height = static_cast<int16_t>(u16At(metafile + at + 6));
            *width = static_cast<int16_t>(u16At(metafile + at + 8));
            return true;
        }
        at += 2 * words;
    }
    return false;
}
