#include "dib/dib_codec.h"

#include <algorithm>
#include <cstring>

#include "base/little_endian.h"

DibHeader decodeDibCoreHeader(const uint8_t bytes[DIB_CORE_HEADER_SIZE])
{
    DibHeader h{};
    h.biSize = readU32(bytes);
    h.biWidth = readU16(bytes + 4);
    h.biHeight = readU16(bytes + 6);
    h.biPlanes = readU16(bytes + 8);
    h.biBitCount = readU16(bytes + 10);
    return h;
}

DibHeader decodeDibHeaderPrefix(const uint8_t* bytes, uint32_t length)
{
    // Where each field of the 40-byte header ends, in order.
    constexpr uint32_t FIELD_ENDS[] = {4, 8, 12, 14, 16, 20, 24, 28, 32, 36, DIB_HEADER_SIZE};
    uint32_t whole = 0;
    for (uint32_t end : FIELD_ENDS) {
        if (end <= length) whole = end;
    }
    uint8_t header[DIB_HEADER_SIZE] = {};
    if (whole != 0) std::memcpy(header, bytes, whole);
    return decodeDibHeader(header);
}

bool isWindowsDibHeaderSize(uint32_t size)
{
    return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

bool isOs2DibHeaderSize(uint32_t size) { return size >= 16 && size <= 64 && !isWindowsDibHeaderSize(size); }

bool isKnownDibHeaderSize(uint32_t size)
{
    return size == DIB_CORE_HEADER_SIZE || isWindowsDibHeaderSize(size) || isOs2DibHeaderSize(size);
}

bool decodeDibInfo(const uint8_t* bytes, uint32_t held, DibInfo* info)
{
    if (held < 4) return false;
    const uint32_t size = readU32(bytes);
    if (!isKnownDibHeaderSize(size) || held < (size == DIB_CORE_HEADER_SIZE ? DIB_CORE_HEADER_SIZE : 16u))
        return false;
    const DibHeader h = size == DIB_CORE_HEADER_SIZE
                            ? decodeDibCoreHeader(bytes)
                            : decodeDibHeaderPrefix(bytes, held < size ? held : size);
    DibInfo d{};
    d.headerSize = size;
    d.width = h.biWidth;
    d.height = h.biHeight;
    d.topDown = h.biHeight < 0;
    d.planes = h.biPlanes;
    d.bitCount = h.biBitCount;
    d.compression = h.biCompression;
    d.sizeImage = h.biSizeImage;
    d.clrUsed = h.biClrUsed;
    d.xPelsPerMeter = h.biXPelsPerMeter;
    d.yPelsPerMeter = h.biYPelsPerMeter;
    d.entrySize = size == DIB_CORE_HEADER_SIZE ? 3 : DIB_COLOUR_SIZE;
    const bool fields = d.compression == DIB_BITFIELDS || d.compression == DIB_ALPHABITFIELDS;
    if (fields && !isOs2DibHeaderSize(size) && size != DIB_CORE_HEADER_SIZE) {
        // After a 40-byte header the masks follow it, where the longer headers hold theirs; an
        // alpha mask is read where the compression or the header names one.
        d.masksAfter = size == DIB_HEADER_SIZE;
        const uint32_t count = d.compression == DIB_ALPHABITFIELDS || size >= 56 ? 4 : 3;
        if (held >= DIB_HEADER_SIZE + 4 * count) {
            for (uint32_t c = 0; c < count; ++c) d.masks[c] = readU32(bytes + DIB_HEADER_SIZE + 4 * c);
            d.maskCount = count;
        }
    }
    *info = d;
    return true;
}

uint32_t dibMasksAfterHeader(const DibInfo& info, uint64_t blockLength)
{
    if (info.compression != DIB_BITFIELDS && info.compression != DIB_ALPHABITFIELDS) return 0;
    if (info.masksAfter) return info.compression == DIB_ALPHABITFIELDS ? 16 : 12;
    if (info.headerSize <= DIB_HEADER_SIZE) return 0;
    // Some writers repeat the three masks after a V4 or V5 header; only the length tells.
    const uint64_t rows = dibStride(info.width, info.bitCount) * info.rows();
    const uint64_t table = uint64_t{dibTableEntries(info, 0, 0)} * info.entrySize;
    return blockLength == info.headerSize + 12 + table + rows ? 12 : 0;
}

uint32_t dibTableEntries(const DibInfo& info, uint64_t tableAt, uint64_t blockLength)
{
    const uint32_t full = fullColourTableEntries(info.bitCount);
    const uint32_t used = info.clrUsed;
    if (used == 0 || used >= full) return full;
    const uint64_t rows = info.compression == DIB_RGB ? dibStride(info.width, info.bitCount) * info.rows()
                                                      : uint64_t{info.sizeImage};
    return blockLength == tableAt + uint64_t{info.entrySize} * used + rows ? used : full;
}

void startDibRle(DibRleDecoder* decoder, DibByteRead read, void* context, uint32_t width, bool fourBits)
{
    decoder->read = read;
    decoder->context = context;
    decoder->width = width;
    decoder->fourBits = fourBits;
    decoder->ended = false;
    decoder->x = 0;
    decoder->y = 0;
    decoder->have = 0;
    decoder->at = 0;
}

namespace {

// Bytes at hand in the buffer, read anew when it is spent; false at the stream's end.
bool refill(DibRleDecoder* d)
{
    if (d->at == d->have) {
        d->have = d->read(d->context, d->buffer, sizeof d->buffer);
        d->at = 0;
    }
    return d->have != 0;
}

// The next byte of the stream; false at its end.
bool nextByte(DibRleDecoder* d, uint8_t* byte)
{
    if (!refill(d)) return false;
    *byte = d->buffer[d->at++];
    return true;
}

// Stores pixel index at the cursor of row (null: the pixel is passed over) and moves on.
void putPixel(DibRleDecoder* d, uint8_t* row, uint8_t index, bool* touched)
{
    if (row && d->x < d->width) {
        *touched = true;
        if (d->fourBits) {
            uint8_t& byte = row[d->x / 2];
            byte = d->x % 2 == 0 ? static_cast<uint8_t>((byte & 0x0F) | index << 4)
                                 : static_cast<uint8_t>((byte & 0xF0) | (index & 0x0F));
        } else {
            row[d->x] = index;
        }
    }
    ++d->x;
}

// One instruction of the stream, its pixels put in row; false when the bytes end inside it.
bool decodeInstruction(DibRleDecoder* d, uint8_t* row, bool* touched)
{
    uint8_t count, value;
    if (!nextByte(d, &count) || !nextByte(d, &value)) return false;
    if (count > 0 && !d->fourBits) {
        // A run of one index: set at once, as far as the row reaches.
        if (row && d->x < d->width) {
            const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(count, d->width - d->x));
            std::memset(row + d->x, value, n);
            *touched = true;
        }
        d->x += count;
    } else if (count > 0) {
        for (int i = 0; i < count; ++i) {
            const uint8_t index =
                d->fourBits ? static_cast<uint8_t>(i % 2 == 0 ? value >> 4 : value & 0x0F) : value;
            putPixel(d, row, index, touched);
        }
    } else if (value == 0) {
        d->x = 0;
        ++d->y;
    } else if (value == 1) {
        d->ended = true;
    } else if (value == 2) {
        uint8_t dx, dy;
        if (!nextByte(d, &dx) || !nextByte(d, &dy)) return false;
        d->x += dx;
        d->y += dy;
    } else {
        // An absolute run, padded to a whole number of 16-bit words.
        const int bytes = d->fourBits ? (value + 1) / 2 : value;
        uint8_t byte = 0;
        for (int i = 0; i < value; ++i) {
            if (!d->fourBits) {
                // The indices at hand in the buffer go at once, as far as the row reaches.
                if (!refill(d)) return false;
                const uint32_t take = std::min<uint32_t>(static_cast<uint32_t>(value - i), d->have - d->at);
                if (row && d->x < d->width) {
                    const auto n = static_cast<uint32_t>(std::min<int64_t>(take, d->width - d->x));
                    std::memcpy(row + d->x, d->buffer + d->at, n);
                    *touched = true;
                }
                d->x += take;
                d->at += take;
                i += static_cast<int>(take) - 1;
            } else {
                if (i % 2 == 0 && !nextByte(d, &byte)) return false;
                putPixel(d, row, static_cast<uint8_t>(i % 2 == 0 ? byte >> 4 : byte & 0x0F), touched);
            }
        }
        if (bytes % 2 != 0 && !nextByte(d, &byte)) return false;
    }
    return true;
}

}  // namespace

