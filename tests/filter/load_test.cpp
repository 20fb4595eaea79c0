// fltLoad over CF_DIB entries: the rows, flags, palettes and row order handed to the host, and
// every failure path releasing what it took.
#include <algorithm>
#include <optional>
#include <vector>

#include "clip/clip_formats.h"
#include "clip/clip_layout.h"
#include "dib/dib_layout.h"
#include "filter_test_support.h"

using fixture::Bytes;
using fixture::ClipBuilder;
using fixture::Colour;
using fixture::DibImage;
using fixture::RecordingHost;

namespace {

// The rows the image stores, bottom row first, as the host should receive them.
std::vector<Bytes> storedRows(const DibImage& image)
{
    const Bytes pixels = image.pixels.empty() ? fixture::patternPixels(image) : image.pixels;
    const uint32_t stride = fixture::strideOf(image.width, image.bitCount);
    std::vector<Bytes> rows;
    for (int32_t r = 0; r < image.height; ++r)
        rows.emplace_back(pixels.begin() + r * stride, pixels.begin() + (r + 1) * stride);
    return rows;
}

std::vector<Colour> rainbow(size_t n)
{
    std::vector<Colour> colours;
    for (size_t i = 0; i < n; ++i)
        colours.push_back(
            {static_cast<uint8_t>(i * 37), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 11)});
    return colours;
}

}  // namespace

class LoadTest : public FilterTest {
protected:
    // Probes the file, makes a target as probed and loads into it.
    FilterResult probeAndLoad(const Bytes& file, std::unique_ptr<RecordingHost>& host)
    {
        const auto path = write(file);
        const auto probed = fixture::probePath(path);
        EXPECT_EQ(probed.result, FILTER_OK);
        host =
            std::make_unique<RecordingHost>(probed.info.Width, probed.info.Height, probed.info.BitsPerPixel);
        return host->load(path);
    }
};

TEST_F(LoadTest, DeliversStoredRowsBottomFirstWithThePaletteOfTheTable)
{
    for (uint16_t bits : {1, 4, 8}) {
        SCOPED_TRACE(bits);
        const DibImage image{.width = 13, .height = 4, .bitCount = bits, .colours = rainbow(1u << bits)};
        std::unique_ptr<RecordingHost> host;
        ASSERT_EQ(probeAndLoad(ClipBuilder().addDib(image).build(), host), FILTER_OK);

        const auto expected = storedRows(image);
        ASSERT_EQ(host->rows.size(), expected.size());
        const uint32_t flags[] = {fixture::firstRow, fixture::middleRow, fixture::middleRow,
                                  fixture::lastRow};
        for (size_t r = 0; r < expected.size(); ++r) {
            EXPECT_EQ(host->rows[r].index, static_cast<int32_t>(r));
            EXPECT_EQ(host->rows[r].flags, flags[r]);
            EXPECT_EQ(host->rows[r].lines, 1);
            EXPECT_EQ(host->rows[r].bytes, expected[r]);
            EXPECT_EQ(host->rows[r].palette, host->target.Palette);
        }
        EXPECT_EQ(host->target.ViewPerspective, ROWS_BOTTOM_UP);
        EXPECT_EQ(host->target.Order, BYTES_BLUE_FIRST);

        const auto entries = paletteEntriesOf(host->target.Palette);
        ASSERT_EQ(entries.size(), 1u << bits);
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].peRed, image.colours[i].red);
            EXPECT_EQ(entries[i].peGreen, image.colours[i].green);
            EXPECT_EQ(entries[i].peBlue, image.colours[i].blue);
            EXPECT_EQ(entries[i].peFlags, 0);
        }
    }
}

