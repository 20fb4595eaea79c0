// fltInfo: which entry is described, how, and what is left untouched on failure.
#include <cstring>

#include "clip/clip_formats.h"
#include "clip/clip_layout.h"
#include "filter_test_support.h"

using fixture::Bytes;
using fixture::ClipBuilder;
using fixture::DibImage;

namespace {

constexpr uint8_t HOST_PATTERN = 0xA5;

// The bytes of the record outside the fields the probe writes still hold the pattern.
void expectHostBytesKept(const FileInfoRecord& info)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&info);
    for (size_t i = 4; i < 20; ++i) EXPECT_EQ(bytes[i], HOST_PATTERN) << "byte " << i;
    for (size_t i = 32; i < 36; ++i) EXPECT_EQ(bytes[i], HOST_PATTERN) << "byte " << i;
    for (size_t i = 45; i < 60; ++i) EXPECT_EQ(bytes[i], HOST_PATTERN) << "byte " << i;
}

void expectUntouched(const FileInfoRecord& info)
{
    FileInfoRecord pattern;
    std::memset(&pattern, HOST_PATTERN, sizeof pattern);
    EXPECT_EQ(std::memcmp(&info, &pattern, sizeof info), 0);
}

}  // namespace

class ProbeTest : public FilterTest {};

struct DibCase {
    int32_t width, height;
    uint16_t bitCount;
    uint32_t compression;
    uint32_t imageSize;
};

TEST_F(ProbeTest, DescribesADibByItsHeader)
{
    const DibCase cases[] = {
        {10, 3, 1, 0, 12},
        {7, 5, 4, 0, 20},
        {5, 2, 8, 0, 16},
        {3, 3, 24, 0, 36},
        {3, 2, 16, 0, 16},
        {3, 2, 32, 0, 24},
        {4, -50, 8, 0, 4u * static_cast<uint32_t>(-50)},  // unsigned 32-bit, as the host expects
        {6, 2, 8, 1, 16},  // compressed: described like any other, refused only by the load
    };
    for (const DibCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.bitCount);
        DibImage image{
            .width = c.width, .height = c.height, .bitCount = c.bitCount, .compression = c.compression};
        if (c.height < 0) image.pixels = Bytes(4);
        const auto path = write(ClipBuilder().addDib(image).build());
        const auto outcome = fixture::probePath(path, HOST_PATTERN);
        ASSERT_EQ(outcome.result, FILTER_OK);
        const FileInfoRecord& info = outcome.info;
        EXPECT_EQ(info.Format, FILE_TYPE_CLIP);
        EXPECT_EQ(info.Width, c.width);
        EXPECT_EQ(info.Height, c.height);
        EXPECT_EQ(info.BitsPerPixel, c.bitCount);
        EXPECT_EQ(info.ImageSize, c.imageSize);
        EXPECT_EQ(std::memcmp(info.Compression, "None", 5), 0);
        EXPECT_EQ(info.ViewPerspective, ROWS_BOTTOM_UP);
        EXPECT_EQ(info.Order, BYTES_BLUE_FIRST);
        expectHostBytesKept(info);
    }
    expectAllReleased();
}

TEST_F(ProbeTest, DescribesTheFirstTextOrDibEntryOnly)
{
    const DibImage dib{.width = 9, .height = 4, .bitCount = 4};
    // [format 7, DIB]: the first entry is skipped.
    auto outcome = fixture::probePath(write(ClipBuilder().add(7, Bytes(20)).addDib(dib).build()));
    ASSERT_EQ(outcome.result, FILTER_OK);
    EXPECT_EQ(outcome.info.Width, 9);

    // [text, DIB]: only the text is described; the DIB block is not even read (it is missing).
    outcome = fixture::probePath(
        write(ClipBuilder().addText("abc").add(CF_DIB, Bytes(40)).withOffset(0xFFFFFF00).build()));
    ASSERT_EQ(outcome.result, FILTER_OK);
    EXPECT_EQ(outcome.info.BitsPerPixel, 1);

    // [DIB, DIB]: the first.
    outcome = fixture::probePath(
        write(ClipBuilder().addDib(dib).addDib({.width = 2, .height = 2, .bitCount = 24}).build()));
    ASSERT_EQ(outcome.result, FILTER_OK);
    EXPECT_EQ(outcome.info.BitsPerPixel, 4);
    expectAllReleased();
}

struct TextCase {
    const char* name;
    std::string data;
    uint64_t widestChars;
    uint64_t lines;  // text lines: LF count + 1
};

// A clip must be the same picture wherever it is read. These are the metrics the Windows build
// reads from Windows' screen font under Wine (GetTextMetricsA of GetDC(nullptr) at 96 dots per
// inch); the same test runs in both builds, so the Linux stand-in is held to them.
TEST_F(ProbeTest, TextIsMeasuredInTheCellOfWindowsScreenFont)
{
    using namespace std::string_literals;
    const TEXTMETRICA font = defaultFontMetrics();
    EXPECT_EQ(font.tmHeight, 16);
    EXPECT_EQ(font.tmAscent, 13);
    EXPECT_EQ(font.tmDescent, 3);
    EXPECT_EQ(font.tmExternalLeading, 0);
    EXPECT_EQ(font.tmAveCharWidth, 7);

    // Three lines, the widest of 11 characters: 11 x 7 by 3 x 16 pixels.
    const auto outcome =
        fixture::probePath(write(ClipBuilder().addText("Hello\r\nworld again\r\n\0"s).build()));
    ASSERT_EQ(outcome.result, FILTER_OK);
    EXPECT_EQ(outcome.info.Width, 77);
    EXPECT_EQ(outcome.info.Height, 48);
    expectAllReleased();
}

