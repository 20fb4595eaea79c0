#include "tests/support/clip_builder.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "clip/clip_formats.h"
#include "clip/clip_layout.h"
#include "dib/dib_layout.h"
#include "tests/support/temp_folder.h"

namespace fixture {

uint32_t strideOf(int32_t width, uint16_t bitCount)
{
    return static_cast<uint32_t>(dibStride(width, bitCount));
}

Bytes patternPixels(const DibImage& image)
{
    const uint64_t size = uint64_t{strideOf(image.width, image.bitCount)} *
                          static_cast<uint64_t>(image.height > 0 ? image.height : 0);
    Bytes pixels(size);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + 3);
    return pixels;
}

Bytes dibBlock(const DibImage& image)
{
    const uint32_t fullTable = fullColourTableEntries(image.bitCount);
    const uint32_t tableEntries = image.tableEntries.value_or(fullTable);
    const Bytes pixels = image.pixels.empty() ? patternPixels(image) : image.pixels;

    DibHeader h = uncompressedDibHeader(image.width, image.height, image.bitCount,
                                        static_cast<uint32_t>(pixels.size()));
    h.biCompression = image.compression;
    h.biXPelsPerMeter = image.xPelsPerMeter;
    h.biYPelsPerMeter = image.yPelsPerMeter;
    h.biClrUsed = image.clrUsed;

    Bytes block(DIB_HEADER_SIZE);
    encodeDibHeader(h, block.data());
    for (uint32_t i = 0; i < tableEntries; ++i) {
        Colour c{0, 0, 0};
        if (image.colours.empty()) {
            const auto grey = static_cast<uint8_t>(fullTable > 1 ? i * 255 / (fullTable - 1) : 0);
            c = {grey, grey, grey};
        } else if (i < image.colours.size()) {
            c = image.colours[i];
        }
        uint8_t entry[DIB_COLOUR_SIZE];
        encodeDibColour({c.blue, c.green, c.red, 0}, entry);
        block.insert(block.end(), entry, entry + DIB_COLOUR_SIZE);
    }
    block.insert(block.end(), pixels.begin(), pixels.end());
    return block;
}

namespace {

uint32_t widthBytesOf(const BitmapImage& b)
{
    return (static_cast<uint32_t>(b.width) * b.bits + 15) / 16 * 2;
}

void putBits(uint8_t* row, uint32_t bitOffset, uint32_t bits, uint32_t value)
{
    for (uint32_t i = 0; i < bits; ++i) {
        if (value >> (bits - 1 - i) & 1) row[(bitOffset + i) / 8] |= 0x80 >> ((bitOffset + i) % 8);
    }
}

Bytes deviceRows(const BitmapImage& b)
{
    const uint32_t widthBytes = widthBytesOf(b);
    Bytes rows(widthBytes * b.planes * static_cast<uint32_t>(b.height));
    for (int32_t y = 0; y < b.height; ++y) {
        uint8_t* row = rows.data() + widthBytes * b.planes * static_cast<uint32_t>(y);
        for (int32_t x = 0; x < b.width; ++x) {
            const uint32_t v = b.value(x, y);
            const auto at = static_cast<uint32_t>(x);
            if (b.planes == 4) {
                for (uint32_t p = 0; p < 4; ++p) putBits(row + p * widthBytes, at, 1, v >> p & 1);
            } else if (b.bits <= 8) {
                putBits(row, at * b.bits, b.bits, v);
            } else {
                for (uint32_t k = 0; k < b.bits / 8; ++k)
                    row[at * (b.bits / 8) + k] = static_cast<uint8_t>(v >> 8 * k);
            }
        }
    }
    return rows;
}

void putLittleEndian(uint8_t* at, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> 8 * i);
}

}  // namespace

