// BMP files: a 14-byte file header, then a DIB: an info header, masks, a colour table, pixels.
//
// Info headers: 12 bytes (OS/2 1.x: 16-bit sizes, 3-byte table entries), 16 to 64 bytes (OS/2
// 2.x: the fields of the 40-byte header as far as it reaches, the rest zero) and the Windows
// sizes 40, 52, 56, 108 and 124. Pixels of 1, 2, 4, 8, 16, 24 and 32 bits, uncompressed, RLE8,
// RLE4, bit fields of any contiguous masks, or a whole JPEG or PNG file.
//
// Pictures of at most 8 bits keep their indices (2 bits become 4); 24 bits are kept as stored;
// 16 and 32 bits become blue, green, red (and alpha, composited over white when any is used).
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "clip/clip_layout.h"
#include "dib/dib_layout.h"
#include "dib/dib_variants.h"
#include "host/images/byte_source.h"
#include "host/images/image_reader_support.h"

namespace images {

using namespace toolkit;

namespace {

constexpr uint32_t FILE_HEADER_SIZE = 14;
constexpr uint32_t CORE_HEADER_SIZE = DIB_CORE_HEADER_SIZE;
constexpr uint32_t INFO_HEADER_SIZE = DIB_HEADER_SIZE;

constexpr uint32_t BMP_RGB = 0;
constexpr uint32_t BMP_RLE8 = 1;
constexpr uint32_t BMP_RLE4 = 2;
constexpr uint32_t BMP_BITFIELDS = 3;  // OS/2 2.x: Huffman 1D
constexpr uint32_t BMP_JPEG = 4;       // OS/2 2.x: RLE24
constexpr uint32_t BMP_PNG = 5;
constexpr uint32_t BMP_ALPHABITFIELDS = 6;

bool windowsHeaderSize(uint32_t size)
{
    return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}
bool os2HeaderSize(uint32_t size) { return size >= 16 && size <= 64 && !windowsHeaderSize(size); }

// Little-endian fields of the bytes read so far; a field past their end is a file cut short.
class Fields {
public:
    explicit Fields(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint32_t u16(uint64_t at) const { return static_cast<uint32_t>(field(at, 2)); }
    uint32_t u32(uint64_t at) const { return static_cast<uint32_t>(field(at, 4)); }

private:
    uint64_t field(uint64_t at, int length) const
    {
        if (at > bytes_.size() || static_cast<uint64_t>(length) > bytes_.size() - at) {
            failInput("the BMP file ends inside its header");
        }
        uint64_t value = 0;
        for (int i = 0; i < length; ++i) value |= uint64_t{bytes_[static_cast<size_t>(at) + i]} << (8 * i);
        return value;
    }

    std::span<const uint8_t> bytes_;
};

// One colour channel's mask: where it starts and its largest value.
struct Channel {
    uint32_t shift = 0;
    uint32_t max = 0;  // 0: the channel is absent

