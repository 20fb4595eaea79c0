#include "host/images/png_stripes.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <exception>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>

#include "host/toolkit/host_codes.h"
#include "host/toolkit/palette.h"
#include "host/toolkit/toolkit_error.h"
#include "host/workers/ordered_pool.h"

namespace {

constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr size_t WINDOW_BYTES = 32768;           // deflate's window, and so the dictionary's size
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
// Compressed bytes are kept in pieces of this size; it divides MAX_CHUNK_BYTES, so that an IDAT
// chunk holds whole pieces.
constexpr size_t PIECE_BYTES = size_t{64} << 10;
constexpr size_t MAX_CHUNK_BYTES = size_t{1} << 30;

enum Filter : uint8_t { FILTER_NONE, FILTER_SUB, FILTER_UP, FILTER_AVERAGE, FILTER_PAETH, FILTER_KINDS };

// How the picture's rows look to the PNG filters.
struct RowShape {
    size_t bytes;      // bytes of one row, without the filter byte
    size_t distance;   // bytes back to the same sample of the pixel before
    bool swapColours;  // rows are stored blue first
    bool filtered;     // palette pictures are left unfiltered, as libpng leaves them
};

RowShape rowShape(const Picture& picture)
{
    const auto width = static_cast<size_t>(picture.width);
    if (picture.bitsPerPixel == 24) return {3 * width, 3, picture.blueFirst, true};
    return {(width * static_cast<size_t>(picture.bitsPerPixel) + 7) / 8, 1, false, false};
}

// The predictor of the same name in the PNG format, without branches so that loops over it
// vectorise.
inline uint8_t paeth(int a, int b, int c)
{
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    const int bOrC = pb <= pc ? b : c;
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : bOrC);
}

// The row filtered by one filter against the row above it, into out. Samples left of the first
// pixel count as 0; each filter has its own loop, with no test inside it.
void applyFilter(Filter filter, const uint8_t* row, const uint8_t* above, size_t bytes, size_t distance, uint8_t* out)
{
    const size_t lead = std::min(distance, bytes);
    switch (filter) {
    case FILTER_NONE:
        std::copy_n(row, bytes, out);
        break;
    case FILTER_SUB:
        std::copy_n(row, lead, out);
        for (size_t i = lead; i < bytes; ++i) out[i] = static_cast<uint8_t>(row[i] - row[i - distance]);
        break;
    case FILTER_UP:
        for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(row[i] - above[i]);
        break;
    case FILTER_AVERAGE:
        for (size_t i = 0; i < lead; ++i) out[i] = static_cast<uint8_t>(row[i] - above[i] / 2);
        for (size_t i = lead; i < bytes; ++i) {
            out[i] = static_cast<uint8_t>(row[i] - (row[i - distance] + above[i]) / 2);
        }
        break;
    case FILTER_PAETH:
        for (size_t i = 0; i < lead; ++i) out[i] = static_cast<uint8_t>(row[i] - above[i]);
        for (size_t i = lead; i < bytes; ++i) {
            out[i] = static_cast<uint8_t>(row[i] - paeth(row[i - distance], above[i], above[i - distance]));
        }
        break;
    default:
        break;
    }
}

// libpng's heuristic: the filter whose output, read as signed bytes, sums smallest.
uint64_t signedSum(const uint8_t* bytes, size_t count)
{
    uint64_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
        const auto value = static_cast<int8_t>(bytes[i]);
        sum += static_cast<uint32_t>(value < 0 ? -value : value);
    }
    return sum;
}

// Upright row y as the PNG stores it, red first.
class RowSource {
public:
    RowSource(const Picture& picture, const RowShape& shape) : picture_(picture), shape_(shape), swapped_(shape.bytes) {}

    const uint8_t* row(int32_t y)
    {
        const uint8_t* stored = picture_.row(y).data();
        if (!shape_.swapColours) return stored;
        for (size_t i = 0; i + 2 < shape_.bytes; i += 3) {
            swapped_[i] = stored[i + 2];
            swapped_[i + 1] = stored[i + 1];
            swapped_[i + 2] = stored[i];
        }
        return swapped_.data();
    }

private:
    const Picture& picture_;
    const RowShape& shape_;
    std::vector<uint8_t> swapped_;
};

// The picture's rows filtered one after another from a first row, the row above kept from one
// call to the next as the filters need it.
class RowFilter {
public:
    RowFilter(const Picture& picture, const RowShape& shape, bool adaptive, int32_t first)
        : source_(picture, shape), shape_(shape), adaptive_(adaptive), next_(first), above_(shape.bytes, 0),
          current_(shape.bytes), trial_(shape.bytes)
    {
        if (first > 0) std::copy_n(source_.row(first - 1), shape.bytes, above_.begin());
    }

    int32_t next() const { return next_; }

