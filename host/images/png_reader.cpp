// PNG files through libpng: palette and grey pictures without an alpha channel keep their
// indices, every other colour type and depth becomes 8-bit red, green, blue, alpha composited
// over white; rows join the picture as they are decoded, and an interlaced file's first passes
// are put together once the fifth begins.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "abi/host_records.h"
#include "dib/dib_layout.h"
#include "host/images/byte_source.h"
#include "host/images/image_reader_support.h"
#include "host/toolkit/toolkit_error.h"

namespace images {

using namespace toolkit;

namespace {

// What libpng reads from, and its complaint when it gives up.
struct PngSource {
    ByteSource& bytes;
    std::string error;
    int32_t readFailure = 0;  // when the file itself could not be read: the code and the reason
    std::string readReason;
};

void failPng(png_structp png, png_const_charp message)
{
    auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
    try {
        source->error = message;
    } catch (...) {
    }
    png_longjmp(png, 1);
}

void ignorePngWarning(png_structp, png_const_charp) {}

// No C++ exception may pass through libpng's frames: a failed read is kept and becomes a libpng
// error, which the frame that set the jump turns back into the exception.
void readPngBytes(png_structp png, png_bytep data, size_t size)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    size_t got = 0;
    bool failed = false;
    try {
        got = source->bytes.read(data, size);
    } catch (const ToolkitError& error) {
        failed = true;
        source->readFailure = error.code();
        try {
            source->readReason = error.what();
        } catch (...) {
        }
    }
    if (failed) png_error(png, "the file cannot be read");
    if (got < size) png_error(png, "the file ends before its data does");
}

// The chunks libpng knows whose contents do not change the pixels this reader makes: it
// composites over white and keeps only the resolution (pHYs) and transparency (tRNS).
constexpr png_byte UNUSED_PNG_CHUNKS[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0"
                                         "pCAL\0sCAL\0sBIT\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";

class PngReadStruct {
public:
    explicit PngReadStruct(PngSource& source)
        : png_(png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, failPng, ignorePngWarning)),
          info_(png_ ? png_create_info_struct(png_) : nullptr)
    {
        if (!info_) {
            png_destroy_read_struct(&png_, nullptr, nullptr);
            throw ToolkitError(FILTER_ERR_NOMEM, "cannot start the PNG decoder");
        }
        png_set_read_fn(png_, &source, readPngBytes);
        // libpng allocates a chunk's declared length before reading it, so a text or profile
        // chunk that only claims gigabytes would take them. The chunks the picture is not drawn
        // from are skipped as they are read instead, in small pieces.
        png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
        png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, UNUSED_PNG_CHUNKS,
                                    static_cast<int>(sizeof UNUSED_PNG_CHUNKS / 5));
    }
    ~PngReadStruct() { png_destroy_read_struct(&png_, &info_, nullptr); }
    PngReadStruct(const PngReadStruct&) = delete;
    PngReadStruct& operator=(const PngReadStruct&) = delete;

    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

private:
    png_structp png_;
    png_infop info_;
};

struct PngLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 0;  // 3, or 4 with alpha; 1 for indices
    size_t rowBytes = 0;    // of a whole decoded row
    // A palette or grey picture without an alpha channel keeps its samples as indices, so that
    // it takes no more memory than it is saved in: storedBits a sample as libpng gives them, bits
    // in the picture (2 become 4), each index's colour over white in the palette. Otherwise 24.
    int32_t bits = 24;
    int32_t storedBits = 8;
    int paletteSize = 0;
    Rgb palette[256];
    bool interlaced = false;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
};

int32_t pelsPerMeter(png_uint_32 value) { return value > INT32_MAX ? 0 : static_cast<int32_t>(value); }

void readResolution(png_structp png, png_infop info, PngLayout* layout)
{
    png_uint_32 x = 0, y = 0;
    int unit = PNG_RESOLUTION_UNKNOWN;
    if (png_get_pHYs(png, info, &x, &y, &unit) && unit == PNG_RESOLUTION_METER) {
        layout->xPelsPerMeter = pelsPerMeter(x);
        layout->yPelsPerMeter = pelsPerMeter(y);
    }
}