TEST_F(LoadTest, TwentyFourBitRowsFollowTheHeaderAndGetTheColourCube)
{
    const DibImage image{.width = 5, .height = 3, .bitCount = 24};
    std::unique_ptr<RecordingHost> host;
    ASSERT_EQ(probeAndLoad(ClipBuilder().addDib(image).build(), host), FILTER_OK);
    const auto expected = storedRows(image);
    ASSERT_EQ(host->rows.size(), 3u);
    for (size_t r = 0; r < 3; ++r) EXPECT_EQ(host->rows[r].bytes, expected[r]);

    const auto cube = paletteEntriesOf(host->target.Palette);
    ASSERT_EQ(cube.size(), 256u);
    auto rgb = [](const PALETTEENTRY& e) {
        return std::vector<int>{e.peRed, e.peGreen, e.peBlue, e.peFlags};
    };
    EXPECT_EQ(rgb(cube[0]), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(rgb(cube[1]), (std::vector<int>{32, 0, 0, 0}));
    EXPECT_EQ(rgb(cube[7]), (std::vector<int>{224, 0, 0, 0}));
    EXPECT_EQ(rgb(cube[8]), (std::vector<int>{0, 32, 0, 0}));
    EXPECT_EQ(rgb(cube[64]), (std::vector<int>{0, 0, 64, 0}));
    EXPECT_EQ(rgb(cube[255]), (std::vector<int>{224, 224, 192, 0}));
}

// Rows are read from the file several at a time; each still reaches the host on its own, and a
// file that ends inside a read delivers the whole rows before its end.
TEST_F(LoadTest, RowsTakingSeveralReadsArriveOneByOneUpToWhereTheFileEnds)
{
    const DibImage image{.width = 40000, .height = 5, .bitCount = 24};  // 600 kB of rows
    const Bytes file = ClipBuilder().addDib(image).build();
    const auto expected = storedRows(image);
    {
        std::unique_ptr<RecordingHost> host;
        ASSERT_EQ(probeAndLoad(file, host), FILTER_OK);
        ASSERT_EQ(host->rows.size(), expected.size());
        for (size_t r = 0; r < expected.size(); ++r) {
            EXPECT_EQ(host->rows[r].index, static_cast<int32_t>(r));
            EXPECT_EQ(host->rows[r].flags, r == 0   ? fixture::firstRow
                                           : r == 4 ? fixture::lastRow
                                                    : fixture::middleRow);
            EXPECT_EQ(host->rows[r].bytes, expected[r]) << r;
        }
    }
    for (size_t wholeRows : {size_t{1}, size_t{3}}) {
        SCOPED_TRACE(wholeRows);
        const size_t stride = expected[0].size();
        Bytes cut = file;  // the rows end the file: keep wholeRows of them and half the next
        cut.resize(file.size() - (expected.size() - wholeRows) * stride + stride / 2);
        RecordingHost host(image.width, image.height, 24);
        EXPECT_EQ(host.load(write(cut)), FILTER_ERR_READ);
        ASSERT_EQ(host.rows.size(), wholeRows);
        EXPECT_EQ(host.rows.back().bytes, expected[wholeRows - 1]);
    }
}

struct ClrUsedCase {
    const char* name;
    uint16_t bitCount;
    uint32_t clrUsed;
    uint32_t paletteEntries;  // 0: no palette
};

TEST_F(LoadTest, PaletteSizeFollowsClrUsedButTheWholeTableIsSkipped)
{
    const ClrUsedCase cases[] = {
        {"8 bits, clrUsed 0", 8, 0, 256},
        {"8 bits, clrUsed 16", 8, 16, 16},
        {"8 bits, clrUsed 0x10000: low 16 bits are 0", 8, 0x10000, 0},
        {"4 bits, clrUsed 100: capped at the table read", 4, 100, 16},
        {"16 bits: no table, no palette", 16, 0, 0},
        {"32 bits, clrUsed 5: no table to take entries from", 32, 5, 0},
        {"24 bits, clrUsed 7: still the cube", 24, 7, 256},
    };
    for (const ClrUsedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const DibImage image{.width = 3,
                             .height = 2,
                             .bitCount = c.bitCount,
                             .clrUsed = c.clrUsed,
                             .colours = rainbow(c.bitCount <= 8 ? 1u << c.bitCount : 0)};
        RecordingHost host(3, 2, 8);  // a target the loader accepts, rows of the DIB's stride
        host.target.BytesPerLine = static_cast<int32_t>(fixture::strideOf(3, c.bitCount));
        ASSERT_EQ(host.load(write(ClipBuilder().addDib(image).build())), FILTER_OK);
        ASSERT_EQ(host.rows.size(), 2u);
        EXPECT_EQ(host.rows[0].bytes, storedRows(image)[0]);  // rows start after the full table
        if (c.paletteEntries == 0) {
            EXPECT_EQ(host.target.Palette, nullptr);
        } else {
            EXPECT_EQ(paletteEntriesOf(host.target.Palette).size(), c.paletteEntries);
        }
    }
}

struct ColourTableCase {
    const char* name;
    uint16_t bitCount;
    uint32_t clrUsed;
    std::optional<uint32_t> tableEntries;  // stored; none: the full table
    int32_t lengthOff;                     // the directory's length minus the block's size
    bool last;                             // the last entry, or another entry's block after it
    uint32_t rowsAfter;                    // the table entries the rows are read after
    FilterResult result;
};

TEST_F(LoadTest, ATableOfClrUsedEntriesIsReadWhenTheLengthSaysSoAndTheFullTableOtherwise)
{
    // The length decides: a block exactly the header, biClrUsed entries and the rows holds that
    // short table; any other block is read with the full table.
    const ColourTableCase cases[] = {
        {"8 bits, 20 of 256 stored, another entry after it", 8, 20, 20, 0, false, 20, FILTER_OK},
        {"8 bits, 20 of 256 stored, the last entry", 8, 20, 20, 0, true, 20, FILTER_OK},
        {"4 bits, 5 of 16 stored, the last entry", 4, 5, 5, 0, true, 5, FILTER_OK},
        {"1 bit, 1 of 2 stored, another entry after it", 1, 1, 1, 0, false, 1, FILTER_OK},
        {"8 bits, clrUsed 20 with the full table: the length says full", 8, 20, {}, 0, true, 256, FILTER_OK},
        {"8 bits, 20 stored, the length 4 more: the full table", 8, 20, 20, 4, false, 256, FILTER_OK},
        {"8 bits, 20 stored, the length 4 more, the last entry", 8, 20, 20, 4, true, 256, FILTER_ERR_READ},
        {"8 bits, 20 stored, the length 4 less, the last entry", 8, 20, 20, -4, true, 256, FILTER_ERR_READ},
    };
    Bytes filler(2000);  // what the rows would be misread from
    for (size_t i = 0; i < filler.size(); ++i) filler[i] = static_cast<uint8_t>(i * 13 + 5);
    for (const ColourTableCase& c : cases) {
        SCOPED_TRACE(c.name);
        const DibImage image{.width = 5,
                             .height = 3,
                             .bitCount = c.bitCount,
                             .clrUsed = c.clrUsed,
                             .colours = rainbow(c.clrUsed),
                             .tableEntries = c.tableEntries};
        const Bytes block = fixture::dibBlock(image);
        const auto length = static_cast<uint32_t>(static_cast<int64_t>(block.size()) + c.lengthOff);
        ClipBuilder builder;
        if (c.last) builder.add(2, Bytes(10));
        builder.add(CF_DIB, block).withLength(length);
        if (!c.last) builder.add(2, filler);
        const Bytes file = builder.build();
        const auto blockStart = static_cast<size_t>(
            std::search(file.begin(), file.end(), block.begin(), block.end()) - file.begin());
        ASSERT_LT(blockStart, file.size());

        {
            RecordingHost host(5, 3, 8);  // a target the loader accepts, rows of the DIB's stride
            const uint32_t stride = fixture::strideOf(5, c.bitCount);
            host.target.BytesPerLine = static_cast<int32_t>(stride);
            EXPECT_EQ(host.load(write(file)), c.result);
            const bool delivers = c.result == FILTER_OK;
            EXPECT_EQ(host.rows.size(), delivers ? 3u : 0u);
            const size_t rows = blockStart + DIB_HEADER_SIZE + DIB_COLOUR_SIZE * c.rowsAfter;
            for (size_t r = 0; delivers && r < std::min<size_t>(host.rows.size(), 3); ++r) {
                const auto from = file.begin() + static_cast<ptrdiff_t>(rows + r * stride);
                EXPECT_EQ(host.rows[r].bytes, Bytes(from, from + stride)) << r;
            }
            // The host gets the clrUsed colours the fixture stored, however much was read.
            const auto entries =
                delivers ? paletteEntriesOf(host.target.Palette) : std::vector<PALETTEENTRY>{};
            EXPECT_EQ(entries.size(), delivers ? c.clrUsed : 0u);
            for (size_t i = 0; i < std::min<size_t>(entries.size(), c.clrUsed); ++i) {
                EXPECT_EQ(entries[i].peRed, image.colours[i].red) << i;
                EXPECT_EQ(entries[i].peGreen, image.colours[i].green) << i;
                EXPECT_EQ(entries[i].peBlue, image.colours[i].blue) << i;
            }
        }
        expectAllReleased();
    }
}

TEST_F(LoadTest, EachEntryIsAFullPassIntoTheSameTarget)
{
    const DibImage first{.width = 4, .height = 2, .bitCount = 8, .colours = rainbow(256)};
    const DibImage second{.width = 4, .height = 3, .bitCount = 16};
    const DibImage third{.width = 4, .height = 1, .bitCount = 8};
    std::unique_ptr<RecordingHost> host;
    const Bytes file = ClipBuilder().addDib(first).add(2, Bytes(10)).addDib(second).addDib(third).build();
    ASSERT_EQ(probeAndLoad(file, host), FILTER_OK);

    // The second entry is taller than the target: it delivers the rows that fit, the last of
    // them marked last, and hands over no palette rather than the first entry's.
    std::vector<std::pair<uint32_t, int32_t>> flagsAndIndex;
    for (const auto& row : host->rows) flagsAndIndex.emplace_back(row.flags, row.index);
    const std::vector<std::pair<uint32_t, int32_t>> expected = {
        {fixture::firstRow, 0}, {fixture::lastRow, 1},  // first entry
        {fixture::firstRow, 0}, {fixture::lastRow, 1},  // second, cut to the target's 2 rows
        {fixture::onlyRow, 0},                          // third: one row carries both flags
    };
    EXPECT_EQ(flagsAndIndex, expected);
    EXPECT_NE(host->rows[0].palette, nullptr);
    EXPECT_EQ(host->rows[2].palette, nullptr);
    EXPECT_NE(host->rows[4].palette, nullptr);
    EXPECT_NE(host->rows[4].palette, host->rows[0].palette);
    EXPECT_EQ(host->palettesSeen.size(), 2u);
}

TEST_F(LoadTest, FilesWithNothingToDecodeDeliverNoRows)
{
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"entry count 0", ClipBuilder().build()},
        {"only a format 2 entry", ClipBuilder().add(2, Bytes(30)).build()},
        {"a DIB of height 0", ClipBuilder().addDib({.width = 4, .height = 0, .bitCount = 8}).build()},
        {"a top-down DIB",
         ClipBuilder().addDib({.width = 4, .height = -3, .bitCount = 8, .pixels = Bytes(12)}).build()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            RecordingHost host(4, 3, 8);
            EXPECT_EQ(host.load(write(c.file)), FILTER_OK);
            EXPECT_TRUE(host.rows.empty());
        }
        expectAllReleased();
    }
}

