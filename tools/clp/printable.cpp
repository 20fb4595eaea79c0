#include "tools/clp/printable.h"

#include <cstdint>
#include <cstdio>

namespace clp {

namespace {

bool isContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// C0 controls, DEL, and the C1 controls U+0080 to U+009F, which UTF-8 spells C2 80 to C2 9F.
bool isControlAt(std::string_view text, size_t at, size_t length)
{
    const auto byte = static_cast<uint8_t>(text[at]);
    if (length == 1) return byte < 0x20 || byte == 0x7F;
    return length == 2 && byte == 0xC2 && static_cast<uint8_t>(text[at + 1]) < 0xA0;
}

void appendShellEscape(std::string& out, uint8_t byte)
{
    switch (byte) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    case '\\': out += "\\\\"; return;
    case '\'': out += "\\'"; return;
    }
    char octal[5];
    std::snprintf(octal, sizeof octal, "\\%03o", byte);
    out += octal;
}

}  // namespace

size_t utf8SequenceLength(std::string_view text, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[at + i]); };
    const uint8_t lead = byte(0);
    size_t length = 0;
    uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    else
        return 0;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    if (at + length > text.size() || byte(1) < low || byte(1) > high) return 0;
    for (size_t i = 2; i < length; ++i) {
        if (!isContinuation(byte(i))) return 0;
    }
    return length;
}

bool isValidUtf8(std::string_view text)
{
    for (size_t at = 0; at < text.size();) {
        const size_t length = utf8SequenceLength(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::string printableFileName(std::string_view name)
{
    // A byte outside any UTF-8 sequence needs quoting as much as a control does: a lone 0x80 to
    // 0x9F is a C1 control to a terminal that reads bytes (0x9B opens an escape sequence there),
    // and any other stray byte reaches the screen as a replacement character, not as itself.
    bool quote = false;
    for (size_t at = 0; at < name.size() && !quote;) {
        const size_t length = utf8SequenceLength(name, at);
        quote = length == 0 || isControlAt(name, at, length);
        at += length == 0 ? 1 : length;
    }
    if (!quote) return std::string(name);

    std::string out = "$'";
    for (size_t at = 0; at < name.size();) {
        const size_t length = utf8SequenceLength(name, at);
        if (length == 0) {
            appendShellEscape(out, static_cast<uint8_t>(name[at]));  // not UTF-8: shown byte for byte
            at += 1;
        } else if (isControlAt(name, at, length)) {
            for (size_t i = 0; i < length; ++i) appendShellEscape(out, static_cast<uint8_t>(name[at + i]));
            at += length;
        } else if (name[at] == '\\' || name[at] == '\'') {
            appendShellEscape(out, static_cast<uint8_t>(name[at]));
            at += 1;
        } else {
            out.append(name, at, length);
            at += length;
        }
    }
    return out + "'";
}

std::string base64(std::string_view bytes)
{
    static constexpr char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t at = 0; at < bytes.size(); at += 3) {
        const size_t left = bytes.size() - at;
        uint32_t group = uint32_t{static_cast<uint8_t>(bytes[at])} << 16;
        if (left > 1) group |= uint32_t{static_cast<uint8_t>(bytes[at + 1])} << 8;
        if (left > 2) group |= static_cast<uint8_t>(bytes[at + 2]);
        out += DIGITS[group >> 18 & 63];
        out += DIGITS[group >> 12 & 63];
        out += left > 1 ? DIGITS[group >> 6 & 63] : '=';
        out += left > 2 ? DIGITS[group & 63] : '=';
    }
    return out;
}

}  // namespace clp
