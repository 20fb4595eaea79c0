// PNG files through libpng: every colour type and depth becomes 8-bit red, green, blue, alpha
// composited over white; rows join the picture as they are decoded, and an interlaced file's
// passes are put together once the last has arrived.
#include <png.h>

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
    uint32_t channels = 0;  // 3, or 4 with alpha
    size_t rowBytes = 0;    // of a whole decoded row
    bool interlaced = false;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
};

int32_t pelsPerMeter(png_uint_32 value) { return value > INT32_MAX ? 0 : static_cast<int32_t>(value); }

// Only trivially destructible values live in the frames that set a jump, so an error's longjmp
// back into them skips no destructor.
bool readPngLayout(png_structp png, png_infop info, PngLayout* layout)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    // Whatever is stored becomes 8-bit red, green, blue, with alpha when there is any. Interlace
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
    png_uint_32 x = 0, y = 0;
    int unit = PNG_RESOLUTION_UNKNOWN;
    if (png_get_pHYs(png, info, &x, &y, &unit) && unit == PNG_RESOLUTION_METER) {
        layout->xPelsPerMeter = pelsPerMeter(x);
        layout->yPelsPerMeter = pelsPerMeter(y);
    }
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
        if (layout_.rowBytes != size_t{layout_.width} * layout_.channels) {
            failInput("the PNG file decodes to rows of an unexpected length");
        }
        const auto width = static_cast<int32_t>(layout_.width);
        const auto height = static_cast<int32_t>(layout_.height);
        checkPixelBytes(source_.bytes, width, height, 24);
        Picture picture;
        picture.width = width;
        picture.height = height;
        picture.bitsPerPixel = 24;
        picture.stride = static_cast<uint32_t>(dibStride(width, 24));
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
            // Colours without alpha are decoded in place: they are already as the picture holds them.
            if (!readPngRow(reader_.png(), layout_.channels == 3 ? out : decoded_.data())) fail();
            if (layout_.channels == 4) compositeRow(decoded_.data(), layout_.width, 4, out);
        }
    }

    // Adam7's seven passes, each kept as it arrives at three bytes a pixel; only when the last
    // has arrived, and the file has held every pixel, are they put together into the picture.
    void readPasses(Picture& picture)
    {
        constexpr int PASSES = 7;
        std::vector<uint8_t> passes[PASSES];
        for (int pass = 0; pass < PASSES; ++pass) {
            const uint32_t columns = PNG_PASS_COLS(layout_.width, pass);
            const uint32_t rows = PNG_PASS_ROWS(layout_.height, pass);
            if (columns == 0 || rows == 0) continue;  // libpng skips an empty pass too
            const size_t rowBytes = size_t{3} * columns;
            for (uint32_t r = 0; r < rows; ++r) {
                if (!readPngRow(reader_.png(), decoded_.data())) fail();
                growTo(passes[pass], (size_t{r} + 1) * rowBytes, rowBytes * rows);
                compositeRow(decoded_.data(), columns, layout_.channels,
                             passes[pass].data() + size_t{r} * rowBytes);
            }
        }
        picture.rows.assign(size_t{picture.stride} * layout_.height, 0);
        for (int pass = 0; pass < PASSES; ++pass) {
            const uint32_t columns = PNG_PASS_COLS(layout_.width, pass);
            const uint32_t rows = PNG_PASS_ROWS(layout_.height, pass);
            if (columns == 0 || rows == 0) continue;
            const uint8_t* in = passes[pass].data();
            for (uint32_t r = 0; r < rows; ++r) {
                uint8_t* row = picture.rows.data() + size_t{PNG_ROW_FROM_PASS_ROW(r, pass)} * picture.stride;
                for (uint32_t c = 0; c < columns; ++c, in += 3) {
                    std::memcpy(row + size_t{3} * PNG_COL_FROM_PASS_COL(c, pass), in, 3);
                }
            }
            passes[pass] = {};  // freed as soon as it is placed
        }
    }

    PngSource source_;
    const PngReadStruct reader_;
    PngLayout layout_;
    std::vector<uint8_t> decoded_;  // one row as libpng gives it
};

}  // namespace

Picture decodePng(ByteSource& source) { return PngDecoder(source).decode(); }

}  // namespace images