TEST_F(LoadTest, ATargetOfNoRowsTakesNoRowBufferHoweverLongItsRows)
{
    // A picture 2^30 pixels wide and 0 high costs its host nothing, and must cost the module
    // nothing either: neither a DIB nor a text entry sizes a buffer by its rows.
    const Bytes files[] = {ClipBuilder().addDib({.width = 4, .height = 5, .bitCount = 8}).build(),
                           ClipBuilder().addText("abc").build()};
    for (const Bytes& file : files) {
        {
            RecordingHost host(1 << 30, 0, 8);
            ASSERT_EQ(host.target.BytesPerLine, 1 << 30);
            EXPECT_EQ(host.load(write(file)), FILTER_OK);
            EXPECT_TRUE(host.rows.empty());
            EXPECT_LT(test_heap::largestAllocation(), 1u << 20);
        }
        expectAllReleased();
    }
}

struct PaletteHandover {
    const char* name;
    Bytes file;
    int32_t width, height, bitsPerPixel;  // the target
    size_t rows;                          // rows delivered in all
    size_t finalEntries;                  // of the palette left in the target
};

TEST_F(LoadTest, EveryPaletteReachesTheHostOrIsDeletedBeforeTheNextReplacesIt)
{
    // An entry that delivers no row leaves a palette no row went out with; when a later entry
    // replaces it, the host has no way to learn of it, so the module must delete it.
    const DibImage noRows{.width = 4, .height = 0, .bitCount = 8};
    const DibImage topDown{.width = 4, .height = -3, .bitCount = 8, .pixels = Bytes(12)};
    const DibImage withRows{.width = 4, .height = 3, .bitCount = 4};
    const PaletteHandover cases[] = {
        {"DIBs of no rows, then one with rows",
         ClipBuilder().addDib(noRows).addDib(topDown).addDib(withRows).build(), 4, 3, 4, 3, 16},
        {"a DIB of no rows, then a text", ClipBuilder().addDib(noRows).addText("ab").build(), 16, 4, 1, 4, 2},
        {"a text into a target of no rows, then a DIB", ClipBuilder().addText("ab").addDib(noRows).build(), 4,
         0, 8, 0, 256},
        {"two texts into a target of no rows", ClipBuilder().addText("ab").addText("cd").build(), 4, 0, 1, 0,
         2},
        {"the last entry delivers no rows: its palette is the final one",
         ClipBuilder().addDib(withRows).addDib(noRows).build(), 4, 3, 4, 3, 256},
    };
    for (const PaletteHandover& c : cases) {
        SCOPED_TRACE(c.name);
        {
            RecordingHost host(c.width, c.height, c.bitsPerPixel);
            ASSERT_EQ(host.load(write(c.file)), FILTER_OK);
            EXPECT_EQ(host.rows.size(), c.rows);
            EXPECT_EQ(paletteEntriesOf(host.target.Palette).size(), c.finalEntries);
            // Nothing the host was given was deleted under it.
            for (HPALETTE palette : host.palettesSeen) EXPECT_GT(paletteEntriesOf(palette).size(), 0u);
        }  // the host deletes every palette it was given
        expectAllReleased();
    }
}

