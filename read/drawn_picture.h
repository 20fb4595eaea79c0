// The pictures the metafile kinds draw: GDI plays the entry onto a white 24-bit DIB section of
// the picture's size in a memory DC of its own, as the system draws a metafile clip, and the
// section's rows go to the host bottom row first, blue first, at the screen's 96 dots to the
// inch. Plain functions over the host's records, keeping no state: calls on different requests
// may run on several threads at once.
#pragma once

#include <cstdint>

#include "read/readers.h"

// Plays a kind's drawing onto the DC, whose section is white and whose mapping is the DC's
// default, a logical unit a pixel; FILTER_OK, or the failure that ends the load.
using PlayOnto = FilterResult (*)(HDC dc, const void* drawing);

// Puts the 24-bit colour cube in the target, plays the drawing onto a white section of width x
// height and hands its rows to the host. Everything is released in reverse order on every path.
FilterResult deliverDrawnPicture(LoadRequest* request, LoadPalettes* palettes, int32_t width, int32_t height,
                                 PlayOnto play, const void* drawing);

// The whole entry in a block of the module heap, which the caller releases.
FilterResult readEntryBytes(int32_t handle, const ClipDirEntry& entry, uint8_t** bytes);
