// The DIB colour table as the reader, the writer and the test fixtures all code it: the byte
// order is pinned here, since a fault shared by encode and decode would pass every round trip.
#include <cstdint>

#include <gtest/gtest.h>

#include "dib/dib_layout.h"

TEST(DibLayoutTest, ColourEntriesAreBlueGreenRedReserved)
{
    // Four different values, so that two swapped fields cannot compare equal.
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
    // Depths past 8 give 0 entries; for 0xFFFFFFFF a shift of a 32-bit value by the depth itself
    // would be undefined, so the range has to be checked before any shift.
    const struct {
        uint32_t bits, entries;
    } cases[] = {{0, 0}, {1, 2},  {2, 4},  {4, 16}, {8, 256},
                 {9, 0}, {16, 0}, {24, 0}, {32, 0}, {0xFFFFFFFF, 0}};
    for (const auto& c : cases) EXPECT_EQ(fullColourTableEntries(c.bits), c.entries) << c.bits << " bits";
}

TEST(DibLayoutTest, ABlockHoldsTheClrUsedTableOnlyWhenItsLengthIsExactlyThat)
{
    // A row of 5 pixels at 8 bits pads to 8 bytes, so 40 + 20 * 4 + 3 * 8 = 144 is the one length
    // that gives 20 entries; 143 and 145 fall back to 256. At 4 bits a row takes 4 bytes, at 24
    // bits 16. In the last case a row pads to 2^31 bytes and the height's magnitude is 2^31, which
    // no int32_t holds.
    const struct {
        const char* name;
        int32_t width, height;
        uint16_t bits;
        uint32_t compression, clrUsed;
        uint64_t length;
        uint32_t entries;
    } cases[] = {
        {"20 entries and 3 rows of 8 bytes", 5, 3, 8, 0, 20, 40 + 80 + 24, 20},
        {"the same rows top-down", 5, -3, 8, 0, 20, 40 + 80 + 24, 20},
        {"one byte more", 5, 3, 8, 0, 20, 40 + 80 + 24 + 1, 256},
        {"one byte less", 5, 3, 8, 0, 20, 40 + 80 + 24 - 1, 256},
        {"the full table after it", 5, 3, 8, 0, 20, 40 + 1024 + 24, 256},
        {"compressed rows", 5, 3, 8, 1, 20, 40 + 80 + 24, 256},
        {"clrUsed 0", 5, 3, 8, 0, 0, 40 + 24, 256},
        {"clrUsed the full 256", 5, 3, 8, 0, 256, 40 + 1024 + 24, 256},
        {"clrUsed past the full table", 5, 3, 8, 0, 300, 40 + 1200 + 24, 256},
        {"4 bits, 5 entries", 5, 3, 4, 0, 5, 40 + 20 + 12, 5},
        {"24 bits: no table", 5, 3, 24, 0, 20, 40 + 80 + 48, 0},
        {"no rows", 0, 0, 1, 0, 1, 40 + 4, 1},
        {"rows of 2^62 bytes wrap nothing", INT32_MAX, INT32_MIN, 8, 0, 1, 40 + 4, 256},
    };
    for (const auto& c : cases) {
        // Both fields are set after the helper has run, so that a case can combine any compression
        // and count with the same rows.
        DibHeader header = uncompressedDibHeader(c.width, c.height, c.bits, 0);
        header.biCompression = c.compression;
        header.biClrUsed = c.clrUsed;
        EXPECT_EQ(storedColourTableEntries(header, c.length), c.entries) << c.name;
    }
}