TEST_F(LoadTest, APaletteTheHostLeftInTheTargetStaysTheHosts)
{
    struct {
        WORD version = 0x300, count = 1;
        PALETTEENTRY entry{1, 2, 3, 0};
    } block;
    HPALETTE own = CreatePalette(reinterpret_cast<const LOGPALETTE*>(&block));
    ASSERT_NE(own, nullptr);
    {
        RecordingHost host(4, 3, 8);
        host.target.Palette = own;
        const Bytes file = ClipBuilder()
                               .addDib({.width = 4, .height = 0, .bitCount = 8})
                               .addDib({.width = 4, .height = 3, .bitCount = 8})
                               .build();
        ASSERT_EQ(host.load(write(file)), FILTER_OK);
        EXPECT_EQ(paletteEntriesOf(own).size(), 1u);
    }
    DeleteObject(own);
    expectAllReleased();
}

TEST_F(LoadTest, ACompressedDibIsRefusedBeforeAnyRowAndItsPaletteDeleted)
{
    for (uint32_t compression : {1u, 2u, 3u}) {
        SCOPED_TRACE(compression);
        {
            RecordingHost host(4, 4, 8);
            const Bytes file =
                ClipBuilder()
                    .addDib({.width = 4, .height = 4, .bitCount = 8, .compression = compression})
                    .build();
            EXPECT_EQ(host.load(write(file)), FILTER_ERR_COMPRESSION);
            EXPECT_TRUE(host.rows.empty());
            EXPECT_EQ(host.target.Palette, nullptr);
            EXPECT_EQ(host.target.ViewPerspective, 0);  // target untouched
        }
        expectAllReleased();
    }
}

