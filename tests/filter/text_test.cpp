// fltLoad over CF_TEXT entries: the text drawn black on white into a one-bit picture of the size
// the probe reported, its rows delivered bottom row first, and every failure releasing what it
// took. Sizes come from the default font's metrics, so the checks hold for any font.
#include <string>
#include <vector>

#include "clip/clip_layout.h"
#include "filter_test_support.h"

using namespace std::string_literals;
using fixture::Bytes;
using fixture::ClipBuilder;
using fixture::RecordingHost;

namespace {

// The one-bit picture of one pass, top row first: true where the text inked (colour 1, black).
struct InkMap {
    int32_t width = 0;
    std::vector<std::vector<bool>> rows;

    // Ink anywhere in picture rows [top, top + count).
    bool inkIn(int32_t top, int32_t count) const
    {
        for (int32_t y = top; y < top + count && y < static_cast<int32_t>(rows.size()); ++y)
            for (bool ink : rows[y])
                if (ink) return true;
        return false;
    }
    // The leftmost inked column in rows [top, top + count), or width when there is none.
    int32_t leftmostInk(int32_t top, int32_t count) const
    {
        int32_t left = width;
        for (int32_t y = top; y < top + count; ++y)
            for (int32_t x = 0; x < width; ++x)
                if (rows[y][x] && x < left) left = x;
        return left;
    }
};

InkMap inkOf(const std::vector<fixture::RowCall>& pass, int32_t width)
{
    InkMap map;
    map.width = width;
    map.rows.resize(pass.size());
    for (const auto& row : pass) {
        auto& line = map.rows[pass.size() - 1 - static_cast<size_t>(row.index)];  // bottom row first
        for (int32_t x = 0; x < width; ++x) line.push_back(row.bytes[x / 8] >> (7 - x % 8) & 1);
    }
    return map;
}

}  // namespace

class TextTest : public FilterTest {
protected:
    void SetUp() override
    {
        FilterTest::SetUp();
        font_ = defaultFontMetrics();
        ASSERT_GT(font_.tmHeight, 0);
        ASSERT_GT(font_.tmAveCharWidth, 0);
    }

    // Probes the file and loads it into a target of the probed size, as a host does.
    FilterResult probeAndLoad(const Bytes& file)
    {
        const auto path = write(file);
        const auto probed = fixture::probePath(path);
        EXPECT_EQ(probed.result, FILTER_OK);
        host_ =
            std::make_unique<RecordingHost>(probed.info.Width, probed.info.Height, probed.info.BitsPerPixel);
        return host_->load(path);
    }

    // Checks each line's band of rows: ink where the line has characters, from the left edge,
    // none where it is empty, and the picture exactly as tall as its lines.
    void expectLines(const std::vector<bool>& linesWithInk)
    {
        const int32_t h = font_.tmHeight;
        ASSERT_EQ(host_->target.Height, static_cast<int32_t>(linesWithInk.size()) * h);
        const InkMap ink = inkOf(host_->rows, host_->target.Width);
        for (size_t k = 0; k < linesWithInk.size(); ++k) {
            const int32_t top = static_cast<int32_t>(k) * h;
            EXPECT_EQ(ink.inkIn(top, h), linesWithInk[k]) << "line " << k;
            if (linesWithInk[k]) {
                EXPECT_LT(ink.leftmostInk(top, h), font_.tmMaxCharWidth) << "line " << k;
            }
        }
    }

    TEXTMETRICA font_{};
    std::unique_ptr<RecordingHost> host_;
};

