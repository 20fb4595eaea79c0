#include "host/images/image_writers.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <string>

#include "clip/clip_layout.h"
#include "dib/dib_layout.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/palette.h"
#include "host/images/png_writer.h"
#include "host/workers/processors.h"
#include "host/toolkit/toolkit_error.h"

namespace {

constexpr uint32_t BMP_FILE_HEADER_SIZE = 14;

// Where libpng's callbacks put the encoded bytes and the encoder's complaint.
struct LibpngOutput {
    std::vector<uint8_t>* bytes;
    std::string error;
};

void failPng(png_structp png, png_const_charp message)
{
    auto* sink = static_cast<LibpngOutput*>(png_get_error_ptr(png));
    try {
        sink->error = message;
    } catch (...) {
    }
    png_longjmp(png, 1);
}

void ignorePngWarning(png_structp, png_const_charp) {}

void appendPngBytes(png_structp png, png_bytep data, size_t size)
{
    auto* sink = static_cast<LibpngOutput*>(png_get_io_ptr(png));
    bool appended = true;
    try {
        sink->bytes->insert(sink->bytes->end(), data, data + size);
    } catch (...) {
        appended = false;
    }
    if (!appended) png_error(png, "out of memory");
}

void flushPngBytes(png_structp) {}

// Only trivially destructible values live in this frame, so an error's longjmp back into it
// skips no destructor.
bool writePngStream(png_structp png, png_infop info, const Picture& picture, const png_color* palette,
                    int paletteSize)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_compression_level(png, 9);
    const bool indexed = picture.bitsPerPixel <= 8;
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height),
                 indexed ? picture.bitsPerPixel : 8, indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (indexed) png_set_PLTE(png, info, palette, paletteSize);
    if (picture.xPelsPerMeter > 0 && picture.yPelsPerMeter > 0) {
        png_set_pHYs(png, info, static_cast<png_uint_32>(picture.xPelsPerMeter),
                     static_cast<png_uint_32>(picture.yPelsPerMeter), PNG_RESOLUTION_METER);
    }
    png_write_info(png, info);
    if (!indexed && picture.blueFirst) png_set_bgr(png);
    for (int32_t y = 0; y < picture.height; ++y) png_write_row(png, picture.row(y).data());
    png_write_end(png, info);
    return true;
}

class PngWriteStruct {
public:
    explicit PngWriteStruct(LibpngOutput& sink)
        : png_(png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, failPng, ignorePngWarning)),
          info_(png_ ? png_create_info_struct(png_) : nullptr)
    {
        if (!info_) {
            png_destroy_write_struct(&png_, nullptr);
            throw ToolkitError(HOST_ERR_OUTPUT, "cannot start the PNG encoder");
        }
        png_set_write_fn(png_, &sink, appendPngBytes, flushPngBytes);
    }
    ~PngWriteStruct() { png_destroy_write_struct(&png_, &info_); }
    PngWriteStruct(const PngWriteStruct&) = delete;
    PngWriteStruct& operator=(const PngWriteStruct&) = delete;

    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

private:
    png_structp png_;
    png_infop info_;
};

// Palette pictures keep libpng's choice of no filter, which suits them; truecolour ones keep its
// adaptive filters and its strategy for filtered rows. zlib's run-length strategy would be much
// quicker, and as small on photographs, but it cannot reach back for a repeated glyph or icon, so
// screenshots came out a third larger or more; only --compression fast takes it.
PngStripeSettings stripeSettings(const Picture& picture, const PngOptions& options)
{
    const bool fast = options.compression == PngCompression::Fast;
    const bool truecolour = picture.bitsPerPixel > 8;
    PngStripeSettings settings;
    settings.level = fast ? 1 : 6;
    settings.strategy = truecolour ? (fast ? Z_RLE : Z_FILTERED) : Z_DEFAULT_STRATEGY;
    settings.adaptive = !fast;
    settings.threads = options.threads > 0 ? options.threads : availableProcessors();
    return settings;
}

void putU32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

void writePng(const Picture& picture, const PngOptions& options, const PngSink& write)
{
    if (options.compression != PngCompression::Best) return writeStripedPng(picture, stripeSettings(picture, options), write);
    write(encodePng(picture, options));
}

std::vector<uint8_t> encodePng(const Picture& picture, const PngOptions& options)
{
    if (options.compression != PngCompression::Best) {
        return encodeStripedPng(picture, stripeSettings(picture, options));
    }

    std::vector<png_color> palette;
    if (picture.bitsPerPixel <= 8) {
        for (const Rgb& c : fullPalette(picture.palette, picture.bitsPerPixel)) {
            palette.push_back({c.red, c.green, c.blue});
        }
    }
    std::vector<uint8_t> bytes;
    LibpngOutput sink{&bytes, {}};
    const PngWriteStruct encoder(sink);
    if (!writePngStream(encoder.png(), encoder.info(), picture, palette.data(), static_cast<int>(palette.size()))) {
        throw ToolkitError(HOST_ERR_OUTPUT, "cannot encode the PNG: " + sink.error);
    }
    return bytes;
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
    DibHeader header = uncompressedDibHeader(picture.width, picture.height,
                                             static_cast<uint16_t>(picture.bitsPerPixel),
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
    if (picture.bottomUp && (indexed || picture.blueFirst)) {
        file.pictureRows = picture.rows;
        return file;
    }
    file.convertedRows.resize(imageBytes);
    uint8_t* out = file.convertedRows.data();
    for (int32_t y = picture.height - 1; y >= 0; --y, out += picture.stride) {
        const auto row = picture.row(y);
        std::copy(row.begin(), row.end(), out);
        if (!indexed && !picture.blueFirst) {
            for (size_t i = 0; i + 3 <= static_cast<size_t>(picture.width) * 3; i += 3) std::swap(out[i], out[i + 2]);
        }
    }
    return file;
}
