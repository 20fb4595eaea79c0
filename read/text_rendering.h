// What the text kinds share: the screen font's metrics, the picture a text's extent makes, and
// the load that draws a text into a one-bit work bitmap and hands its rows to the host. Each
// kind counts its own characters (TextExtent) and draws its own lines (TextDrawer).
// Plain functions over the host's records: calls on different requests may run at once.
#pragma once

#include <cstdint>

#include "read/readers.h"

struct TextExtent {
    uint64_t lines;   // LF count
    uint64_t widest;  // characters in the widest line
};

// The metrics of the screen's default font; zero when the platform has none to give.
TEXTMETRICA screenFontMetrics();

// Describes the picture of a text of that extent: a line of the font's height for each LF and
// one more, as wide as the widest line in average character widths, one bit per pixel.
FilterResult describeTextPicture(InfoRequest* request, const TextExtent& extent);

// Draws a text's lines through the DC, one font height apart; length bytes of text, followed by
// the terminator's zero bytes. 1, or 0 when there is no room for a line buffer.
using TextDrawer = FilterResult (*)(HDC dc, const uint8_t* text, uint32_t length);

// Reads the entry, puts terminatorBytes zero bytes after it, draws it with draw onto a white work
// bitmap of the target's size and delivers the rows, bottom row first.
FilterResult renderText(LoadRequest* request, LoadPalettes* palettes, int32_t handle,
                        const ClipDirEntry& entry, TextDrawer draw, uint32_t terminatorBytes);
