// Pictures for the save's tests, and the PNG, BMP, JPEG and GIF files a user would hand to clp
// encode.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "host/toolkit/picture.h"

namespace fixture {

// Colour i, distinct for every i below 1536.
toolkit::Rgb numberedColour(size_t i);

// A picture of width × height whose pixel (x, y), counted from the top, is numberedColour((x +
// width × y) mod colourCount). Indexed depths get a table of 2^bits entries whose first
// colourCount are those colours and the rest others that no pixel uses.
toolkit::Picture numberedPicture(int32_t bits, int32_t width, int32_t height, size_t colourCount,
                                 bool bottomUp = true, bool blueFirst = true);

// Every pixel's colour, the top row first.
std::vector<toolkit::Rgb> uprightColours(const toolkit::Picture& picture);

// A PNG through libpng: rows as PNG stores them (packed samples, top row first).
struct PngContent {
    uint32_t width = 1;
    uint32_t height = 1;
    int colourType = 2;  // PNG_COLOR_TYPE_RGB
    int bitDepth = 8;
    std::vector<std::vector<uint8_t>> rows{};
    std::vector<toolkit::Rgb> palette{};
    std::vector<uint8_t> paletteAlpha{};  // tRNS for a palette
    std::optional<std::pair<uint32_t, uint32_t>> pixelsPerMetre{};
    bool resolutionUnknownUnit = false;  // pHYs gives only the aspect ratio
    bool interlaced = false;
    int compressionLevel = -1;  // zlib's level; -1 leaves libpng's own
};
std::vector<uint8_t> pngFile(const PngContent& content);

// A BMP file: file header, an info header of headerSize bytes, the masks after a 40-byte header
// for bit fields (three or four, as many as given), the table, then pixels exactly as given. A
// 12-byte header is the OS/2 1.x one (16-bit sizes, 3-byte table entries); other sizes hold the
// fields of the 124-byte header as far as they reach.
struct BmpContent {
    int32_t width = 1;
    int32_t height = 1;  // negative: top row first
    uint16_t bits = 24;
    uint32_t headerSize = 40;
    uint32_t compression = 0;
    std::vector<uint32_t> masks{};  // red, green, blue[, alpha]
    std::vector<toolkit::Rgb> palette{};
    uint32_t clrUsed = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    std::vector<uint8_t> pixels{};  // rows as stored, each padded to 4 bytes
};
std::vector<uint8_t> bmpFile(const BmpContent& content);

// A JPEG through libjpeg at quality 100: samples of 1 (grey), 3 (red, green, blue) or 4 (CMYK,
// stored as given) components a pixel, rows top first.
struct JpegContent {
    uint32_t width = 8;
    uint32_t height = 8;
    int components = 3;
    std::vector<uint8_t> samples{};
    bool adobeMarker = true;  // for CMYK: libjpeg writes one unless told not to
    uint8_t densityUnit = 0;  // JFIF: 0 aspect only, 1 per inch, 2 per centimetre
    uint16_t xDensity = 1;
    uint16_t yDensity = 1;
    int orientation = 0;  // the EXIF orientation; 0: no EXIF marker
    bool progressive = false;
    // When not 0, progressive with this many scans, up to 1 + 693 a component: the DC in one, then
    // each AC coefficient of each component alone, first to 10 bits short and then a bit a scan.
    int scans = 0;
};
std::vector<uint8_t> jpegFile(const JpegContent& content);
// The JPEG with the height and width of its baseline frame header (SOF0) set to these, its data
// left as it was: a file that claims a size its data does not have.
std::vector<uint8_t> withJpegFrameSize(std::vector<uint8_t> jpeg, uint16_t width, uint16_t height);

// A GIF through giflib: a logical screen with an optional global table, and one frame placed on
// it with its indices, top row first (written interlaced when asked).
struct GifContent {
    int screenWidth = 1;
    int screenHeight = 1;
    std::vector<toolkit::Rgb> globalColours{};  // a power of two entries, or none
    int background = 0;
    int left = 0, top = 0, width = 1, height = 1;
    std::vector<toolkit::Rgb> localColours{};
    int transparent = -1;
    bool interlaced = false;
    std::vector<uint8_t> indices{};
    bool secondFrame = false;  // a second frame follows, covering the first with index 0
};
std::vector<uint8_t> gifFile(const GifContent& content);

}  // namespace fixture
