// Writes the bundled sample clipboard files into the folder named on the command line:
//   make-samples samples
// Each picture is a few dozen pixels on a side, with colours and an up-down asymmetry chosen so
// that a wrong palette, swapped colour bytes or flipped rows are plain to see.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "clip/clip_formats.h"
#include "tests/support/clip_builder.h"

namespace {

using fixture::Bytes;
using fixture::ClipBuilder;
using fixture::Colour;
using fixture::DibImage;

// A palette index for 1 to 8 bits, or 0xRRGGBB for 24 bits, at (x, y) with y = 0 the top row.
using PixelAt = std::function<uint32_t(int32_t x, int32_t y)>;

// The rows as a DIB stores them: bottom row first, pixels packed high bits first, colour bytes
// blue, green, red, each row padded to 4 bytes.
Bytes dibRows(const DibImage& image, const PixelAt& pixelAt)
{
    const uint32_t stride = fixture::strideOf(image.width, image.bitCount);
    Bytes rows(size_t{stride} * static_cast<size_t>(image.height));
    for (int32_t y = 0; y < image.height; ++y) {
        uint8_t* row = rows.data() + size_t{stride} * static_cast<size_t>(image.height - 1 - y);
        for (int32_t x = 0; x < image.width; ++x) {
            const uint32_t value = pixelAt(x, y);
            if (image.bitCount == 24) {
                row[3 * x] = static_cast<uint8_t>(value);
                row[3 * x + 1] = static_cast<uint8_t>(value >> 8);
                row[3 * x + 2] = static_cast<uint8_t>(value >> 16);
            } else {
                const int32_t bit = x * image.bitCount;
                const int shift = 8 - image.bitCount - bit % 8;
                row[bit / 8] = static_cast<uint8_t>(row[bit / 8] | value << shift);
            }
        }
    }
    return rows;
}

DibImage picture(int32_t width, int32_t height, uint16_t bitCount, std::vector<Colour> colours,
                 const PixelAt& pixelAt)
{
    DibImage image;
    image.width = width;
    image.height = height;
    image.bitCount = bitCount;
    image.colours = std::move(colours);
    image.pixels = dibRows(image, pixelAt);
    return image;
}

// A hue sweep of n colours from red through yellow, green, cyan and blue to magenta.
std::vector<Colour> rainbow(int n)
{
    std::vector<Colour> colours;
    for (int i = 0; i < n; ++i) {
        const int hue = i * 6 * 255 / n;  // six ramps of 255 steps
        const auto up = static_cast<uint8_t>(hue % 255), down = static_cast<uint8_t>(255 - hue % 255);
        switch (hue / 255) {
        case 0: colours.push_back({255, up, 0}); break;
        case 1: colours.push_back({down, 255, 0}); break;
        case 2: colours.push_back({0, 255, up}); break;
        case 3: colours.push_back({0, down, 255}); break;
        case 4: colours.push_back({up, 0, 255}); break;
        default: colours.push_back({255, 0, down}); break;
        }
    }
    return colours;
}

// Navy and gold squares, gold in the top left corner.
ClipBuilder checker1Bit()
{
    return ClipBuilder().addDib(picture(32, 32, 1, {{0, 0, 128}, {255, 200, 0}},
                                        [](int32_t x, int32_t y) { return (x / 4 + y / 4 + 1) % 2u; }));
}

// Sixteen rainbow bands from left to right, with a strip along the bottom running the other way.
ClipBuilder bands4Bit()
{
    return ClipBuilder().addDib(picture(48, 24, 4, rainbow(16), [](int32_t x, int32_t y) {
        const uint32_t band = static_cast<uint32_t>(x / 3);
        return y < 18 ? band : 15 - band;
    }));
}

// 256 colours in a 16 x 16 chart of 2 x 2 cells: red grows to the right, green downwards.
ClipBuilder chart8Bit()
{
    std::vector<Colour> colours;
    for (int i = 0; i < 256; ++i) {
        colours.push_back({static_cast<uint8_t>(i % 16 * 17), static_cast<uint8_t>(i / 16 * 17), 96});
    }
    return ClipBuilder().addDib(picture(
        32, 32, 8, colours, [](int32_t x, int32_t y) { return static_cast<uint32_t>(y / 2 * 16 + x / 2); }));
}

// Red grows to the right, green downwards, over a constant blue.
ClipBuilder gradient24Bit()
{
    return ClipBuilder().addDib(picture(40, 30, 24, {}, [](int32_t x, int32_t y) {
        const uint32_t red = static_cast<uint32_t>(x * 255 / 39), green = static_cast<uint32_t>(y * 255 / 29);
        return red << 16 | green << 8 | 160u;
    }));
}

// Concentric squares in six colours: the DIB names only six (biClrUsed), the rest of its
// 256-entry table is black. A text entry follows the picture.
ClipBuilder pictureAndText()
{
    DibImage image = picture(24, 24, 8, rainbow(6), [](int32_t x, int32_t y) {
        const int32_t ring = std::min(std::min(x, y), std::min(23 - x, 23 - y)) / 2;
        return static_cast<uint32_t>(ring % 6);
    });
    image.clrUsed = 6;
    return ClipBuilder().addDib(image).addText(std::string("A picture followed by a text entry.\r\n") + '\0');
}

// A note as it might have been copied from a text editor: lines of different lengths, an empty
// line, CR LF line ends, a few Windows-1252 characters and the closing NUL.
ClipBuilder textNote()
{
    const std::string note = "Meeting notes, 14 March 1993\r\n"
                             "\r\n"
                             "- Move the clipboard files to the new server\r\n"
                             "- Budget: \x80 1,200 (caf\xE9 included)\r\n"
                             "- Next meeting: Friday, 10:00\r\n";
    return ClipBuilder().addText(note + '\0', "Text");
}

// A screenshot of a 16-colour VGA screen as Windows 3.x copied it: a device-dependent bitmap of
// four colour planes, no DIB beside it. The sixteen colours in bands, the dark ones on top.
ClipBuilder vgaBitmap()
{
    const fixture::BitmapImage image{
        .width = 64, .height = 24, .planes = 4, .bits = 1, .value = [](int32_t x, int32_t y) {
            return static_cast<uint32_t>(x / 8 + (y < 12 ? 0 : 8));
        }};
    return ClipBuilder().add(CF_BITMAP, fixture::bitmapBlock(image), "Bitmap");
}

// Text copied under Windows NT: UTF-16 with characters no 8-bit code page holds together, and
// the locale entry NT writes beside it.
ClipBuilder ntUnicodeText()
{
    const std::u16string text = u"Copied under Windows NT\r\n"
                                u"Greek \u03A9\u03BC\u03B5\u03B3\u03B1, Cyrillic \u0416\u0443\u043A\r\n"
                                u"\u2190 arrows \u2192, a box \u250C\u2500\u2510, \u20AC 12\r\n";
    Bytes units;
    for (const char16_t unit : text) {
        units.push_back(static_cast<uint8_t>(unit));
        units.push_back(static_cast<uint8_t>(unit >> 8));
    }
    units.insert(units.end(), {0, 0});
    const Bytes locale{0x09, 0x04, 0, 0};  // 0x0409, English (United States)
    return ClipBuilder().ntLayout(0xC352).add(CF_UNICODETEXT, units).add(CF_LOCALE, locale);
}

void writeSample(const std::filesystem::path& folder, const std::string& name, const ClipBuilder& builder)
{
    const Bytes bytes = builder.build();
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + (folder / name).string());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-samples FOLDER\n");
        return 2;
    }
    try {
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        writeSample(folder, "checker-1bit.clp", checker1Bit());
        writeSample(folder, "bands-4bit.clp", bands4Bit());
        writeSample(folder, "chart-8bit.clp", chart8Bit());
        writeSample(folder, "gradient-24bit.clp", gradient24Bit());
        writeSample(folder, "picture-and-text.clp", pictureAndText());
        writeSample(folder, "text-note.clp", textNote());
        writeSample(folder, "vga-bitmap.clp", vgaBitmap());
        writeSample(folder, "nt-unicode-text.clp", ntUnicodeText());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make-samples: %s\n", error.what());
        return 1;
    }
    return 0;
}
