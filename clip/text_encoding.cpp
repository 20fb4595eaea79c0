#include "clip/text_encoding.h"

#include "clip/unicode_units.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

namespace {

// Windows-1252 0x80 to 0x9F; 0 marks the bytes the code page leaves undefined.
constexpr std::array<char32_t, 32> highControlRange{
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

bool isUndefined(uint8_t byte) { return byte >= 0x80 && byte <= 0x9F && highControlRange[byte - 0x80] == 0; }

char32_t codePoint(uint8_t byte)
{
    if (byte >= 0x80 && byte <= 0x9F && !isUndefined(byte)) return highControlRange[byte - 0x80];
    return byte;
}

void appendUtf8(std::string& out, char32_t c)
{
    char bytes[4];
    out.append(bytes, encodeUtf8(c, bytes));
}

// Code page 437, 0x80 to 0xFF.
constexpr std::array<char16_t, 128> codePage437High{
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

}  // namespace

std::string_view fieldText(std::span<const char> field)
{
    const auto end = std::find(field.begin(), field.end(), '\0');
    return {field.data(), static_cast<size_t>(end - field.begin())};
}

std::string windows1252ToUtf8(std::string_view bytes)
{
    std::string out;
    for (const char c : bytes) appendUtf8(out, codePoint(static_cast<uint8_t>(c)));
    return out;
}

std::string printableWindows1252(std::string_view bytes)
{
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte < 0x20 || byte == 0x7F || isUndefined(byte)) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            appendUtf8(out, codePoint(byte));
        }
    }
    return out;
}

std::string printableUtf8(std::string_view utf8)
{
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<uint8_t>(utf8[i]);
        // U+0080 to U+009F are the two bytes C2 80 to C2 9F.
        const bool c1Control =
            byte == 0xC2 && i + 1 < utf8.size() && static_cast<uint8_t>(utf8[i + 1]) <= 0x9F;
        if (byte < 0x20 || byte == 0x7F || c1Control) {
            const unsigned code = c1Control ? static_cast<uint8_t>(utf8[++i]) : byte;
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", code);
            out += escaped;
        } else if (byte == '\\') {
            out += "\\\\";
        } else {
            out += utf8[i];
        }
    }
    return out;
}

std::string codePage437ToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto code = static_cast<uint8_t>(c);
        appendUtf8(out, code < 0x80 ? char32_t{code} : char32_t{codePage437High[code - 0x80]});
    }
    return out;
}