TEST_F(ProbeTest, MeasuresTextWithTheDefaultFont)
{
    using namespace std::string_literals;
    const TEXTMETRICA font = defaultFontMetrics();
    ASSERT_GT(font.tmHeight, 0);
    ASSERT_GT(font.tmAveCharWidth, 0);
    const TextCase cases[] = {
        {"CR LF between two lines", "ab\r\ncd\0"s, 2, 2},
        {"a final CR LF adds an empty line", "ab\r\n\0"s, 2, 2},
        {"LF alone ends a line", "a\nbcd\nef"s, 3, 3},
        {"empty block", ""s, 0, 1},
        {"NUL ends the text", "abc\0defgh\n\n"s, 3, 1},
        {"a NUL at position 0 does not", "\0abcd\n"s, 4, 2},
        {"no NUL at the end", "abcdef"s, 6, 1},
        {"control and high bytes are characters", "\t\x01\xE9\xFF"s, 4, 1},
        {"two LF in a row", "a\n\nb"s, 1, 3},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = fixture::probePath(write(ClipBuilder().addText(c.data).build()));
        ASSERT_EQ(outcome.result, FILTER_OK);
        const FileInfoRecord& info = outcome.info;
        EXPECT_EQ(info.Format, FILE_TYPE_CLIP);
        EXPECT_EQ(info.Width, static_cast<int32_t>(c.widestChars * font.tmAveCharWidth));
        EXPECT_EQ(info.Height, static_cast<int32_t>(c.lines * font.tmHeight));
        EXPECT_EQ(info.BitsPerPixel, 1);
        EXPECT_EQ(info.ImageSize,
                  (static_cast<uint32_t>(info.Width) + 31) / 32 * 4 * static_cast<uint32_t>(info.Height));
        EXPECT_EQ(info.ViewPerspective, ROWS_BOTTOM_UP);
        EXPECT_EQ(info.Order, BYTES_BLUE_FIRST);
        expectHostBytesKept(info);
    }
    expectAllReleased();  // the screen DC included
}

struct ProbeFailure {
    const char* name;
    Bytes file;
    FilterResult result;
    uint32_t failAllocation = 0;  // the nth module allocation fails
};

TEST_F(ProbeTest, FailuresLeaveTheRecordUntouchedAndReleaseEverything)
{
    const Bytes dib = ClipBuilder().addDib({.width = 4, .height = 4, .bitCount = 8}).build();
    const Bytes text = ClipBuilder().addText("hello").build();
    Bytes foreign = dib;
    foreign[0] = 0x51;  // 0x51 0xC3 is 0xC351: one bit off
    foreign[1] = 0xC3;
    const ProbeFailure cases[] = {
        {"empty file", {}, FILTER_ERR_READ},
        {"header short", {0x50, 0xC3, 0x01}, FILTER_ERR_READ},
        {"identifier not 0xC350", foreign, FILTER_ERR_FORMAT},
        {"no room for the directory", dib, FILTER_ERR_NOMEM, 1},
        {"entry count 0", ClipBuilder().build(), FILTER_ERR_FORMAT},
        {"no text or DIB entry", ClipBuilder().add(2, Bytes(8)).add(3, Bytes(8)).build(), FILTER_ERR_FORMAT},
        {"directory ends early", ClipBuilder().add(7, Bytes{}).storedEntryCount(2).build(), FILTER_ERR_READ},
        {"DIB header short", ClipBuilder().add(CF_DIB, Bytes(39)).build(), FILTER_ERR_READ},
        {"DIB header beyond the file", ClipBuilder().add(CF_DIB, Bytes{}).withOffset(5000).build(),
         FILTER_ERR_READ},
        {"no room for the text", text, FILTER_ERR_NOMEM, 2},
        {"text block short", ClipBuilder().addText("hello").withLength(6).build(), FILTER_ERR_READ},
        // A length the file cannot hold never sizes a buffer, and offset + length cannot wrap.
        {"text length beyond the file", ClipBuilder().addText("hi").withLength(0xFFFFFFFF).build(),
         FILTER_ERR_READ},
        {"text block wraps the 32-bit offset",
         ClipBuilder().addText("hi").withOffset(0xFFFFFFF0).withLength(0x20).build(), FILTER_ERR_READ},
    };
    for (const ProbeFailure& c : cases) {
        SCOPED_TRACE(c.name);
        test_heap::failNth(c.failAllocation);
        const auto outcome = fixture::probePath(write(c.file), HOST_PATTERN);
        EXPECT_EQ(outcome.result, c.result);
        expectUntouched(outcome.info);
        test_heap::reset();
        expectAllReleased();
    }
}

TEST_F(ProbeTest, LeavesTheHostsHandleOpen)
{
    const auto path = write(ClipBuilder().addDib({.width = 2, .height = 2, .bitCount = 1}).build());
    FileInfoRecord info{};
    InfoRequest request{};
    request.Info = &info;
    request.FileHandle = krnOpen(path.string().c_str(), KRN_O_BINARY, KRN_S_IREAD);
    ASSERT_GE(request.FileHandle, 0);
    EXPECT_EQ(fltInfo(&request), FILTER_OK);
    EXPECT_EQ(fltInfo(&request), FILTER_OK);  // a second probe through the same handle
    EXPECT_EQ(krnOpenCounts().Files, 1);
    EXPECT_EQ(krnClose(request.FileHandle), KRN_OK);
    expectAllReleased();
}