// The colours a palette or grey picture's indices stand for, as libpng would expand them: grey
// samples scaled to 8 bits, an index past the palette black, a tRNS alpha composited over white.
// A 16-bit grey with a transparent value stays 24-bit: its transparency is finer than 8 bits.
void takeIndices(png_structp png, png_infop info, PngLayout* layout)
{
    const int type = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    png_bytep alpha = nullptr;
    int alphas = 0;
    png_color_16p transparent = nullptr;
    const bool hasTransparency = png_get_tRNS(png, info, &alpha, &alphas, &transparent) != 0;
    if (type == PNG_COLOR_TYPE_PALETTE) {
        png_colorp colours = nullptr;
        int count = 0;
        if (!png_get_PLTE(png, info, &colours, &count) || count <= 0) return;
        layout->paletteSize = std::min(count, 256);
        for (int i = 0; i < layout->paletteSize; ++i) {
            const uint8_t a = hasTransparency && alpha && i < alphas ? alpha[i] : 255;
            layout->palette[i] = {overWhite(colours[i].red, a), overWhite(colours[i].green, a),
                                  overWhite(colours[i].blue, a)};
        }
    } else if (type == PNG_COLOR_TYPE_GRAY && !(depth == 16 && hasTransparency)) {
        const int sampleBits = std::min(depth, 8);
        layout->paletteSize = 1 << sampleBits;
        for (int i = 0; i < layout->paletteSize; ++i) {
            const auto grey = static_cast<uint8_t>(i * 255 / (layout->paletteSize - 1));
            layout->palette[i] = {grey, grey, grey};
        }
        if (hasTransparency && transparent && transparent->gray < layout->paletteSize)
            layout->palette[transparent->gray] = {255, 255, 255};
    } else {
        return;
    }
    layout->storedBits = std::min(depth, 8);
    layout->bits = layout->storedBits == 2 ? 4 : layout->storedBits;
}

// Only trivially destructible values live in the frames that set a jump, so an error's longjmp
// back into them skips no destructor.
bool readPngLayout(png_structp png, png_infop info, PngLayout* layout)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    if (png_get_interlace_type(png, info) == PNG_INTERLACE_NONE) takeIndices(png, info, layout);
    if (layout->bits != 24) {
        if (png_get_bit_depth(png, info) == 16) png_set_scale_16(png);
        png_read_update_info(png, info);
        layout->width = png_get_image_width(png, info);
        layout->height = png_get_image_height(png, info);
        layout->channels = png_get_channels(png, info);
        layout->rowBytes = png_get_rowbytes(png, info);
        readResolution(png, info, layout);
        return true;
    }
    // Whatever else is stored becomes 8-bit red, green, blue, with alpha when there is any. Interlace
    // handling stays off: libpng would need the whole picture in memory from the first pass, so
    // its rows come pass by pass instead, each pass a smaller picture, and are put together here.
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_read_update_info(png, info);
    layout->width = png_get_image_width(png, info);
    layout->height = png_get_image_height(png, info);
    layout->channels = png_get_channels(png, info);
    layout->rowBytes = png_get_rowbytes(png, info);
    layout->interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    readResolution(png, info, layout);
    return true;
}

bool readPngRow(png_structp png, png_bytep row)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_row(png, row, nullptr);
    return true;
}

bool readPngEnd(png_structp png)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_end(png, nullptr);  // a file cut short after its rows is refused too
    return true;
}

// Decoded pixels of channels bytes each, over white, as red, green, blue.
void compositeRow(const uint8_t* in, size_t pixels, uint32_t channels, uint8_t* out)
{
    for (size_t x = 0; x < pixels; ++x, in += channels, out += 3) {
        const uint8_t alpha = channels == 4 ? in[3] : 255;
        for (int c = 0; c < 3; ++c) out[c] = overWhite(in[c], alpha);
    }
}

class PngDecoder {
public:
    explicit PngDecoder(ByteSource& bytes) : source_{bytes, {}, 0, {}}, reader_(source_) {}

    Picture decode()
    {
        if (!readPngLayout(reader_.png(), reader_.info(), &layout_)) fail();
        // Rows without alpha are decoded straight into the picture, so they must be no longer.
        const bool indexed = layout_.bits != 24;
        const size_t rowBytes =
            indexed ? (size_t{layout_.width} * static_cast<uint32_t>(layout_.storedBits) + 7) / 8
                    : size_t{layout_.width} * layout_.channels;
        if (layout_.rowBytes != rowBytes || (indexed && layout_.channels != 1)) {
            failInput("the PNG file decodes to rows of an unexpected length");
        }
        const auto width = static_cast<int32_t>(layout_.width);
        const auto height = static_cast<int32_t>(layout_.height);
        // Checked at 24 bits whatever depth holds it: the limit on a PNG is that of its colours,
        // which a save at 24 bits takes.
        checkPixelBytes(source_.bytes, width, height, 24);
        Picture picture;
        picture.width = width;
        picture.height = height;
        picture.bitsPerPixel = layout_.bits;
        picture.stride = static_cast<uint32_t>(dibStride(width, static_cast<uint32_t>(layout_.bits)));
        if (indexed) {
            picture.palette.assign(layout_.palette, layout_.palette + layout_.paletteSize);
            picture.paletteOrderKept = false;
        }
        picture.xPelsPerMeter = layout_.xPelsPerMeter;
        picture.yPelsPerMeter = layout_.yPelsPerMeter;
        decoded_.resize(layout_.rowBytes);
        if (layout_.interlaced) {
            readPasses(picture);
        } else {
            readRows(picture);
        }
        if (!readPngEnd(reader_.png())) fail();
        return picture;
    }

private:
    [[noreturn]] void fail() const
    {
        if (source_.readFailure != 0) throw ToolkitError(source_.readFailure, source_.readReason);
        failInput("the PNG file cannot be read: " + source_.error);
    }

