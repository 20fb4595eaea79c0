/*
 * Builds PNG chunks as bytes at the end of a caller's vector. headerChunks gathers each payload in
 * a small vector and hands it to appendChunk, which adds up the sizes and drives a ChunkWriter
 * through construction, add and finish, in that order. ChunkCutter sends its pieces through
 * appendChunk too. Nothing checks that the parts given to a ChunkWriter add up to its declared
 * length, so its caller must see to that.
 */
#include "host/images/png_chunks.h"

#include <zlib.h>

#include <algorithm>

#include "host/toolkit/palette.h"

namespace images {

using namespace toolkit;

namespace {

constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

}  // namespace

void putBigEndian(std::vector<uint8_t>& out, uint32_t value)
{
    // Shifts of 24, 16, 8 and 0 put the highest byte first: 0x01020304 goes out as 01 02 03 04.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

ChunkWriter::ChunkWriter(std::vector<uint8_t>& out, const char type[5], size_t length) : out_(out)
{
    putBigEndian(out_, static_cast<uint32_t>(length));
    out_.insert(out_.end(), type, type + 4);
    // The CRC starts at the type, so the length just written stays out of it.
    crc_ = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
}

void ChunkWriter::add(std::span<const uint8_t> part)
{
    out_.insert(out_.end(), part.begin(), part.end());
    // zlib takes a 32-bit count, so a longer part is fed to it in steps.
    for (size_t at = 0; at < part.size(); at += UINT32_MAX) {
        crc_ =
            crc32(crc_, part.data() + at, static_cast<uInt>(std::min<size_t>(part.size() - at, UINT32_MAX)));
    }
}

void ChunkWriter::finish() { putBigEndian(out_, static_cast<uint32_t>(crc_)); }

// The type pointer is kept, not copied, so the string must outlive the cutter. A chunk size of 0
// is raised to 1, as add would otherwise loop forever without using up its part.
ChunkCutter::ChunkCutter(std::vector<uint8_t>& out, const char type[5], size_t chunkBytes)
    : out_(out), type_(type), chunkBytes_(std::clamp<size_t>(chunkBytes, 1, MAX_CHUNK_BYTES))
{
}

void ChunkCutter::add(std::span<const uint8_t> part)
{
    while (!part.empty()) {
        // A whole chunk in the part goes out from it, without being held first.
        if (held_.empty() && part.size() >= chunkBytes_) {
            appendChunk(out_, type_, {part.first(chunkBytes_)});
            part = part.subspan(chunkBytes_);
            continue;
        }
        // With chunks of 10 bytes, 4 held and a part of 25, 6 complete the held chunk, 10 go out
        // directly and 9 are held.
        const size_t taken = std::min(part.size(), chunkBytes_ - held_.size());
        held_.insert(held_.end(), part.begin(), part.begin() + static_cast<std::ptrdiff_t>(taken));
        part = part.subspan(taken);
        if (held_.size() == chunkBytes_) {
            appendChunk(out_, type_, {held_});
            held_.clear();
        }
    }
}

void ChunkCutter::finish()
{
    if (!held_.empty()) appendChunk(out_, type_, {held_});
    // The swap gives the buffer's memory back, which clear would not.
    std::vector<uint8_t>().swap(held_);
}

void appendChunk(std::vector<uint8_t>& out, const char type[5],
                 std::span<const std::span<const uint8_t>> parts)
{
    size_t length = 0;
    for (const auto& part : parts) length += part.size();
    ChunkWriter chunk(out, type, length);
    for (const auto& part : parts) chunk.add(part);
    chunk.finish();
}

void appendChunk(std::vector<uint8_t>& out, const char type[5],
                 std::initializer_list<std::span<const uint8_t>> parts)
{
    appendChunk(out, type, std::span(parts.begin(), parts.size()));
}

std::vector<uint8_t> headerChunks(const Picture& picture)
{
    const bool indexed = picture.bitsPerPixel <= 8;
    std::vector<uint8_t> out(PNG_SIGNATURE, PNG_SIGNATURE + sizeof PNG_SIGNATURE);
    std::vector<uint8_t> ihdr;
    putBigEndian(ihdr, static_cast<uint32_t>(picture.width));
    putBigEndian(ihdr, static_cast<uint32_t>(picture.height));
    // IHDR's depth is per sample, so 24-bit pixels are written as 8.
    ihdr.push_back(static_cast<uint8_t>(indexed ? picture.bitsPerPixel : 8));
    ihdr.push_back(indexed ? 3 : 2);     // palette, or red, green, blue
    ihdr.insert(ihdr.end(), {0, 0, 0});  // deflate, adaptive filtering, no interlace
    appendChunk(out, "IHDR", {ihdr});
    if (indexed) {
        std::vector<uint8_t> plte;
        for (const Rgb& c : fullPalette(picture.palette, picture.bitsPerPixel))
            plte.insert(plte.end(), {c.red, c.green, c.blue});
        appendChunk(out, "PLTE", {plte});
    }
    if (picture.xPelsPerMeter > 0 && picture.yPelsPerMeter > 0) {
        std::vector<uint8_t> phys;
        putBigEndian(phys, static_cast<uint32_t>(picture.xPelsPerMeter));
        putBigEndian(phys, static_cast<uint32_t>(picture.yPelsPerMeter));
        phys.push_back(1);  // the metre
        appendChunk(out, "pHYs", {phys});
    }
    return out;
}

}  // namespace images
