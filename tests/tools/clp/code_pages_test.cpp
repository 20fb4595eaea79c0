// The 8-bit code pages and the locales that choose them: each table against the system's own
// conversion, a few known characters of each, and clp text reading a file's CF_LOCALE.
#include <gtest/gtest.h>

#include <iconv.h>

#include <optional>
#include <string>
#include <vector>

#include "clip/clip_formats.h"
#include "clip/code_pages.h"
#include "tests/support/clip_builder.h"
#include "tests/tools/clp/clp_process.h"
#include "tools/clp/clip_text.h"

namespace {

using fixture::Bytes;
using fixture::ClipBuilder;

constexpr uint16_t TABLED[] = {737,  775,  850,  852,  855,  857,  862,  866, 874,
                               1250, 1251, 1253, 1254, 1255, 1256, 1257, 1258};

// What iconv makes of one byte in the code page; U+FFFD where it refuses the byte.
std::string iconvCharacter(iconv_t converter, uint8_t byte)
{
    char in[1] = {static_cast<char>(byte)};
    char out[16] = {};
    char* inAt = in;
    char* outAt = out;
    size_t inLeft = 1, outLeft = sizeof out;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    if (iconv(converter, &inAt, &inLeft, &outAt, &outLeft) == static_cast<size_t>(-1)) return "\uFFFD";
    // A code page that composes characters holds the last one back until it is flushed.
    iconv(converter, nullptr, nullptr, &outAt, &outLeft);
    return std::string(out, outAt);
}

// glibc's iconv has no code page 720; its known characters are checked below.
TEST(CodePagesTest, EveryHighByteIsTheCharacterIconvGives)
{
    for (const uint16_t codePage : TABLED) {
        SCOPED_TRACE(codePage);
        const iconv_t converter = iconv_open("UTF-8", ("CP" + std::to_string(codePage)).c_str());
        ASSERT_NE(converter, reinterpret_cast<iconv_t>(-1));
        for (int byte = 0x80; byte <= 0xFF; ++byte) {
            EXPECT_EQ(codePageToUtf8(codePage, std::string(1, static_cast<char>(byte))),
                      iconvCharacter(converter, static_cast<uint8_t>(byte)))
                << byte;
        }
        iconv_close(converter);
        EXPECT_EQ(codePageToUtf8(codePage, "A\r\n\x01"), "A\r\n\x01");
    }
}

TEST(CodePagesTest, KnownCharactersOfEachTable)
{
    const struct {
        uint16_t codePage;
        uint8_t byte;
        char16_t character;
    } cases[] = {
        {1250, 0x8A, u'Š'}, {1251, 0xC0, u'А'}, {1252, 0x80, u'€'}, {1252, 0x81, 0x81},
        {1253, 0xC1, u'Α'}, {1254, 0xD0, u'Ğ'}, {1255, 0xE0, u'א'}, {1256, 0xC7, u'ا'},
        {1257, 0xC0, u'Ą'}, {1258, 0xD0, u'Đ'}, {874, 0xA1, u'ก'},  {437, 0x82, u'é'},
        {437, 0x01, 0x01},  {720, 0xA8, u'ذ'},  {720, 0xC7, u'╟'},  {737, 0x80, u'Α'},
        {775, 0xB5, u'Ą'},  {850, 0x9B, u'ø'},  {852, 0xA5, u'ą'},  {855, 0x80, u'ђ'},
        {857, 0xA6, u'Ğ'},  {862, 0x80, u'א'},  {866, 0x80, u'А'},  {1253, 0xAA, 0xFFFD},
        {932, 0x80, u'€'},  // a code page not known is read as 1252
    };
    for (const auto& c : cases) {
        EXPECT_EQ(codePageCharacter(c.codePage, c.byte), c.character) << c.codePage << " " << int{c.byte};
    }
}

TEST(CodePagesTest, LocalesChooseTheirLanguagesCodePages)
{
    const struct {
        uint32_t lcid;
        uint16_t ansi, oem;
    } cases[] = {
        {0x0409, 1252, 437},   // English, United States
        {0x0809, 1252, 850},   // English, United Kingdom
        {0x0407, 1252, 850},   // German
        {0x0405, 1250, 852},   // Czech
        {0x0419, 1251, 866},   // Russian
        {0x0C1A, 1251, 855},   // Serbian, Cyrillic
        {0x081A, 1250, 852},   // Serbian, Latin
        {0x0408, 1253, 737},   // Greek
        {0x041F, 1254, 857},   // Turkish
        {0x040D, 1255, 862},   // Hebrew
        {0x0401, 1256, 720},   // Arabic
        {0x0426, 1257, 775},   // Latvian
        {0x041E, 874, 874},    // Thai
        {0x042A, 1258, 1258},  // Vietnamese
        {0x0411, 932, 932},    // Japanese
        {0x0412, 949, 949},    // Korean
        {0x0804, 936, 936},    // Chinese, People's Republic
        {0x1004, 936, 936},    // Chinese, Singapore
        {0x0004, 936, 936},    // Chinese, Simplified
        {0x0404, 950, 950},    // Chinese, Taiwan
        {0x0C04, 950, 950},    // Chinese, Hong Kong
        {0x1404, 950, 950},    // Chinese, Macao
        {0x7C04, 950, 950},    // Chinese, Traditional
        {0x0000, 1252, 437},  {0x7FFF, 1252, 437},
    };
    for (const auto& c : cases) {
        const CodePages pages = codePagesOfLocale(c.lcid);
        EXPECT_EQ(pages.ansi, c.ansi) << std::hex << c.lcid;
        EXPECT_EQ(pages.oem, c.oem) << std::hex << c.lcid;
    }
}

Bytes lcid(uint32_t value)
{
    return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}

// clp text reads CF_TEXT in the locale's ANSI code page and CF_OEMTEXT in its OEM one.
TEST(CodePagesTest, ClpTextReadsTheLocalesCodePages)
{
    const struct {
        const char* what;
        std::optional<Bytes> locale;
        uint32_t format;
        std::string stored;
        std::string expected;
    } cases[] = {
        {"no locale", std::nullopt, CF_TEXT, "\xC0\xE9", "\u00C0\u00E9"},
        {"no locale, OEM", std::nullopt, CF_OEMTEXT, "\x80\x82", "\u00C7\u00E9"},
        {"western", lcid(0x0407), CF_OEMTEXT, "\x9B", "\u00F8"},
        {"central", lcid(0x0415), CF_TEXT, "\xA5\xB3", "\u0104\u0142"},
        {"central, OEM", lcid(0x0415), CF_OEMTEXT, "\xA5", "\u0105"},
        {"cyrillic", lcid(0x0419), CF_TEXT, "\xCF\xF0\xE8", "\u041F\u0440\u0438"},
        {"cyrillic, OEM", lcid(0x0419), CF_OEMTEXT, "\x8F\xE0\xA8", "\u041F\u0440\u0438"},
        {"greek", lcid(0x0408), CF_TEXT, "\xC1", "\u0391"},
        {"greek, OEM", lcid(0x0408), CF_OEMTEXT, "\x80", "\u0391"},
        {"turkish", lcid(0x041F), CF_TEXT, "\xD0", "\u011E"},
        {"hebrew", lcid(0x040D), CF_TEXT, "\xE0", "\u05D0"},
        {"arabic", lcid(0x0401), CF_TEXT, "\xC7", "\u0627"},
        {"baltic", lcid(0x0426), CF_TEXT, "\xC0", "\u0104"},
        {"thai", lcid(0x041E), CF_TEXT, "\xA1", "\u0E01"},
        {"vietnamese", lcid(0x042A), CF_TEXT, "\xD0", "\u0110"},
        {"japanese", lcid(0x0411), CF_TEXT, "\x93\xFA", "\u65E5"},
        {"a locale too short", Bytes{0x19, 0x04}, CF_TEXT, "\xC0", "\u00C0"},
    };
    const fixture::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClipBuilder builder;
        builder.ntLayout();
        if (c.locale) builder.add(CF_LOCALE, *c.locale, "Locale");
        builder.add(c.format, Bytes(c.stored.begin(), c.stored.end()));
        dir.write("a.clp", builder.build());
        const fixture::ClpProcess run = fixture::runClpProcess({"text", "a.clp"}, dir.path());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, c.expected);
    }
}

