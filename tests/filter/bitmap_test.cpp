// Device-dependent bitmaps (CF_BITMAP, CF_DSPBITMAP) as the second module's readers describe and
// load them, and which entry of a file is its picture when the designed choice is missing.
#include <string>
#include <vector>

#include "clip/clip_formats.h"
#include "dib/dib_layout.h"
#include "filter_test_support.h"

using fixture::Bytes;
using fixture::ClipBuilder;

namespace {

// The readers under test. The linked ones appear here only where probePath() is called without
// entry points.
const fixture::ReadEntryPoints& EVERY_FILE = everyFileEntryPoints();

// Red comes first here, as in a palette entry, while the pixels of a row are stored blue first.
struct Colour {
    uint8_t red, green, blue;
    bool operator==(const Colour&) const = default;
};

using Bitmap = fixture::BitmapImage;

// Works on a copy, so one bitmap can be written with either header; the flag overrides what the
// bitmap itself says.
Bytes bitmapEntry(const Bitmap& b, bool header32 = false)
{
    Bitmap image = b;
    image.header32 = header32;
    return fixture::bitmapBlock(image);
}

// Writes the value's highest bit first, at the leftmost position. Bits are only ORed in, so the
// row must start zeroed. A value of 5 in 4 bits at offset 12 sets 0x04 and 0x01 in byte 1.
void putBits(uint8_t* row, uint32_t bitOffset, uint32_t bits, uint32_t value)
{
    for (uint32_t i = 0; i < bits; ++i) {
        if (value >> (bits - 1 - i) & 1) row[(bitOffset + i) / 8] |= 0x80 >> ((bitOffset + i) % 8);
    }
}

// Repeats the top three bits below the five, so that 0 stays 0 and 31 becomes 255; 16 gives 128 +
// 4 = 132.
uint8_t expandFive(uint32_t v) { return static_cast<uint8_t>(v << 3 | v >> 2); }

// The colour a pixel value stands for, at 16 bits and more.
Colour trueColour(const Bitmap& b, uint32_t v)
{
    // Red is in the high five bits, and the top bit of the 16 is ignored.
    if (b.bits == 16) return {expandFive(v >> 10 & 31), expandFive(v >> 5 & 31), expandFive(v & 31)};
    // The casts keep one byte each, which drops the fourth byte of a 32-bit pixel.
    return {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

// What the host must receive: DIB rows of the described depth, bottom row first.
std::vector<Bytes> expectedRows(const Bitmap& b, uint32_t depth)
{
    std::vector<Bytes> rows;
    // DIB rows pad to 4 bytes and a bitmap's own rows to 2, so the reader cannot pass rows on as
    // they are: 13 pixels at 1 bit take 2 bytes in the bitmap and 4 here.
    const auto stride = static_cast<size_t>(dibStride(b.width, depth));
    // A bitmap stores its top row first, so the rows are made in the opposite order.
    for (int32_t y = b.height - 1; y >= 0; --y) {
        Bytes row(stride);
        for (int32_t x = 0; x < b.width; ++x) {
            const uint32_t v = b.value(x, y);
            // Up to 8 bits the pixel's value is itself the palette index. For several planes it is
            // the number formed by one bit from each, so planes are expected merged.
            if (depth <= 8) {
                putBits(row.data(), static_cast<uint32_t>(x) * depth, depth, v);
            } else {
                const Colour c = trueColour(b, v);
                row[3 * static_cast<size_t>(x)] = c.blue;
                row[3 * static_cast<size_t>(x) + 1] = c.green;
                row[3 * static_cast<size_t>(x) + 2] = c.red;
            }
        }
        rows.push_back(row);
    }
    return rows;
}

std::vector<Colour> coloursOf(HPALETTE palette)
{
    std::vector<Colour> colours;
    for (const PALETTEENTRY& e : paletteEntriesOf(palette)) colours.push_back({e.peRed, e.peGreen, e.peBlue});
    return colours;
}

class BitmapEntry : public FilterTest {
protected:
    // Probes and loads through the second module's readers; the rows as delivered.
    std::vector<Bytes> load(const Bytes& file, int32_t expectedDepth, std::vector<Colour>* palette = nullptr)
    {
        const auto path = write(file);
        const fixture::ProbeOutcome probe = fixture::probePath(path, 0xA5, EVERY_FILE);
        // An ASSERT cannot be used in a function that returns a value, so failures are recorded
        // here and the next check leaves with no rows.
        EXPECT_EQ(probe.result, FILTER_OK);
        EXPECT_EQ(probe.info.BitsPerPixel, expectedDepth);
        if (probe.result != FILTER_OK) return {};
        std::vector<Bytes> rows;
        {
            fixture::RecordingHost host(probe.info.Width, probe.info.Height, probe.info.BitsPerPixel,
                                        EVERY_FILE);
            EXPECT_EQ(host.load(path), FILTER_OK);
            for (size_t i = 0; i < host.rows.size(); ++i) {
                EXPECT_EQ(host.rows[i].index, static_cast<int32_t>(i));
                rows.push_back(host.rows[i].bytes);
            }
            // Written only when the host received a palette; otherwise the caller's vector keeps
            // what it held before the call.
            if (palette && host.target.Palette) *palette = coloursOf(host.target.Palette);
        }
        expectAllReleased();
        return rows;
    }
};

// The product term gives each row its own step: row 0 starts 0, 7 and row 1 starts 13, 21. A
// repeated or swapped row would therefore show.
uint32_t pattern(int32_t x, int32_t y) { return static_cast<uint32_t>(x * 7 + y * 13 + x * y); }

TEST_F(BitmapEntry, EveryDepthIsDeliveredAsDibRowsBottomRowFirst)
{
    // The bitmap's values are width, height, planes, bits and the pixel function. The depth
    // expected is planes times bits up to 8, and 24 above that. Odd widths leave padding in the
    // rows, and 0xAB in the fourth byte of the 32-bit case must leave no trace.
    const struct {
        const char* what;
        Bitmap bitmap;
        bool header32;
        int32_t depth;
    } cases[] = {
        {"1 plane, 1 bit", {13, 3, 1, 1, [](int32_t x, int32_t y) { return pattern(x, y) & 1; }}, false, 1},
        {"4 planes, 1 bit", {11, 4, 4, 1, [](int32_t x, int32_t y) { return pattern(x, y) & 15; }}, false, 4},
        {"1 plane, 4 bits", {9, 2, 1, 4, [](int32_t x, int32_t y) { return pattern(x, y) & 15; }}, false, 4},
        {"8 bits", {7, 3, 1, 8, [](int32_t x, int32_t y) { return pattern(x, y) & 255; }}, false, 8},
        {"16 bits, 5-5-5",
         {5, 3, 1, 16, [](int32_t x, int32_t y) { return pattern(x, y) * 977 & 0x7FFF; }},
         false,
         24},
        {"24 bits",
         {5, 2, 1, 24, [](int32_t x, int32_t y) { return pattern(x, y) * 40503 & 0xFFFFFF; }},
         true,
         24},
        {"32 bits",
         {3, 3, 1, 32, [](int32_t x, int32_t y) { return pattern(x, y) * 40503 | 0xAB000000; }},
         true,
         24},
        {"1 bit, 32-bit header",
         {17, 2, 1, 1, [](int32_t x, int32_t y) { return pattern(x, y) >> 1 & 1; }},
         true,
         1},
    };
    for (const auto& c : cases) {
        // load() makes checks of its own that know nothing of the case, so the trace supplies the
        // name.
        SCOPED_TRACE(c.what);
        const std::vector<Bytes> rows =
            load(ClipBuilder().add(CF_BITMAP, bitmapEntry(c.bitmap, c.header32)).build(), c.depth);
        EXPECT_EQ(rows, expectedRows(c.bitmap, static_cast<uint32_t>(c.depth)));
    }
}

TEST_F(BitmapEntry, ColoursAreTheDevicesOrTheFilesPalette)
{
    // Pixel values do not matter to the palette check, so the rows that load() returns are
    // ignored.
    const Bitmap mono{8, 1, 1, 1, [](int32_t x, int32_t) { return static_cast<uint32_t>(x & 1); }};
    std::vector<Colour> palette;
    load(ClipBuilder().add(CF_BITMAP, bitmapEntry(mono)).build(), 1, &palette);
    EXPECT_EQ(palette, (std::vector<Colour>{{0, 0, 0}, {255, 255, 255}}));

    const Bitmap vga{16, 1, 4, 1, [](int32_t x, int32_t) { return static_cast<uint32_t>(x); }};
    load(ClipBuilder().add(CF_DSPBITMAP, bitmapEntry(vga)).build(), 4, &palette);
    ASSERT_EQ(palette.size(), 16u);
    // Plane 0 is blue, plane 1 green, plane 2 red, plane 3 intensity.
    EXPECT_EQ(palette[1], (Colour{0, 0, 128}));
    EXPECT_EQ(palette[4], (Colour{128, 0, 0}));
    EXPECT_EQ(palette[7], (Colour{192, 192, 192}));
    EXPECT_EQ(palette[8], (Colour{128, 128, 128}));
    // 14 has green, red and intensity set, which gives bright yellow. Two entries break the simple
    // pattern: 7 is the light grey and 8, intensity alone, the dark one.
    EXPECT_EQ(palette[14], (Colour{255, 255, 0}));

    const Bitmap indexed{4, 1, 1, 8, [](int32_t x, int32_t) { return static_cast<uint32_t>(x); }};
    // A LOGPALETTE: version 0x300, three entries of red, green, blue and flags.
    const Bytes logPalette{0x00, 0x03, 3, 0, 10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0};
    // The palette is an entry of its own, so the reader has to look beyond the bitmap entry to
    // find its colours.
    load(ClipBuilder().add(CF_PALETTE, logPalette).add(CF_BITMAP, bitmapEntry(indexed)).build(), 8, &palette);
    // The table is as long as the depth allows, although the file gives only three colours.
    ASSERT_EQ(palette.size(), 256u);
    EXPECT_EQ(std::vector<Colour>(palette.begin(), palette.begin() + 3),
              (std::vector<Colour>{{10, 20, 30}, {40, 50, 60}, {70, 80, 90}}));

    // Without one, Windows' reserved colours stand where Windows keeps them.
    load(ClipBuilder().add(CF_BITMAP, bitmapEntry(indexed)).build(), 8, &palette);
    // The reserved colours are the first ten and the last ten of the 256, so both ends are
    // sampled.
    ASSERT_EQ(palette.size(), 256u);
    EXPECT_EQ(palette[1], (Colour{128, 0, 0}));
    EXPECT_EQ(palette[9], (Colour{166, 202, 240}));
    EXPECT_EQ(palette[246], (Colour{255, 251, 240}));
    EXPECT_EQ(palette[255], (Colour{255, 255, 255}));
}

TEST_F(BitmapEntry, AnEntryWhoseLengthAddsUpToNeitherHeaderIsRefused)
{
    // Six pixels at 8 bits make rows of 6 bytes, so the good entry is 14 + 2 * 6 = 26 bytes; each
    // copy below is spoiled in one place.
    const Bitmap b{6, 2, 1, 8, [](int32_t x, int32_t) { return static_cast<uint32_t>(x); }};
    Bytes longer = bitmapEntry(b);
    longer.push_back(0);
    Bytes threePlanes = bitmapEntry(b);
    // Offset 8 of the 16-bit header is the number of planes.
    threePlanes[8] = 3;
    Bytes oddRow = bitmapEntry(b);
    // Offset 6 is the low byte of the row length. Bitmap rows are padded to whole 16-bit words, so
    // 7 cannot be right.
    oddRow[6] = 7;
    Bytes noRows = bitmapEntry(b);
    noRows.resize(14);
    Bytes cut = ClipBuilder().add(CF_BITMAP, bitmapEntry(b)).build();
    // The entry itself adds up and only the file ends a byte early, which is why this one is a
    // read error and not a format error.
    cut.pop_back();
    const struct {
        const char* what;
        Bytes file;
        FilterResult expected;
    } cases[] = {
        {"one byte too many", ClipBuilder().add(CF_BITMAP, longer).build(), FILTER_ERR_FORMAT},
        {"three planes", ClipBuilder().add(CF_BITMAP, threePlanes).build(), FILTER_ERR_FORMAT},
        {"an odd row length", ClipBuilder().add(CF_BITMAP, oddRow).build(), FILTER_ERR_FORMAT},
        {"a header alone", ClipBuilder().add(CF_BITMAP, noRows).build(), FILTER_ERR_FORMAT},
        {"rows past the end of the file", cut, FILTER_ERR_READ},
    };
    for (const auto& c : cases) {
        // Only the probe runs: the length must be checked there, before a host is told of any
        // picture.
        EXPECT_EQ(fixture::probePath(write(c.file), 0xA5, EVERY_FILE).result, c.expected) << c.what;
        // The designed module passes over a bitmap entry, as it always has.
        EXPECT_EQ(fixture::probePath(write(c.file)).result, FILTER_ERR_FORMAT) << c.what;
    }
}

TEST_F(BitmapEntry, EveryAllocationFailureIsReportedAndReleased)
{
    const Bitmap b{40, 30, 4, 1, [](int32_t x, int32_t y) { return pattern(x, y) & 15; }};
    const auto path = write(ClipBuilder().add(CF_BITMAP, bitmapEntry(b)).build());
    uint32_t allocations;
    {
        // The size is given outright, so no probe is needed here and the count covers the load
        // alone.
        fixture::RecordingHost host(40, 30, 4, EVERY_FILE);
        test_heap::reset();
        ASSERT_EQ(host.load(path), FILTER_OK);
        allocations = test_heap::allocationsSinceReset();
    }
    ASSERT_GE(allocations, 3u);  // directory, then a block of rows and a row
    // The bound is inclusive, as the first allocation is number 1.
    for (uint32_t n = 1; n <= allocations; ++n) {
        SCOPED_TRACE(n);
        {
            fixture::RecordingHost host(40, 30, 4, EVERY_FILE);
            test_heap::reset();
            // Set after the reset, so that the host's own allocations do not use up the count.
            test_heap::failNth(n);
            EXPECT_EQ(host.load(path), FILTER_ERR_NOMEM);
        }
        test_heap::reset();
        // Checked for each n once that host is destroyed, so a leak is tied to the allocation that
        // failed.
        expectAllReleased();
    }
}

// The designed choice stands wherever there is one that can be described; otherwise the first
// entry that can be, delivered alone.
TEST_F(BitmapEntry, ThePictureIsTheDesignedChoiceElseTheFirstEntryThatCanBeDrawn)
{
    // 6 wide and 2 rows high, against 3 and 5 for the DIB, so the width tells which entry was
    // chosen and the row count how many were delivered.
    const Bitmap b{6, 2, 1, 1, [](int32_t x, int32_t) { return static_cast<uint32_t>(x & 1); }};
    const fixture::DibImage dib{.width = 3, .height = 5, .bitCount = 8};
    // In the text case the reported width is the text's, and its 16 rows come before the DIB's 5;
    // the bitmap's 2 are not added. The offset 0xFFFFFF00 puts the DIB far outside the file, so
    // the choice falls to the bitmap. The bad bitmap is 15 zero bytes, which must be passed over
    // and not end the search.
    const struct {
        const char* what;
        Bytes file;
        int32_t width;  // of the picture chosen
        size_t rows;    // delivered, all passes
    } cases[] = {
        {"a bitmap before a DIB", ClipBuilder().add(CF_BITMAP, bitmapEntry(b)).addDib(dib).build(), 3, 5},
        {"a bitmap after text and a DIB",
         ClipBuilder().addText("ab").addDib(dib).add(CF_BITMAP, bitmapEntry(b)).build(), 14, 16 + 5},
        {"a bitmap alone", ClipBuilder().add(CF_BITMAP, bitmapEntry(b)).build(), 6, 2},
        {"a DIB that cannot be read, then a bitmap",
         ClipBuilder()
             .add(CF_DIB, fixture::dibBlock(dib))
             .withOffset(0xFFFFFF00)
             .add(CF_BITMAP, bitmapEntry(b))
             .build(),
         6, 2},
        {"a bad bitmap, then a good one",
         ClipBuilder().add(CF_BITMAP, Bytes(15)).add(CF_DSPBITMAP, bitmapEntry(b)).build(), 6, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = write(c.file);
        const fixture::ProbeOutcome probe = fixture::probePath(path, 0xA5, EVERY_FILE);
        ASSERT_EQ(probe.result, FILTER_OK);
        EXPECT_EQ(probe.info.Width, c.width);
        // Sized for the picture the probe described, even where the load goes on to deliver
        // another after it.
        fixture::RecordingHost host(probe.info.Width, probe.info.Height, probe.info.BitsPerPixel, EVERY_FILE);
        EXPECT_EQ(host.load(path), FILTER_OK);
        // Counts the rows of all passes together, so an extra picture shows up even when the first
        // one is right.
        EXPECT_EQ(host.rows.size(), c.rows);
    }
}

}  // namespace
