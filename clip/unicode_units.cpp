#include "clip/unicode_units.h"

namespace {

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
char32_t unitAt(const uint8_t* units, uint32_t i)
{
    return char32_t{units[2 * i]} | char32_t{units[2 * i + 1]} << 8;
}

}  // namespace

char32_t nextUtf16CodePoint(const uint8_t* units, uint32_t count, uint32_t* at)
{
    const char32_t unit = unitAt(units, (*at)++);
    if (isLowSurrogate(unit)) return REPLACEMENT_CHARACTER;
    if (!isHighSurrogate(unit)) return unit;
    if (*at >= count || !isLowSurrogate(unitAt(units, *at))) return REPLACEMENT_CHARACTER;
    const char32_t low = unitAt(units, (*at)++);
    return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
}

uint32_t encodeUtf8(char32_t c, char out[4])
{
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | c >> 6);
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | c >> 12);
        out[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | c >> 18);
    out[1] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out[2] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}
