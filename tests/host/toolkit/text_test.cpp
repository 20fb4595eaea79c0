// Result names and words, clipboard format names, and stored Windows-1252 text.
#include <gtest/gtest.h>

#include "abi/host_records.h"
#include "clip/clip_formats.h"
#include "clip/text_encoding.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/result_text.h"
#include "kernel/kernel.h"

using namespace toolkit;

namespace {

TEST(ResultText, NamesModuleKernelHostAndUnknownCodes)
{
    const struct {
        int32_t code;
        const char* name;
    } cases[] = {
        {FILTER_OK, "FILTER_OK"},
        {FILTER_ERR_NOMEM, "FILTER_ERR_NOMEM"},  // also the kernel's KRN_ERR_NOMEM
        {FILTER_ERR_READ, "FILTER_ERR_READ"},
        {FILTER_ERR_FORMAT, "FILTER_ERR_FORMAT"},
        {FILTER_ERR_COMPRESSION, "FILTER_ERR_COMPRESSION"},
        {FILTER_ERR_BPP, "FILTER_ERR_BPP"},
        {KRN_ERR_ARGUMENT, "KRN_ERR_ARGUMENT"},
        {KRN_ERR_IO, "KRN_ERR_IO"},
        {HOST_ERR_ROW_RANGE, "HOST_ERR_ROW_RANGE"},
        {HOST_ERR_OUTPUT, "HOST_ERR_OUTPUT"},
        {HOST_ERR_INPUT, "HOST_ERR_INPUT"},
        {0, "code 0"},  // what the text renderer returns in two failures
        {-12345, "code -12345"},
    };
    for (const auto& c : cases) {
        const ResultText text = describeResult(c.code);
        EXPECT_EQ(text.name, c.name) << c.code;
        EXPECT_FALSE(text.words.empty()) << c.code;
    }
    EXPECT_EQ(describeResult(FILTER_ERR_COMPRESSION).words, "compressed pictures are not supported");
    EXPECT_EQ(describeResult(77).words, "the operation failed with code 77");
    // The host reads more kinds of picture than any list here would keep up with.
    EXPECT_EQ(describeResult(HOST_ERR_INPUT).words, "not a picture file that can be read");
}

TEST(FormatNames, KnowsTheStandardCodesOnly)
{
    EXPECT_EQ(standardFormatName(1), "CF_TEXT");
    EXPECT_EQ(standardFormatName(8), "CF_DIB");
    EXPECT_EQ(standardFormatName(17), "CF_DIBV5");
    EXPECT_EQ(standardFormatName(0x80), "CF_OWNERDISPLAY");
    EXPECT_EQ(standardFormatName(0x83), "CF_DSPMETAFILEPICT");
    EXPECT_EQ(standardFormatName(0x8E), "CF_DSPENHMETAFILE");
    for (const uint16_t unknown : {0, 18, 0x84, 0x8D, 0x200, 0xC001}) {
        EXPECT_EQ(standardFormatName(unknown), "") << unknown;
    }
}

TEST(StoredText, FieldEndsAtItsFirstNulOrItsSize)
{
    const char withNul[6] = {'a', 'b', '\0', 'c', 'd', 'e'};
    const char full[3] = {'x', 'y', 'z'};
    EXPECT_EQ(fieldText(withNul), "ab");
    EXPECT_EQ(fieldText(full), "xyz");
}

TEST(StoredText, Windows1252BecomesUtf8)
{
    EXPECT_EQ(windows1252ToUtf8("Text"), "Text");
    EXPECT_EQ(windows1252ToUtf8("caf\xE9"), "caf\u00E9");
    EXPECT_EQ(windows1252ToUtf8("\x80 \x9F \xFF"), "\u20AC \u0178 \u00FF");
    EXPECT_EQ(windows1252ToUtf8("\x93q\x94"), "\u201Cq\u201D");
    // Bytes the code page leaves undefined keep their number as control characters.
    EXPECT_EQ(windows1252ToUtf8("\x81\x8D\x8F\x90\x9D"), "\u0081\u008D\u008F\u0090\u009D");
}

TEST(StoredText, PrintableFormEscapesControlsAndBackslash)
{
    EXPECT_EQ(printableWindows1252("a\x1b[2Jb"), "a\\x1b[2Jb");
    EXPECT_EQ(printableWindows1252("tab\there\x7f"), "tab\\x09here\\x7f");
    EXPECT_EQ(printableWindows1252("\x81 \x80 back\\slash"), "\\x81 \u20AC back\\\\slash");
    // NT names are UTF-16 made UTF-8, and are shown the same way.
    EXPECT_EQ(printableUtf8("a\x1b[2Jb\x7f"), "a\\x1b[2Jb\\x7f");
    EXPECT_EQ(printableUtf8("\u0085 \u00A0 \u20AC \U0001F600 back\\slash"),
              "\\x85 \u00A0 \u20AC \U0001F600 back\\\\slash");
}

}  // namespace
