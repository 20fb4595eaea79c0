// Palettes from colour tables as DIBs store them.
#include <windows.h>

#include <cstddef>
#include <vector>

#include "kernel/kernel.h"

namespace {

constexpr int32_t LARGEST_PALETTE = 256;
constexpr WORD PALETTE_VERSION = 0x300;

}  // namespace

HPALETTE FILTER_CALL krnCreatePalette(const void* colourTable, int32_t entryCount)
{
    if (!colourTable || entryCount < 1 || entryCount > LARGEST_PALETTE) {
        return nullptr;
    }
    // A LOGPALETTE holds its entries after a four-byte head, as many as the count says.
    struct {
        WORD palVersion;
        WORD palNumEntries;
        PALETTEENTRY entries[LARGEST_PALETTE];
    } block{PALETTE_VERSION, static_cast<WORD>(entryCount), {}};
    static_assert(offsetof(decltype(block), entries) == offsetof(LOGPALETTE, palPalEntry));
    const auto* table = static_cast<const RGBQUAD*>(colourTable);
    for (int32_t i = 0; i < entryCount; ++i) {
        block.entries[i] = PALETTEENTRY{table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0};
    }
    return CreatePalette(reinterpret_cast<const LOGPALETTE*>(&block));
}