TEST_F(TextTest, EachLineInksItsOwnBandFromTheLeftEdge)
{
    const struct {
        const char* name;
        std::string text;
        std::vector<bool> linesWithInk;
    } cases[] = {
        {"CR LF between two lines", "ab\r\ncd\0"s, {true, true}},
        {"a final CR LF leaves an empty last line", "ab\r\n\0"s, {true, false}},
        {"LF alone ends a line too", "x\ny\r\nz"s, {true, true, true}},
        {"two LF in a row: an empty line between", "a\n\nb"s, {true, false, true}},
        {"no NUL at the end: the last line is still drawn", "abc"s, {true}},
        {"ending in CR without a NUL", "ab\r"s, {true}},
        {"a NUL at position 0 is drawn like a character", "\0abc\nd"s, {true, true}},
        {"the text ends at a NUL", "W\nMM\0\nnever drawn\n"s, {true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(probeAndLoad(ClipBuilder().addText(c.text).build()), FILTER_OK);
        expectLines(c.linesWithInk);
        EXPECT_EQ(paletteEntriesOf(host_->target.Palette).size(), 2u);
        host_.reset();
        expectAllReleased();
    }
}

TEST_F(TextTest, RowsComeBottomFirstWithTheFlagsOfAnEntry)
{
    ASSERT_EQ(probeAndLoad(ClipBuilder().addText("ab\r\ncd\0"s).build()), FILTER_OK);
    const auto& rows = host_->rows;
    ASSERT_EQ(rows.size(), static_cast<size_t>(2 * font_.tmHeight));
    for (size_t r = 0; r < rows.size(); ++r) {
        EXPECT_EQ(rows[r].index, static_cast<int32_t>(r));
        EXPECT_EQ(rows[r].lines, 1);
        const uint32_t expected = r == 0                 ? fixture::firstRow
                                  : r + 1 == rows.size() ? fixture::lastRow
                                                         : fixture::middleRow;
        EXPECT_EQ(rows[r].flags, expected) << "row " << r;
    }
    // The palette of the picture: entry 0 white, entry 1 black.
    const auto entries = paletteEntriesOf(host_->target.Palette);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ((std::vector<int>{entries[0].peRed, entries[0].peGreen, entries[0].peBlue}),
              (std::vector<int>{255, 255, 255}));
    EXPECT_EQ((std::vector<int>{entries[1].peRed, entries[1].peGreen, entries[1].peBlue}),
              (std::vector<int>{0, 0, 0}));

    // A target one row high gets one row carrying both flags.
    RecordingHost oneRow(8, 1, 1);
    ASSERT_EQ(oneRow.load(write(ClipBuilder().addText("a").build(), "one.clp")), FILTER_OK);
    ASSERT_EQ(oneRow.rows.size(), 1u);
    EXPECT_EQ(oneRow.rows[0].flags, fixture::onlyRow);
}

TEST_F(TextTest, EmptyTextsAndZeroWidthTargetsLoad)
{
    // An empty block: no width, one line of height.
    ASSERT_EQ(probeAndLoad(ClipBuilder().addText("").build()), FILTER_OK);
    EXPECT_EQ(host_->target.Width, 0);
    EXPECT_EQ(host_->rows.size(), static_cast<size_t>(font_.tmHeight));
    for (const auto& row : host_->rows) EXPECT_TRUE(row.bytes.empty());
    host_.reset();
    // Only line ends: no width, a line per LF.
    ASSERT_EQ(probeAndLoad(ClipBuilder().addText("\r\n\r\n"s).build()), FILTER_OK);
    EXPECT_EQ(host_->target.Height, 3 * font_.tmHeight);
    host_.reset();
    expectAllReleased();
}

TEST_F(TextTest, ALongTextIsDrawnToItsEnd)
{
    std::string text;
    const int lines = 1200;
    for (int i = 0; i < lines; ++i) text += std::string(59, static_cast<char>('A' + i % 26)) + "\r\n";
    text += "END";
    ASSERT_GT(text.size(), 65535u);
    ASSERT_EQ(probeAndLoad(ClipBuilder().addText(text).build()), FILTER_OK);
    std::vector<bool> inked(lines + 1, true);
    expectLines(inked);
}

TEST_F(TextTest, TextAfterAPictureIsDrawnIntoTheSameTarget)
{
    // [24-bit picture, text]: the probe describes the picture; the text pass fills the 24-bit
    // target's rows with the one-bit rows of its work bitmap, then zeros.
    const Bytes file = ClipBuilder()
                           .addDib({.width = 40, .height = 2 * font_.tmHeight, .bitCount = 24})
                           .addText("Hi\nyou")
                           .build();
    ASSERT_EQ(probeAndLoad(file), FILTER_OK);
    EXPECT_EQ(host_->target.BitsPerPixel, 24);
    const size_t rowsPerPass = static_cast<size_t>(host_->target.Height);
    ASSERT_EQ(host_->rows.size(), 2 * rowsPerPass);
    const std::vector<fixture::RowCall> textPass(host_->rows.begin() + static_cast<ptrdiff_t>(rowsPerPass),
                                                 host_->rows.end());
    EXPECT_EQ(textPass.front().flags, fixture::firstRow);
    EXPECT_EQ(textPass.back().flags, fixture::lastRow);
    const size_t oneBitRow = fixture::strideOf(40, 1);
    for (const auto& row : textPass) {
        ASSERT_EQ(row.bytes.size(), fixture::strideOf(40, 24));
        for (size_t i = oneBitRow; i < row.bytes.size(); ++i)
            ASSERT_EQ(row.bytes[i], 0) << "row " << row.index;
    }
    const InkMap ink = inkOf(textPass, 40);
    EXPECT_TRUE(ink.inkIn(0, font_.tmHeight));
    EXPECT_TRUE(ink.inkIn(font_.tmHeight, font_.tmHeight));
    // Both passes' palettes reached the host: the cube, then the text's two colours.
    EXPECT_EQ(host_->palettesSeen.size(), 2u);
    EXPECT_EQ(paletteEntriesOf(host_->target.Palette).size(), 2u);
    host_.reset();
    expectAllReleased();  // the host deleted both; the module deleted neither
}

struct TextFailure {
    const char* name;
    Bytes file;
    FilterResult result;
    size_t rowsDelivered = 0;
    uint32_t failAllocation = 0;  // the nth module allocation: 1 directory, 2 text, 3 line, 4 row
    KernelFault kernelFault = KRN_FAULT_COUNT;
    uint32_t kernelNth = 1;
    size_t refuseCall = SIZE_MAX;
};

TEST_F(TextTest, EveryFailureKeepsThePaletteAndReleasesTheRest)
{
    const Bytes text = ClipBuilder().addText("ab\r\ncd").build();
    const TextFailure cases[] = {
        {"no room for the text", text, FILTER_ERR_NOMEM, 0, 2},
        {"text block short", ClipBuilder().addText("ab").withLength(3).build(), FILTER_ERR_READ},
        {"a length of 0xFFFFFFFF", ClipBuilder().addText("ab").withLength(0xFFFFFFFF).build(),
         FILTER_ERR_READ},
        {"work bitmap not allocated", text, KRN_ERR_NOMEM, 0, 0, KRN_FAULT_ALLOCATE_BITMAP},
        {"work bitmap not filled", text, KRN_ERR_ARGUMENT, 0, 0, KRN_FAULT_FILL_BITMAP},
        {"no device context", text, 0, 0, 0, KRN_FAULT_CREATE_DC},
        {"no room for the line buffer", text, 0, 0, 3},
        {"no room for the row buffer", text, FILTER_ERR_NOMEM, 0, 4},
        {"row copy fails on the second row", text, KRN_ERR_ARGUMENT, 1, 0, KRN_FAULT_GET_ROW, 2},
        {"the host refuses the third row", text, -77, 3, 0, KRN_FAULT_COUNT, 1, 2},
    };
    for (const TextFailure& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = write(c.file);
        {
            RecordingHost host(6 * font_.tmAveCharWidth, 2 * font_.tmHeight, 1);
            if (c.refuseCall != SIZE_MAX) host.refuseCall(c.refuseCall, -77);
            test_heap::failNth(c.failAllocation);
            if (c.kernelFault != KRN_FAULT_COUNT) krnFailNth(c.kernelFault, c.kernelNth);
            EXPECT_EQ(host.load(path), c.result);
            EXPECT_EQ(host.rows.size(), c.rowsDelivered);
            EXPECT_EQ(paletteEntriesOf(host.target.Palette).size(), 2u) << "the palette stays with the host";
            test_heap::reset();
            krnClearFaults();
        }
        expectAllReleased();
    }
}
