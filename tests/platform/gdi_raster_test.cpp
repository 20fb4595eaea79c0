// Raster operations, bitmaps and pattern brushes, through Win32 calls only, on small DIB
// sections checked pixel by pixel. The Windows build runs the same cases under Wine's GDI.
#include <gtest/gtest.h>

#include <windows.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "letter_canvas.h"

#if !defined(_WIN32)
#include "win32_diagnostics.h"
#include "win32_raster.h"
#endif

namespace {

using Picture = std::vector<std::string>;

constexpr COLORREF WHITE = RGB(255, 255, 255);
constexpr COLORREF BLACK = RGB(0, 0, 0);
constexpr COLORREF RED = RGB(255, 0, 0);
constexpr COLORREF GREEN = RGB(0, 255, 0);
constexpr COLORREF BLUE = RGB(0, 0, 255);
// The colours of the pictures, by the letter each shows as, and the entries of the paletted
// sections and DIBs in that order.
constexpr COLORREF COLOURS[] = {WHITE, BLACK, RED, GREEN, BLUE};
constexpr const char* LETTERS = ".#rgb";

RGBQUAD quadOf(COLORREF colour) { return {GetBValue(colour), GetGValue(colour), GetRValue(colour), 0}; }

struct Info {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[256];
};

// The entries of the paletted sections: the five colours, then distinct ones, so that every index
// has a colour of its own; or, for the operations' table, entry i made of i.
Info infoOf(int width, int height, WORD bits, bool indexColours = false)
{
    Info info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = bits;
    info.bmiHeader.biCompression = BI_RGB;
    for (int i = 0; i < 256; ++i) {
        info.bmiColors[i] =
            indexColours || i >= 5 ? RGBQUAD{BYTE(255 - i), BYTE(i ^ 0x55), BYTE(i), 0} : quadOf(COLOURS[i]);
    }
    if (bits == 1) {
        info.bmiColors[0] = quadOf(WHITE);
        info.bmiColors[1] = quadOf(BLACK);
    }
    return info;
}

// A DIB section selected into a memory DC of its own, rows from the top unless bottomUp.
class Section {
public:
    Section(int width, int height, WORD bits = 8, bool indexColours = false, bool bottomUp = false)
        : width_(width), height_(height), bits_(bits), bottomUp_(bottomUp)
    {
        Info info = infoOf(width, bottomUp ? height : -height, bits, indexColours);
        stride_ = (width * bits + 31) / 32 * 4;
        dc_ = CreateCompatibleDC(nullptr);
        void* pixels = nullptr;
        bitmap_ = CreateDIBSection(dc_, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, &pixels,
                                   nullptr, 0);
        pixels_ = static_cast<uint8_t*>(pixels);
        original_ = SelectObject(dc_, bitmap_);
    }
    ~Section()
    {
        SelectObject(dc_, original_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;

    HDC dc() const { return dc_; }
    HBITMAP bitmap() const { return bitmap_; }
    bool ready() const { return dc_ && bitmap_ && pixels_; }

    uint8_t* row(int y) const
    {
#if defined(_WIN32)
        GdiFlush();
#endif
        return pixels_ + size_t(bottomUp_ ? height_ - 1 - y : y) * size_t(stride_);
    }

    // The stored value of a pixel: an index up to 8 bits, blue first above.
    uint32_t at(int x, int y) const
    {
        const uint8_t* r = row(y);
        switch (bits_) {
        case 1: return (r[x / 8] >> (7 - x % 8)) & 1;
        case 8: return r[x];
        default: return uint32_t(r[x * 3]) | uint32_t(r[x * 3 + 1]) << 8 | uint32_t(r[x * 3 + 2]) << 16;
        }
    }
    void set(int x, int y, uint32_t value) const
    {
        uint8_t* r = row(y);
        switch (bits_) {
        case 1: r[x / 8] = uint8_t((r[x / 8] & ~(0x80 >> x % 8)) | (value ? 0x80 >> x % 8 : 0)); break;
        case 8: r[x] = uint8_t(value); break;
        default:
            for (int i = 0; i < 3; ++i) r[x * 3 + i] = uint8_t(value >> (8 * i));
        }
    }

    // Letters for the five colours, '?' for any other. One-bit sections are white and black.
    Picture picture() const
    {
        Picture rows;
        for (int y = 0; y < height_; ++y) {
            std::string line;
            for (int x = 0; x < width_; ++x) line += letterAt(x, y);
            rows.push_back(line);
        }
        return rows;
    }
    void draw(const Picture& rows) const
    {
        for (int y = 0; y < height_ && y < int(rows.size()); ++y) {
            for (int x = 0; x < width_ && x < int(rows[size_t(y)].size()); ++x) {
                int letter = int(std::string(LETTERS).find(rows[size_t(y)][size_t(x)]));
                set(x, y, bits_ == 24 ? blueFirst(COLOURS[letter]) : uint32_t(letter));
            }
        }
    }

private:
    static uint32_t blueFirst(COLORREF c)
    {
        return uint32_t(GetBValue(c)) | uint32_t(GetGValue(c)) << 8 | uint32_t(GetRValue(c)) << 16;
    }
    char letterAt(int x, int y) const
    {
        uint32_t value = at(x, y);
        if (bits_ != 24) {
            return value < 5 ? LETTERS[value] : '?';
        }
        for (int i = 0; i < 5; ++i) {
            if (blueFirst(COLOURS[i]) == value) return LETTERS[i];
        }
        return '?';
    }

    int width_;
    int height_;
    int bits_;
    bool bottomUp_;
    int stride_;
    HDC dc_;
    HBITMAP bitmap_;
    uint8_t* pixels_ = nullptr;
    HGDIOBJ original_;
};

using canvas::Selected;

// A packed DIB: header, colour table (the five colours, as many entries as the depth holds up to
// five, or WORD indices), then rows from the picture, bottom row first unless topDown.
std::vector<uint8_t> packedDib(const Picture& rows, WORD bits, bool topDown, UINT usage = DIB_RGB_COLORS)
{
    int width = int(rows[0].size()), height = int(rows.size());
    int entries = bits == 1 ? 2 : bits <= 8 ? 5 : 0;
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = topDown ? -height : height;
    header.biPlanes = 1;
    header.biBitCount = bits;
    header.biCompression = BI_RGB;
    header.biClrUsed = DWORD(entries);
    std::vector<uint8_t> dib(sizeof header);
    std::memcpy(dib.data(), &header, sizeof header);
    // DIB_PAL_COLORS: the default palette's white, black, red, green and blue.
    const WORD paletteIndices[] = {19, 0, 13, 14, 16};
    for (int i = 0; i < entries; ++i) {
        if (usage == DIB_PAL_COLORS) {
            dib.push_back(uint8_t(paletteIndices[i]));
            dib.push_back(0);
        } else {
            RGBQUAD quad = quadOf(COLOURS[bits == 1 ? (i == 0 ? 0 : 1) : i]);
            dib.insert(dib.end(), {quad.rgbBlue, quad.rgbGreen, quad.rgbRed, 0});
        }
    }
    size_t stride = size_t((width * bits + 31) / 32 * 4);
    size_t start = dib.size();
    dib.resize(start + stride * size_t(height));
    for (int y = 0; y < height; ++y) {
        uint8_t* row = dib.data() + start + stride * size_t(topDown ? y : height - 1 - y);
        for (int x = 0; x < width; ++x) {
            int letter = int(std::string(LETTERS).find(rows[size_t(y)][size_t(x)]));
            if (bits == 24) {
                row[x * 3] = GetBValue(COLOURS[letter]);
                row[x * 3 + 1] = GetGValue(COLOURS[letter]);
                row[x * 3 + 2] = GetRValue(COLOURS[letter]);
            } else if (bits == 8) {
                row[x] = uint8_t(letter);
            } else {
                int perByte = 8 / bits;
                row[x / perByte] |= uint8_t(letter << (8 - bits * (x % perByte + 1)));
            }
        }
    }
    return dib;
}

const BITMAPINFO* infoIn(const std::vector<uint8_t>& dib)
{
    return reinterpret_cast<const BITMAPINFO*>(dib.data());
}
const uint8_t* bitsIn(const std::vector<uint8_t>& dib, UINT usage = DIB_RGB_COLORS)
{
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib.data());
    return dib.data() + header->biSize + header->biClrUsed * (usage == DIB_PAL_COLORS ? 2 : 4);
}

class GdiRaster : public testing::Test {
protected:
    void TearDown() override
    {
#if !defined(_WIN32)
        Win32ObjectCounts left = win32ObjectCounts();
        EXPECT_EQ(left.DCs, 0);
        EXPECT_EQ(left.Bitmaps, 0);
        EXPECT_EQ(left.DrawingObjects, 0);
#endif
    }
};

// With pattern 0xF0, source 0xCC and destination 0xAA, every operation gives its own truth table.
struct NamedRop {
    const char* name;
    DWORD rop;
    uint8_t table;
};
constexpr NamedRop NAMED_ROPS[] = {
    {"SRCCOPY", SRCCOPY, 0xCC},         {"SRCPAINT", SRCPAINT, 0xEE},   {"SRCAND", SRCAND, 0x88},
    {"SRCINVERT", SRCINVERT, 0x66},     {"SRCERASE", SRCERASE, 0x44},   {"NOTSRCCOPY", NOTSRCCOPY, 0x33},
    {"NOTSRCERASE", NOTSRCERASE, 0x11}, {"MERGECOPY", MERGECOPY, 0xC0}, {"MERGEPAINT", MERGEPAINT, 0xBB},
    {"PATCOPY", PATCOPY, 0xF0},         {"PATPAINT", PATPAINT, 0xFB},   {"PATINVERT", PATINVERT, 0x5A},
    {"DSTINVERT", DSTINVERT, 0x55},     {"BLACKNESS", BLACKNESS, 0x00}, {"WHITENESS", WHITENESS, 0xFF},
};

TEST_F(GdiRaster, EveryNamedOperationCombinesPaletteIndicesByItsTruthTable)
{
    for (const NamedRop& op : NAMED_ROPS) {
        SCOPED_TRACE(op.name);
        // Entry i of both tables is a colour of its own, so indices pass from source to target
        // unchanged and the brush's colour is index 0xF0's.
        Section source(4, 1, 8, true), target(4, 1, 8, true);
        ASSERT_TRUE(source.ready() && target.ready());
        for (int x = 0; x < 4; ++x) {
            source.set(x, 0, 0xCC);
            target.set(x, 0, 0xAA);
        }
        Selected brush(target.dc(), CreateSolidBrush(RGB(0xF0, 0xF0 ^ 0x55, 255 - 0xF0)));
        ASSERT_TRUE(BitBlt(target.dc(), 1, 0, 2, 1, source.dc(), 0, 0, op.rop));
        EXPECT_EQ(target.at(0, 0), 0xAAu);
        EXPECT_EQ(target.at(1, 0), op.table);
        EXPECT_EQ(target.at(2, 0), op.table);
        EXPECT_EQ(target.at(3, 0), 0xAAu);
    }
}

TEST_F(GdiRaster, OneBitOperationsTakeEachBitThroughTheTable)
{
    // Pixel k of the eight holds pattern k >> 2, source (k >> 1) & 1 and destination k & 1, so the
    // row read back, leftmost pixel last, is the table itself.
    for (const NamedRop& op : NAMED_ROPS) {
        SCOPED_TRACE(op.name);
        Section source(8, 1, 1), target(8, 1, 1);
        ASSERT_TRUE(source.ready() && target.ready());
        for (int k = 0; k < 8; ++k) {
            source.set(k, 0, (k >> 1) & 1);
            target.set(k, 0, k & 1);
        }
        for (int pattern = 0; pattern < 2; ++pattern) {
            // Index 0 is white and 1 black.
            Selected brush(target.dc(), CreateSolidBrush(pattern ? BLACK : WHITE));
            ASSERT_TRUE(BitBlt(target.dc(), 4 * pattern, 0, 4, 1, source.dc(), 4 * pattern, 0, op.rop));
        }
        unsigned table = 0;
        for (int k = 0; k < 8; ++k) table |= target.at(k, 0) << k;
        EXPECT_EQ(table, op.table);
    }
}

TEST_F(GdiRaster, PatBltTakesNoSourceAndFillsWithTheBrush)
{
    Section target(6, 3, 24);
    ASSERT_TRUE(target.ready());
    target.draw({"rrrrrr", "rrrrrr", "rrrrrr"});
    Selected brush(target.dc(), CreateSolidBrush(BLUE));
    EXPECT_TRUE(PatBlt(target.dc(), 1, 0, 2, 2, PATCOPY));
    EXPECT_TRUE(PatBlt(target.dc(), 3, 1, 2, 2, BLACKNESS));
    EXPECT_FALSE(PatBlt(target.dc(), 0, 0, 6, 3, SRCCOPY)) << "an operation of the source";
    // A negative extent runs back from the corner, the corner's own pixel included.
    EXPECT_TRUE(PatBlt(target.dc(), 5, 0, -2, 1, WHITENESS));
    EXPECT_EQ(target.picture(), (Picture{"rbbr..", "rbb##r", "rrr##r"}));
    // On paletted sections the operations make indices: BLACKNESS index 0, WHITENESS every bit.
    Section paletted(2, 1);
    ASSERT_TRUE(PatBlt(paletted.dc(), 0, 0, 1, 1, WHITENESS));
    paletted.set(1, 0, 3);
    ASSERT_TRUE(PatBlt(paletted.dc(), 1, 0, 1, 1, BLACKNESS));
    EXPECT_EQ(paletted.at(0, 0), 0xFFu);
    EXPECT_EQ(paletted.at(1, 0), 0u);
}

TEST_F(GdiRaster, StretchBltDoublesHalvesAndMirrorsByTheNearestPixel)
{
    Section source(4, 2);
    ASSERT_TRUE(source.ready());
    source.draw({"rgb#", "#bgr"});
    {
        Section target(8, 4);
        ASSERT_TRUE(target.ready());
        SetStretchBltMode(target.dc(), COLORONCOLOR);
        ASSERT_TRUE(StretchBlt(target.dc(), 0, 0, 8, 4, source.dc(), 0, 0, 4, 2, SRCCOPY));
        EXPECT_EQ(target.picture(), (Picture{"rrggbb##", "rrggbb##", "##bbggrr", "##bbggrr"}));
    }
    {
        Section target(4, 2);
        SetStretchBltMode(target.dc(), COLORONCOLOR);
        // Each pixel takes the source pixel under its centre.
        ASSERT_TRUE(StretchBlt(target.dc(), 0, 0, 2, 1, source.dc(), 0, 0, 4, 1, SRCCOPY));
        EXPECT_EQ(target.picture(), (Picture{"g#..", "...."}));
    }
    {
        // Extents of different signs mirror; a negative one runs back from its corner pixel.
        Section target(4, 2);
        SetStretchBltMode(target.dc(), COLORONCOLOR);
        ASSERT_TRUE(StretchBlt(target.dc(), 3, 0, -4, 2, source.dc(), 0, 0, 4, 2, SRCCOPY));
        EXPECT_EQ(target.picture(), (Picture{"#bgr", "rgb#"}));
        Section flipped(4, 2);
        ASSERT_TRUE(StretchBlt(flipped.dc(), 0, 0, 4, 2, source.dc(), 0, 1, 4, -2, SRCCOPY));
        EXPECT_EQ(flipped.picture(), (Picture{"#bgr", "rgb#"}));
        Section clipped(4, 2);
        ASSERT_TRUE(StretchBlt(clipped.dc(), 4, 0, -4, 2, source.dc(), 0, 0, 4, 2, SRCCOPY));
        EXPECT_EQ(clipped.picture(), (Picture{".#bg", ".rgb"}));
    }
    {
        // A source reaching past its bitmap stretches only what it holds; each row of the rest
        // stays as it was.
        Section target(4, 4);
        target.draw({"rrrr", "gggg", "bbbb", "####"});
        SetStretchBltMode(target.dc(), COLORONCOLOR);
        ASSERT_TRUE(StretchBlt(target.dc(), 0, 0, 4, 4, source.dc(), 3, 0, 2, 1, SRCCOPY));
        EXPECT_EQ(target.picture(), (Picture{"##rr", "##gg", "##bb", "####"}));
    }
}

TEST_F(GdiRaster, ShrinkingKeepsDroppedPixelsByTheStretchMode)
{
    // Indices 1 (black) and 2 (red): AND keeps 0, OR keeps 3 (green).
    Section source(4, 1);
    ASSERT_TRUE(source.ready());
    source.draw({"#r#r"});
    struct Case {
        int mode;
        const char* row;
    } cases[] = {{BLACKONWHITE, ".."}, {WHITEONBLACK, "gg"}, {COLORONCOLOR, "rr"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Section target(2, 1);
        EXPECT_EQ(GetStretchBltMode(target.dc()), BLACKONWHITE) << "the mode a DC starts with";
        EXPECT_EQ(SetStretchBltMode(target.dc(), c.mode), BLACKONWHITE);
        EXPECT_EQ(GetStretchBltMode(target.dc()), c.mode);
        ASSERT_TRUE(StretchBlt(target.dc(), 0, 0, 2, 1, source.dc(), 0, 0, 4, 1, SRCCOPY));
        EXPECT_EQ(target.picture(), (Picture{c.row}));
    }
}

TEST_F(GdiRaster, HalftoneInterpolatesBetweenNeighbouringPixels)
{
    Section source(4, 2, 24);
    ASSERT_TRUE(source.ready());
    source.draw({"#r.b", "g.rr"});
    // Growing, each pixel lies i * 4 / 8 of the way along the source, between two of its pixels.
    Section grown(8, 1, 24);
    SetStretchBltMode(grown.dc(), HALFTONE);
    ASSERT_TRUE(StretchBlt(grown.dc(), 0, 0, 8, 1, source.dc(), 0, 0, 4, 1, SRCCOPY));
    const COLORREF expected[] = {BLACK, RGB(128, 0, 0),     RED,  RGB(255, 128, 128),
                                 WHITE, RGB(128, 128, 255), BLUE, BLUE};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(GetPixel(grown.dc(), x, 0), expected[x]) << x;
    // Halving lands on whole pixels, 0 and 2 of the top row, onto colour and onto a palette.
    Section halved(2, 1, 24), paletted(2, 1);
    SetStretchBltMode(halved.dc(), HALFTONE);
    SetStretchBltMode(paletted.dc(), HALFTONE);
    ASSERT_TRUE(StretchBlt(halved.dc(), 0, 0, 2, 1, source.dc(), 0, 0, 4, 2, SRCCOPY));
    ASSERT_TRUE(StretchBlt(paletted.dc(), 0, 0, 2, 1, source.dc(), 0, 0, 4, 2, SRCCOPY));
    EXPECT_EQ(halved.picture(), (Picture{"#."}));
    EXPECT_EQ(paletted.picture(), (Picture{"#."}));
}

TEST_F(GdiRaster, StretchDibitsDrawsEveryDepthTheSameWhicheverWayItsRowsRun)
{
    const Picture picture{"rg#b.", "b.rrg", "##gb."};
    for (WORD bits : {1, 4, 8, 24}) {
        for (bool topDown : {false, true}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, top-down " << topDown);
            Picture drawn = picture;
            if (bits == 1) {
                for (std::string& row : drawn) {
                    for (char& c : row) c = c == '.' ? '.' : '#';
                }
            }
            std::vector<uint8_t> dib = packedDib(drawn, bits, topDown);
            Section target(7, 4, 24);
            ASSERT_TRUE(target.ready());
            target.draw({"rrrrrrr", "rrrrrrr", "rrrrrrr", "rrrrrrr"});
            EXPECT_EQ(StretchDIBits(target.dc(), 1, 1, 5, 3, 0, 0, 5, 3, bitsIn(dib), infoIn(dib),
                                    DIB_RGB_COLORS, SRCCOPY),
                      3);
            Picture expected{"rrrrrrr", "r" + drawn[0] + "r", "r" + drawn[1] + "r", "r" + drawn[2] + "r"};
            EXPECT_EQ(target.picture(), expected);
        }
    }
}

TEST_F(GdiRaster, StretchDibitsDrawsSixteenAndThirtyTwoBitsByTheirMasks)
{
    // The five colours as each format stores them; bit fields put their masks after the header.
    struct Format {
        const char* name;
        WORD bits;
        DWORD compression;
        DWORD masks[3];
        uint32_t values[5];  // white, black, red, green, blue
    } formats[] = {
        {"5-5-5", 16, BI_RGB, {}, {0x7FFF, 0, 0x7C00, 0x03E0, 0x001F}},
        {"5-6-5", 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, {0xFFFF, 0, 0xF800, 0x07E0, 0x001F}},
        {"8-8-8", 32, BI_RGB, {}, {0xFFFFFF, 0, 0xFF0000, 0x00FF00, 0x0000FF}},
        {"red low",
         32,
         BI_BITFIELDS,
         {0x000000FF, 0x0000FF00, 0x00FF0000},
         {0xFFFFFF, 0, 0x0000FF, 0x00FF00, 0xFF0000}},
    };
    const Picture picture{"rg#b.", "b.rrg"};
    for (const Format& format : formats) {
        SCOPED_TRACE(format.name);
        BITMAPINFOHEADER header{};
        header.biSize = sizeof header;
        header.biWidth = 5;
        header.biHeight = 2;  // bottom-up
        header.biPlanes = 1;
        header.biBitCount = format.bits;
        header.biCompression = format.compression;
        std::vector<uint8_t> info(sizeof header);
        std::memcpy(info.data(), &header, sizeof header);
        if (format.compression == BI_BITFIELDS) {
            info.resize(info.size() + sizeof format.masks);
            std::memcpy(info.data() + sizeof header, format.masks, sizeof format.masks);
        }
        size_t bytes = format.bits / 8u, stride = (5 * bytes + 3) / 4 * 4;
        std::vector<uint8_t> bits(stride * 2);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 5; ++x) {
                uint32_t value = format.values[std::string(LETTERS).find(picture[size_t(y)][size_t(x)])];
                for (size_t i = 0; i < bytes; ++i) {
                    bits[stride * size_t(1 - y) + size_t(x) * bytes + i] = uint8_t(value >> (8 * i));
                }
            }
        }
        Section target(5, 2, 24);
        ASSERT_TRUE(target.ready());
        EXPECT_EQ(StretchDIBits(target.dc(), 0, 0, 5, 2, 0, 0, 5, 2, bits.data(),
                                reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS, SRCCOPY),
                  2);
        EXPECT_EQ(target.picture(), picture);
    }
}

TEST_F(GdiRaster, StretchDibitsTakesItsSourceCornerFromTheBottomLeftAndStretches)
{
    const Picture picture{"rgb", "#.r", "gbg"};
    std::vector<uint8_t> dib = packedDib(picture, 8, false);
    Section target(4, 4);
    ASSERT_TRUE(target.ready());
    SetStretchBltMode(target.dc(), COLORONCOLOR);
    // The lower-left 2x2 of the picture, doubled.
    ASSERT_NE(
        StretchDIBits(target.dc(), 0, 0, 4, 4, 0, 0, 2, 2, bitsIn(dib), infoIn(dib), DIB_RGB_COLORS, SRCCOPY),
        0);
    EXPECT_EQ(target.picture(), (Picture{"##..", "##..", "ggbb", "ggbb"}));
    // Mirrored across and down, at one to one: the rectangle runs back from its corner.
    Section mirrored(3, 3);
    ASSERT_NE(StretchDIBits(mirrored.dc(), 2, 2, -3, -3, 0, 0, 3, 3, bitsIn(dib), infoIn(dib), DIB_RGB_COLORS,
                            SRCCOPY),
              0);
    EXPECT_EQ(mirrored.picture(), (Picture{"gbg", "r.#", "bgr"}));
}

TEST_F(GdiRaster, DibPaletteIndicesNameTheDefaultPalette)
{
    // A memory DC holds the default palette: black, dark red, dark green, dark yellow, dark blue.
    std::vector<uint8_t> dib = packedDib({".#rgb"}, 8, true, DIB_PAL_COLORS);
    const WORD indices[] = {0, 1, 2, 3, 4};
    std::memcpy(dib.data() + sizeof(BITMAPINFOHEADER), indices, sizeof indices);
    Section target(5, 1, 24);
    ASSERT_TRUE(target.ready());
    ASSERT_NE(StretchDIBits(target.dc(), 0, 0, 5, 1, 0, 0, 5, 1, bitsIn(dib, DIB_PAL_COLORS), infoIn(dib),
                            DIB_PAL_COLORS, SRCCOPY),
              0);
    const COLORREF expected[] = {BLACK, RGB(128, 0, 0), RGB(0, 128, 0), RGB(128, 128, 0), RGB(0, 0, 128)};
    for (int x = 0; x < 5; ++x) EXPECT_EQ(GetPixel(target.dc(), x, 0), expected[x]) << x;
#if !defined(_WIN32)
    // The twenty entries' last is white, past them black. Wine takes the index modulo the DIB's
    // colour count, over that many of the palette's first entries; Windows indexes the palette.
    const WORD far[] = {19, 20, 13, 14, 16};
    std::memcpy(dib.data() + sizeof(BITMAPINFOHEADER), far, sizeof far);
    ASSERT_NE(StretchDIBits(target.dc(), 0, 0, 5, 1, 0, 0, 5, 1, bitsIn(dib, DIB_PAL_COLORS), infoIn(dib),
                            DIB_PAL_COLORS, SRCCOPY),
              0);
    EXPECT_EQ(target.picture(), (Picture{".#rgb"}));
#endif
}

TEST_F(GdiRaster, SetDibitsToDeviceDrawsTheScanLinesItIsGiven)
{
    // Bottom-up: scan line 0 is the picture's bottom row. Only lines 1 and 2 are passed.
    const Picture picture{"rrr", "ggg", "bbb", "###"};
    std::vector<uint8_t> dib = packedDib(picture, 8, false);
    size_t stride = 4;
    Section target(3, 4);
    ASSERT_TRUE(target.ready());
    EXPECT_EQ(SetDIBitsToDevice(target.dc(), 0, 0, 3, 4, 0, 0, 1, 2, bitsIn(dib) + stride, infoIn(dib),
                                DIB_RGB_COLORS),
              2);
    EXPECT_EQ(target.picture(), (Picture{"...", "ggg", "bbb", "..."}));
    // All the lines given, drawn from the second column, one pixel down and right; the count is
    // of the lines given up to the top of the source rectangle.
    Section whole(3, 4);
    EXPECT_EQ(SetDIBitsToDevice(whole.dc(), 1, 1, 2, 3, 1, 0, 0, 4, bitsIn(dib), infoIn(dib), DIB_RGB_COLORS),
              3);
    EXPECT_EQ(whole.picture(), (Picture{"...", ".gg", ".bb", ".##"}));
    Section middle(3, 4);
    EXPECT_EQ(
        SetDIBitsToDevice(middle.dc(), 0, 0, 3, 2, 0, 1, 0, 4, bitsIn(dib), infoIn(dib), DIB_RGB_COLORS), 3);
    EXPECT_EQ(middle.picture(), (Picture{"ggg", "bbb", "...", "..."}));

    // Top-down, scan line 0 is the top row, and the count is of the lines given.
    std::vector<uint8_t> topDown = packedDib(picture, 8, true);
    Section given(3, 4);
    EXPECT_EQ(SetDIBitsToDevice(given.dc(), 0, 0, 3, 4, 0, 0, 1, 2, bitsIn(topDown) + stride, infoIn(topDown),
                                DIB_RGB_COLORS),
              2);
    EXPECT_EQ(given.picture(), (Picture{"...", "ggg", "bbb", "..."}));
    Section rows(3, 4);
    EXPECT_EQ(SetDIBitsToDevice(rows.dc(), 0, 0, 3, 2, 0, 1, 0, 4, bitsIn(topDown), infoIn(topDown),
                                DIB_RGB_COLORS),
              4);
    EXPECT_EQ(rows.picture(), (Picture{"ggg", "bbb", "...", "..."}));
    // StretchDIBits counts the DIB's height whatever the rectangle.
    Section stretched(3, 4);
    EXPECT_EQ(StretchDIBits(stretched.dc(), 0, 0, 3, 2, 0, 1, 3, 2, bitsIn(topDown), infoIn(topDown),
                            DIB_RGB_COLORS, SRCCOPY),
              4);
    EXPECT_EQ(stretched.picture(), (Picture{"ggg", "bbb", "...", "..."}));
}

TEST_F(GdiRaster, MonochromeBitmapsTakeTheTextAndBackgroundColours)
{
    // 0 bits in the text colour, 1 bits in the background colour.
    const BYTE bits[2] = {0xA0, 0};  // 1 0 1 0, rows of whole WORDs
    HBITMAP mono = CreateBitmap(4, 1, 1, 1, bits);
    ASSERT_NE(mono, nullptr);
    HDC monoDc = CreateCompatibleDC(nullptr);
    HGDIOBJ original = SelectObject(monoDc, mono);
    {
        Section target(4, 1);
        ASSERT_TRUE(target.ready());
        SetTextColor(target.dc(), RED);
        SetBkColor(target.dc(), BLUE);
        ASSERT_TRUE(BitBlt(target.dc(), 0, 0, 4, 1, monoDc, 0, 0, SRCCOPY));
        EXPECT_EQ(target.picture(), (Picture{"brbr"}));
    }
    {
        // Colour onto monochrome: the source DC's background colour becomes 1, the rest 0.
        Section source(4, 1);
        source.draw({"gr#g"});
        SetBkColor(source.dc(), GREEN);
        ASSERT_TRUE(BitBlt(monoDc, 0, 0, 4, 1, source.dc(), 0, 0, SRCCOPY));
        EXPECT_EQ(GetPixel(monoDc, 0, 0), WHITE);
        EXPECT_EQ(GetPixel(monoDc, 1, 0), BLACK);
        EXPECT_EQ(GetPixel(monoDc, 2, 0), BLACK);
        EXPECT_EQ(GetPixel(monoDc, 3, 0), WHITE);
        // A DIB's colours are matched to black and white instead, as the bitmap's own.
        std::vector<uint8_t> dib = packedDib({"g.#r"}, 8, true);
        SetBkColor(monoDc, GREEN);
        ASSERT_NE(
            StretchDIBits(monoDc, 0, 0, 4, 1, 0, 0, 4, 1, bitsIn(dib), infoIn(dib), DIB_RGB_COLORS, SRCCOPY),
            0);
        EXPECT_EQ(GetPixel(monoDc, 0, 0), BLACK);
        EXPECT_EQ(GetPixel(monoDc, 1, 0), WHITE);
        EXPECT_EQ(GetPixel(monoDc, 2, 0), BLACK);
        EXPECT_EQ(GetPixel(monoDc, 3, 0), BLACK);
    }
    SelectObject(monoDc, original);
    DeleteDC(monoDc);
    DeleteObject(mono);
}

TEST_F(GdiRaster, CompatibleBitmapsFollowTheBitmapTheDcHolds)
{
    // A new memory DC holds a 1x1 monochrome bitmap, so its compatible bitmaps are monochrome.
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP mono = CreateCompatibleBitmap(dc, 4, 4);
    ASSERT_NE(mono, nullptr);
    HGDIOBJ original = SelectObject(dc, mono);
    EXPECT_EQ(SetPixel(dc, 1, 1, RED), BLACK);
    EXPECT_EQ(SetPixel(dc, 2, 1, RGB(250, 240, 250)), WHITE);
    EXPECT_EQ(GetPixel(dc, 2, 1), WHITE);
    SelectObject(dc, original);
    DeleteObject(mono);
    DeleteDC(dc);

    Section section(4, 4, 24);
    ASSERT_TRUE(section.ready());
    HBITMAP colour = CreateCompatibleBitmap(section.dc(), 4, 4);
    ASSERT_NE(colour, nullptr);
    HDC other = CreateCompatibleDC(section.dc());
    original = SelectObject(other, colour);
    EXPECT_EQ(SetPixel(other, 3, 3, RGB(10, 20, 30)), RGB(10, 20, 30));
    ASSERT_TRUE(BitBlt(section.dc(), 0, 0, 4, 4, other, 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(section.dc(), 3, 3), RGB(10, 20, 30));
    EXPECT_EQ(section.at(0, 0), 0u);
    SelectObject(other, original);
    DeleteObject(colour);
    DeleteDC(other);
}

TEST_F(GdiRaster, PixelsAreSetToTheNearestColourInsideTheBitmapAndClipOnly)
{
    Section target(4, 4);
    ASSERT_TRUE(target.ready());
    EXPECT_EQ(SetPixel(target.dc(), 1, 2, RGB(250, 10, 0)), RED);
    EXPECT_EQ(GetPixel(target.dc(), 1, 2), RED);
    EXPECT_EQ(target.at(1, 2), 2u);
    EXPECT_EQ(GetPixel(target.dc(), -1, 0), CLR_INVALID);
    IntersectClipRect(target.dc(), 0, 0, 2, 2);
#if !defined(_WIN32)
    // As documented, a pixel outside the bitmap or the clip is not set and -1 returned; Wine
    // returns the colour it would have set, and reads a clipped pixel's colour.
    EXPECT_EQ(SetPixel(target.dc(), 4, 0, RED), CLR_INVALID);
    EXPECT_EQ(SetPixel(target.dc(), 3, 3, RED), CLR_INVALID);
    EXPECT_EQ(GetPixel(target.dc(), 3, 3), CLR_INVALID);
#else
    SetPixel(target.dc(), 3, 3, RED);
#endif
    EXPECT_EQ(target.at(3, 3), 0u);
}

TEST_F(GdiRaster, PatternBrushesTileFromTheBrushOrigin)
{
    Section tile(3, 2);
    ASSERT_TRUE(tile.ready());
    tile.draw({"rg.", "b#."});
    HBRUSH brush = CreatePatternBrush(tile.bitmap());
    ASSERT_NE(brush, nullptr);
    tile.draw({"...", "..."});  // the brush keeps a copy
    {
        Section target(7, 3);
        ASSERT_TRUE(target.ready());
        HGDIOBJ previous = SelectObject(target.dc(), brush);
        ASSERT_TRUE(PatBlt(target.dc(), 0, 0, 7, 3, PATCOPY));
        EXPECT_EQ(target.picture(), (Picture{"rg.rg.r", "b#.b#.b", "rg.rg.r"}));
        POINT before{-1, -1};
        ASSERT_TRUE(SetBrushOrgEx(target.dc(), 1, 1, &before));
        EXPECT_EQ(before.x, 0);
        POINT now{};
        ASSERT_TRUE(GetBrushOrgEx(target.dc(), &now));
        EXPECT_EQ(now.x, 1);
        EXPECT_EQ(now.y, 1);
        // A filled shape tiles the same way: the rectangle's inside, within its black frame.
        ASSERT_TRUE(Rectangle(target.dc(), 0, 0, 7, 3));
        EXPECT_EQ(target.picture(), (Picture{"#######", "#rg.rg#", "#######"}));
        ASSERT_TRUE(PatBlt(target.dc(), 0, 0, 7, 3, PATCOPY));
        EXPECT_EQ(target.picture(), (Picture{".b#.b#.", ".rg.rg.", ".b#.b#."}));
        SelectObject(target.dc(), previous);
    }
    DeleteObject(brush);
}

TEST_F(GdiRaster, DibPatternBrushesAndMonochromePatternsFill)
{
    std::vector<uint8_t> dib = packedDib({"rg", "b#"}, 8, false);
    LOGBRUSH logical{BS_DIBPATTERNPT, DIB_RGB_COLORS, reinterpret_cast<ULONG_PTR>(dib.data())};
    {
        Section target(5, 3);
        ASSERT_TRUE(target.ready());
        Selected brush(target.dc(), CreateBrushIndirect(&logical));
        ASSERT_TRUE(PatBlt(target.dc(), 0, 0, 5, 3, PATCOPY));
        EXPECT_EQ(target.picture(), (Picture{"rgrgr", "b#b#b", "rgrgr"}));
    }
    {
        Section target(5, 3);
        Selected brush(target.dc(), CreateDIBPatternBrushPt(dib.data(), DIB_RGB_COLORS));
        ASSERT_TRUE(PatBlt(target.dc(), 1, 1, 3, 2, PATCOPY));
        EXPECT_EQ(target.picture(), (Picture{".....", ".#b#.", ".grg."}));
    }
    {
        // A monochrome bitmap's brush draws 0 in the text colour and 1 in the background colour.
        const BYTE bits[4] = {0x80, 0, 0x40, 0};
        HBITMAP mono = CreateBitmap(2, 2, 1, 1, bits);
        LOGBRUSH pattern{BS_PATTERN, 0, reinterpret_cast<ULONG_PTR>(mono)};
        Section target(4, 2);
        SetTextColor(target.dc(), GREEN);
        SetBkColor(target.dc(), BLUE);
        Selected brush(target.dc(), CreateBrushIndirect(&pattern));
        DeleteObject(mono);
        ASSERT_TRUE(PatBlt(target.dc(), 0, 0, 4, 2, PATCOPY));
        EXPECT_EQ(target.picture(), (Picture{"bgbg", "gbgb"}));
    }
}

TEST_F(GdiRaster, HatchesFollowTheBrushOriginToo)
{
    Section target(8, 8);
    ASSERT_TRUE(target.ready());
    Selected brush(target.dc(), CreateHatchBrush(HS_HORIZONTAL, RED));
    SetBkMode(target.dc(), TRANSPARENT);
    SetBrushOrgEx(target.dc(), 0, 2, nullptr);
    ASSERT_TRUE(PatBlt(target.dc(), 0, 0, 8, 8, PATCOPY));
    for (int y = 0; y < 8; ++y) {
        EXPECT_EQ(target.at(3, y), y == 5 ? 2u : 0u) << y;
    }
}

TEST_F(GdiRaster, ABitmapCopiedOntoItselfReadsItsPixelsBeforeTheyChange)
{
    Section section(5, 3);
    ASSERT_TRUE(section.ready());
    section.draw({"rgb#.", "grb..", "bbgr."});
    // Right and down by one, overlapping: each pixel as it was before the copy.
    ASSERT_TRUE(BitBlt(section.dc(), 1, 1, 4, 2, section.dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(section.picture(), (Picture{"rgb#.", "grgb#", "bgrb."}));
    // And back up-left, mirrored across.
    ASSERT_TRUE(StretchBlt(section.dc(), 3, 0, -4, 2, section.dc(), 1, 1, 4, 2, SRCCOPY));
    EXPECT_EQ(section.picture(), (Picture{"#bgr.", ".brg#", "bgrb."}));
}

TEST_F(GdiRaster, TransfersKeepToTheClip)
{
    Section source(4, 4);
    ASSERT_TRUE(source.ready());
    source.draw({"rrrr", "rrrr", "rrrr", "rrrr"});
    Section target(4, 4);
    IntersectClipRect(target.dc(), 1, 1, 3, 3);
    ExcludeClipRect(target.dc(), 2, 2, 3, 3);
    ASSERT_TRUE(BitBlt(target.dc(), 0, 0, 4, 4, source.dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(target.picture(), (Picture{"....", ".rr.", ".r..", "...."}));
    std::vector<uint8_t> dib = packedDib({"gggg", "gggg", "gggg", "gggg"}, 8, false);
    ASSERT_NE(
        StretchDIBits(target.dc(), 0, 0, 8, 8, 0, 0, 4, 4, bitsIn(dib), infoIn(dib), DIB_RGB_COLORS, SRCCOPY),
        0);
    EXPECT_EQ(target.picture(), (Picture{"....", ".gg.", ".g..", "...."}));
}

TEST_F(GdiRaster, TransfersThroughTheMappingMode)
{
    Section source(2, 2);
    ASSERT_TRUE(source.ready());
    source.draw({"rg", "b#"});
    Section target(6, 6);
    SetMapMode(target.dc(), MM_ANISOTROPIC);
    SetWindowExtEx(target.dc(), 1, 1, nullptr);
    SetViewportExtEx(target.dc(), 2, 2, nullptr);
    SetViewportOrgEx(target.dc(), 1, 1, nullptr);
    SetStretchBltMode(target.dc(), COLORONCOLOR);
    // Two logical units are four pixels, starting at device (1, 1).
    ASSERT_TRUE(BitBlt(target.dc(), 0, 0, 2, 2, source.dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(target.picture(), (Picture{"......", ".rrgg.", ".rrgg.", ".bb##.", ".bb##.", "......"}));
}

TEST_F(GdiRaster, RectanglesOutOfRangeDrawOnlyWhatFalls)
{
    Section source(4, 4);
    ASSERT_TRUE(source.ready());
    source.draw({"rgbr", "rgbr", "rgbr", "rgbr"});
    Section target(4, 4);
    // A source partly outside its bitmap draws only what it holds.
    ASSERT_TRUE(BitBlt(target.dc(), 0, 0, 4, 4, source.dc(), 2, 2, SRCCOPY));
    EXPECT_EQ(target.picture(), (Picture{"br..", "br..", "....", "...."}));
    Selected brush(target.dc(), CreateSolidBrush(GREEN));
    // Far outside, huge, or empty: nothing drawn, nothing read out of bounds.
    EXPECT_TRUE(PatBlt(target.dc(), INT_MAX - 2, INT_MAX - 2, 100, 100, PATCOPY));
    EXPECT_TRUE(PatBlt(target.dc(), INT_MIN, INT_MIN, 0, 0, PATCOPY));
    StretchBlt(target.dc(), 0, 0, INT_MAX, INT_MAX, source.dc(), 0, 0, 4, 4, SRCCOPY);
    StretchBlt(target.dc(), 0, 0, 4, 4, source.dc(), INT_MIN, INT_MIN, INT_MAX, INT_MAX, SRCCOPY);
    // Extents the mapping makes huge, on both sides, in every stretch mode.
    SetMapMode(source.dc(), MM_ANISOTROPIC);
    SetViewportExtEx(source.dc(), INT_MAX, INT_MAX, nullptr);
    SetMapMode(target.dc(), MM_ANISOTROPIC);
    SetViewportExtEx(target.dc(), INT_MAX, -INT_MAX, nullptr);
    for (int mode : {BLACKONWHITE, WHITEONBLACK, COLORONCOLOR, HALFTONE}) {
        SetStretchBltMode(target.dc(), mode);
        StretchBlt(target.dc(), -INT_MAX, INT_MAX, INT_MAX, -INT_MAX, source.dc(), INT_MIN, INT_MIN, INT_MAX,
                   INT_MAX, SRCCOPY);
        StretchBlt(target.dc(), 0, 0, 1, -1, source.dc(), 0, 0, INT_MAX, INT_MAX, SRCCOPY);
    }
    SetMapMode(target.dc(), MM_TEXT);
    std::vector<uint8_t> dib = packedDib({"gggg"}, 8, false);
    StretchDIBits(target.dc(), 0, 0, 4, 4, 100, 100, 4, 4, bitsIn(dib), infoIn(dib), DIB_RGB_COLORS, SRCCOPY);
    SetDIBitsToDevice(target.dc(), 0, 0, 4, 4, 0, 0, 5, 1, bitsIn(dib), infoIn(dib), DIB_RGB_COLORS);
    EXPECT_EQ(target.picture()[3].size(), 4u);
    // The picture, whatever the huge calls drew, holds only colours of the two.
    for (const std::string& row : target.picture()) {
        EXPECT_EQ(row.find('?'), std::string::npos) << row;
    }
}

TEST_F(GdiRaster, RunLengthEncodedDibsDrawWhatTheyEncodeAndLeaveWhatTheySkip)
{
    struct Case {
        const char* name;
        WORD bits;
        std::vector<uint8_t> encoded;  // bottom row first
        Picture drawn;                 // over a red picture
    } cases[] = {
        // Runs of 2 red, 1 green, 1 blue, end of line; 3 black, end of bitmap.
        {"RLE8 runs", 8, {2, 2, 1, 3, 1, 4, 0, 0, 3, 1, 0, 1}, {"###r", "rrgb"}},
        // Green, a delta one to the right, blue; the rest is skipped.
        {"RLE8 delta", 8, {1, 3, 0, 2, 1, 0, 1, 4, 0, 1}, {"rrrr", "grbr"}},
        // A literal of three, padded to a word, then the ends of the line and of the bitmap.
        {"RLE8 literal", 8, {0, 3, 4, 0, 1, 0, 0, 0, 0, 1}, {"rrrr", "b.#r"}},
        // A run of three alternating nibbles, end of line; a literal of three nibbles.
        {"RLE4", 4, {3, 0x34, 0, 0, 0, 3, 0x12, 0x30, 0, 1}, {"#rg", "gbg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int width = int(c.drawn[0].size());
        BITMAPINFOHEADER header{};
        header.biSize = sizeof header;
        header.biWidth = width;
        header.biHeight = 2;
        header.biPlanes = 1;
        header.biBitCount = c.bits;
        header.biCompression = c.bits == 8 ? BI_RLE8 : BI_RLE4;
        header.biSizeImage = DWORD(c.encoded.size());
        header.biClrUsed = 5;
        std::vector<uint8_t> info(sizeof header);
        std::memcpy(info.data(), &header, sizeof header);
        for (COLORREF colour : COLOURS) {
            info.insert(info.end(), {GetBValue(colour), GetGValue(colour), GetRValue(colour), 0});
        }
        Section target(width, 2);
        ASSERT_TRUE(target.ready());
        target.draw({std::string(size_t(width), 'r'), std::string(size_t(width), 'r')});
        EXPECT_EQ(StretchDIBits(target.dc(), 0, 0, width, 2, 0, 0, width, 2, c.encoded.data(),
                                reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS, SRCCOPY),
                  2);
        EXPECT_EQ(target.picture(), c.drawn);
    }
}

#if !defined(_WIN32)
// The library's own variants for buffers of a known length, as the metafile players call them.
TEST_F(GdiRaster, CheckedVariantsDrawOnlyWhatTheirBuffersHold)
{
    const Picture picture{"rrr", "ggg", "bbb"};
    std::vector<uint8_t> dib = packedDib(picture, 8, false);
    uint64_t offset = 0;
    ASSERT_TRUE(win32PackedDibBitsOffset(dib.data(), dib.size(), DIB_RGB_COLORS, &offset));
    EXPECT_EQ(offset, sizeof(BITMAPINFOHEADER) + 5 * 4);
    EXPECT_FALSE(win32PackedDibBitsOffset(dib.data(), offset - 1, DIB_RGB_COLORS, &offset))
        << "table cut short";
    EXPECT_FALSE(win32PackedDibBitsOffset(dib.data(), 20, DIB_RGB_COLORS, &offset)) << "header cut short";

    Section target(3, 3);
    ASSERT_TRUE(target.ready());
    const uint8_t* bits = dib.data() + offset;
    // The info block one byte short of its table: nothing drawn.
    EXPECT_EQ(win32StretchDIBitsChecked(target.dc(), 0, 0, 3, 3, 0, 0, 3, 3, bits, 12, dib.data(), offset - 1,
                                        DIB_RGB_COLORS, SRCCOPY),
              0);
    EXPECT_EQ(target.picture(), (Picture{"...", "...", "..."}));
    // Bits for the bottom row and a half: only the bottom row is held.
    EXPECT_EQ(win32StretchDIBitsChecked(target.dc(), 0, 0, 3, 3, 0, 0, 3, 3, bits, 6, dib.data(), offset,
                                        DIB_RGB_COLORS, SRCCOPY),
              3);
    EXPECT_EQ(target.picture(), (Picture{"...", "...", "bbb"}));
    // A row's pixels without its padding count as the row.
    EXPECT_EQ(win32SetDIBitsToDeviceChecked(target.dc(), 0, 0, 3, 3, 0, 0, 0, 3, bits, 4 + 3, dib.data(),
                                            offset, DIB_RGB_COLORS),
              3);
    EXPECT_EQ(target.picture(), (Picture{"...", "ggg", "bbb"}));

    // The top row's padding may be missing, not its pixels.
    // A few bytes of run-length encoding claiming a 16000 x 16000 bitmap are refused before a
    // buffer for it is made.
    BITMAPINFOHEADER huge{};
    huge.biSize = sizeof huge;
    huge.biWidth = 16000;
    huge.biHeight = 16000;
    huge.biPlanes = 1;
    huge.biBitCount = 8;
    huge.biCompression = BI_RLE8;
    std::vector<uint8_t> hugeInfo(sizeof huge + 256 * 4);
    std::memcpy(hugeInfo.data(), &huge, sizeof huge);
    const uint8_t ended[] = {4, 2, 0, 1};
    EXPECT_EQ(win32StretchDIBitsChecked(target.dc(), 0, 0, 3, 3, 0, 0, 3, 3, ended, sizeof ended,
                                        hugeInfo.data(), hugeInfo.size(), DIB_RGB_COLORS, SRCCOPY),
              0);

    HBRUSH brush = win32CreateDIBPatternBrushChecked(dib.data(), dib.size() - 2, DIB_RGB_COLORS);
    EXPECT_EQ(brush, nullptr) << "a pattern's rows must all be there";
    brush = win32CreateDIBPatternBrushChecked(dib.data(), dib.size() - 1, DIB_RGB_COLORS);
    ASSERT_NE(brush, nullptr);
    DeleteObject(brush);
}

#endif

}  // namespace
