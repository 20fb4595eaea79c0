// Stored clipboard text (3.x format names, the probe's compression name, CF_TEXT) is 8-bit
// Windows-1252; CF_OEMTEXT is code page 437; NT format names are UTF-16LE.
// Plain functions over plain values: any thread may call any of them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The bytes of a fixed-size field up to its first NUL, or all of them when it has none.
std::string_view fieldText(std::span<const char> field);

// Every byte becomes its Windows-1252 character in UTF-8; the five bytes that code page leaves
// undefined become the control characters of the same number.
std::string windows1252ToUtf8(std::string_view bytes);
// The character of one Windows-1252 byte, as windows1252ToUtf8 reads it.
char16_t windows1252Character(uint8_t byte);

// As windows1252ToUtf8, but safe to print on a terminal: control bytes and the undefined ones
// are shown as \xNN, and a backslash as \\.
std::string printableWindows1252(std::string_view bytes);

// Valid UTF-8 made safe to print as printableWindows1252 makes its text: the control characters
// (U+0000 to U+001F, U+007F to U+009F) are shown as \xNN, and a backslash as \\.
std::string printableUtf8(std::string_view utf8);

// Every byte becomes its code page 437 character in UTF-8; bytes below 0x20 and 0x7F stay the
// control characters they are in text (the code page's pictures for them are for the screen only).
std::string codePage437ToUtf8(std::string_view bytes);
