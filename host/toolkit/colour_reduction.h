// A picture's colours, counted, and reduced to a palette when it has more than a palette holds:
// median cut chooses the palette, and error diffusion spreads each pixel's error over the
// neighbours still to come (7/16 right, 3/16, 5/16 and 1/16 on the row below) so that areas
// keep their average colour.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "host/toolkit/picture.h"

// The colour of pixel x in a row of the picture; an index beyond the palette is black.
Rgb pixelColour(const Picture& picture, std::span<const uint8_t> row, int32_t x);

// The picture's distinct colours in the order they first appear, top row first; none when it
// has more than limit.
std::optional<std::vector<Rgb>> distinctColours(const Picture& picture, size_t limit);

// At most count colours that stand for the picture's: its histogram, at 5 bits per channel, is
// cut at the median of the longest side of the fullest box until there are count boxes, and each
// box gives the mean of its pixels.
std::vector<Rgb> medianCutPalette(const Picture& picture, size_t count);

// The palette index of every pixel, with error diffusion from the top row down;
// stored row i's indices start at i × width, in the order of picture.rows.
std::vector<uint8_t> ditherToPalette(const Picture& picture, const std::vector<Rgb>& palette);
