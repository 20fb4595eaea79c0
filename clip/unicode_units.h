// UTF-16 and UTF-8 one code point at a time, over caller's buffers, and code page 437's
// characters: the module reads NT format names and wide text with these, and allocates nothing.
// Plain functions over plain values: any thread may call any of them.
#pragma once

#include <cstdint>

// The code point of the UTF-16LE units at units[*at] (count units in all), advancing *at past
// them: a surrogate pair is one code point, and a surrogate without its partner is U+FFFD.
char32_t nextUtf16CodePoint(const uint8_t* units, uint32_t count, uint32_t* at);
// Writes a code point up to U+10FFFF as UTF-8 into out; the number of bytes, 1 to 4.
uint32_t encodeUtf8(char32_t c, char out[4]);

// The character of a code page 437 byte: ASCII below 0x80, where the control bytes stay the
// controls they are in text (the code page's pictures for them are for the screen only).
char16_t codePage437Character(uint8_t byte);
