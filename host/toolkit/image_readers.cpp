#include "host/toolkit/image_readers.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "clip/clip_layout.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/target_bitmap.h"
#include "host/toolkit/toolkit_error.h"

namespace {

constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

[[noreturn]] void failInput(const std::string& what) { throw ToolkitError(HOST_ERR_INPUT, what); }

// The limit on the picture's pixel bytes is the one a load has, so whatever is read can be
// loaded again; it is checked from the header, before any pixel is read.
void checkPixelBytes(int32_t width, int32_t height, int32_t bits)
{
    if (!withinTargetLimit(width, height, bits)) {
        throw ToolkitError(HOST_ERR_TOO_LARGE,
                           "the picture is too large to save (" + pictureSizeText(width, height, bits) + ")");
    }
}

// Colour c seen through alpha a over a white background.
uint8_t overWhite(uint8_t c, uint8_t a) { return static_cast<uint8_t>((c * a + 255 * (255 - a) + 127) / 255); }

// Makes bytes size long, its capacity growing at most to whole (what the header says will come)
// and by no more than doubling, so that memory follows the bytes that have arrived.
void growTo(std::vector<uint8_t>& bytes, size_t size, size_t whole)
{
    if (size > bytes.capacity()) bytes.reserve(std::min(whole, std::max(size, 2 * bytes.capacity())));
    bytes.resize(size);
}

// How many bytes are read and stored at a time where a file holds many.
constexpr size_t READ_CHUNK = size_t{1} << 20;

// A picture file read once from front to back, out of memory or from an open file (which may be
// a pipe or a device), so that nothing more of it is read than the decoder asks for.
class ByteSource {
public:
    explicit ByteSource(std::span<const uint8_t> bytes) : memory_(bytes) {}
    explicit ByteSource(std::FILE* file) : file_(file) {}

    // Up to count bytes into into; fewer only where the source ends. Throws
    // ToolkitError(HOST_ERR_OPEN) with the system's reason when the file cannot be read.
    size_t read(uint8_t* into, size_t count)
    {
        size_t got = 0;
        if (peekedAt_ < peeked_.size()) {
            got = std::min(count, peeked_.size() - peekedAt_);
            std::memcpy(into, peeked_.data() + peekedAt_, got);
            peekedAt_ += got;
        }
        return got + take(into + got, count - got);
    }

    // The first count bytes, or all there are when fewer, still to be read. Before any read only.
    std::span<const uint8_t> peek(size_t count)
    {
        peeked_.resize(count);
        peeked_.resize(take(peeked_.data(), count));
        return peeked_;
    }

    // Reads past count bytes; false when the source ends first.
    bool skip(uint64_t count)
    {
        uint8_t discard[1 << 16];
        while (count > 0) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(count, sizeof discard));
            if (read(discard, want) < want) return false;
            count -= want;
        }
        return true;
    }

private:
    size_t take(uint8_t* into, size_t count)
    {
        if (count == 0) return 0;
        if (!file_) {
            const size_t got = std::min(count, memory_.size() - at_);
            if (got != 0) std::memcpy(into, memory_.data() + at_, got);
            at_ += got;
            return got;
        }
        const size_t got = std::fread(into, 1, count, file_);
        if (got < count && std::ferror(file_)) {
            throw ToolkitError(HOST_ERR_OPEN, std::string("cannot read the file: ") + std::strerror(errno));
        }
        return got;
    }

    std::span<const uint8_t> memory_;
    size_t at_ = 0;
    std::FILE* file_ = nullptr;
    std::vector<uint8_t> peeked_;
    size_t peekedAt_ = 0;
};

// ---- PNG ----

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
        checkPixelBytes(width, height, 24);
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
                compositeRow(decoded_.data(), columns, layout_.channels, passes[pass].data() + size_t{r} * rowBytes);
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

// ---- BMP ----

constexpr uint16_t BMP_SIGNATURE = 'B' | 'M' << 8;
constexpr uint32_t BMP_FILE_HEADER_SIZE = 14;
constexpr uint32_t BMP_CORE_HEADER_SIZE = 12;
constexpr uint32_t BMP_UNCOMPRESSED = 0;
constexpr uint32_t BMP_BITFIELDS = 3;
constexpr uint32_t MASKS_AT = BMP_FILE_HEADER_SIZE + DIB_HEADER_SIZE;  // red, green, blue, then alpha

