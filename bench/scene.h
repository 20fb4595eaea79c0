// Pictures that compress like real ones: gradients, shapes, text-like strokes and noise, drawn
// the same way every time from a fixed seed.
#pragma once

#include <cstdint>

#include "host/toolkit/picture.h"

// A 24-bit photograph-like scene, stored as a DIB delivers it (bottom row first, blue first).
toolkit::Picture naturalScene(int32_t width, int32_t height);
// An 8-bit screen: flat windows, bars and lines of text-like marks in a 256-colour palette.
toolkit::Picture screenShot(int32_t width, int32_t height);
