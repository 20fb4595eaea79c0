// A PNG written on many threads: the filtered rows are cut into horizontal stripes, each
// deflated on its own thread with the previous stripe's last 32 KiB as its dictionary and ended
// with a sync flush, so the stripes joined in order are one zlib stream; each stripe is its own
// IDAT chunk, and the stream's Adler-32 is combined from the stripes' own. The stripes do not
// depend on the number of threads, so neither does the file.
#pragma once

#include <cstdint>
#include <vector>

#include "host/toolkit/picture.h"

struct PngStripeSettings {
    int level = 6;         // zlib's compression level
    int strategy = 0;      // zlib's strategy: Z_DEFAULT_STRATEGY, Z_RLE, ...
    bool adaptive = true;  // choose each row's filter as libpng does; otherwise Up for every row
    unsigned threads = 1;  // threads to deflate on, at least 1
};

// The whole PNG file of the picture: 1, 4 and 8 bits as a palette PNG of that depth, 24 bits
// as RGB, with pHYs when the resolution is known in both directions. Throws
// ToolkitError(HOST_ERR_OUTPUT) when zlib fails.
std::vector<uint8_t> encodeStripedPng(const Picture& picture, const PngStripeSettings& settings);