    // Rows up to end - 1, each a filter byte and its filtered samples, appended to out.
    void filterUntil(int32_t end, std::vector<uint8_t>& out)
    {
        for (; next_ < end; ++next_) {
            std::copy_n(source_.row(next_), shape_.bytes, current_.begin());
            const size_t at = out.size();
            out.resize(at + 1 + shape_.bytes);
            out[at] = filterRow(out.data() + at + 1);
            std::swap(above_, current_);
        }
    }

private:
    // The current row filtered into out; the filter it used.
    Filter filterRow(uint8_t* out)
    {
        const size_t bytes = shape_.bytes;
        if (!shape_.filtered) {
            std::copy(current_.begin(), current_.end(), out);
            return FILTER_NONE;
        }
        if (!adaptive_) {
            applyFilter(FILTER_UP, current_.data(), above_.data(), bytes, shape_.distance, out);
            return FILTER_UP;
        }
        Filter chosen = FILTER_NONE;
        std::copy(current_.begin(), current_.end(), out);
        uint64_t best = signedSum(out, bytes);
        for (uint8_t f = FILTER_SUB; f < FILTER_KINDS; ++f) {
            applyFilter(Filter(f), current_.data(), above_.data(), bytes, shape_.distance, trial_.data());
            const uint64_t sum = signedSum(trial_.data(), bytes);
            if (sum < best) {
                best = sum;
                chosen = Filter(f);
                std::copy(trial_.begin(), trial_.end(), out);
            }
        }
        return chosen;
    }

    RowSource source_;
    const RowShape& shape_;
    bool adaptive_;
    int32_t next_;
    std::vector<uint8_t> above_, current_, trial_;
};

// Compressed bytes in pieces of PIECE_BYTES, each full but the last, so that a stripe grows by
// what deflate gives it without copying what it holds.
using Pieces = std::vector<std::vector<uint8_t>>;

struct Stripe {
    int32_t first = 0, end = 0;  // rows
    Pieces deflated;
    uLong adler = 1;
    size_t filteredBytes = 0;
};

[[noreturn]] void failZlib(const char* what) { throw ToolkitError(HOST_ERR_OUTPUT, std::string("cannot compress the PNG: ") + what); }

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
        if (deflateInto(z, ending, stripe.deflated) != (ending == Z_FINISH ? Z_STREAM_END : Z_OK) || z.avail_in != 0) {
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
    if (deflateOnce(z, Z_SYNC_FLUSH, out) != Z_OK || (z.avail_out == 0 && deflateInto(z, Z_BLOCK, out) != Z_OK)) {
        failZlib("deflate failed");
    }
}

// One stripe as raw deflate data that carries on from the rows before it, filtered and
// compressed a batch of rows at a time, so that only a batch of filtered rows is ever held.
void deflateStripe(const Picture& picture, const RowShape& shape, const PngStripeSettings& settings, Stripe& stripe,
                   bool last)
{
    // The dictionary is what the decoder's window holds here: the end of the rows before.
    const auto rowsBack = static_cast<int32_t>(std::min<size_t>(
        static_cast<size_t>(stripe.first), (WINDOW_BYTES + shape.bytes) / (shape.bytes + 1)));
    RowFilter rows(picture, shape, settings.adaptive, stripe.first - rowsBack);
    std::vector<uint8_t> filtered;
    rows.filterUntil(stripe.first, filtered);
    const size_t dictionaryBytes = std::min(filtered.size(), WINDOW_BYTES);

    z_stream z{};
    if (deflateInit2(&z, settings.level, Z_DEFLATED, -15, 8, settings.strategy) != Z_OK) failZlib("no memory");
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
    const auto rowsPerBatch = static_cast<int32_t>(std::clamp<size_t>(BATCH_BYTES / (shape.bytes + 1), 1, INT32_MAX));
    while (rows.next() < stripe.end) {
        filtered.clear();
        rows.filterUntil(rows.next() + std::min(rowsPerBatch, stripe.end - rows.next()), filtered);
        const bool stripeEnds = rows.next() == stripe.end;
        deflateBytes(z, filtered, !stripeEnds ? Z_NO_FLUSH : last ? Z_FINISH : Z_BLOCK, stripe);
    }
    if (!last) endOnByteBoundary(z, stripe.deflated);
    stripe.deflated.back().shrink_to_fit();  // a stripe waiting its turn holds only what it compressed to
}

std::vector<Stripe> cutIntoStripes(int32_t height, const RowShape& shape)
{
    const size_t total = static_cast<size_t>(height) * (shape.bytes + 1);
    const size_t stripeBytes = std::clamp(total / STRIPES, MIN_STRIPE_BYTES, MAX_STRIPE_BYTES);
    const auto rowsPerStripe = static_cast<int32_t>(std::clamp<size_t>(stripeBytes / (shape.bytes + 1), 1, INT32_MAX));
    std::vector<Stripe> stripes;
    for (int32_t first = 0; first < height; first += std::min(rowsPerStripe, height - first)) {
        Stripe stripe;
        stripe.first = first;
        stripe.end = first + std::min(rowsPerStripe, height - first);
        stripes.push_back(std::move(stripe));
    }
    return stripes;
}

// Deflates the stripes on up to `threads` threads and hands each to deliver in order, as soon as
// it and those before it are done. Threads run at most a few stripes ahead of the one being
// delivered, so the stripes held in memory stay a few per thread, whatever the picture's size.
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

