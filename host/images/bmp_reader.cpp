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
#include "dib/dib_codec.h"
#include "dib/dib_layout.h"
#include "host/images/byte_source.h"
#include "host/images/image_reader_support.h"

namespace images {

using namespace toolkit;

namespace {

constexpr uint32_t FILE_HEADER_SIZE = 14;
constexpr uint32_t CORE_HEADER_SIZE = DIB_CORE_HEADER_SIZE;
constexpr uint32_t INFO_HEADER_SIZE = DIB_HEADER_SIZE;

constexpr uint32_t BMP_RGB = DIB_RGB;
constexpr uint32_t BMP_RLE8 = DIB_RLE8;
constexpr uint32_t BMP_RLE4 = DIB_RLE4;
constexpr uint32_t BMP_BITFIELDS = DIB_BITFIELDS;
constexpr uint32_t BMP_JPEG = DIB_JPEG;
constexpr uint32_t BMP_PNG = DIB_PNG;
constexpr uint32_t BMP_ALPHABITFIELDS = DIB_ALPHABITFIELDS;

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

DibChannel channelOf(uint32_t mask, const char* name)
{
    DibChannel channel;
    if (!dibChannelOf(mask, &channel))
        failInput(std::string("the BMP file's ") + name + " mask is not contiguous");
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
    if (!isKnownDibHeaderSize(size)) {
        failInput("the BMP header has an unknown size of " + std::to_string(size) + " bytes");
    }
    readHead(source, head, uint64_t{FILE_HEADER_SIZE} + size);
    if (head.size() < FILE_HEADER_SIZE + usedHeaderBytes(size))
        failInput("the BMP file ends inside its header");
    h.tableAt = uint64_t{FILE_HEADER_SIZE} + size;
    // biCompression, where the header holds all of it.
    const uint32_t compression = size >= 20 ? Fields(head).u32(FILE_HEADER_SIZE + 16) : BMP_RGB;
    if (isOs2DibHeaderSize(size)) {
        if (compression == BMP_BITFIELDS)
            failInput("OS/2 BMP files compressed with Huffman 1D are not supported");
        if (compression == BMP_JPEG) failInput("OS/2 BMP files compressed with RLE24 are not supported");
    }
    if (size == INFO_HEADER_SIZE && (compression == BMP_BITFIELDS || compression == BMP_ALPHABITFIELDS)) {
        // After a 40-byte header the masks follow it, before the colour table.
        readHead(source, head, h.tableAt + (compression == BMP_ALPHABITFIELDS ? 16 : 12));
    }
    DibInfo info;
    const auto held = static_cast<uint32_t>(std::min<size_t>(head.size() - FILE_HEADER_SIZE, 256));
    decodeDibInfo(head.data() + FILE_HEADER_SIZE, held, &info);
    h.width = info.width;
    h.height = info.height;
    h.bits = info.bitCount;
    h.compression = info.compression;
    h.xPelsPerMeter = knownResolution(static_cast<uint32_t>(info.xPelsPerMeter));
    h.yPelsPerMeter = knownResolution(static_cast<uint32_t>(info.yPelsPerMeter));
    h.clrUsed = info.clrUsed;
    h.entrySize = info.entrySize;
    if (h.compression == BMP_BITFIELDS || h.compression == BMP_ALPHABITFIELDS) {
        if (info.maskCount == 0) failInput("the BMP file ends inside its header");
        h.tableAt += dibMasksAfterHeader(info, 0);
        for (uint32_t c = 0; c < 4; ++c) h.masks[c] = info.masks[c];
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

uint32_t readFromSource(void* context, uint8_t* buffer, uint32_t capacity)
{
    return static_cast<uint32_t>(static_cast<ByteSource*>(context)->readSome(buffer, capacity));
}

// Run-length encoded rows, bottom row first, decoded a row at a time. Rows are held from the
// first a pixel reached to the last; those outside them are the fill, index 0.
void readRunLengthRows(ByteSource& source, Picture& picture, bool fourBits)
{
    DibRleDecoder decoder;
    startDibRle(&decoder, readFromSource, &source, static_cast<uint32_t>(picture.width), fourBits);
    const size_t whole = size_t{picture.stride} * static_cast<size_t>(picture.height);
    std::vector<uint8_t> row(picture.stride);
    size_t untouched = 0;  // rows since the last one held, held only if a later row is
    bool holding = false;
    for (int32_t r = 0; r < picture.height; ++r) {
        bool touched = false;
        if (!decodeDibRleRow(&decoder, static_cast<uint32_t>(r), row.data(), picture.stride, &touched))
            failInput("the BMP file ends before its pixels do");
        if (!touched) {
            ++untouched;
            continue;
        }
        // Rows only go up, so the first a pixel reaches is the first held.
        if (!holding) picture.firstHeld = r;
        const size_t held = holding ? picture.rows.size() / picture.stride + untouched : 0;
        holding = true;
        untouched = 0;
        growTo(picture.rows, (held + 1) * picture.stride,
               whole - static_cast<size_t>(picture.firstHeld) * picture.stride);
        std::memcpy(picture.rows.data() + held * picture.stride, row.data(), picture.stride);
    }
    if (!finishDibRle(&decoder)) failInput("the BMP file ends before its pixels do");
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
        if (!h.hasMasks) dibDefaultMasks(h.bits, masks.data());
        const DibChannel channels[4] = {channelOf(masks[0], "red"), channelOf(masks[1], "green"),
                                        channelOf(masks[2], "blue"), channelOf(masks[3], "alpha")};
        const uint32_t in = h.bits / 8, out = static_cast<uint32_t>(bits / 8);
        readRows(source, picture, fileStride, [&](const uint8_t* from, uint8_t* to) {
            dibFieldsRow(from, in, static_cast<uint32_t>(width), channels, to, out);
        });
    }
    if (bits == 32) compositeAlpha(picture, !h.hasMasks || h.alphaMask);
    return picture;
}

}  // namespace images
