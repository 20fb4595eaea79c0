// Palettes: what a load hands over as Windows palette handles, and what an image file stores.
// Any thread may call the functions at once; a PaletteHandles belongs to one load on one thread.
#pragma once

#include <cstdint>
#include <vector>

#include <windows.h>

#include "host/toolkit/picture.h"

namespace toolkit {

// The first count entries of a palette (fewer when it has fewer; none for a null handle).
std::vector<Rgb> paletteColours(HPALETTE palette, uint32_t count);

// The 2^bitsPerPixel colours that an image of 1 to 8 bits stores: the delivered ones, cut or
// padded with black to the full size, or a grey ramp from black to white when none were delivered.
std::vector<Rgb> fullPalette(const std::vector<Rgb>& delivered, int32_t bitsPerPixel);

// Every distinct palette handle a load handed over, deleted when the owner goes.
class PaletteHandles {
public:
    PaletteHandles() = default;
    ~PaletteHandles();
    PaletteHandles(const PaletteHandles&) = delete;
    PaletteHandles& operator=(const PaletteHandles&) = delete;

    // Ignores null and handles already noted; a load hands over the same one row after row.
    void note(HPALETTE palette)
    {
        if (palette != latest_) noteAnother(palette);
    }
    size_t size() const { return handles_.size(); }

private:
    void noteAnother(HPALETTE palette);

    std::vector<HPALETTE> handles_;
    HPALETTE latest_ = nullptr;  // the handle noted last
};

}  // namespace toolkit