void putBigEndian(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// A chunk of the given type whose data are the parts, one after another.
void appendChunk(std::vector<uint8_t>& out, const char type[5], std::span<const std::span<const uint8_t>> parts)
{
    size_t length = 0;
    for (const auto& part : parts) length += part.size();
    putBigEndian(out, static_cast<uint32_t>(length));
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    uLong crc = crc32(0, out.data() + typeAt, 4);
    for (const auto& part : parts) {
        for (size_t at = 0; at < part.size(); at += UINT32_MAX) {
            crc = crc32(crc, part.data() + at, static_cast<uInt>(std::min<size_t>(part.size() - at, UINT32_MAX)));
        }
    }
    putBigEndian(out, static_cast<uint32_t>(crc));
}

void appendChunk(std::vector<uint8_t>& out, const char type[5], std::initializer_list<std::span<const uint8_t>> parts)
{
    appendChunk(out, type, std::span(parts.begin(), parts.size()));
}

std::vector<uint8_t> headerChunks(const Picture& picture)
{
    const bool indexed = picture.bitsPerPixel <= 8;
    std::vector<uint8_t> out(PNG_SIGNATURE, PNG_SIGNATURE + sizeof PNG_SIGNATURE);
    std::vector<uint8_t> ihdr;
    putBigEndian(ihdr, static_cast<uint32_t>(picture.width));
    putBigEndian(ihdr, static_cast<uint32_t>(picture.height));
    ihdr.push_back(static_cast<uint8_t>(indexed ? picture.bitsPerPixel : 8));
    ihdr.push_back(indexed ? 3 : 2);  // palette, or red, green, blue
    ihdr.insert(ihdr.end(), {0, 0, 0});  // deflate, adaptive filtering, no interlace
    appendChunk(out, "IHDR", {ihdr});
    if (indexed) {
        std::vector<uint8_t> plte;
        for (const Rgb& c : fullPalette(picture.palette, picture.bitsPerPixel)) plte.insert(plte.end(), {c.red, c.green, c.blue});
        appendChunk(out, "PLTE", {plte});
    }
    if (picture.xPelsPerMeter > 0 && picture.yPelsPerMeter > 0) {
        std::vector<uint8_t> phys;
        putBigEndian(phys, static_cast<uint32_t>(picture.xPelsPerMeter));
        putBigEndian(phys, static_cast<uint32_t>(picture.yPelsPerMeter));
        phys.push_back(1);  // the metre
        appendChunk(out, "pHYs", {phys});
    }
    return out;
}

// The zlib stream header for a 32 KiB window, its level hint matching the level used.
std::vector<uint8_t> zlibHeader(int level)
{
    const uint8_t hint = level <= 1 ? 0 : level <= 5 ? 1 : level == 6 ? 2 : 3;
    const uint8_t cmf = 0x78;
    uint8_t flg = static_cast<uint8_t>(hint << 6);
    flg = static_cast<uint8_t>(flg + (31 - (cmf * 256 + flg) % 31) % 31);
    return {cmf, flg};
}

}  // namespace

void writeStripedPng(const Picture& picture, const PngStripeSettings& settings, const PngSink& write)
{
    if (picture.width <= 0 || picture.height <= 0) throw ToolkitError(HOST_ERR_OUTPUT, "an empty picture has no PNG form");
    const RowShape shape = rowShape(picture);
    std::vector<Stripe> stripes = cutIntoStripes(picture.height, shape);
    write(headerChunks(picture));

    const std::vector<uint8_t> head = zlibHeader(settings.level);
    constexpr size_t PIECES_PER_CHUNK = MAX_CHUNK_BYTES / PIECE_BYTES;
    uLong adler = 1;
    // A stripe's chunks are handed over in one piece: a file takes few large writes much more
    // quickly than many small ones.
    std::vector<uint8_t> chunks;
    deflateInOrder(picture, shape, settings, stripes, [&](Stripe& stripe, size_t i) {
        adler = i == 0 ? stripe.adler : adler32_combine(adler, stripe.adler, static_cast<z_off_t>(stripe.filteredBytes));
        std::vector<uint8_t> trailer;
        putBigEndian(trailer, static_cast<uint32_t>(adler));
        const Pieces& pieces = stripe.deflated;
        std::vector<std::span<const uint8_t>> parts;
        chunks.clear();
        size_t at = 0;
        do {
            parts.clear();
            if (i == 0 && at == 0) parts.emplace_back(head);
            const size_t end = std::min(pieces.size(), at + PIECES_PER_CHUNK);
            for (; at < end; ++at) parts.emplace_back(pieces[at]);
            if (i + 1 == stripes.size() && at == pieces.size()) parts.emplace_back(trailer);
            appendChunk(chunks, "IDAT", parts);
        } while (at < pieces.size());
        Pieces().swap(stripe.deflated);
        write(chunks);
    });
    chunks.clear();
    appendChunk(chunks, "IEND", {});
    write(chunks);
}

std::vector<uint8_t> encodeStripedPng(const Picture& picture, const PngStripeSettings& settings)
{
    std::vector<uint8_t> out;
    writeStripedPng(picture, settings, [&](std::span<const uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); });
    return out;
}
