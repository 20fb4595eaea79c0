// The target bitmap and the row callback: the range check, the callback words and the pass rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "abi/host_records.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/picture_loader.h"
#include "host/toolkit/target_bitmap.h"
#include "host/toolkit/toolkit_error.h"
#include "tests/support/clip_builder.h"
#include "tests/support/nearest_rows.h"
#include "tests/support/platform_objects.h"

using namespace toolkit;

namespace {

// Drives TargetBitmap, RowSink and ScaledRowSink by calling the row callback by hand, with no
// module involved. A request is pointed at the target's descriptor, attach puts the callback and
// its two words into it, and rows then reach the sink through that callback. loadEnded closes a
// load before its palettes are counted or its picture taken. A plain sink leaves the rows in the
// target, while a scaled one builds its own picture and leaves the target empty. Targets prefilled
// with a marker byte show that refused calls wrote nothing.
constexpr uint8_t SENTINEL = 0xEE;

HPALETTE makePalette(uint8_t red)
{
    // One entry fits in LOGPALETTE itself, so no larger block is needed. The red value tells later
    // which handle a palette was read from.
    LOGPALETTE palette{0x300, 1, {{red, 0, 0, 0}}};
    return CreatePalette(&palette);
}

TEST(TargetBitmap, IsAllocatedAsProbedWithTheDibStride)
{
    TargetBitmap target(10, 3, 4);
    const BitmapDescriptor& d = target.descriptor();
    EXPECT_EQ(d.Width, 10);
    EXPECT_EQ(d.Height, 3);
    EXPECT_EQ(d.BitsPerPixel, 4);
    // Ten pixels at 4 bits take 5 bytes, rounded up to a multiple of 4: 8 a row, and 24 for three
    // rows.
    EXPECT_EQ(d.BytesPerLine, 8);
    EXPECT_EQ(d.Palette, nullptr);
    EXPECT_EQ(target.pixels().size(), 24u);
}

// Rows are appended to reserved storage as they arrive; whatever the order, each lands at its
// index and a row never stored reads as 0, as in a target filled with zeros up front.
TEST(TargetBitmap, RowsStoredInAnyOrderLandAtTheirIndexAndTheRestReadAsZero)
{
    const struct {
        const char* name;
        std::vector<std::pair<int32_t, int32_t>> stores;  // first row, lines
    } cases[] = {
        {"in order", {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}},
        {"top row first", {{4, 1}, {3, 1}, {2, 1}, {1, 1}, {0, 1}}},
        {"with gaps", {{1, 1}, {3, 1}}},
        {"overlapping the end of what was stored", {{0, 2}, {1, 3}, {0, 1}}},
        {"all at once", {{0, 5}}},
        {"none", {}},
    };
    for (const auto& c : cases) {
        TargetBitmap target(3, 5, 8);  // rows of 4 bytes
        std::vector<uint8_t> expected(20, 0);
        uint8_t value = 1;
        for (const auto& [first, lines] : c.stores) {
            // Each store gets its own value, so the expected bytes show which store wrote a row
            // last. The overlapping case ends as 3, 2, 2, 2, 0: the second store replaces row 1,
            // the third replaces row 0, and row 4 is never stored.
            const std::vector<uint8_t> rows(static_cast<size_t>(lines) * 4, value++);
            ASSERT_TRUE(target.storeRows(first, lines, rows.data())) << c.name;
            std::copy(rows.begin(), rows.end(), expected.begin() + first * 4);
        }
        EXPECT_EQ(target.pixels(), expected) << c.name;
        // Stored after the rows were read, a row still lands in place.
        const std::vector<uint8_t> last(4, 0x77);
        ASSERT_TRUE(target.storeRows(2, 1, last.data())) << c.name;
        std::copy(last.begin(), last.end(), expected.begin() + 8);
        EXPECT_EQ(target.pixels(), expected) << c.name;
    }
}

TEST(TargetBitmap, RefusesWhatCannotBeLoaded)
{
    // A negative width counts as empty, but a negative height means a top-down picture and gets
    // its own message. In the last case the width plus the 31 used to round a row up to 32 bits no
    // longer fits in int32_t, so the size has to be worked out in a wider type.
    const struct {
        int32_t width, height, bitsPerPixel;
        int32_t code;
        const char* says;
    } cases[] = {
        {8, 8, 16, HOST_ERR_DEPTH, "16 bits per pixel"},
        {8, 8, 32, HOST_ERR_DEPTH, "32 bits per pixel"},
        {8, 8, 0, HOST_ERR_DEPTH, "0 bits per pixel"},
        {0, 8, 8, HOST_ERR_EMPTY, "empty"},
        {8, 0, 8, HOST_ERR_EMPTY, "empty"},
        {-3, 8, 8, HOST_ERR_EMPTY, "empty"},
        {8, -50, 8, HOST_ERR_EMPTY, "top-down"},
        {100000, 100000, 24, HOST_ERR_TOO_LARGE, "too large"},
        {0x7FFFFFFF, 0x7FFFFFFF, 1, HOST_ERR_TOO_LARGE, "too large"},
    };
    for (const auto& c : cases) {
        try {
            TargetBitmap target(c.width, c.height, c.bitsPerPixel);
            ADD_FAILURE() << c.width << " x " << c.height << " x " << c.bitsPerPixel << " was allocated";
        } catch (const ToolkitError& error) {
            EXPECT_EQ(error.code(), c.code) << error.what();
            // The code alone cannot tell an empty picture from a top-down one, as both give
            // HOST_ERR_EMPTY; the text can.
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
}

// Calls the request's callback as the module would: lines rows, every byte value.
int32_t deliverRows(const LoadRequest& request, uint8_t value, uint32_t flags, int32_t rowIndex,
                    int32_t lines = 1)
{
    // A count of 0 or -1 still gets a buffer of one row, since -1 turned into size_t would ask for
    // a huge one. The callback is given the count unchanged.
    const std::vector<uint8_t> rows(request.Bitmap->BytesPerLine * static_cast<size_t>(lines > 0 ? lines : 1),
                                    value);
    return request.RowCallback(request.CallbackContext, request.Bitmap, rows.data(), ROW_FLAGS_BASE | flags,
                               rowIndex, lines, request.CallbackUser);
}

// A whole pass of rows, every byte of row r being base + r, with the entry's palette in place.
void deliverPass(const LoadRequest& request, uint8_t base, int32_t rows, HPALETTE palette = nullptr)
{
    // Set before the first row, so that the sink finds them when the pass begins. The default null
    // also clears the palette a previous pass left in the descriptor.
    request.Bitmap->Palette = palette;
    request.Bitmap->ViewPerspective = ROWS_BOTTOM_UP;
    for (int32_t r = 0; r < rows; ++r) {
        // First and last follow the order of sending; a pass of a single row carries both flags.
        const uint32_t flags = (r == 0 ? ROW_FIRST : 0) | (r == rows - 1 ? ROW_LAST : 0);
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(deliverRows(request, static_cast<uint8_t>(base + r), flags, r), FILTER_OK) << "row " << r;
    }
}

class RowSinkTest : public ::testing::Test {
protected:
    RowSinkTest() : target_(4, 3, 8), sink_(target_)
    {
        // The callback compares the bitmap it is given with the sink's own, so the request must
        // carry this very descriptor.
        request_.Bitmap = &target_.descriptor();
        sink_.attach(request_);
        // Zeros would not do as the marker: a row never stored reads as 0 anyway, and one of the
        // tests sends rows of zeros.
        std::fill(target_.pixels().begin(), target_.pixels().end(), SENTINEL);
    }

    bool untouched()
    {
        return std::all_of(target_.pixels().begin(), target_.pixels().end(),
                           [](uint8_t b) { return b == SENTINEL; });
    }

    // Declared before sink_, which is built on it: members are constructed in this order and
    // destroyed in reverse, so the target outlives the sink.
    TargetBitmap target_;
    RowSink sink_;
    LoadRequest request_{};
};

TEST_F(RowSinkTest, RefusesRowsOutsideTheTargetWithoutWriting)
{
    // The target has rows 0 to 2. {2, 2} starts inside but would end past row 2, index 0x7FFFFFFF
    // plus one line overflows int32_t, and the last two pairs have no line to store.
    const struct {
        int32_t rowIndex, lines;
    } outside[] = {{-1, 1}, {3, 1}, {2, 2}, {0x7FFFFFFF, 1}, {1, 0}, {0, -1}};
    for (const auto& row : outside) {
        EXPECT_EQ(deliverRows(request_, 0x11, 0, row.rowIndex, row.lines), HOST_ERR_ROW_RANGE)
            << row.rowIndex << " + " << row.lines;
    }
    EXPECT_TRUE(untouched());
}

TEST_F(RowSinkTest, RefusesCallbackWordsOrBitmapItNeverGave)
{
    // Row 0 with one line is valid in all three calls, so only the wrong user word, context or
    // bitmap can be the reason for the refusal.
    const uint8_t row[4] = {};
    BitmapDescriptor other{};
    EXPECT_EQ(
        request_.RowCallback(request_.CallbackContext, &target_.descriptor(), row, ROW_FLAGS_BASE, 0, 1, 0),
        HOST_ERR_CALLBACK);
    EXPECT_EQ(request_.RowCallback(0, &target_.descriptor(), row, ROW_FLAGS_BASE, 0, 1, 0),
              HOST_ERR_CALLBACK);
    EXPECT_EQ(request_.RowCallback(request_.CallbackContext, &other, row, ROW_FLAGS_BASE, 0, 1,
                                   request_.CallbackUser),
              HOST_ERR_CALLBACK);
    EXPECT_TRUE(untouched());
}

TEST(RowSink, KeepsTheFirstPassAndItsPaletteAndDeletesEveryPaletteItSaw)
{
#if !defined(_WIN32)
    const int32_t palettesBefore = win32ObjectCounts().Palettes;
#endif
    // The first two arrive with rows, the third is only left in the descriptor. The sink has to
    // delete all three, though it keeps the colours of just the first.
    const HPALETTE palettes[] = {makePalette(0xA0), makePalette(0xB0), makePalette(0xC0)};
    {
        TargetBitmap target(4, 3, 8);
        RowSink sink(target);
        LoadRequest request{};
        request.Bitmap = &target.descriptor();
        sink.attach(request);

        deliverPass(request, 0x10, 3, palettes[0]);
        // A later entry: its rows are accepted and dropped, but never one outside the target.
        deliverPass(request, 0x50, 3, palettes[1]);
        // The range check comes before the decision to drop a later pass: row 3 of a target of
        // three is an error, not a row silently ignored.
        EXPECT_EQ(deliverRows(request, 0x60, ROW_FIRST, 3), HOST_ERR_ROW_RANGE);
        target.descriptor().Palette = palettes[2];  // set by an entry that delivered no row
        // No row carried the third palette, so the end of the load is where it gets noticed; the
        // count of 3 below depends on that.
        sink.loadEnded();

        EXPECT_TRUE(sink.firstPassComplete());
        // Colours rather than a handle, so the result does not depend on a palette the sink will
        // delete.
        EXPECT_EQ(sink.firstPassPalette(), (std::vector<Rgb>{{0xA0, 0, 0}}));
        EXPECT_EQ(sink.firstPassViewPerspective(), ROWS_BOTTOM_UP);
        const std::vector<uint8_t> firstPass{0x10, 0x10, 0x10, 0x10, 0x11, 0x11,
                                             0x11, 0x11, 0x12, 0x12, 0x12, 0x12};
        EXPECT_EQ(target.pixels(), firstPass);
        // Noted but still alive: the handles are deleted when the sink goes out of scope, not by
        // loadEnded.
        EXPECT_EQ(sink.paletteHandlesSeen(), 3u);
#if defined(_WIN32)
        for (HPALETTE palette : palettes) EXPECT_TRUE(fixture::isLivePalette(palette));
#else
        EXPECT_EQ(win32ObjectCounts().Palettes, palettesBefore + 3);
#endif
    }
#if defined(_WIN32)
    for (HPALETTE palette : palettes) EXPECT_FALSE(fixture::isLivePalette(palette));
#else
    EXPECT_EQ(win32ObjectCounts().Palettes, palettesBefore);
#endif
}

TEST_F(RowSinkTest, APassWithoutItsLastRowIsIncomplete)
{
    ASSERT_EQ(deliverRows(request_, 1, ROW_FIRST, 0), FILTER_OK);
    ASSERT_EQ(deliverRows(request_, 2, 0, 1), FILTER_OK);
    // Rows 0 and 1 arrived, but neither the last row nor its flag did.
    EXPECT_FALSE(sink_.firstPassComplete());
    EXPECT_EQ(sink_.firstPassRows(), 2);
}

TEST_F(RowSinkTest, ARowSentTwiceDoesNotStandInForOneNeverSent)
{
    ASSERT_EQ(deliverRows(request_, 1, ROW_FIRST, 0), FILTER_OK);
    ASSERT_EQ(deliverRows(request_, 1, 0, 0), FILTER_OK);
    // Both the first and last flags have now been seen, and three rows were accepted for a target
    // of three. Only counting distinct rows, 0 and 2, shows that the pass has a gap.
    ASSERT_EQ(deliverRows(request_, 3, ROW_LAST, 2), FILTER_OK);  // row 1 never came
    EXPECT_FALSE(sink_.firstPassComplete());
    EXPECT_EQ(sink_.firstPassRows(), 2);
}

TEST_F(RowSinkTest, AWholePassIsComplete)
{
    deliverPass(request_, 0x20, 3);
    EXPECT_TRUE(sink_.firstPassComplete());
    EXPECT_EQ(target_.pixels()[0], 0x20);
    // Byte 11 is the last of row 2 (2 * 4 + 3), whose bytes are all 0x20 + 2.
    EXPECT_EQ(target_.pixels()[11], 0x22);
}

// The pixels of a picture's stored rows, one number a pixel, as fixture::nearestPixels gives them.
std::vector<uint32_t> storedPixels(const Picture& picture)
{
    std::vector<uint32_t> pixels;
    // Goes in stored order without turning the picture upright, so the reference must be in the
    // same order.
    for (int32_t r = 0; r < picture.height; ++r)
        for (int32_t x = 0; x < picture.width; ++x)
            pixels.push_back(fixture::storedPixel(picture.storedRow(r).data(), x, picture.bitsPerPixel));
    return pixels;
}

// Rows scaled as they arrive give the reference's pixels at every depth, whichever order the rows
// come in and when a row comes twice, and the target keeps none of them.
TEST(ScaledRowSink, ScalesEachRowAsItArrives)
{
    // Apart from the one-pixel case, no size below divides these evenly or is a multiple of them,
    // so rows and columns are picked at uneven steps.
    constexpr int32_t WIDTH = 13, HEIGHT = 11;
    const struct {
        const char* name;
        int32_t width, height;
        bool topRowFirst, twice;
    } cases[] = {
        {"smaller, bottom row first", 5, 4, false, false},
        {"smaller, top row first", 5, 4, true, false},
        {"each row twice, the first time wrong", 5, 4, false, true},
        {"one column, one row", 1, 1, true, false},
        {"taller: rows repeated", 6, 23, false, false},
    };
    for (const int32_t bits : {1, 4, 8, 24}) {
        const fixture::Bytes rows = fixture::patternPixels(
            fixture::DibImage{.width = WIDTH, .height = HEIGHT, .bitCount = static_cast<uint16_t>(bits)});
        const size_t stride = fixture::strideOf(WIDTH, static_cast<uint16_t>(bits));
        for (const auto& c : cases) {
            const std::string name = std::string(c.name) + ", " + std::to_string(bits) + " bits";
            // PassedOn makes the target describe the picture without storing it; the sink has to
            // take what it needs during each callback.
            TargetBitmap target(WIDTH, HEIGHT, bits, TargetBitmap::Rows::PassedOn);
            ScaledRowSink sink(target, c.width, c.height);
            LoadRequest request{};
            request.Bitmap = &target.descriptor();
            sink.attach(request);
            for (int32_t i = 0; i < HEIGHT; ++i) {
                // With the top row first, i = 0 sends row 10 and i = 10 sends row 0. The flags go
                // by i, so ROW_FIRST then comes with the highest index.
                const int32_t r = c.topRowFirst ? HEIGHT - 1 - i : i;
                const uint8_t* row = rows.data() + static_cast<size_t>(r) * stride;
                uint32_t flags = ROW_FLAGS_BASE | (i == 0 ? ROW_FIRST : 0);
                if (c.twice) {
                    std::vector<uint8_t> wrong(row, row + stride);
                    // Flipping every bit makes each byte differ from the right one, so any pixel
                    // kept from the first copy would show in the comparison.
                    for (uint8_t& b : wrong) b = static_cast<uint8_t>(~b);
                    ASSERT_EQ(request.RowCallback(request.CallbackContext, request.Bitmap, wrong.data(),
                                                  flags, r, 1, request.CallbackUser),
                              FILTER_OK);
                    // The right copy must continue the pass. Sent with ROW_FIRST again it could
                    // count as the start of another pass.
                    flags &= ~ROW_FIRST;
                }
                // Added only for the right copy, so that the pass does not end on the wrong one.
                flags |= i == HEIGHT - 1 ? ROW_LAST : 0;
                ASSERT_EQ(request.RowCallback(request.CallbackContext, request.Bitmap, row, flags, r, 1,
                                              request.CallbackUser),
                          FILTER_OK)
                    << name;
            }
            sink.loadEnded();
            EXPECT_TRUE(sink.firstPassComplete()) << name;
            EXPECT_TRUE(target.pixels().empty()) << name;
            const Picture picture = sink.takePicture();
            EXPECT_EQ(picture.width, c.width) << name;
            EXPECT_EQ(picture.height, c.height) << name;
            // The stride follows the scaled width, not the source's: 5 pixels at 24 bits are 15
            // bytes, padded to 16.
            EXPECT_EQ(picture.stride, fixture::strideOf(c.width, static_cast<uint16_t>(bits))) << name;
            EXPECT_EQ(storedPixels(picture),
                      fixture::nearestPixels(rows, WIDTH, HEIGHT, bits, c.width, c.height))
                << name;
        }
    }
}

// The scaled sink is a RowSink: the same range check, pass rule, row count and palette.
TEST(ScaledRowSink, KeepsTheRowSinksRules)
{
    const HPALETTE palette = makePalette(0xA0);
    TargetBitmap target(4, 3, 8, TargetBitmap::Rows::PassedOn);
    ScaledRowSink sink(target, 2, 2);
    LoadRequest request{};
    request.Bitmap = &target.descriptor();
    sink.attach(request);

    // A refused row does not open the pass, even with ROW_FIRST; the next call starts it.
    EXPECT_EQ(deliverRows(request, 0x11, ROW_FIRST, 3), HOST_ERR_ROW_RANGE);
    // One callback may bring several rows, here 0 and 1. Row 1 then comes again as the last, so
    // two distinct rows are counted.
    EXPECT_EQ(deliverRows(request, 0x11, ROW_FIRST, 0, 2), FILTER_OK);
    EXPECT_EQ(deliverRows(request, 0x11, ROW_LAST, 1), FILTER_OK);  // row 2 never came
    EXPECT_FALSE(sink.firstPassComplete());
    EXPECT_EQ(sink.firstPassRows(), 2);

    TargetBitmap whole(4, 3, 8, TargetBitmap::Rows::PassedOn);
    ScaledRowSink complete(whole, 2, 2);
    // The same request serves a second sink: attach replaces the callback words, and the bitmap
    // must be changed along with them.
    request.Bitmap = &whole.descriptor();
    complete.attach(request);
    deliverPass(request, 0x10, 3, palette);
    // This pass has no palette and other values, so the checks below would show it if it replaced
    // anything of the first.
    deliverPass(request, 0x50, 3);  // a later entry's pass is dropped
    complete.loadEnded();
    EXPECT_TRUE(complete.firstPassComplete());
    const Picture picture = complete.takePicture();
    // Each row is two pixels padded to 4 bytes. The second comes from source row 2, the nearest to
    // it; rounding 1 * 3 / 2 down would pick row 1 and give 0x11.
    EXPECT_EQ(picture.rows, (std::vector<uint8_t>{0x10, 0x10, 0, 0, 0x12, 0x12, 0, 0}));
    EXPECT_TRUE(picture.bottomUp);
    EXPECT_EQ(picture.palette, (std::vector<Rgb>{{0xA0, 0, 0}}));  // the sink deletes the handle
}

TEST(TargetBitmap, PassingRowsOnReservesNothing)
{
    // 30000 x 30000 at 8 bits: 858 MiB if it were kept.
    TargetBitmap target(30000, 30000, 8, TargetBitmap::Rows::PassedOn);
    // 30000 is already a multiple of 4, so the row needs no padding.
    EXPECT_EQ(target.descriptor().BytesPerLine, 30000);
    const std::vector<uint8_t> row(30000, 1);
    // False tells the caller that nothing was kept, even though the row itself lies within the
    // target.
    EXPECT_FALSE(target.storeRows(0, 1, row.data()));
    EXPECT_TRUE(target.pixels().empty());
    // The host's limit on a target holds all the same.
    EXPECT_THROW(TargetBitmap(100000, 100000, 24, TargetBitmap::Rows::PassedOn), ToolkitError);
}

}  // namespace
