// The DIB headers a BMP file holds besides the 40-byte one: OS/2 1.x core headers, OS/2 2.x
// headers that end where their writer chose, and the colour masks after the 40 bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dib/dib_variants.h"

namespace {

// A 40-byte header whose every byte differs, followed by four masks.
std::vector<uint8_t> numberedHeader()
{
    std::vector<uint8_t> bytes(DIB_HEADER_SIZE + 16);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i + 1);
    return bytes;
}

TEST(DibVariants, AShortHeaderHasTheFieldsItHoldsWhollyAndZeroForTheRest)
{
    const std::vector<uint8_t> bytes = numberedHeader();
    const DibHeader whole = decodeDibHeader(bytes.data());
    const struct {
        uint32_t length;
        bool compression, xPels, yPels, clrUsed, clrImportant;
    } cases[] = {
        {16, false, false, false, false, false},
        {19, false, false, false, false, false},  // biCompression cut in half reads as none
        {20, true, false, false, false, false},
        {27, true, false, false, false, false},
        {28, true, true, false, false, false},
        {36, true, true, true, true, false},
        {40, true, true, true, true, true},
        {64, true, true, true, true, true},  // nothing past the 40 bytes is taken for a field
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const DibHeader h = decodeDibHeaderPrefix(bytes.data(), c.length);
        EXPECT_EQ(h.biSize, whole.biSize);
        EXPECT_EQ(h.biWidth, whole.biWidth);
        EXPECT_EQ(h.biHeight, whole.biHeight);
        EXPECT_EQ(h.biPlanes, whole.biPlanes);
        EXPECT_EQ(h.biBitCount, whole.biBitCount);
        EXPECT_EQ(h.biCompression, c.compression ? whole.biCompression : 0u);
        EXPECT_EQ(h.biXPelsPerMeter, c.xPels ? whole.biXPelsPerMeter : 0);
        EXPECT_EQ(h.biYPelsPerMeter, c.yPels ? whole.biYPelsPerMeter : 0);
        EXPECT_EQ(h.biClrUsed, c.clrUsed ? whole.biClrUsed : 0u);
        EXPECT_EQ(h.biClrImportant, c.clrImportant ? whole.biClrImportant : 0u);
    }
}

TEST(DibVariants, CoreHeaderSizesAreSixteenBitsAndMasksFollowTheFortyBytes)
{
    const uint8_t core[DIB_CORE_HEADER_SIZE] = {12, 0, 0, 0, 0x34, 0xF2, 0x01, 0x80, 1, 0, 24, 0};
    const DibHeader h = decodeDibCoreHeader(core);
    EXPECT_EQ(h.biSize, DIB_CORE_HEADER_SIZE);
    EXPECT_EQ(h.biWidth, 0xF234);  // unsigned: never a negative width or a top-down picture
    EXPECT_EQ(h.biHeight, 0x8001);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 24);
    EXPECT_EQ(h.biCompression, 0u);
    EXPECT_EQ(h.biClrUsed, 0u);

    const std::vector<uint8_t> bytes = numberedHeader();
    const uint8_t* masks = bytes.data() + DIB_HEADER_SIZE;
    EXPECT_EQ(decodeDibMasks(masks, 3), (std::array<uint32_t, 4>{0x2C2B2A29, 0x302F2E2D, 0x34333231, 0}));
    EXPECT_EQ(decodeDibMasks(masks, 4)[3], 0x38373635u);
}

}  // namespace
