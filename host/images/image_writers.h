// PNG and BMP files of a loaded picture, upright, with the palette a file of its depth stores.
// Any number of files may be made at once, each call on threads of its own; a PNG's write is
// called only on the thread that called writePng.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "host/images/png_writer.h"
#include "host/toolkit/picture.h"

namespace images {

enum class PngCompression {
    Fast,     // the quickest settings, on every thread
    Default,  // about libpng's size at level 6, on every thread
    Best,     // the file libpng writes at level 9, byte for byte: one stream on one thread
};

struct PngOptions {
    PngCompression compression = PngCompression::Default;
    unsigned threads = 0;  // threads to compress on; 0: the processors available
};

// 1, 4 and 8 bits become a palette PNG of the same depth, 24 bits an RGB PNG, with pHYs in
// pixels per metre when the picture's resolution is known in both directions. The pixels are
// the same whatever the options. Throws ToolkitError(HOST_ERR_OUTPUT) when the encoder fails.
std::vector<uint8_t> encodePng(const toolkit::Picture& picture, const PngOptions& options = {});
// The same file handed to write piece by piece as it is made: with the default and fast settings
// a large picture's PNG is never held whole, only a few compressed stripes per thread; the best
// holds its one compressed stream, and hands it over in writes of a few MiB.
void writePng(const toolkit::Picture& picture, const PngOptions& options, const PngSink& write);

// A Windows bitmap file of the same depth: file header, BITMAPINFOHEADER, the colour table for
// 1 to 8 bits, then the rows bottom row first, each with its padding as the picture has it;
// the header carries the picture's resolution (0 when unknown).
// Rows already in that order (as a DIB delivers them) are written from the picture itself.
struct BmpFile {
    std::vector<uint8_t> head;
    std::span<const uint8_t> pictureRows;  // the picture's own rows, when already in file order
    std::vector<uint8_t> convertedRows;    // otherwise the rows put in file order

    std::span<const uint8_t> rows() const { return convertedRows.empty() ? pictureRows : convertedRows; }
};
BmpFile encodeBmp(const toolkit::Picture& picture);

}  // namespace images
