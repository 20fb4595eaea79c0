// The striped deflate under the PNG writer: the filtered rows cut into horizontal stripes, each
// deflated on its own with the previous stripe's last 32 KiB as its dictionary and ended on a
// byte boundary, so that the stripes joined in order are one zlib stream. The stripes do not
// depend on the number of threads, so neither do the bytes.
// Each call has its own threads and stripes: any number may run at once.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "host/images/png_row_filters.h"
#include "host/images/png_writer.h"
#include "host/toolkit/picture.h"

namespace images {

// Compressed bytes are kept in pieces of this size, so that a stripe grows by what deflate gives
// it without copying what it holds.
constexpr size_t PIECE_BYTES = size_t{64} << 10;

// Pieces of PIECE_BYTES, each full but the last.
using Pieces = std::vector<std::vector<uint8_t>>;

struct Stripe {
    int32_t first = 0, end = 0;  // rows
    Pieces deflated;             // raw deflate data, ending the stream when the stripe is the last
    uLong adler = 1;             // the Adler-32 of the stripe's filtered rows alone
    size_t filteredBytes = 0;
};

// The stripes of a picture of that height, of about stripeBytes filtered bytes each (0: the
// default cut): their rows, nothing compressed yet.
std::vector<Stripe> cutIntoStripes(int32_t height, const RowShape& shape, size_t stripeBytes);

// Deflates the stripes on up to settings.threads threads and hands each to deliver in order, as
// soon as it and those before it are done. Threads run at most a few stripes ahead of the one
// being delivered, so the stripes held in memory stay a few per thread, whatever the picture's
// size. Throws ToolkitError(HOST_ERR_OUTPUT) when zlib fails, and what deliver throws.
void deflateInOrder(const toolkit::Picture& picture, const RowShape& shape, const PngStripeSettings& settings,
                    std::vector<Stripe>& stripes, const std::function<void(Stripe&, size_t)>& deliver);

// deflate's window, and so the dictionary's size and the window a zlib header declares at most.
constexpr size_t WINDOW_BYTES = 32768;

// The smallest window a zlib header can declare that holds that many bytes: a power of two from
// 256 bytes to WINDOW_BYTES.
size_t smallestWindow(size_t bytes);

// The zlib stream header declaring that window (a power of two from 256 bytes to WINDOW_BYTES),
// its level hint matching the level used.
std::vector<uint8_t> zlibHeader(int level, size_t windowBytes = WINDOW_BYTES);

}  // namespace images
