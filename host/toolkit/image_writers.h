// PNG and BMP files of a loaded picture, upright, with the palette a file of its depth stores.
#pragma once

#include <cstdint>
#include <vector>

#include "host/toolkit/picture.h"

// 1, 4 and 8 bits become a palette PNG of the same depth, 24 bits an RGB PNG. Throws
// ToolkitError(HOST_ERR_OUTPUT) when the encoder fails.
std::vector<uint8_t> encodePng(const Picture& picture);

// A Windows bitmap file of the same depth: bottom row first, colour table for 1 to 8 bits.
std::vector<uint8_t> encodeBmp(const Picture& picture);
