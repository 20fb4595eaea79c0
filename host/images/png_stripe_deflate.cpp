#include "host/images/png_stripe_deflate.h"

#include <algorithm>
#include <exception>
#include <span>
#include <string>

#include "host/toolkit/host_codes.h"
#include "host/toolkit/toolkit_error.h"
#include "host/workers/ordered_pool.h"

namespace images {

using namespace workers;
using namespace toolkit;

namespace {

// Filtered bytes per stripe: enough to amortise a sync flush and a thread's start, and small
// enough that a small picture still spreads over several threads.
constexpr size_t MIN_STRIPE_BYTES = size_t{64} << 10;
constexpr size_t MAX_STRIPE_BYTES = size_t{1} << 20;
// Stripes a large picture is cut into, however many threads there are: enough for threads
// that finish early to find more work, and the same file comes out on every machine.
constexpr size_t STRIPES = 64;
// Filtered bytes compressed at a time (or one row, when a row is longer): few enough to stay in
// the cache, many enough to keep zlib's calls few.
constexpr size_t BATCH_BYTES = size_t{32} << 10;

[[noreturn]] void failZlib(const char* what)
{
    throw ToolkitError(HOST_ERR_OUTPUT, std::string("cannot compress the PNG: ") + what);
}

// One call of deflate with the flush, into the room left in out's last piece or a new piece.
int deflateOnce(z_stream& z, int flush, Pieces& out)
{
    if (out.empty() || out.back().size() == PIECE_BYTES) out.emplace_back().reserve(PIECE_BYTES);
    std::vector<uint8_t>& piece = out.back();
    const size_t used = piece.size();
    piece.resize(PIECE_BYTES);
    z.next_out = piece.data() + used;
    z.avail_out = static_cast<uInt>(PIECE_BYTES - used);
    const int result = deflate(&z, flush);
    piece.resize(PIECE_BYTES - z.avail_out);
    return result;
}

// Deflate with the flush until it leaves room in out, so that it has taken all its input and put
// out all it can; deflate's last result.
int deflateInto(z_stream& z, int flush, Pieces& out)
{
    int result = Z_OK;
    do {
        result = deflateOnce(z, flush, out);
    } while (result == Z_OK && z.avail_out == 0);
    return result;
}

// The bytes, filtered rows, compressed into the stripe and counted in its Adler-32, in as many
// calls as zlib's 32-bit counts need; the flush is made after the last of them.
void deflateBytes(z_stream& z, std::span<uint8_t> bytes, int flush, Stripe& stripe)
{
    do {
        const std::span<uint8_t> piece = bytes.first(std::min<size_t>(bytes.size(), UINT32_MAX));
        bytes = bytes.subspan(piece.size());
        z.next_in = piece.data();
        z.avail_in = static_cast<uInt>(piece.size());
        stripe.adler = adler32(stripe.adler, piece.data(), z.avail_in);
        stripe.filteredBytes += piece.size();
        const int ending = bytes.empty() ? flush : Z_NO_FLUSH;
        if (deflateInto(z, ending, stripe.deflated) != (ending == Z_FINISH ? Z_STREAM_END : Z_OK) ||
            z.avail_in != 0) {
            failZlib("deflate failed");
        }
    } while (!bytes.empty());
}

// The empty stored block that brings a stripe, its blocks completed with Z_BLOCK, to a byte
// boundary, as a sync flush does. A sync flush that filled the output exactly would add another
// such block when called again, so it is called once, and what it leaves pending is put out with
// Z_BLOCK, which adds nothing.
void endOnByteBoundary(z_stream& z, Pieces& out)
{
    if (deflateOnce(z, Z_SYNC_FLUSH, out) != Z_OK ||
        (z.avail_out == 0 && deflateInto(z, Z_BLOCK, out) != Z_OK)) {
        failZlib("deflate failed");
    }
}

// One stripe as raw deflate data that carries on from the rows before it, filtered and
// compressed a batch of rows at a time, so that only a batch of filtered rows is ever held.
void deflateStripe(const Picture& picture, const RowShape& shape, const PngStripeSettings& settings,
                   Stripe& stripe, bool last)
{
    // The dictionary is what the decoder's window holds here: the end of the rows before.
    const auto rowsBack = static_cast<int32_t>(std::min<size_t>(
        static_cast<size_t>(stripe.first), (WINDOW_BYTES + shape.bytes) / (shape.bytes + 1)));
    const FilterSet filters = !settings.adaptive         ? ONLY_UP
                              : settings.libpngFilterSet ? libpngFilters(picture)
                                                         : ALL_FILTERS;
    RowFilter rows(picture, shape, filters, stripe.first - rowsBack);
    std::vector<uint8_t> filtered;
    rows.filterUntil(stripe.first, filtered);
    const size_t dictionaryBytes = std::min(filtered.size(), WINDOW_BYTES);

    z_stream z{};
    if (deflateInit2(&z, settings.level, Z_DEFLATED, -15, 8, settings.strategy) != Z_OK)
        failZlib("no memory");
    struct End {
        z_stream& z;
        ~End() { deflateEnd(&z); }
    } end{z};
    if (dictionaryBytes > 0 && deflateSetDictionary(&z, filtered.data() + filtered.size() - dictionaryBytes,
                                                    static_cast<uInt>(dictionaryBytes)) != Z_OK) {
        failZlib("the dictionary was refused");
    }

    stripe.deflated.clear();
    stripe.adler = 1;
    stripe.filteredBytes = 0;
    const auto rowsPerBatch =
        static_cast<int32_t>(std::clamp<size_t>(BATCH_BYTES / (shape.bytes + 1), 1, INT32_MAX));
    while (rows.next() < stripe.end) {
        filtered.clear();
        rows.filterUntil(rows.next() + std::min(rowsPerBatch, stripe.end - rows.next()), filtered);
        const bool stripeEnds = rows.next() == stripe.end;
        deflateBytes(z, filtered, !stripeEnds ? Z_NO_FLUSH : last ? Z_FINISH : Z_BLOCK, stripe);
    }
    if (!last) endOnByteBoundary(z, stripe.deflated);
    stripe.deflated.back().shrink_to_fit();  // a stripe waiting its turn holds only what it compressed to
}

}  // namespace

std::vector<Stripe> cutIntoStripes(int32_t height, const RowShape& shape, size_t wantedBytes)
{
    const size_t total = static_cast<size_t>(height) * (shape.bytes + 1);
    const size_t stripeBytes =
        wantedBytes > 0 ? wantedBytes : std::clamp(total / STRIPES, MIN_STRIPE_BYTES, MAX_STRIPE_BYTES);
    const auto rowsPerStripe =
        static_cast<int32_t>(std::clamp<size_t>(stripeBytes / (shape.bytes + 1), 1, INT32_MAX));
    std::vector<Stripe> stripes;
    for (int32_t first = 0; first < height; first += std::min(rowsPerStripe, height - first)) {
        Stripe stripe;
        stripe.first = first;
        stripe.end = first + std::min(rowsPerStripe, height - first);
        stripes.push_back(std::move(stripe));
    }
    return stripes;
}

void deflateInOrder(const Picture& picture, const RowShape& shape, const PngStripeSettings& settings,
                    std::vector<Stripe>& stripes, const std::function<void(Stripe&, size_t)>& deliver)
{
    const size_t count = stripes.size();
    const unsigned threads = std::max(settings.threads, 1u);
    // With no more stripes in flight than threads, a thread that finishes before the oldest
    // stripe is delivered waits idle, about a tenth of the time on 15 threads; half as many again
    // keep them busy for at most half a compressed stripe more per thread.
    const OrderedPool pool{.workers = threads, .ahead = size_t{threads} + threads / 2};
    runInOrder(
        count, pool, [&](size_t i) { deflateStripe(picture, shape, settings, stripes[i], i + 1 == count); },
        [&](size_t i, std::exception_ptr failure) {
            if (failure) std::rethrow_exception(failure);
            deliver(stripes[i], i);
        });
}

size_t smallestWindow(size_t bytes)
{
    size_t window = 256;
    while (window < bytes && window < WINDOW_BYTES) window *= 2;
    return window;
}

std::vector<uint8_t> zlibHeader(int level, size_t windowBytes)
{
    const uint8_t hint = level <= 1 ? 0 : level <= 5 ? 1 : level == 6 ? 2 : 3;
    int windowBits = 8;
    while ((size_t{1} << windowBits) < windowBytes && windowBits < 15) ++windowBits;
    // Deflate, and the window as its base-2 logarithm less 8.
    const auto cmf = static_cast<uint8_t>(8 | (windowBits - 8) << 4);
    uint8_t flg = static_cast<uint8_t>(hint << 6);
    flg = static_cast<uint8_t>(flg + (31 - (cmf * 256 + flg) % 31) % 31);
    return {cmf, flg};
}

}  // namespace images
