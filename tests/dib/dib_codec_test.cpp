// The one DIB codec both the second module and the BMP reader call: where a block's masks, table
// and rows lie by its header's size and its length, and run-length rows decoded a row at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "dib/dib_codec.h"

namespace {

std::vector<uint8_t> header(uint32_t size, int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                            std::vector<uint32_t> masks = {})
{
    std::vector<uint8_t> b(std::max<uint32_t>(size, 40) + 16, 0);
    const auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0, size);
    put(4, static_cast<uint32_t>(width));
    put(8, static_cast<uint32_t>(height));
    put(12, 1u | uint32_t{bits} << 16);
    put(16, compression);
    for (size_t i = 0; i < masks.size(); ++i) put(40 + 4 * i, masks[i]);
    return b;
}

TEST(DibCodec, MasksLieAfterA40ByteHeaderAndInsideLongerOnesUnlessTheLengthRepeatsThem)
{
    const std::vector<uint32_t> masks{0xF800, 0x07E0, 0x001F};
    const uint64_t rows = 8 * 3;  // 3 rows of 4 pixels at 16 bits
    const struct {
        const char* what;
        uint32_t size;
        uint64_t blockLength;
        uint32_t masksAfter;
    } cases[] = {
        {"40 bytes", 40, 40 + 12 + rows, 12},
        {"V4, masks inside", 108, 108 + rows, 0},
        {"V5, masks inside", 124, 124 + rows, 0},
        {"V5, masks repeated after it", 124, 124 + 12 + rows, 12},
        {"V5, a length that says neither", 124, 124 + 5 + rows, 0},
    };
    for (const auto& c : cases) {
        DibInfo info;
        const std::vector<uint8_t> bytes = header(c.size, 4, -3, 16, DIB_BITFIELDS, masks);
        ASSERT_TRUE(decodeDibInfo(bytes.data(), static_cast<uint32_t>(bytes.size()), &info)) << c.what;
        EXPECT_EQ(info.masks[0], 0xF800u) << c.what;
        EXPECT_EQ(info.masks[2], 0x001Fu) << c.what;
        EXPECT_TRUE(info.topDown) << c.what;
        EXPECT_EQ(info.rows(), 3u) << c.what;
        EXPECT_EQ(dibMasksAfterHeader(info, c.blockLength), c.masksAfter) << c.what;
    }
    // No masks are taken from bytes the caller does not hold.
    DibInfo cut;
    const std::vector<uint8_t> bytes = header(40, 4, 3, 16, DIB_BITFIELDS, masks);
    ASSERT_TRUE(decodeDibInfo(bytes.data(), 48, &cut));
    EXPECT_EQ(cut.maskCount, 0u);
}

TEST(DibCodec, AShortTableOnlyWhereTheLengthIsExactlyHeaderTableAndRows)
{
    std::vector<uint8_t> bytes = header(124, 8, 2, 8, DIB_RGB);
    bytes[32] = 5;  // biClrUsed
    DibInfo info;
    ASSERT_TRUE(decodeDibInfo(bytes.data(), static_cast<uint32_t>(bytes.size()), &info));
    EXPECT_EQ(dibTableEntries(info, 124, 124 + 5 * 4 + 16), 5u);
    EXPECT_EQ(dibTableEntries(info, 124, 124 + 5 * 4 + 17), 256u);
    // The core header's entries are 3 bytes.
    std::vector<uint8_t> core{12, 0, 0, 0, 8, 0, 2, 0, 1, 0, 8, 0};
    ASSERT_TRUE(decodeDibInfo(core.data(), 12, &info));
    EXPECT_EQ(info.entrySize, 3u);
    EXPECT_EQ(info.width, 8);
    EXPECT_EQ(dibTableEntries(info, 12, 12 + 256 * 3 + 16), 256u);
    EXPECT_FALSE(decodeDibInfo(header(70, 1, 1, 8, 0).data(), 86, &info));  // no DIB has 70 bytes
}

struct Stream {
    std::vector<uint8_t> bytes;
    size_t at = 0;
};

uint32_t readOne(void* context, uint8_t* buffer, uint32_t)
{
    // A byte a call, so that every instruction is cut across reads.
    auto* s = static_cast<Stream*>(context);
    if (s->at == s->bytes.size()) return 0;
    buffer[0] = s->bytes[s->at++];
    return 1;
}

TEST(DibCodec, RunLengthRowsComeOneAtATimeWithSkippedRowsUntouched)
{
    // Row 0: a run; a delta up two rows; row 2: an absolute run of 3, padded; the end.
    Stream s{{2, 7, 0, 2, 1, 2, 0, 3, 1, 2, 3, 0, 0, 1}};
    DibRleDecoder decoder;
    startDibRle(&decoder, readOne, &s, 5, false);
    uint8_t row[8];
    bool touched;
    const std::vector<std::vector<uint8_t>> expected{{7, 7, 0, 0, 0, 0, 0, 0},
                                                     {0, 0, 0, 0, 0, 0, 0, 0},
                                                     {0, 0, 0, 1, 2, 0, 0, 0},
                                                     {0, 0, 0, 0, 0, 0, 0, 0}};
    const bool touches[] = {true, false, true, false};
    for (uint32_t r = 0; r < 4; ++r) {
        ASSERT_TRUE(decodeDibRleRow(&decoder, r, row, sizeof row, &touched)) << r;
        EXPECT_EQ(std::vector<uint8_t>(row, row + 8), expected[r]) << r;
        EXPECT_EQ(touched, touches[r]) << r;
    }
    EXPECT_TRUE(finishDibRle(&decoder));
    // Without the end of the bitmap, finishing fails.
    Stream open{{2, 7, 0, 0}};
    startDibRle(&decoder, readOne, &open, 5, false);
    EXPECT_TRUE(decodeDibRleRow(&decoder, 0, row, sizeof row, &touched));
    EXPECT_FALSE(finishDibRle(&decoder));
}

}  // namespace
