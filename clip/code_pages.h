// The 8-bit code pages a clipboard file's texts may be in, and the pair a CF_LOCALE entry's
// language chose: its ANSI code page for CF_TEXT, its OEM one for CF_OEMTEXT. The single-byte
// code pages are tabled here; the double-byte ones of Japanese, Chinese and Korean (932, 936, 949
// and 950) are only named, since the host converts them through the system's iconv, which the
// module must not link. A locale not known at all keeps the code pages these files were read in
// before: 1252 and 437.
// Plain functions over constant tables: any thread may call any of them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr uint16_t DEFAULT_ANSI_CODE_PAGE = 1252;
constexpr uint16_t DEFAULT_OEM_CODE_PAGE = 437;

struct CodePages {
    uint16_t ansi = DEFAULT_ANSI_CODE_PAGE;  // CF_TEXT, CF_DSPTEXT
    uint16_t oem = DEFAULT_OEM_CODE_PAGE;    // CF_OEMTEXT
};

// The code pages of a locale identifier (an LCID, as CF_LOCALE stores it), by its primary
// language and, for Serbian, English and Chinese, its sublanguage.
CodePages codePagesOfLocale(uint32_t lcid);

// Whether the code page's table is known: 437, 720, 737, 775, 850, 852, 855, 857, 862, 866, 874
// and 1250 to 1258.
bool isKnownCodePage(uint16_t codePage);

// Whether the code page is one of the double-byte ones a locale may choose: 932 (Japanese Shift
// JIS), 936 (Simplified Chinese GBK), 949 (Korean) and 950 (Traditional Chinese Big5). These have
// no table here: the functions below read them as 1252.
bool isDoubleByteCodePage(uint16_t codePage);

// The character of a byte in the code page: ASCII below 0x80 (controls stay the controls they
// are in text); U+FFFD for a byte the code page leaves undefined, except in 1252, whose five
// undefined bytes stay the controls of the same number, and 437, whose table is
// codePage437Character's. A code page not known is read as 1252.
char16_t codePageCharacter(uint16_t codePage, uint8_t byte);

// Every byte as its character in the code page, in UTF-8.
std::string codePageToUtf8(uint16_t codePage, std::string_view bytes);