TEST_F(LoadTest, ANullPaletteFromThePlatformIsNoError)
{
    if (!fixture::PLATFORM_FAULTS) GTEST_SKIP() << fixture::NO_PLATFORM_FAULTS;
    win32FailNth(WIN32_FAULT_CREATE_PALETTE, 1);
    RecordingHost host(4, 2, 8);
    host.target.Palette = reinterpret_cast<HPALETTE>(1);  // overwritten with the null handle
    EXPECT_EQ(host.load(write(ClipBuilder().addDib({.width = 4, .height = 2, .bitCount = 8}).build())),
              FILTER_OK);
    EXPECT_EQ(host.target.Palette, nullptr);
    EXPECT_EQ(host.rows.size(), 2u);
}

TEST_F(LoadTest, TheRowCallbacksAnswerEndsTheLoad)
{
    const DibImage image{.width = 4, .height = 10, .bitCount = 8};
    {
        RecordingHost host(4, 10, 8);
        host.refuseCall(5, 0);
        EXPECT_EQ(host.load(write(ClipBuilder().addDib(image).addDib(image).build())), 0);
        EXPECT_EQ(host.rows.size(), 6u);  // no row after the refused sixth
    }
    {
        RecordingHost host(4, 10, 8);
        host.refuseCall(0, -4242);  // any value comes back unchanged
        EXPECT_EQ(host.load(write(ClipBuilder().addDib(image).build())), -4242);
    }
    expectAllReleased();
}