// The double-byte code pages, each with a few characters as its public definition gives their
// bytes, and the sequences that are not characters: a lead byte the text ends in (at the end of
// the entry or before its NUL), and one followed by a byte that is no trail byte of it.
TEST(CodePagesTest, DoubleByteTextIsReadInTheLocalesCodePage)
{
    const struct {
        const char* what;
        uint32_t lcid;
        uint32_t format;
        std::string stored;
        std::string expected;
    } cases[] = {
        {"Japanese", 0x0411, CF_TEXT, "\x93\xFA\x96\x7B \xB1",
         "\u65E5\u672C \uFF71"},                                      // 日本, a half-width ｱ
        {"Japanese, OEM", 0x0411, CF_OEMTEXT, "\x82\xA0", "\u3042"},  // あ
        {"Simplified Chinese", 0x0804, CF_TEXT, "\xD6\xD0\xCE\xC4", "\u4E2D\u6587"},  // 中文
        {"Simplified Chinese, Singapore", 0x1004, CF_TEXT, "\xD6\xD0", "\u4E2D"},
        {"Traditional Chinese", 0x0404, CF_TEXT, "\xA4\xA4\xA4\xE5", "\u4E2D\u6587"},  // 中文
        {"Traditional Chinese, Hong Kong", 0x0C04, CF_TEXT, "\xA4\xA4", "\u4E2D"},
        {"Korean", 0x0412, CF_TEXT, "\xC7\xD1\xB1\xB9", "\uD55C\uAD6D"},   // 한국
        {"Korean, beyond EUC-KR", 0x0412, CF_TEXT, "\x81\x41", "\uAC02"},  // 갂
        {"lines", 0x0411, CF_TEXT, "\x93\xFA\r\n\x96\x7B", "\u65E5\n\u672C"},
        {"a lead byte cut at the end", 0x0411, CF_TEXT, "\x93\xFA\x93", "\u65E5\uFFFD"},
        {"a lead byte cut by the NUL", 0x0804, CF_TEXT, std::string("\xD6\xD0\xD6\0\xD0", 5), "\u4E2D\uFFFD"},
        {"a lead byte alone", 0x0412, CF_TEXT, "\xC7", "\uFFFD"},
        {"no trail byte after a lead", 0x0411, CF_TEXT,
         "\x85"
         "A",
         "\uFFFD"
         "A"},
    };
    const fixture::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("a.clp", ClipBuilder()
                               .add(CF_LOCALE, lcid(c.lcid), "Locale")
                               .add(c.format, Bytes(c.stored.begin(), c.stored.end()))
                               .build());
        const fixture::ClpProcess run = fixture::runClpProcess({"text", "a.clp"}, dir.path());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, c.expected);
        // clp extract reads each text the same way.
        const fixture::ClpProcess extract =
            fixture::runClpProcess({"extract", "-o", "out", "a.clp"}, dir.path());
        EXPECT_EQ(extract.exitCode, 0) << extract.err;
        const Bytes written = fixture::readFile(dir.path() / "out/a.1.text.txt");
        EXPECT_EQ(std::string(written.begin(), written.end()), c.expected);
    }
}

// A block of stored bytes may end between a lead byte and its trail byte: the character is read
// whole from the next block, whatever the blocks' size.
TEST(CodePagesTest, ACharacterCutBetweenBlocksIsReadWhole)
{
    const std::string stored = "a\x93\xFA\x96\x7B\xB1\x82\xA0"
                               "b\x93\xFA\x93";
    const fixture::TempDir dir;
    const auto file = dir.write("a.clp", ClipBuilder()
                                             .add(CF_LOCALE, lcid(0x0411), "Locale")
                                             .add(CF_TEXT, Bytes(stored.begin(), stored.end()))
                                             .build());
    for (const uint32_t blockBytes : {1u, 2u, 3u, 5u, 64u}) {
        std::string text;
        clp::streamClipText(
            file, clp::LineEnds::Lf, [&](std::string_view utf8) { text += utf8; }, toolkit::TARGET_MAX_BYTES,
            blockBytes);
        EXPECT_EQ(text, "a\u65E5\u672C\uFF71\u3042b\u65E5\uFFFD") << blockBytes;
    }
}

}  // namespace
