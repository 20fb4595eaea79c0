#include "host/images/image_writers.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>

#include "clip/clip_layout.h"
#include "dib/dib_layout.h"
#include "host/images/png_writer.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/palette.h"
#include "host/toolkit/toolkit_error.h"
#include "host/workers/processors.h"

namespace images {

using namespace workers;
using namespace toolkit;

namespace {

constexpr uint32_t BMP_FILE_HEADER_SIZE = 14;
// The zlib stream in each of libpng's IDAT chunks but the last: its output buffer's default size.
constexpr size_t LIBPNG_IDAT_BYTES = 8192;

// Palette pictures keep libpng's choice of no filter, which suits them; truecolour ones keep its
// adaptive filters and its strategy for filtered rows. zlib's run-length strategy would be much
// quicker, and as small on photographs, but it cannot reach back for a repeated glyph or icon, so
// screenshots came out a third larger or more; only --compression fast takes it.
PngStripeSettings stripeSettings(const Picture& picture, const PngOptions& options)
{
    const bool fast = options.compression == PngCompression::Fast;
    const bool best = options.compression == PngCompression::Best;
    const bool truecolour = picture.bitsPerPixel > 8;
    PngStripeSettings settings;
    settings.level = fast ? 1 : best ? 9 : 6;
    settings.strategy = truecolour ? (fast ? Z_RLE : Z_FILTERED) : Z_DEFAULT_STRATEGY;
    settings.adaptive = !fast;
    settings.threads = options.threads > 0 ? options.threads : availableProcessors();
    // The best is the whole picture as one stripe, as the file libpng writes at level 9 byte for
    // byte, so that a file written before the writer was striped comes out the same: rows
    // filtered among the filters libpng tries, a small picture's stream declaring the smallest
    // window that holds its rows, and IDAT chunks of libpng's 8 KiB. The default stripes would
    // cost well-compressing pictures a few per cent; stripes of a few MiB would keep within a
    // tenth of one, but the smallest file is what best promises.
    if (best) {
        settings.stripeBytes = SIZE_MAX;
        settings.libpngFilterSet = true;
        settings.smallestWindow = true;
        settings.idatBytes = LIBPNG_IDAT_BYTES;
    }
    return settings;
}

void putU32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

void writePng(const Picture& picture, const PngOptions& options, const PngSink& write)
{
    writeStripedPng(picture, stripeSettings(picture, options), write);
}

std::vector<uint8_t> encodePng(const Picture& picture, const PngOptions& options)
{
    return encodeStripedPng(picture, stripeSettings(picture, options));
}

BmpFile encodeBmp(const Picture& picture)
{
    const bool indexed = picture.bitsPerPixel <= 8;
    const uint32_t tableBytes = indexed ? 4u << picture.bitsPerPixel : 0;
    const uint32_t pixelOffset = BMP_FILE_HEADER_SIZE + DIB_HEADER_SIZE + tableBytes;
    const uint64_t imageBytes = uint64_t{picture.stride} * static_cast<uint64_t>(picture.height);
    if (pixelOffset + imageBytes > UINT32_MAX) {
        throw ToolkitError(HOST_ERR_OUTPUT, "the picture is too large for a BMP file");
    }
    BmpFile file;
    file.head.resize(pixelOffset);
    uint8_t* head = file.head.data();
    head[0] = 'B';
    head[1] = 'M';
    putU32(head + 2, static_cast<uint32_t>(pixelOffset + imageBytes));
    putU32(head + 10, pixelOffset);
    DibHeader header =
        uncompressedDibHeader(picture.width, picture.height, static_cast<uint16_t>(picture.bitsPerPixel),
                              static_cast<uint32_t>(imageBytes));
    header.biXPelsPerMeter = picture.xPelsPerMeter;
    header.biYPelsPerMeter = picture.yPelsPerMeter;
    encodeDibHeader(header, head + BMP_FILE_HEADER_SIZE);
    uint8_t* entry = head + BMP_FILE_HEADER_SIZE + DIB_HEADER_SIZE;
    if (indexed) {
        for (const Rgb& c : fullPalette(picture.palette, picture.bitsPerPixel)) {
            *entry++ = c.blue;
            *entry++ = c.green;
            *entry++ = c.red;
            *entry++ = 0;
        }
    }

    // A BMP stores the bottom row first and 24-bit pixels blue first, as a DIB delivers them.
    if (picture.bottomUp && (indexed || picture.blueFirst) && picture.holdsEveryRow()) {
        file.pictureRows = picture.rows;
        return file;
    }
    file.convertedRows.resize(imageBytes);
    uint8_t* out = file.convertedRows.data();
    for (int32_t y = picture.height - 1; y >= 0; --y, out += picture.stride) {
        const auto row = picture.row(y);
        std::copy(row.begin(), row.end(), out);
        if (!indexed && !picture.blueFirst) {
            for (size_t i = 0; i + 3 <= static_cast<size_t>(picture.width) * 3; i += 3)
                std::swap(out[i], out[i + 2]);
        }
    }
    return file;
}

}  // namespace images
