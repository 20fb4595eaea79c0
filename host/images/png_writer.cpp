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

// An IDAT chunk holds whole pieces of a stripe.
static_assert(MAX_CHUNK_BYTES % PIECE_BYTES == 0);

namespace {

// A stripe's chunks are handed over in one piece, or in pieces of about this size when it is
// larger (the one stripe of the best compression): a file takes few large writes much more
// quickly than many small ones, and the default stripes never come near it. Each compressed
// piece is let go once copied, so a stripe's bytes are held about once, not twice.
constexpr size_t HANDOVER_BYTES = size_t{8} << 20;

}  // namespace

void writeStripedPng(const Picture& picture, const PngStripeSettings& settings, const PngSink& write)
{
    if (picture.width <= 0 || picture.height <= 0)
        throw ToolkitError(HOST_ERR_OUTPUT, "an empty picture has no PNG form");
    const RowShape shape = rowShape(picture);
    std::vector<Stripe> stripes = cutIntoStripes(picture.height, shape, settings.stripeBytes);
    write(headerChunks(picture));

    const std::vector<uint8_t> head = zlibHeader(settings.level);
    constexpr size_t PIECES_PER_CHUNK = MAX_CHUNK_BYTES / PIECE_BYTES;
    uLong adler = 1;
    std::vector<uint8_t> chunks;
    deflateInOrder(picture, shape, settings, stripes, [&](Stripe& stripe, size_t i) {
        adler = i == 0 ? stripe.adler
                       : adler32_combine(adler, stripe.adler, static_cast<z_off_t>(stripe.filteredBytes));
        std::vector<uint8_t> trailer;
        putBigEndian(trailer, static_cast<uint32_t>(adler));
        Pieces& pieces = stripe.deflated;
        chunks.clear();
        size_t at = 0;
        do {
            const size_t end = std::min(pieces.size(), at + PIECES_PER_CHUNK);
            const bool withHead = i == 0 && at == 0,
                       withTrailer = i + 1 == stripes.size() && end == pieces.size();
            size_t length = (withHead ? head.size() : 0) + (withTrailer ? trailer.size() : 0);
            for (size_t k = at; k < end; ++k) length += pieces[k].size();
            ChunkWriter chunk(chunks, "IDAT", length);
            if (withHead) chunk.add(head);
            for (; at < end; ++at) {
                chunk.add(pieces[at]);
                std::vector<uint8_t>().swap(pieces[at]);
                if (chunks.size() >= HANDOVER_BYTES) {
                    write(chunks);
                    chunks.clear();
                }
            }
            if (withTrailer) chunk.add(trailer);
            chunk.finish();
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
    writeStripedPng(picture, settings, [&](std::span<const uint8_t> bytes) {
        out.insert(out.end(), bytes.begin(), bytes.end());
    });
    return out;
}

}  // namespace images