    uint8_t scaled(uint32_t pixel) const
    {
        if (max == 0) return 0;
        const uint64_t v = (pixel >> shift) & max;
        return static_cast<uint8_t>((v * 255 + max / 2) / max);
    }
};

Channel channelOf(uint32_t mask, const char* name)
{
    Channel channel;
    if (mask == 0) return channel;
    while ((mask >> channel.shift & 1) == 0) ++channel.shift;
    const uint32_t bits = mask >> channel.shift;
    if ((bits & (bits + 1)) != 0)
        failInput(std::string("the BMP file's ") + name + " mask is not contiguous");
    channel.max = bits;
    return channel;
}

struct Header {
    uint32_t pixelsAt = 0;
    uint32_t headerSize = 0;
    int32_t width = 0;
    int32_t height = 0;  // negative: top row first
    uint32_t bits = 0;
    uint32_t compression = BMP_RGB;
    uint32_t clrUsed = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    std::array<uint32_t, 4> masks{};  // red, green, blue, alpha
    bool hasMasks = false;
    bool alphaMask = false;  // the masks name an alpha channel
    uint64_t tableAt = 0;    // the colour table, after the header and any masks after it
    uint32_t entrySize = 4;
};

// Reads the file's first bytes into head until it holds size of them or the file ends.
void readHead(ByteSource& source, std::vector<uint8_t>& head, uint64_t size)
{
    if (size <= head.size()) return;
    const size_t had = head.size();
    head.resize(static_cast<size_t>(size));
    head.resize(had + source.read(head.data() + had, head.size() - had));
}

int32_t knownResolution(uint32_t pelsPerMeter)
{
    return pelsPerMeter > 0 && pelsPerMeter <= INT32_MAX ? static_cast<int32_t>(pelsPerMeter) : 0;
}

// How many bytes of a header of size bytes are read from: a file that ends before them ends
// inside its header. Of the 40-byte header's fields, biSizeImage and biClrImportant are not used.
uint32_t usedHeaderBytes(uint32_t size)
{
    if (size == CORE_HEADER_SIZE) return CORE_HEADER_SIZE;
    uint32_t used = 16;                          // through biBitCount
    for (uint32_t end : {20u, 28u, 32u, 36u}) {  // biCompression, the resolution, biClrUsed
        if (end <= size) used = end;
    }
    return used;
}

Header readHeader(ByteSource& source, std::vector<uint8_t>& head)
{
    readHead(source, head, FILE_HEADER_SIZE + 4);
    Header h;
    if (head.size() < 2 || head[0] != 'B' || head[1] != 'M') failInput("not a BMP file");
    h.pixelsAt = Fields(head).u32(10);
    h.headerSize = Fields(head).u32(FILE_HEADER_SIZE);
    const uint32_t size = h.headerSize;
    if (size != CORE_HEADER_SIZE && !windowsHeaderSize(size) && !os2HeaderSize(size)) {
        failInput("the BMP header has an unknown size of " + std::to_string(size) + " bytes");
    }
    readHead(source, head, uint64_t{FILE_HEADER_SIZE} + size);
    if (head.size() < FILE_HEADER_SIZE + usedHeaderBytes(size))
        failInput("the BMP file ends inside its header");
    const uint8_t* dib = head.data() + FILE_HEADER_SIZE;
    const auto held = static_cast<uint32_t>(std::min<size_t>(size, head.size() - FILE_HEADER_SIZE));
    const DibHeader info =
        size == CORE_HEADER_SIZE ? decodeDibCoreHeader(dib) : decodeDibHeaderPrefix(dib, held);
    h.width = info.biWidth;
    h.height = info.biHeight;
    h.bits = info.biBitCount;
    h.compression = info.biCompression;
    h.xPelsPerMeter = knownResolution(static_cast<uint32_t>(info.biXPelsPerMeter));
    h.yPelsPerMeter = knownResolution(static_cast<uint32_t>(info.biYPelsPerMeter));
    h.clrUsed = info.biClrUsed;
    if (size == CORE_HEADER_SIZE) h.entrySize = 3;
    h.tableAt = uint64_t{FILE_HEADER_SIZE} + size;
    if (os2HeaderSize(size)) {
        if (h.compression == BMP_BITFIELDS)
            failInput("OS/2 BMP files compressed with Huffman 1D are not supported");
        if (h.compression == BMP_JPEG) failInput("OS/2 BMP files compressed with RLE24 are not supported");
    }
    if (h.compression == BMP_BITFIELDS || h.compression == BMP_ALPHABITFIELDS) {
        const bool alphaField = h.compression == BMP_ALPHABITFIELDS || size >= 56;
        if (size == INFO_HEADER_SIZE) {
            // After a 40-byte header the masks follow it, before the colour table.
            const uint32_t count = h.compression == BMP_ALPHABITFIELDS ? 4 : 3;
            readHead(source, head, h.tableAt + 4 * count);
            h.tableAt += 4 * count;
        }
        const uint32_t count = alphaField ? 4 : 3;
        if (head.size() < FILE_HEADER_SIZE + INFO_HEADER_SIZE + 4 * count)
            failInput("the BMP file ends inside its header");
        h.masks = decodeDibMasks(head.data() + FILE_HEADER_SIZE + INFO_HEADER_SIZE, count);
        h.hasMasks = true;
        h.alphaMask = h.masks[3] != 0;
    }
    // Pixels that began inside the headers or the masks after them would be those bytes read again.
    if (h.pixelsAt < h.tableAt) {
        failInput("the BMP file's pixels begin at byte " + std::to_string(h.pixelsAt) +
                  ", inside its header");
    }
    return h;
}

// What each compression allows; the rest is refused before any pixel is read.
void checkLayout(const Header& h)
{
    const uint32_t b = h.bits;
    switch (h.compression) {
    case BMP_RGB:
        if (b != 1 && b != 2 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32) {
            failInput("BMP files of " + std::to_string(b) + " bits per pixel are not supported");
        }
        break;
    case BMP_RLE8:
    case BMP_RLE4:
        if (b != (h.compression == BMP_RLE8 ? 8u : 4u)) {
            failInput("the BMP file is run-length encoded at " + std::to_string(b) + " bits per pixel");
        }
        if (h.height < 0) failInput("the BMP file is run-length encoded and top-down, which is invalid");
        break;
    case BMP_BITFIELDS:
    case BMP_ALPHABITFIELDS:
        if (b != 16 && b != 32)
            failInput("the BMP file has colour masks at " + std::to_string(b) + " bits per pixel");
        break;
    case BMP_JPEG:
    case BMP_PNG: break;
    default: failInput("the BMP file has an unknown compression " + std::to_string(h.compression));
    }
}

// The table's entries, as many as biClrUsed says or all 2^bits, and none past the pixels, which
// begin after the headers; an index past them draws the first colour.
std::vector<Rgb> readColourTable(ByteSource& source, std::vector<uint8_t>& head, const Header& h)
{
    const uint32_t full = 1u << h.bits;
    uint64_t entries = h.clrUsed == 0 || h.clrUsed > full ? full : h.clrUsed;
    entries = std::min<uint64_t>(entries, (h.pixelsAt - h.tableAt) / h.entrySize);
    if (entries == 0) failInput("the BMP file has no colour table");
    readHead(source, head, h.tableAt + entries * h.entrySize);
    if (head.size() < h.tableAt + entries * h.entrySize)
        failInput("the BMP file ends inside its colour table");
    std::vector<Rgb> palette;
    for (uint64_t i = 0; i < entries; ++i) {
        const uint8_t* e = head.data() + h.tableAt + i * h.entrySize;
        palette.push_back({e[2], e[1], e[0]});
    }
    const Rgb first = palette[0];
    palette.resize(size_t{1} << (h.bits == 2 ? 4 : h.bits), first);
    return palette;
}

// Reads exactly count bytes, or refuses the file as cut short.
void readPixels(ByteSource& source, uint8_t* into, size_t count)
{
    if (source.read(into, count) < count) failInput("the BMP file ends before its pixels do");
}

// A 32-bit picture whose alpha is 0 everywhere has no alpha in use: writers that never fill the
// channel leave it so. Without fourthIsAlpha the fourth byte is unused and only cleared.
void compositeAlpha(Picture& picture, bool fourthIsAlpha)
{
    bool anyAlpha = false;
    for (size_t i = 3; fourthIsAlpha && i < picture.rows.size() && !anyAlpha; i += 4)
        anyAlpha = picture.rows[i] != 0;
    for (int32_t r = 0; r < picture.height; ++r) {
        uint8_t* pixel = picture.rows.data() + static_cast<size_t>(r) * picture.stride;
        for (int32_t x = 0; x < picture.width; ++x, pixel += 4) {
            if (anyAlpha) {
                for (int c = 0; c < 3; ++c) pixel[c] = overWhite(pixel[c], pixel[3]);
            }
            pixel[3] = 0;
        }
    }
}

// Stored rows read one after the other; convert makes a picture row of a file row. The first row
// is taken a chunk at a time, so that a header claiming one vast row takes no memory before its
// bytes have arrived.
template <typename Convert>
void readRows(ByteSource& source, Picture& picture, uint64_t fileStride, Convert convert)
{
    std::vector<uint8_t> fileRow;
    const auto rowBytes = static_cast<size_t>(fileStride);
    while (fileRow.size() < rowBytes) {
        const size_t had = fileRow.size(), want = std::min(rowBytes - had, READ_CHUNK);
        growTo(fileRow, had + want, rowBytes);
        readPixels(source, fileRow.data() + had, want);
    }
    const size_t whole = size_t{picture.stride} * static_cast<size_t>(picture.height);
    for (int32_t r = 0; r < picture.height; ++r) {
        if (r > 0) readPixels(source, fileRow.data(), fileRow.size());
        growTo(picture.rows, (static_cast<size_t>(r) + 1) * picture.stride, whole);
        convert(fileRow.data(), picture.rows.data() + static_cast<size_t>(r) * picture.stride);
    }
}

// Pixels stored as a DIB holds them: read straight into the picture, a chunk at a time.
void readStoredRows(ByteSource& source, Picture& picture)
{
    const size_t pixelBytes = size_t{picture.stride} * static_cast<size_t>(picture.height);
    while (picture.rows.size() < pixelBytes) {
        const size_t had = picture.rows.size();
        const size_t want = std::min(pixelBytes - had, READ_CHUNK);
        growTo(picture.rows, had + want, pixelBytes);
        readPixels(source, picture.rows.data() + had, want);
    }
}

// Run-length encoded rows, bottom row first. Pixels that a delta or an early end skips stay
// index 0; runs past the right edge are cut off there. Rows are held from the first a pixel
// reached to the last; those outside them are the fill, index 0.
void readRunLengthRows(ByteSource& source, Picture& picture, bool fourBits)
{
    uint8_t buffer[4096];
    size_t have = 0, at = 0;
    auto next = [&]() -> uint8_t {
        if (at == have) {
            have = source.readSome(buffer, sizeof buffer);
            at = 0;
            if (have == 0) failInput("the BMP file ends before its pixels do");
        }
        return buffer[at++];
    };
    const size_t whole = size_t{picture.stride} * static_cast<size_t>(picture.height);
    int64_t x = 0, y = 0;
    auto put = [&](uint8_t index) {
        if (x < picture.width && y < picture.height) {
            // Rows only go up, so the first a pixel reaches is the first held.
            if (picture.rows.empty()) picture.firstHeld = static_cast<int32_t>(y);
            const auto held = static_cast<size_t>(y - picture.firstHeld);
            growTo(picture.rows, (held + 1) * picture.stride,
                   whole - static_cast<size_t>(picture.firstHeld) * picture.stride);
            uint8_t* row = picture.rows.data() + held * picture.stride;
            if (fourBits) {
                uint8_t& byte = row[x / 2];
                byte = x % 2 == 0 ? static_cast<uint8_t>((byte & 0x0F) | index << 4)
                                  : static_cast<uint8_t>((byte & 0xF0) | (index & 0x0F));
            } else {
                row[x] = index;
            }
        }
        ++x;
    };
    for (;;) {
        const uint8_t count = next();
        const uint8_t value = next();
        if (count > 0) {
            for (int i = 0; i < count; ++i) {
                put(fourBits ? static_cast<uint8_t>(i % 2 == 0 ? value >> 4 : value & 0x0F) : value);
            }
        } else if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            x += next();
            y += next();
        } else {
            // An absolute run, padded to a whole number of 16-bit words.
            const int bytes = fourBits ? (value + 1) / 2 : value;
            uint8_t byte = 0;
            for (int i = 0; i < value; ++i) {
                if (!fourBits) {
                    put(next());
                } else {
                    if (i % 2 == 0) byte = next();
                    put(static_cast<uint8_t>(i % 2 == 0 ? byte >> 4 : byte & 0x0F));
                }
            }
            if (bytes % 2 != 0) next();
        }
    }
    if (!picture.holdsEveryRow()) picture.fill.assign(picture.stride, 0);
}

}  // namespace

Picture decodeBmp(ByteSource& source)
{
    std::vector<uint8_t> head;
    const Header h = readHeader(source, head);
    checkLayout(h);
    const int64_t height = h.height < 0 ? -int64_t{h.height} : h.height;
    const bool embedded = h.compression == BMP_JPEG || h.compression == BMP_PNG;
    if (!embedded && (h.width <= 0 || height == 0 || height > INT32_MAX)) {
        failInput("the BMP picture has no pixels (" + std::to_string(h.width) + " x " +
                  std::to_string(h.height) + ")");
    }
    const bool indexed = !embedded && h.bits <= 8;
    std::vector<Rgb> palette;
    if (indexed) palette = readColourTable(source, head, h);

    // Pictures of more than 8 bits keep an alpha channel until every pixel has been seen.
    const bool standard32 =
        h.bits == 32 &&
        (!h.hasMasks || (h.masks[0] == 0x00FF0000 && h.masks[1] == 0x0000FF00 && h.masks[2] == 0x000000FF &&
                         (h.masks[3] == 0 || h.masks[3] == 0xFF000000)));
    int32_t bits = static_cast<int32_t>(h.bits);
    if (h.bits == 2) bits = 4;
    if (h.bits == 16) bits = h.alphaMask ? 32 : 24;
    if (!embedded) checkPixelBytes(source, h.width, static_cast<int32_t>(height), bits);

    // The pixels begin where the file header says, never before the end of what has been read:
    // the headers, the masks and the colour table, which stops where they begin.
    if (!source.skip(h.pixelsAt - head.size())) failInput("the BMP file ends before its pixels do");
    if (embedded) {
        Picture picture = h.compression == BMP_PNG ? decodePng(source) : decodeJpeg(source);
        if (picture.xPelsPerMeter == 0 && picture.yPelsPerMeter == 0) {
            picture.xPelsPerMeter = h.xPelsPerMeter;
            picture.yPelsPerMeter = h.yPelsPerMeter;
        }
        return picture;
    }

    Picture picture;
    picture.width = h.width;
    picture.height = static_cast<int32_t>(height);
    picture.bitsPerPixel = bits;
    picture.stride = static_cast<uint32_t>(dibStride(h.width, static_cast<uint32_t>(bits)));
    picture.bottomUp = h.height > 0;
    picture.blueFirst = true;
    picture.palette = std::move(palette);
    picture.xPelsPerMeter = h.xPelsPerMeter;
    picture.yPelsPerMeter = h.yPelsPerMeter;

    const uint64_t fileStride = (uint64_t{static_cast<uint32_t>(h.width)} * h.bits + 31) / 32 * 4;
    const auto width = static_cast<size_t>(h.width);
    if (h.compression == BMP_RLE8 || h.compression == BMP_RLE4) {
        readRunLengthRows(source, picture, h.compression == BMP_RLE4);
    } else if (h.bits == 2) {
        readRows(source, picture, fileStride, [width](const uint8_t* in, uint8_t* out) {
            for (size_t x = 0; x < width; x += 2) {
                const uint8_t pair = static_cast<uint8_t>(in[x / 4] << (2 * (x % 4)));
                out[x / 2] = static_cast<uint8_t>((pair >> 6) << 4 | ((pair >> 4) & 3));
            }
        });
    } else if (h.bits != 16 && (h.bits != 32 || standard32)) {
        readStoredRows(source, picture);
    } else {
        std::array<uint32_t, 4> masks = h.masks;
        if (!h.hasMasks)
            masks = h.bits == 16 ? std::array<uint32_t, 4>{0x7C00, 0x03E0, 0x001F, 0}
                                 : std::array<uint32_t, 4>{0x00FF0000, 0x0000FF00, 0x000000FF, 0};
        const Channel red = channelOf(masks[0], "red"), green = channelOf(masks[1], "green"),
                      blue = channelOf(masks[2], "blue"), alphaChannel = channelOf(masks[3], "alpha");
        const size_t in = h.bits / 8, out = static_cast<size_t>(bits / 8);
        readRows(source, picture, fileStride, [&](const uint8_t* from, uint8_t* to) {
            for (size_t x = 0; x < width; ++x, from += in, to += out) {
                uint32_t pixel = 0;
                for (size_t i = 0; i < in; ++i) pixel |= uint32_t{from[i]} << (8 * i);
                to[0] = blue.scaled(pixel);
                to[1] = green.scaled(pixel);
                to[2] = red.scaled(pixel);
                if (out == 4) to[3] = alphaChannel.scaled(pixel);
            }
        });
    }
    if (bits == 32) compositeAlpha(picture, !h.hasMasks || h.alphaMask);
    return picture;
}

}  // namespace images