// Little-endian fields of the bytes read so far; reading past their end is malformed input.
class BmpBytes {
public:
    explicit BmpBytes(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    size_t size() const { return bytes_.size(); }
    bool holds(uint64_t offset, uint64_t length) const { return offset <= size() && length <= size() - offset; }
    uint16_t u16(uint64_t at) const { return static_cast<uint16_t>(field(at, 2)); }
    uint32_t u32(uint64_t at) const { return static_cast<uint32_t>(field(at, 4)); }
    int32_t i32(uint64_t at) const { return static_cast<int32_t>(u32(at)); }
    std::span<const uint8_t> span(uint64_t at, uint64_t length) const
    {
        return bytes_.subspan(static_cast<size_t>(at), static_cast<size_t>(length));
    }

private:
    uint64_t field(uint64_t at, int length) const
    {
        if (!holds(at, static_cast<uint64_t>(length))) failInput("the BMP file ends inside its header");
        uint64_t value = 0;
        for (int i = 0; i < length; ++i) value |= uint64_t{bytes_[static_cast<size_t>(at) + i]} << (8 * i);
        return value;
    }

    std::span<const uint8_t> bytes_;
};

bool knownInfoHeaderSize(uint32_t size) { return size == 40 || size == 52 || size == 56 || size == 108 || size == 124; }

// The file header's pixel offset and the info header's fields that matter here.
struct BmpHeader {
    uint32_t pixelsAt;
    uint32_t headerSize;
    int32_t width;
    int32_t height;  // negative: top row first
    uint16_t bits;
    uint32_t compression;
    uint32_t clrUsed;
    int32_t xPelsPerMeter;
    int32_t yPelsPerMeter;
};

BmpHeader readBmpHeader(const BmpBytes& file)
{
    if (file.size() < 2 || file.u16(0) != BMP_SIGNATURE) failInput("not a BMP file");
    BmpHeader header{};
    header.pixelsAt = file.u32(10);
    header.headerSize = file.u32(BMP_FILE_HEADER_SIZE);
    if (header.headerSize == BMP_CORE_HEADER_SIZE) failInput("BMP files with the OS/2 header are not supported");
    if (!knownInfoHeaderSize(header.headerSize)) {
        failInput("the BMP header has an unknown size of " + std::to_string(header.headerSize) + " bytes");
    }
    if (!file.holds(BMP_FILE_HEADER_SIZE, header.headerSize)) failInput("the BMP file ends inside its header");
    constexpr uint32_t at = BMP_FILE_HEADER_SIZE;
    header.width = file.i32(at + 4);
    header.height = file.i32(at + 8);
    header.bits = file.u16(at + 14);
    header.compression = file.u32(at + 16);
    header.xPelsPerMeter = file.i32(at + 24);
    header.yPelsPerMeter = file.i32(at + 28);
    header.clrUsed = file.u32(at + 32);
    const uint16_t bits = header.bits;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
        failInput("BMP files of " + std::to_string(bits) + " bits per pixel are not supported");
    }
    return header;
}

// Uncompressed pixels, or bit fields that are the masks of uncompressed ones, are stored as in a
// DIB. Says whether the picture carries alpha.
bool checkBmpCompression(const BmpBytes& file, const BmpHeader& header)
{
    if (header.compression == BMP_UNCOMPRESSED) return false;
    if (header.compression != BMP_BITFIELDS || header.bits != 32) failInput("compressed BMP files are not supported");
    const bool dibMasks =
        file.u32(MASKS_AT) == 0x00FF0000 && file.u32(MASKS_AT + 4) == 0x0000FF00 && file.u32(MASKS_AT + 8) == 0x000000FF;
    if (!dibMasks) {
        failInput("BMP files whose colour masks are not 8 bits each of red, green and blue are not supported");
    }
    return header.headerSize >= 56 && file.u32(MASKS_AT + 12) == 0xFF000000;
}

// Where the colour table starts, right after the info header.
uint64_t colourTableAt(const BmpHeader& header) { return uint64_t{BMP_FILE_HEADER_SIZE} + header.headerSize; }

// The table's entries: biClrUsed, or the full 2^bits.
uint32_t colourTableEntries(const BmpHeader& header)
{
    if (header.bits > 8) return 0;
    const uint32_t full = 1u << header.bits;
    return header.clrUsed == 0 || header.clrUsed > full ? full : header.clrUsed;
}

// The table's entries, padded with black to 2^bits.
std::vector<Rgb> readBmpColourTable(const BmpBytes& file, const BmpHeader& header)
{
    if (header.bits > 8) return {};
    const uint32_t entries = colourTableEntries(header);
    const uint64_t at = colourTableAt(header);
    if (!file.holds(at, uint64_t{entries} * 4)) failInput("the BMP file ends inside its colour table");
    std::vector<Rgb> palette;
    const auto table = file.span(at, uint64_t{entries} * 4);
    for (uint32_t i = 0; i < entries; ++i) palette.push_back({table[4 * i + 2], table[4 * i + 1], table[4 * i]});
    palette.resize(size_t{1} << header.bits, Rgb{0, 0, 0});
    return palette;
}