struct LoadFailure {
    const char* name;
    Bytes file;
    FilterResult result;
    size_t rowsDelivered = 0;
    uint32_t failAllocation = 0;  // the nth module allocation fails
    KernelFault kernelFault = KRN_FAULT_COUNT;
    uint32_t kernelNth = 1;
};

TEST_F(LoadTest, EveryFailureReleasesWhatItTook)
{
    const DibImage image{.width = 4, .height = 3, .bitCount = 8};
    const Bytes dib = ClipBuilder().addDib(image).build();
    Bytes wrongId = dib;
    wrongId[1] = 0xC2;
    Bytes rowShort = dib;
    rowShort.resize(rowShort.size() - 1);  // the last row is one byte short
    Bytes shortTableCut =  // 20 of the 256 entries, the length saying so; the file ends inside them
        ClipBuilder()
            .addDib({.width = 4, .height = 3, .bitCount = 8, .clrUsed = 20, .tableEntries = 20})
            .build();
    shortTableCut.resize(shortTableCut.size() - 12 - 40);
    const LoadFailure cases[] = {
        {"header short", {0x50, 0xC3}, FILTER_ERR_READ},
        {"identifier wrong", wrongId, FILTER_ERR_FORMAT},
        {"no room for the directory", dib, FILTER_ERR_NOMEM, 0, 1},
        {"header promises 3 entries, file ends after 2",
         ClipBuilder().add(7, {}).add(7, {}).storedEntryCount(3).build(), FILTER_ERR_READ},
        {"DIB header short", ClipBuilder().add(CF_DIB, Bytes(30)).build(), FILTER_ERR_READ},
        {"DIB header past the 32-bit layout", ClipBuilder().add(CF_DIB, {}).withOffset(0xFFFFFFE0).build(),
         FILTER_ERR_READ},
        {"no room for the colour table", dib, FILTER_ERR_NOMEM, 0, 2},
        {"colour table short",
         ClipBuilder().addDib({.width = 4, .height = 3, .bitCount = 8, .tableEntries = 100}).build(),
         FILTER_ERR_READ},
        {"short colour table, the file ends inside it", shortTableCut, FILTER_ERR_READ},
        {"no room for the row buffer", dib, FILTER_ERR_NOMEM, 0, 3},
        {"row short", rowShort, FILTER_ERR_READ, 2},
        {"open fails", dib, FILTER_ERR_OPEN, 0, 0, KRN_FAULT_OPEN},
        {"the kernel reads the rows short, into the second", dib, FILTER_ERR_READ, 1, 0, KRN_FAULT_READ, 5},
    };
    for (const LoadFailure& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = write(c.file);
        {
            RecordingHost host(4, 3, 8);
            test_heap::failNth(c.failAllocation);
            if (c.kernelFault != KRN_FAULT_COUNT) krnFailNth(c.kernelFault, c.kernelNth);
            EXPECT_EQ(host.load(path), c.result);
            EXPECT_EQ(host.rows.size(), c.rowsDelivered);
            test_heap::reset();
            krnClearFaults();
        }
        expectAllReleased();
    }
}

