/*
 * Copies colours out of Windows palette handles, fits them to the size an indexed image stores,
 * and deletes each noted handle once.
 */
#include "host/toolkit/palette.h"

#include <algorithm>

namespace toolkit {

std::vector<Rgb> paletteColours(HPALETTE palette, uint32_t count)
{
    if (!palette || count == 0) return {};
    std::vector<PALETTEENTRY> entries(count);
    const UINT got = GetPaletteEntries(palette, 0, count, entries.data());
    std::vector<Rgb> colours;
    // A failed call returns 0, which leaves the result empty.
    for (UINT i = 0; i < std::min<UINT>(got, count); ++i) {
        colours.push_back({entries[i].peRed, entries[i].peGreen, entries[i].peBlue});
    }
    return colours;
}

std::vector<Rgb> fullPalette(const std::vector<Rgb>& delivered, int32_t bitsPerPixel)
{
    const size_t size = size_t{1} << bitsPerPixel;
    if (delivered.empty()) {
        std::vector<Rgb> ramp(size);
        for (size_t i = 0; i < size; ++i) {
            // At 4 bits, i = 1 gives 255 / 15 = 17 and i = 15 gives 255; bitsPerPixel of at least
            // 1 keeps the divisor above zero.
            const auto grey = static_cast<uint8_t>(i * 255 / (size - 1));
            ramp[i] = {grey, grey, grey};
        }
        return ramp;
    }
    std::vector<Rgb> colours(delivered.begin(), delivered.begin() + std::min(size, delivered.size()));
    colours.resize(size, Rgb{0, 0, 0});
    return colours;
}

PaletteHandles::~PaletteHandles()
{
    for (HPALETTE palette : handles_) DeleteObject(palette);
}

void PaletteHandles::noteAnother(HPALETTE palette)
{
    if (palette && std::find(handles_.begin(), handles_.end(), palette) == handles_.end()) {
        handles_.push_back(palette);
    }
    // Set even for null or a known handle, so note skips the search while the same one repeats.
    latest_ = palette;
}

}  // namespace toolkit
