#include <vector>

#include "win32_fixture.h"

// Found by argument lookup, so it lives where PALETTEENTRY does.
static bool operator==(const PALETTEENTRY& a, const PALETTEENTRY& b)
{
    return a.peRed == b.peRed && a.peGreen == b.peGreen && a.peBlue == b.peBlue && a.peFlags == b.peFlags;
}

namespace {

using PaletteTest = Win32Test;

// A LOGPALETTE with room for the given entries after its head.
std::vector<uint32_t> logicalPalette(const std::vector<PALETTEENTRY>& entries)
{
    std::vector<uint32_t> block(1 + entries.size());
    auto* palette = reinterpret_cast<LOGPALETTE*>(block.data());
    palette->palVersion = 0x300;
    palette->palNumEntries = static_cast<WORD>(entries.size());
    std::copy(entries.begin(), entries.end(), palette->palPalEntry);
    return block;
}

TEST_F(PaletteTest, EntriesComeBackAsTheyWentIn)
{
    const std::vector<PALETTEENTRY> entries = {{1, 2, 3, 0}, {255, 0, 128, 0}, {9, 8, 7, 0}};
    std::vector<uint32_t> logical = logicalPalette(entries);
    HPALETTE palette = CreatePalette(reinterpret_cast<LOGPALETTE*>(logical.data()));
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(win32ObjectCounts().Palettes, 1);

    EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 3u);
    std::vector<PALETTEENTRY> back(5, PALETTEENTRY{0xAA, 0xAA, 0xAA, 0xAA});
    EXPECT_EQ(GetPaletteEntries(palette, 0, 3, back.data()), 3u);
    EXPECT_EQ(std::vector(back.begin(), back.begin() + 3), entries);

    // Only what exists from the start entry is copied.
    std::vector<PALETTEENTRY> tail(5, PALETTEENTRY{0xAA, 0xAA, 0xAA, 0xAA});
    EXPECT_EQ(GetPaletteEntries(palette, 1, 5, tail.data()), 2u);
    EXPECT_EQ(tail[0], entries[1]);
    EXPECT_EQ(tail[1], entries[2]);
    EXPECT_EQ(tail[2], (PALETTEENTRY{0xAA, 0xAA, 0xAA, 0xAA}));
    EXPECT_EQ(GetPaletteEntries(palette, 3, 1, tail.data()), 0u);

    EXPECT_EQ(DeleteObject(palette), TRUE);
    EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 0u) << "a deleted palette is stale";
    EXPECT_EQ(DeleteObject(palette), FALSE);
}

TEST_F(PaletteTest, NoEntriesNoPalette)
{
    std::vector<uint32_t> empty = logicalPalette({});
    EXPECT_EQ(CreatePalette(reinterpret_cast<LOGPALETTE*>(empty.data())), nullptr);
    EXPECT_EQ(CreatePalette(nullptr), nullptr);
    EXPECT_EQ(GetPaletteEntries(nullptr, 0, 0, nullptr), 0u);
    HDC dc = GetDC(nullptr);
    EXPECT_EQ(GetPaletteEntries(reinterpret_cast<HPALETTE>(dc), 0, 0, nullptr), 0u);
    ReleaseDC(nullptr, dc);
}

}  // namespace
