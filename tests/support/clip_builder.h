// Builds clipboard files in memory, well-formed or deliberately broken, for tests and samples.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fixture {

using Bytes = std::vector<uint8_t>;

struct Colour {
    uint8_t red, green, blue;
};

// A CF_DIB block: BITMAPINFOHEADER, the full 2^bits colour table for 1 to 8 bits, the rows.
struct DibImage {
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bitCount = 8;
    uint32_t compression = 0;
    uint32_t clrUsed = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    std::vector<Colour> colours{};  // empty: a grey ramp; shorter than the table: padded with black
    Bytes pixels{};                 // rows bottom row first, each padded to 4 bytes; empty: a pattern
    std::optional<uint32_t> tableEntries{};  // override how many table entries are stored
};

uint32_t strideOf(int32_t width, uint16_t bitCount);
// The rows a DibImage stores when it names none: every byte differs from its neighbours.
Bytes patternPixels(const DibImage& image);
Bytes dibBlock(const DibImage& image);

// A CF_BITMAP block: a BITMAP header (16-bit as Windows 3.x wrote it, or the 32-bit one), then
// the rows top row first, each plane's row even in length, the planes of a row one after another.
struct BitmapImage {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t planes = 1;
    uint32_t bits = 1;
    // The pixel at (x, y), y = 0 the top row: an index up to 8 bits, else the stored value
    // (5-5-5 at 16 bits, 0xRRGGBB above), little-endian.
    std::function<uint32_t(int32_t x, int32_t y)> value;
    bool header32 = false;
};

Bytes bitmapBlock(const BitmapImage& image);

class ClipBuilder {
public:
    ClipBuilder& identifier(uint16_t id);
    // Lay the directory out as Windows NT does (identifier 0xC351 unless set otherwise): 172-byte
    // entries, 32-bit format codes, names of ASCII characters stored as UTF-16LE.
    ClipBuilder& ntLayout(uint16_t id = 0xC351);
    ClipBuilder& storedEntryCount(uint16_t count);  // differ from the entries really listed
    ClipBuilder& add(uint32_t format, Bytes data, std::string name = "");
    ClipBuilder& addText(std::string_view text, std::string name = "");
    ClipBuilder& addDib(const DibImage& image, std::string name = "DIB Bitmap");
    // Break the entry added last: a length or an offset that is not where its block is.
    ClipBuilder& withLength(uint32_t length);
    ClipBuilder& withOffset(uint32_t offset);

    // Header, directory, then the blocks in directory order.
    Bytes build() const;

private:
    struct Entry {
        uint32_t format;
        Bytes data;
        std::string name;
        std::optional<uint32_t> length, offset;
    };
    uint16_t identifier_ = 0xC350;
    bool ntLayout_ = false;
    std::optional<uint16_t> storedCount_;
    std::vector<Entry> entries_;
};

// A folder that is removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path write(const std::string& name, const Bytes& bytes) const;

private:
    std::filesystem::path path_;
};

Bytes readFile(const std::filesystem::path& path);

}  // namespace fixture