bool decodeDibRleRow(DibRleDecoder* decoder, uint32_t rowIndex, uint8_t* row, uint32_t rowBytes,
                     bool* touched)
{
    std::memset(row, 0, rowBytes);
    *touched = false;
    // Rows only go up: once the cursor has left this row, the rest of it is background.
    while (!decoder->ended && decoder->y == rowIndex) {
        if (!decodeInstruction(decoder, row, touched)) return false;
    }
    return true;
}

bool finishDibRle(DibRleDecoder* decoder)
{
    bool touched = false;
    while (!decoder->ended) {
        if (!decodeInstruction(decoder, nullptr, &touched)) return false;
    }
    return true;
}

bool dibChannelOf(uint32_t mask, DibChannel* channel)
{
    *channel = {0, 0};
    if (mask == 0) return true;
    while ((mask >> channel->shift & 1) == 0) ++channel->shift;
    const uint32_t bits = mask >> channel->shift;
    if ((bits & (bits + 1)) != 0) return false;
    channel->max = bits;
    return true;
}

uint8_t dibChannelValue(const DibChannel& channel, uint32_t pixel)
{
    if (channel.max == 0) return 0;
    const uint64_t v = (pixel >> channel.shift) & channel.max;
    return static_cast<uint8_t>((v * 255 + channel.max / 2) / channel.max);
}