Bytes bitmapBlock(const BitmapImage& b)
{
    const int field = b.header32 ? 4 : 2;  // type, width, height and width in bytes
    Bytes block(b.header32 ? 24 : 14);
    putLittleEndian(&block[static_cast<size_t>(field)], static_cast<uint32_t>(b.width), field);
    putLittleEndian(&block[static_cast<size_t>(2 * field)], static_cast<uint32_t>(b.height), field);
    putLittleEndian(&block[static_cast<size_t>(3 * field)], widthBytesOf(b), field);
    const int small = b.header32 ? 2 : 1;  // planes and bits per pixel
    putLittleEndian(&block[static_cast<size_t>(4 * field)], b.planes, small);
    putLittleEndian(&block[static_cast<size_t>(4 * field + small)], b.bits, small);
    const Bytes rows = deviceRows(b);
    block.insert(block.end(), rows.begin(), rows.end());
    return block;
}

ClipBuilder& ClipBuilder::identifier(uint16_t id)
{
    identifier_ = id;
    return *this;
}

ClipBuilder& ClipBuilder::storedEntryCount(uint16_t count)
{
    storedCount_ = count;
    return *this;
}

ClipBuilder& ClipBuilder::ntLayout(uint16_t id)
{
    identifier_ = id;
    ntLayout_ = true;
    return *this;
}

ClipBuilder& ClipBuilder::add(uint32_t format, Bytes data, std::string name)
{
    entries_.push_back({format, std::move(data), std::move(name), {}, {}});
    return *this;
}

ClipBuilder& ClipBuilder::addText(std::string_view text, std::string name)
{
    return add(CF_TEXT, Bytes(text.begin(), text.end()), std::move(name));
}

ClipBuilder& ClipBuilder::addDib(const DibImage& image, std::string name)
{
    return add(CF_DIB, dibBlock(image), std::move(name));
}

ClipBuilder& ClipBuilder::withLength(uint32_t length)
{
    entries_.back().length = length;
    return *this;
}

ClipBuilder& ClipBuilder::withOffset(uint32_t offset)
{
    entries_.back().offset = offset;
    return *this;
}

namespace {

void putU32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The module never writes this layout, so the builder encodes it itself.
void encodeNtEntry(const ClipDirEntry& entry, std::string_view name, uint8_t* bytes)
{
    putU32(bytes, entry.FormatCode);
    putU32(bytes + 4, entry.DataLength);
    putU32(bytes + 8, entry.DataOffset);
    for (size_t i = 0; i < name.size() && i + 1 < NT_CLIP_FORMAT_NAME_UNITS; ++i)
        bytes[12 + 2 * i] = static_cast<uint8_t>(name[i]);
}

}  // namespace

Bytes ClipBuilder::build() const
{
    const uint32_t entrySize = ntLayout_ ? NT_CLIP_DIR_ENTRY_SIZE : CLIP_DIR_ENTRY_SIZE;
    Bytes file(CLIP_HEADER_SIZE + entrySize * entries_.size());
    encodeClipFileHeader({identifier_, storedCount_.value_or(static_cast<uint16_t>(entries_.size()))},
                         file.data());
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        ClipDirEntry d{};
        d.FormatCode = e.format;
        d.DataLength = e.length.value_or(static_cast<uint32_t>(e.data.size()));
        d.DataOffset = e.offset.value_or(static_cast<uint32_t>(file.size()));
        uint8_t* slot = file.data() + CLIP_HEADER_SIZE + entrySize * i;
        if (ntLayout_) {
            encodeNtEntry(d, e.name, slot);
        } else {
            e.name.copy(d.FormatName, CLIP_FORMAT_NAME_SIZE - 1);
            encodeClipDirEntry(d, slot);
        }
        file.insert(file.end(), e.data.begin(), e.data.end());
    }
    return file;
}

TempDir::TempDir() : path_(makeTempFolder("mfclp12n-")) {}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::write(const std::string& name, const Bytes& bytes) const
{
    const auto file = path_ / name;
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
    return file;
}

Bytes readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace fixture
