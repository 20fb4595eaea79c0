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

// The limit on decoded pixel bytes is the one a load has, so whatever can be saved can be loaded.
void checkPixelBytes(uint64_t bytes, int32_t width, int32_t height, int32_t bits)
{
    if (bytes > TARGET_MAX_BYTES) {
        throw ToolkitError(HOST_ERR_TOO_LARGE,
                           "the picture is too large to save (" + pictureSizeText(width, height, bits) + ")");
    }
}

// Colour c seen through alpha a over a white background.
uint8_t overWhite(uint8_t c, uint8_t a) { return static_cast<uint8_t>((c * a + 255 * (255 - a) + 127) / 255); }

std::vector<uint8_t> readWholeFile(const std::filesystem::path& path)
{
    const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) throw ToolkitError(HOST_ERR_OPEN, std::string("cannot open the file: ") + std::strerror(errno));
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> chunk(1 << 16);
    for (;;) {
        const size_t got = std::fread(chunk.data(), 1, chunk.size(), file.get());
        if (bytes.size() + got > TARGET_MAX_BYTES) {
            throw ToolkitError(HOST_ERR_TOO_LARGE, "the file is too large to read");
        }
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
        if (got < chunk.size()) break;
    }
    if (std::ferror(file.get())) {
        throw ToolkitError(HOST_ERR_OPEN, std::string("cannot read the file: ") + std::strerror(errno));
    }
    return bytes;
}

// ---- PNG ----

// What libpng reads from, and its complaint when it gives up.
struct PngSource {
    std::span<const uint8_t> bytes;
    size_t at = 0;
    std::string error;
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

void readPngBytes(png_structp png, png_bytep data, size_t size)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (size > source->bytes.size() - source->at) png_error(png, "the file ends before its data does");
    std::memcpy(data, source->bytes.data() + source->at, size);
    source->at += size;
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
    // Whatever is stored becomes 8-bit red, green, blue, with alpha when there is any.
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    layout->width = png_get_image_width(png, info);
    layout->height = png_get_image_height(png, info);
    layout->channels = png_get_channels(png, info);
    png_uint_32 x = 0, y = 0;
    int unit = PNG_RESOLUTION_UNKNOWN;
    if (png_get_pHYs(png, info, &x, &y, &unit) && unit == PNG_RESOLUTION_METER) {
        layout->xPelsPerMeter = pelsPerMeter(x);
        layout->yPelsPerMeter = pelsPerMeter(y);
    }
    return true;
}

bool readPngRows(png_structp png, png_bytep* rows)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    png_read_end(png, nullptr);  // a file cut short after its rows is refused too
    return true;
}

// ---- BMP ----

constexpr uint16_t BMP_SIGNATURE = 'B' | 'M' << 8;
constexpr uint32_t BMP_FILE_HEADER_SIZE = 14;
constexpr uint32_t BMP_CORE_HEADER_SIZE = 12;
constexpr uint32_t BMP_UNCOMPRESSED = 0;
constexpr uint32_t BMP_BITFIELDS = 3;
constexpr uint32_t MASKS_AT = BMP_FILE_HEADER_SIZE + DIB_HEADER_SIZE;  // red, green, blue, then alpha

// Little-endian fields of a file in memory; reading past its end is malformed input.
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

// The table's entries (biClrUsed of them, or the full 2^bits), padded with black to 2^bits.
std::vector<Rgb> readBmpColourTable(const BmpBytes& file, const BmpHeader& header)
{
    if (header.bits > 8) return {};
    const uint32_t full = 1u << header.bits;
    const uint32_t entries = header.clrUsed == 0 || header.clrUsed > full ? full : header.clrUsed;
    const uint64_t at = uint64_t{BMP_FILE_HEADER_SIZE} + header.headerSize;
    if (!file.holds(at, uint64_t{entries} * 4)) failInput("the BMP file ends inside its colour table");
    std::vector<Rgb> palette;
    const auto table = file.span(at, uint64_t{entries} * 4);
    for (uint32_t i = 0; i < entries; ++i) palette.push_back({table[4 * i + 2], table[4 * i + 1], table[4 * i]});
    palette.resize(full, Rgb{0, 0, 0});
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

}  // namespace

