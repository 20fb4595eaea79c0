// A picture's colours, counted, and reduced to a palette when it has more than a palette holds:
// median cut chooses the palette, and error diffusion spreads each pixel's error over the
// neighbours still to come (7/16 right, 3/16, 5/16 and 1/16 on the row below) so that areas
// keep their average colour.
// Pure functions over the caller's picture: any number of threads may call them at once.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "host/toolkit/picture.h"

namespace toolkit {

// The picture's distinct colours in the order they first appear, top row first; none when it
// has more than limit.
std::optional<std::vector<Rgb>> distinctColours(const Picture& picture, size_t limit);

// At most count colours that stand for the picture's: its histogram, at 5 bits per channel, is
// cut at the median of the longest side of the fullest box until there are count boxes, and each
// box gives the mean of its pixels.
std::vector<Rgb> medianCutPalette(const Picture& picture, size_t count);

// The picture's rows as palette indices of bits (1, 4 or 8) each, packed high bits first and
// padded as in a DIB, in the order of picture.rows, with error diffusion from the top row down:
// the rows as they will be saved, so the memory is no more than theirs. Throws
// ToolkitError(HOST_ERR_TOO_LARGE) when those rows are beyond TARGET_MAX_BYTES.
std::vector<uint8_t> ditherToPalette(const Picture& picture, const std::vector<Rgb>& palette, int32_t bits);

// Sets pixel x of a row of indices of bits (1, 4 or 8) each to index, whose other bits are 0.
void putIndex(uint8_t* row, int32_t bits, size_t x, uint8_t index);

}  // namespace toolkit
