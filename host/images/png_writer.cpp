#include "host/images/png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <span>

#include "host/images/png_chunks.h"
#include "host/images/png_row_filters.h"
#include "host/images/png_stripe_deflate.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/toolkit_error.h"

namespace images {

using namespace toolkit;

// An IDAT chunk of a stripe's own holds whole pieces of it.
static_assert(MAX_CHUNK_BYTES % PIECE_BYTES == 0);

namespace {

// A stripe's chunks are handed over in one piece, or in pieces of about this size when it is
// larger (the one stripe of the best compression): a file takes few large writes much more
// quickly than many small ones, and the default stripes never come near it. Each compressed
// piece is let go once copied, so a stripe's bytes are held about once, not twice.
constexpr size_t HANDOVER_BYTES = size_t{8} << 20;

// Where the IDAT chunks of a stripe gather before they are handed over: the zlib header goes
// before the first stripe and the trailer after the last, empty for the others.
struct StripeOut {
    std::span<const uint8_t> head, trailer;
    std::vector<uint8_t>& chunks;
    const PngSink& write;

    void handOverWhenFull()
    {
        if (chunks.size() < HANDOVER_BYTES) return;
        write(chunks);
        chunks.clear();
    }
};

// The stripe as IDAT chunks of its own, of whole pieces up to MAX_CHUNK_BYTES.
void chunkStripe(Pieces& pieces, StripeOut& out)
{
    constexpr size_t PIECES_PER_CHUNK = MAX_CHUNK_BYTES / PIECE_BYTES;
    size_t at = 0;
    do {
        const size_t end = std::min(pieces.size(), at + PIECES_PER_CHUNK);
        const bool withHead = at == 0, withTrailer = end == pieces.size();
        size_t length = (withHead ? out.head.size() : 0) + (withTrailer ? out.trailer.size() : 0);
        for (size_t k = at; k < end; ++k) length += pieces[k].size();
        ChunkWriter chunk(out.chunks, "IDAT", length);
        if (withHead) chunk.add(out.head);
        for (; at < end; ++at) {
            chunk.add(pieces[at]);
            std::vector<uint8_t>().swap(pieces[at]);
            out.handOverWhenFull();
        }
        if (withTrailer) chunk.add(out.trailer);
        chunk.finish();
    } while (at < pieces.size());
}

// The stripe into chunks of a fixed size that run on from the stripe before.
void cutStripe(Pieces& pieces, ChunkCutter& cutter, bool last, StripeOut& out)
{
    cutter.add(out.head);
    for (std::vector<uint8_t>& piece : pieces) {
        cutter.add(piece);
        std::vector<uint8_t>().swap(piece);
        out.handOverWhenFull();
    }
    cutter.add(out.trailer);
    if (last) cutter.finish();
}

}  // namespace

void writeStripedPng(const Picture& picture, const PngStripeSettings& settings, const PngSink& write)
{
    if (picture.width <= 0 || picture.height <= 0)
        throw ToolkitError(HOST_ERR_OUTPUT, "an empty picture has no PNG form");
    const RowShape shape = rowShape(picture);
    std::vector<Stripe> stripes = cutIntoStripes(picture.height, shape, settings.stripeBytes);
    write(headerChunks(picture));

    // With one stripe the rows are the whole stream, and every back-reference stays within them.
    const size_t filteredBytes = static_cast<size_t>(picture.height) * (shape.bytes + 1);
    const std::vector<uint8_t> head = zlibHeader(
        settings.level,
        settings.smallestWindow && stripes.size() == 1 ? smallestWindow(filteredBytes) : WINDOW_BYTES);
    uLong adler = 1;
    std::vector<uint8_t> chunks;
    ChunkCutter cutter(chunks, "IDAT", settings.idatBytes);
    deflateInOrder(picture, shape, settings, stripes, [&](Stripe& stripe, size_t i) {
        adler = i == 0 ? stripe.adler
                       : adler32_combine(adler, stripe.adler, static_cast<z_off_t>(stripe.filteredBytes));
        std::vector<uint8_t> trailer;
        putBigEndian(trailer, static_cast<uint32_t>(adler));
        const bool last = i + 1 == stripes.size();
        StripeOut out{.head = i == 0 ? std::span<const uint8_t>(head) : std::span<const uint8_t>(),
                      .trailer = last ? std::span<const uint8_t>(trailer) : std::span<const uint8_t>(),
                      .chunks = chunks,
                      .write = write};
        chunks.clear();
        if (settings.idatBytes > 0)
            cutStripe(stripe.deflated, cutter, last, out);
        else
            chunkStripe(stripe.deflated, out);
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
    writeStripedPng(picture, settings, [&](std::span<const uint8_t> bytes) {
        out.insert(out.end(), bytes.begin(), bytes.end());
    });
    return out;
}

}  // namespace images