Picture decodePngFile(std::span<const uint8_t> bytes)
{
    PngSource source{bytes, 0, {}};
    const PngReadStruct reader(source);
    PngLayout layout;
    if (!readPngLayout(reader.png(), reader.info(), &layout)) failInput("the PNG file cannot be read: " + source.error);
    const uint64_t rowBytes = uint64_t{layout.width} * layout.channels;
    const uint64_t stride = dibStride(layout.width, 24);
    checkPixelBytes(std::max(rowBytes, stride) * layout.height, static_cast<int32_t>(layout.width),
                    static_cast<int32_t>(layout.height), 24);

    std::vector<uint8_t> decoded(rowBytes * layout.height);
    std::vector<png_bytep> rows(layout.height);
    for (uint32_t y = 0; y < layout.height; ++y) rows[y] = decoded.data() + y * rowBytes;
    if (!readPngRows(reader.png(), rows.data())) failInput("the PNG file cannot be read: " + source.error);

    Picture picture = blankPicture(static_cast<int32_t>(layout.width), static_cast<int32_t>(layout.height), 24);
    picture.xPelsPerMeter = layout.xPelsPerMeter;
    picture.yPelsPerMeter = layout.yPelsPerMeter;
    for (uint32_t y = 0; y < layout.height; ++y) {
        const uint8_t* in = rows[y];
        uint8_t* out = picture.rows.data() + y * stride;
        for (uint32_t x = 0; x < layout.width; ++x, in += layout.channels, out += 3) {
            const uint8_t alpha = layout.channels == 4 ? in[3] : 255;
            for (int c = 0; c < 3; ++c) out[c] = overWhite(in[c], alpha);
        }
    }
    return picture;
}

Picture decodeBmpFile(std::span<const uint8_t> bytes)
{
    const BmpBytes file(bytes);
    const BmpHeader header = readBmpHeader(file);
    const int64_t height = header.height < 0 ? -int64_t{header.height} : header.height;
    if (header.width <= 0 || height == 0 || height > INT32_MAX) {
        failInput("the BMP picture has no pixels (" + std::to_string(header.width) + " x " +
                  std::to_string(header.height) + ")");
    }
    const bool alpha = checkBmpCompression(file, header);
    std::vector<Rgb> palette = readBmpColourTable(file, header);
    const uint64_t stride = dibStride(header.width, header.bits);
    const uint64_t pixelBytes = stride * static_cast<uint64_t>(height);
    checkPixelBytes(pixelBytes, header.width, static_cast<int32_t>(height), header.bits);
    if (!file.holds(header.pixelsAt, pixelBytes)) failInput("the BMP file ends before its pixels do");

    Picture picture;
    picture.width = header.width;
    picture.height = static_cast<int32_t>(height);
    picture.bitsPerPixel = header.bits;
    picture.stride = static_cast<uint32_t>(stride);
    picture.bottomUp = header.height > 0;
    picture.blueFirst = true;
    picture.palette = std::move(palette);
    picture.xPelsPerMeter = knownResolution(header.xPelsPerMeter);
    picture.yPelsPerMeter = knownResolution(header.yPelsPerMeter);
    const auto pixels = file.span(header.pixelsAt, pixelBytes);
    picture.rows.assign(pixels.begin(), pixels.end());
    if (alpha) compositeBmpAlpha(picture);
    return picture;
}

Picture readPictureFile(const std::filesystem::path& path)
{
    const std::vector<uint8_t> bytes = readWholeFile(path);
    if (bytes.size() >= sizeof PNG_SIGNATURE && std::memcmp(bytes.data(), PNG_SIGNATURE, sizeof PNG_SIGNATURE) == 0) {
        return decodePngFile(bytes);
    }
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return decodeBmpFile(bytes);
    failInput("neither a PNG nor a BMP file");
}