// Apart from the table above: only the Linux platform can refuse the palette block.
TEST_F(LoadTest, NoRoomForThePaletteBlockReleasesEverything)
{
    if (!fixture::PLATFORM_FAULTS) GTEST_SKIP() << fixture::NO_PLATFORM_FAULTS;
    const auto path = write(ClipBuilder().addDib({.width = 4, .height = 3, .bitCount = 8}).build());
    {
        RecordingHost host(4, 3, 8);
        win32FailNth(WIN32_FAULT_LOCAL_ALLOC, 1);
        EXPECT_EQ(host.load(path), FILTER_ERR_NOMEM);
        EXPECT_TRUE(host.rows.empty());
        fixture::clearPlatformFaults();
    }
    expectAllReleased();
}

TEST_F(LoadTest, RequestChecksComeBeforeAnyFileIsOpened)
{
    RecordingHost deep(4, 4, 16);
    EXPECT_EQ(deep.load(static_cast<const char*>(nullptr)), FILTER_ERR_BPP);  // depth first
    for (int32_t bits : {0, 2, 15, 32}) {
        RecordingHost host(4, 4, bits);
        EXPECT_EQ(host.load(write(ClipBuilder().build())), FILTER_ERR_BPP) << bits;
    }
    RecordingHost host(4, 4, 8);
    EXPECT_EQ(host.load(static_cast<const char*>(nullptr)), FILTER_ERR_NONAME);
    EXPECT_EQ(host.load("no/such/file.clp"), FILTER_ERR_OPEN);
    expectAllReleased();
}

TEST_F(LoadTest, EveryAllocationFailureIsReportedAndReleased)
{
    const Bytes file = ClipBuilder()
                           .addDib({.width = 6, .height = 2, .bitCount = 4})
                           .addDib({.width = 6, .height = 2, .bitCount = 8})
                           .build();
    const auto path = write(file);
    uint32_t allocations;
    {
        RecordingHost host(6, 2, 4);
        ASSERT_EQ(host.load(path), FILTER_OK);
        allocations = test_heap::allocationsSinceReset();
    }
    ASSERT_GE(allocations, 5u);  // directory, then a table and a row buffer per entry
    for (uint32_t n = 1; n <= allocations; ++n) {
        SCOPED_TRACE(n);
        {
            RecordingHost host(6, 2, 4);
            test_heap::reset();
            test_heap::failNth(n);
            EXPECT_EQ(host.load(path), FILTER_ERR_NOMEM);
        }
        test_heap::reset();
        expectAllReleased();
    }
}
