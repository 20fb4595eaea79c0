// A PNG written on many threads: the filtered rows are cut into horizontal stripes, each
// deflated on its own thread with the previous stripe's last 32 KiB as its dictionary and ended
// with a sync flush, so the stripes joined in order are one zlib stream; each stripe is its own
// IDAT chunk, or the stream is cut into chunks of a fixed size, and the stream's Adler-32 is
// combined from the stripes' own. The stripes do not depend on the number of threads, so neither
// does the file. Row filters, chunks and the striped deflate have their own files; this one joins
// them.
// Any number of PNGs may be written at once, each call with its own threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "host/toolkit/picture.h"

namespace images {

struct PngStripeSettings {
    int level = 6;         // zlib's compression level
    int strategy = 0;      // zlib's strategy: Z_DEFAULT_STRATEGY, Z_RLE, ...
    bool adaptive = true;  // choose each row's filter by libpng's heuristic; otherwise Up for every row
    // Choose among the filters libpng tries, which on a picture one row high or one pixel wide
    // are fewer than all five (libpngFilters); otherwise among all five.
    bool libpngFilterSet = false;
    unsigned threads = 1;  // threads to deflate on, at least 1
    // Filtered bytes per stripe; 0 cuts the picture into about 64 stripes of 64 KiB to 1 MiB.
    // Fewer, larger stripes compress a little better and spread over fewer threads.
    size_t stripeBytes = 0;
    // Declare in the zlib header the smallest window that holds all the filtered rows, as libpng
    // does, in place of 32 KiB. Only a picture that is one stripe takes it, where no
    // back-reference reaches further than the rows themselves; it is smaller only up to 16 KiB.
    bool smallestWindow = false;
    // The stream cut into IDAT chunks of this many bytes, each full but the last, as libpng cuts
    // it; 0: each stripe its own chunk. Up to this many bytes are held to fill a chunk.
    size_t idatBytes = 0;
};

// Where a PNG goes as it is made, piece after piece in file order. What it throws stops the
// writing and comes out of the writer.
using PngSink = std::function<void(std::span<const uint8_t>)>;

// The PNG file of the picture, handed to write as its stripes are done, so that no more than a
// batch of filtered rows and about one and a half compressed stripes per thread are ever held:
// 1, 4 and 8 bits as a palette PNG of that depth, 24 bits as RGB, with pHYs when the resolution
// is known in both directions. Throws ToolkitError(HOST_ERR_OUTPUT) when zlib fails.
void writeStripedPng(const toolkit::Picture& picture, const PngStripeSettings& settings,
                     const PngSink& write);
// The same file whole, in memory.
std::vector<uint8_t> encodeStripedPng(const toolkit::Picture& picture, const PngStripeSettings& settings);

}  // namespace images
