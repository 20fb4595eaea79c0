// The DIB colour table as the reader, the writer and the test fixtures all code it: the byte
// order is pinned here, since a fault shared by encode and decode would pass every round trip.
#include <cstdint>

#include <gtest/gtest.h>

#include "dib/dib_layout.h"

TEST(DibLayoutTest, ColourEntriesAreBlueGreenRedReserved)
{
    const uint8_t stored[DIB_COLOUR_SIZE] = {0x11, 0x22, 0x33, 0x44};
    const DibColour colour = decodeDibColour(stored);
    EXPECT_EQ(colour.rgbBlue, 0x11);
    EXPECT_EQ(colour.rgbGreen, 0x22);
    EXPECT_EQ(colour.rgbRed, 0x33);
    EXPECT_EQ(colour.rgbReserved, 0x44);

    uint8_t written[DIB_COLOUR_SIZE] = {};
    encodeDibColour({0xA0, 0xB0, 0xC0, 0xD0}, written);
    EXPECT_EQ(written[0], 0xA0);
    EXPECT_EQ(written[1], 0xB0);
    EXPECT_EQ(written[2], 0xC0);
    EXPECT_EQ(written[3], 0xD0);
}

TEST(DibLayoutTest, AFullColourTableHoldsTwoToTheBitsEntriesUpToEightBits)
{
    const struct {
        uint32_t bits, entries;
    } cases[] = {{0, 0}, {1, 2},  {2, 4},  {4, 16}, {8, 256},
                 {9, 0}, {16, 0}, {24, 0}, {32, 0}, {0xFFFFFFFF, 0}};
    for (const auto& c : cases) EXPECT_EQ(fullColourTableEntries(c.bits), c.entries) << c.bits << " bits";
}