// A 32-bit picture whose alpha is 0 everywhere has no alpha in use: writers that never fill the
// channel leave it so.
void compositeBmpAlpha(Picture& picture)
{
    bool anyAlpha = false;
    for (size_t i = 3; i < picture.rows.size() && !anyAlpha; i += 4) anyAlpha = picture.rows[i] != 0;
    if (!anyAlpha) return;
    for (int32_t r = 0; r < picture.height; ++r) {
        uint8_t* pixel = picture.rows.data() + static_cast<size_t>(r) * picture.stride;
        for (int32_t x = 0; x < picture.width; ++x, pixel += 4) {
            for (int c = 0; c < 3; ++c) pixel[c] = overWhite(pixel[c], pixel[3]);
            pixel[3] = 0;
        }
    }
}

int32_t knownResolution(int32_t pelsPerMeter) { return pelsPerMeter > 0 ? pelsPerMeter : 0; }

// Reads the file's first bytes into head until it holds size of them or the file ends.
void readHead(ByteSource& source, std::vector<uint8_t>& head, uint64_t size)
{
    if (size <= head.size()) return;
    const size_t had = head.size();
    head.resize(static_cast<size_t>(size));
    head.resize(had + source.read(head.data() + had, head.size() - had));
}

// The headers and the colour table are read as far as they say they reach, and no further:
// only the header sizes that are known, at most a few hundred bytes.
Picture decodeBmp(ByteSource& source)
{
    std::vector<uint8_t> head;
    readHead(source, head, BMP_FILE_HEADER_SIZE + 4);
    if (head.size() >= BMP_FILE_HEADER_SIZE + 4) {
        const uint32_t headerSize = BmpBytes(head).u32(BMP_FILE_HEADER_SIZE);
        if (knownInfoHeaderSize(headerSize)) readHead(source, head, uint64_t{BMP_FILE_HEADER_SIZE} + headerSize);
    }
    const BmpHeader header = readBmpHeader(BmpBytes(head));
    const int64_t height = header.height < 0 ? -int64_t{header.height} : header.height;
    if (header.width <= 0 || height == 0 || height > INT32_MAX) {
        failInput("the BMP picture has no pixels (" + std::to_string(header.width) + " x " +
                  std::to_string(header.height) + ")");
    }
    if (header.compression == BMP_BITFIELDS) readHead(source, head, MASKS_AT + 12);
    const bool alpha = checkBmpCompression(BmpBytes(head), header);
    readHead(source, head, colourTableAt(header) + uint64_t{colourTableEntries(header)} * 4);
    std::vector<Rgb> palette = readBmpColourTable(BmpBytes(head), header);
    checkPixelBytes(header.width, static_cast<int32_t>(height), header.bits);

    Picture picture;
    picture.width = header.width;
    picture.height = static_cast<int32_t>(height);
    picture.bitsPerPixel = header.bits;
    picture.stride = static_cast<uint32_t>(dibStride(header.width, header.bits));
    picture.bottomUp = header.height > 0;
    picture.blueFirst = true;
    picture.palette = std::move(palette);
    picture.xPelsPerMeter = knownResolution(header.xPelsPerMeter);
    picture.yPelsPerMeter = knownResolution(header.yPelsPerMeter);

    // The pixels may begin inside what has been read already, or further on.
    const size_t pixelBytes = size_t{picture.stride} * static_cast<size_t>(picture.height);
    if (header.pixelsAt < head.size()) {
        const size_t there = std::min(head.size() - header.pixelsAt, pixelBytes);
        const auto from = head.begin() + static_cast<std::ptrdiff_t>(header.pixelsAt);
        picture.rows.assign(from, from + static_cast<std::ptrdiff_t>(there));
    } else if (!source.skip(header.pixelsAt - head.size())) {
        failInput("the BMP file ends before its pixels do");
    }
    while (picture.rows.size() < pixelBytes) {
        const size_t had = picture.rows.size();
        const size_t want = std::min(pixelBytes - had, READ_CHUNK);
        growTo(picture.rows, had + want, pixelBytes);
        if (source.read(picture.rows.data() + had, want) < want) failInput("the BMP file ends before its pixels do");
    }
    if (alpha) compositeBmpAlpha(picture);
    return picture;
}

Picture decodePicture(ByteSource& source)
{
    const auto first = source.peek(sizeof PNG_SIGNATURE);
    if (first.size() == sizeof PNG_SIGNATURE && std::memcmp(first.data(), PNG_SIGNATURE, sizeof PNG_SIGNATURE) == 0) {
        return PngDecoder(source).decode();
    }
    if (first.size() >= 2 && first[0] == 'B' && first[1] == 'M') return decodeBmp(source);
    failInput("neither a PNG nor a BMP file");
}

}  // namespace

Picture decodePngFile(std::span<const uint8_t> bytes)
{
    ByteSource source(bytes);
    return PngDecoder(source).decode();
}

Picture decodeBmpFile(std::span<const uint8_t> bytes)
{
    ByteSource source(bytes);
    return decodeBmp(source);
}

Picture readPictureFile(const std::filesystem::path& path)
{
    const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) throw ToolkitError(HOST_ERR_OPEN, std::string("cannot open the file: ") + std::strerror(errno));
    ByteSource source(file.get());
    return decodePicture(source);
}
