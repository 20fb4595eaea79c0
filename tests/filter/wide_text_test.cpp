// The second module's other text kinds: CF_UNICODETEXT, CF_OEMTEXT and CF_DSPTEXT are drawn as
// CF_TEXT is, with their own characters, and the designed choice of CF_TEXT stands beside them.
#include <string>
#include <vector>

#include "clip/clip_formats.h"
#include "filter_test_support.h"

using fixture::Bytes;
using fixture::ClipBuilder;

namespace {

Bytes utf16(const std::u16string& text)
{
    Bytes bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<uint8_t>(unit));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return bytes;
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

struct Picture {
    FilterResult probe = 0;
    int32_t width = 0, height = 0;
    std::vector<Bytes> rows;
    bool operator==(const Picture&) const = default;
};

class WideText : public FilterTest {
protected:
    Picture read(const Bytes& file, const fixture::ReadEntryPoints& entry = everyFileEntryPoints())
    {
        const auto path = write(file);
        Picture picture;
        const fixture::ProbeOutcome probe = fixture::probePath(path, 0xA5, entry);
        picture.probe = probe.result;
        if (probe.result != FILTER_OK) return picture;
        picture.width = probe.info.Width;
        picture.height = probe.info.Height;
        {
            fixture::RecordingHost host(probe.info.Width, probe.info.Height, probe.info.BitsPerPixel, entry);
            EXPECT_EQ(host.load(path), FILTER_OK);
            for (const auto& row : host.rows) picture.rows.push_back(row.bytes);
        }
        expectAllReleased();
        return picture;
    }
    // CF_TEXT through the designed module, the picture the others are held to.
    Picture designedText(const std::string& text)
    {
        return read(ClipBuilder().add(CF_TEXT, bytesOf(text)).build(), fixture::linkedEntryPoints());
    }
};

TEST_F(WideText, EachKindDrawsTheTextCfTextWouldForTheSameCharacters)
{
    const struct {
        const char* what;
        uint32_t format;
        Bytes stored;
        std::string asWindows1252;  // the same characters as CF_TEXT stores them
    } cases[] = {
        {"Unicode, ASCII lines", CF_UNICODETEXT, utf16(u"Hello\r\nwide world\r\n"),
         "Hello\r\nwide world\r\n"},
        {"Unicode, Latin-1 and the euro", CF_UNICODETEXT, utf16(u"caf\u00E9 \u20AC5"),
         "caf\xE9 \x80"
         "5"},
        {"Unicode ends at its first NUL", CF_UNICODETEXT, utf16(std::u16string(u"ab\0cd", 5)), "ab"},
        {"Unicode, an odd last byte is no character", CF_UNICODETEXT,
         [] {
             Bytes b = utf16(u"ab");
             b.push_back('c');
             return b;
         }(),
         "ab"},
        {"OEM, ASCII", CF_OEMTEXT, bytesOf("one\r\ntwo"), "one\r\ntwo"},
        {"OEM, its own accents", CF_OEMTEXT, bytesOf("\x82\x8A\x9C"),
         "\xE9\xE8\xA3"},  // e acute, e grave, pound
        {"display text", CF_DSPTEXT, bytesOf("shown\r\nas text"), "shown\r\nas text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Picture expected = designedText(c.asWindows1252);
        ASSERT_EQ(expected.probe, FILTER_OK);
        EXPECT_EQ(read(ClipBuilder().add(c.format, c.stored).build()), expected);
    }
}

// Characters beyond Windows-1252 are drawn, where CF_TEXT could not have held them.
TEST_F(WideText, CharactersBeyondCodePage1252AreDrawnNotReplaced)
{
    // A box-drawing line: code page 437's 0xC4, U+2500 in Unicode; CF_TEXT's 0xC4 is an A umlaut.
    const Picture oem = read(ClipBuilder().add(CF_OEMTEXT, bytesOf("\xC4\xC4")).build());
    const Picture unicode = read(ClipBuilder().add(CF_UNICODETEXT, utf16(u"\u2500\u2500")).build());
    ASSERT_EQ(oem.probe, FILTER_OK);
    EXPECT_EQ(oem, unicode);
    EXPECT_NE(oem.rows, designedText("\xC4\xC4").rows);
    // A character of another plane is one character wide, drawn, and not the missing glyph.
    const Picture pair = read(ClipBuilder().add(CF_UNICODETEXT, utf16(u"a\U0001D670b")).build());
    const Picture missing = read(ClipBuilder()
                                     .add(CF_UNICODETEXT, utf16(u"a\xFFFF"
                                                                u"b"))
                                     .build());
    EXPECT_EQ(pair.width, designedText("abc").width);
    EXPECT_NE(pair.rows, missing.rows);
}

TEST_F(WideText, CfTextIsThePictureWhereverAFileHasIt)
{
    const Bytes unicodeFirst = ClipBuilder()
                                   .add(CF_UNICODETEXT, utf16(u"wide"))
                                   .add(CF_OEMTEXT, bytesOf("oem"))
                                   .add(CF_TEXT, bytesOf("ansi"))
                                   .build();
    EXPECT_EQ(read(unicodeFirst), designedText("ansi"));
    const Bytes noAnsi =
        ClipBuilder().add(CF_UNICODETEXT, utf16(u"wide")).add(CF_OEMTEXT, bytesOf("oem")).build();
    EXPECT_EQ(read(noAnsi), designedText("wide"));
}

TEST_F(WideText, EveryAllocationFailureIsReportedAndReleased)
{
    for (const uint32_t format : {uint32_t{CF_UNICODETEXT}, uint32_t{CF_OEMTEXT}}) {
        SCOPED_TRACE(format);
        const auto path =
            write(ClipBuilder()
                      .add(format, format == CF_OEMTEXT ? bytesOf("ab\r\ncd") : utf16(u"ab\r\ncd"))
                      .build());
        const fixture::ProbeOutcome probe = fixture::probePath(path, 0xA5, everyFileEntryPoints());
        ASSERT_EQ(probe.result, FILTER_OK);
        uint32_t allocations;
        {
            fixture::RecordingHost host(probe.info.Width, probe.info.Height, 1, everyFileEntryPoints());
            test_heap::reset();
            ASSERT_EQ(host.load(path), FILTER_OK);
            allocations = test_heap::allocationsSinceReset();
        }
        for (uint32_t n = 1; n <= allocations; ++n) {
            SCOPED_TRACE(n);
            {
                fixture::RecordingHost host(probe.info.Width, probe.info.Height, 1, everyFileEntryPoints());
                test_heap::reset();
                test_heap::failNth(n);
                const FilterResult result = host.load(path);
                EXPECT_TRUE(result == FILTER_ERR_NOMEM || result == 0) << result;
            }
            test_heap::reset();
            expectAllReleased();
        }
    }
}

}  // namespace
