#include "host/images/png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <span>

#include "host/images/png_chunks.h"
#include "host/images/png_row_filters.h"
#include "host/images/png_stripe_deflate.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/toolkit_error.h"

// An IDAT chunk holds whole pieces of a stripe.
static_assert(MAX_CHUNK_BYTES % PIECE_BYTES == 0);

void writeStripedPng(const Picture& picture, const PngStripeSettings& settings, const PngSink& write)
{
    if (picture.width <= 0 || picture.height <= 0) throw ToolkitError(HOST_ERR_OUTPUT, "an empty picture has no PNG form");
    const RowShape shape = rowShape(picture);
    std::vector<Stripe> stripes = cutIntoStripes(picture.height, shape, settings.stripeBytes);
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
