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

}  // namespace

std::string_view fieldText(std::span<const char> field)
{
    const auto end = std::find(field.begin(), field.end(), '\0');
    return {field.data(), static_cast<size_t>(end - field.begin())};
}

char16_t windows1252Character(uint8_t byte) { return static_cast<char16_t>(codePoint(byte)); }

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
        appendUtf8(out, codePage437Character(code));
    }
    return out;
}