void dibDefaultMasks(uint32_t bitCount, uint32_t masks[4])
{
    const bool sixteen = bitCount == 16;
    masks[0] = sixteen ? 0x7C00 : 0x00FF0000;
    masks[1] = sixteen ? 0x03E0 : 0x0000FF00;
    masks[2] = sixteen ? 0x001F : 0x000000FF;
    masks[3] = 0;
}

void dibFieldsRow(const uint8_t* in, uint32_t bytesIn, uint32_t width, const DibChannel channels[4],
                  uint8_t* out, uint32_t bytesOut)
{
    // Channels of 8 bits or fewer are looked up, a table a row, sparing a division a sample; one
    // of 8 bits is its own value.
    if (bytesIn == 4 && bytesOut == 3 && channels[0].max == 255 && channels[1].max == 255 &&
        channels[2].max == 255) {
        // Three channels of 8 bits each, as most 32-bit DIBs have them: each sample is its value.
        const uint32_t r = channels[0].shift, g = channels[1].shift, b = channels[2].shift;
        if (r == 16 && g == 8 && b == 0) {
            // Blue, green, red as a 24-bit row has them: the fourth byte is dropped.
            for (uint32_t x = 0; x < width; ++x, in += 4, out += 3) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
            }
            return;
        }
        for (uint32_t x = 0; x < width; ++x, in += 4, out += 3) {
            const uint32_t pixel =
                uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
            out[0] = static_cast<uint8_t>(pixel >> b);
            out[1] = static_cast<uint8_t>(pixel >> g);
            out[2] = static_cast<uint8_t>(pixel >> r);
        }
        return;
    }
    bool small = true;
    for (uint32_t c = 0; c < 4; ++c) small = small && channels[c].max <= 255;
    if (small) {
        uint8_t levels[4][256];
        for (uint32_t c = 0; c < 4; ++c) {
            for (uint32_t v = 0; v <= channels[c].max; ++v)
                levels[c][v] = dibChannelValue(channels[c], v << channels[c].shift);
        }
        for (uint32_t x = 0; x < width; ++x, in += bytesIn, out += bytesOut) {
            uint32_t pixel = 0;
            for (uint32_t i = 0; i < bytesIn; ++i) pixel |= uint32_t{in[i]} << (8 * i);
            out[0] = levels[2][(pixel >> channels[2].shift) & channels[2].max];
            out[1] = levels[1][(pixel >> channels[1].shift) & channels[1].max];
            out[2] = levels[0][(pixel >> channels[0].shift) & channels[0].max];
            if (bytesOut == 4) out[3] = levels[3][(pixel >> channels[3].shift) & channels[3].max];
        }
        return;
    }
    for (uint32_t x = 0; x < width; ++x, in += bytesIn, out += bytesOut) {
        uint32_t pixel = 0;
        for (uint32_t i = 0; i < bytesIn; ++i) pixel |= uint32_t{in[i]} << (8 * i);
        out[0] = dibChannelValue(channels[2], pixel);
        out[1] = dibChannelValue(channels[1], pixel);
        out[2] = dibChannelValue(channels[0], pixel);
        if (bytesOut == 4) out[3] = dibChannelValue(channels[3], pixel);
    }
}