    // Each row goes into the picture as it is decoded; the picture grows with them.
    void readRows(Picture& picture)
    {
        const size_t whole = size_t{picture.stride} * layout_.height;
        for (uint32_t y = 0; y < layout_.height; ++y) {
            growTo(picture.rows, (size_t{y} + 1) * picture.stride, whole);
            uint8_t* out = picture.rows.data() + size_t{y} * picture.stride;
            // Colours without alpha, and indices of 1, 4 and 8 bits, are decoded in place: they
            // are already as the picture holds them.
            const bool inPlace = layout_.channels == 3 || (layout_.bits != 24 && layout_.storedBits != 2);
            if (!readPngRow(reader_.png(), inPlace ? out : decoded_.data())) fail();
            if (layout_.channels == 4) compositeRow(decoded_.data(), layout_.width, 4, out);
            if (layout_.storedBits == 2) {
                for (size_t x = 0; x < layout_.width; x += 2) {
                    const auto pair = static_cast<uint8_t>(decoded_[x / 4] << (2 * (x % 4)));
                    out[x / 2] = static_cast<uint8_t>((pair >> 6) << 4 | ((pair >> 4) & 3));
                }
            }
        }
    }

    // Adam7's seven passes. The first four, an eighth of the pixels, are kept as they arrive at
    // three bytes a pixel; the picture is made only once the fifth begins, so that a file cut
    // short before it takes no more than what has arrived, and the last three passes go straight
    // into the picture, which is never held beside a copy of more than an eighth of it.
    void readPasses(Picture& picture)
    {
        constexpr int PASSES = 7;
        constexpr int KEPT = 4;
        std::vector<uint8_t> kept[KEPT];
        std::vector<uint8_t> composited;  // a row of a later pass
        for (int pass = 0; pass < PASSES; ++pass) {
            const uint32_t columns = PNG_PASS_COLS(layout_.width, pass);
            const uint32_t rows = PNG_PASS_ROWS(layout_.height, pass);
            if (columns == 0 || rows == 0) continue;  // libpng skips an empty pass too
            const size_t rowBytes = size_t{3} * columns;
            if (pass >= KEPT && picture.rows.empty()) place(picture, kept);
            for (uint32_t r = 0; r < rows; ++r) {
                if (!readPngRow(reader_.png(), decoded_.data())) fail();
                if (pass < KEPT) {
                    growTo(kept[pass], (size_t{r} + 1) * rowBytes, rowBytes * rows);
                    compositeRow(decoded_.data(), columns, layout_.channels,
                                 kept[pass].data() + size_t{r} * rowBytes);
                    continue;
                }
                composited.resize(rowBytes);
                compositeRow(decoded_.data(), columns, layout_.channels, composited.data());
                placeRow(picture, pass, r, composited.data());
            }
        }
        if (picture.rows.empty()) place(picture, kept);
    }

    // Makes the picture and puts the kept passes in it, each freed as soon as it is placed.
    void place(Picture& picture, std::vector<uint8_t>* kept)
    {
        picture.rows.assign(size_t{picture.stride} * layout_.height, 0);
        for (int pass = 0; pass < 4; ++pass) {
            const uint32_t columns = PNG_PASS_COLS(layout_.width, pass);
            const uint32_t rows = PNG_PASS_ROWS(layout_.height, pass);
            if (columns == 0 || rows == 0) continue;
            for (uint32_t r = 0; r < rows; ++r)
                placeRow(picture, pass, r, kept[pass].data() + size_t{r} * 3 * columns);
            kept[pass] = {};
        }
    }

    // Row r of a pass, three bytes a pixel, into the picture's columns of it.
    void placeRow(Picture& picture, int pass, uint32_t r, const uint8_t* in) const
    {
        const uint32_t columns = PNG_PASS_COLS(layout_.width, pass);
        uint8_t* row = picture.rows.data() + size_t{PNG_ROW_FROM_PASS_ROW(r, pass)} * picture.stride;
        for (uint32_t c = 0; c < columns; ++c, in += 3)
            std::memcpy(row + size_t{3} * PNG_COL_FROM_PASS_COL(c, pass), in, 3);
    }

    PngSource source_;
    const PngReadStruct reader_;
    PngLayout layout_;
    std::vector<uint8_t> decoded_;  // one row as libpng gives it
};

}  // namespace

Picture decodePng(ByteSource& source) { return PngDecoder(source).decode(); }

}  // namespace images
