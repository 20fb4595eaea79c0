#include <windows.h>

#include <vector>

#include "kernel_fixture.h"

namespace {

using PaletteTest = KernelTest;

TEST_F(PaletteTest, ColourTablesBecomePalettesWithRedGreenBlueEntries)
{
    std::vector<RGBQUAD> table(256);
    for (size_t i = 0; i < table.size(); ++i) {
        table[i] = RGBQUAD{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0x99};
    }
    for (int32_t count : {1, 2, 256}) {
        HPALETTE palette = krnCreatePalette(table.data(), count);
        ASSERT_NE(palette, nullptr) << count;
        ASSERT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), UINT(count));
        std::vector<PALETTEENTRY> entries(static_cast<size_t>(count));
        ASSERT_EQ(GetPaletteEntries(palette, 0, UINT(count), entries.data()), UINT(count));
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].peRed, table[i].rgbRed) << i;
            EXPECT_EQ(entries[i].peGreen, table[i].rgbGreen) << i;
            EXPECT_EQ(entries[i].peBlue, table[i].rgbBlue) << i;
            EXPECT_EQ(entries[i].peFlags, 0) << i;
        }
        EXPECT_EQ(DeleteObject(palette), TRUE);
    }
}

TEST_F(PaletteTest, RefusesCountsOutside1To256AndAMissingTable)
{
    std::vector<RGBQUAD> table(300);
    EXPECT_EQ(krnCreatePalette(table.data(), 0), nullptr);
    EXPECT_EQ(krnCreatePalette(table.data(), -1), nullptr);
    EXPECT_EQ(krnCreatePalette(table.data(), 257), nullptr);
    EXPECT_EQ(krnCreatePalette(nullptr, 2), nullptr);
}

}  // namespace
