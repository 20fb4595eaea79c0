// Reads a PNG back with libpng, for checking what the writers and clp produce.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "host/toolkit/picture.h"

struct DecodedPng {
    uint32_t width = 0;
    uint32_t height = 0;
    int bitDepth = 0;    // as the file's header states it
    int colourType = 0;  // PNG_COLOR_TYPE_PALETTE, PNG_COLOR_TYPE_RGB, ...
    uint32_t paletteEntries = 0;
    // pHYs when its unit is the metre: pixels per metre across and down.
    std::optional<std::pair<uint32_t, uint32_t>> pixelsPerMetre;
    std::vector<toolkit::Rgb> pixels;  // every pixel's colour, the top row first
    toolkit::Rgb at(uint32_t x, uint32_t y) const { return pixels[y * width + x]; }
};

// Fails the current test (and returns an empty result) when libpng cannot read the bytes.
DecodedPng decodePng(const std::vector<uint8_t>& bytes);
