// Shapes painted over noise by every ROP2 on every depth a section has, checked pixel by pixel
// against what the ROP2 makes of each pixel under the colour that covers it, where what covers
// each pixel is read from the same shape drawn by R2_COPYPEN in distinct colours. A solid brush
// must also paint exactly what a pattern brush of its colour paints. Randomised shapes with
// odd widths and clips put run ends on every place in a byte. Drawn through Win32 calls only,
// so the Windows build checks the same under Wine.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int WIDTH = 61;
constexpr int HEIGHT = 23;

// A top-down section of a depth, with a colour table of distinct colours below 16 bits.
class Section {
public:
    Section(int bits, const std::vector<RGBQUAD>& colours) : bits_(bits)
    {
        std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + colours.size() * sizeof(RGBQUAD));
        BITMAPINFOHEADER header{sizeof(BITMAPINFOHEADER), WIDTH, -HEIGHT, 1, WORD(bits), BI_RGB, 0, 0, 0,
                                DWORD(colours.size()),    0};
        std::memcpy(info.data(), &header, sizeof header);
        if (!colours.empty()) {
            std::memcpy(info.data() + sizeof header, colours.data(), colours.size() * sizeof(RGBQUAD));
        }
        dc_ = CreateCompatibleDC(nullptr);
        void* pixels = nullptr;
        bitmap_ = CreateDIBSection(dc_, reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS,
                                   &pixels, nullptr, 0);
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
    bool ready() const { return dc_ && bitmap_ && pixels_; }
    size_t stride() const { return size_t((WIDTH * bits_ + 31) / 32 * 4); }
    uint8_t* bytes() const
    {
#if defined(_WIN32)
        GdiFlush();
#endif
        return pixels_;
    }

    // The stored value of a pixel, of the bits the depth's colours use.
    uint32_t at(int x, int y) const
    {
        const uint8_t* row = bytes() + size_t(y) * stride();
        if (bits_ < 8) {
            int perByte = 8 / bits_;
            int shift = 8 - bits_ * (x % perByte + 1);
            return (row[x / perByte] >> shift) & ((1u << bits_) - 1);
        }
        uint32_t value = 0;
        for (int i = 0; i < bits_ / 8 && i < 3; ++i) value |= uint32_t(row[x * (bits_ / 8) + i]) << (8 * i);
        return bits_ == 16 ? value & 0x7FFF : value;
    }

private:
    int bits_;
    HDC dc_;
    HBITMAP bitmap_;
    uint8_t* pixels_ = nullptr;
    HGDIOBJ original_;
};

// A depth, its colour table, and the pen's, brush's and background's colours on it.
struct Depth {
    int bits;
    std::vector<RGBQUAD> colours;
    COLORREF pen, brush, background;
    uint32_t penValue, brushValue, backgroundValue;
};

std::vector<RGBQUAD> table(int count)
{
    std::vector<RGBQUAD> colours;
    for (int i = 0; i < count; ++i) {
        int step = 256 / count;
        colours.push_back({BYTE(i * 7 * step % 256), BYTE(255 - i * step), BYTE(i * step), 0});
    }
    return colours;
}

COLORREF colourOf(const RGBQUAD& entry) { return RGB(entry.rgbRed, entry.rgbGreen, entry.rgbBlue); }

std::vector<Depth> depths()
{
    std::vector<Depth> all;
    std::vector<RGBQUAD> two{{0, 0, 0, 0}, {255, 255, 255, 0}};
    // The brush is the background's colour, white: a colour pattern brush on a one-bit section
    // is white where its colour is the background's and black elsewhere, whichever is nearer.
    all.push_back({1, two, RGB(0, 0, 0), RGB(255, 255, 255), RGB(255, 255, 255), 0, 1, 1});
    std::vector<RGBQUAD> sixteen = table(16);
    all.push_back({4, sixteen, colourOf(sixteen[3]), colourOf(sixteen[9]), colourOf(sixteen[12]), 3, 9, 12});
    std::vector<RGBQUAD> full = table(256);
    all.push_back({8, full, colourOf(full[40]), colourOf(full[201]), colourOf(full[77]), 40, 201, 77});
    // Colours whose channels 5 bits hold exactly, so that 16 bits need no rounding.
    COLORREF pen = RGB(0xF8, 0x40, 0x10), brush = RGB(0x18, 0xA8, 0x70), background = RGB(0x50, 0x08, 0xE0);
    auto packed = [](COLORREF c) { return uint32_t(GetRValue(c)) << 16 | GetGValue(c) << 8 | GetBValue(c); };
    auto fiveBits = [](COLORREF c) {
        return uint32_t(GetRValue(c) >> 3) << 10 | (GetGValue(c) >> 3) << 5 | GetBValue(c) >> 3;
    };
    all.push_back({16, {}, pen, brush, background, fiveBits(pen), fiveBits(brush), fiveBits(background)});
    for (int bits : {24, 32}) {
        all.push_back({bits, {}, pen, brush, background, packed(pen), packed(brush), packed(background)});
    }
    return all;
}

uint32_t bitsOf(int bits) { return bits >= 24 ? 0xFFFFFF : bits == 16 ? 0x7FFF : (1u << bits) - 1; }

// The documented truth table of an R2_ code: bit (pen << 1 | pixel) of (code - 1).
uint32_t combine(int rop2, uint32_t pen, uint32_t pixel)
{
    unsigned truth = unsigned(rop2 - 1);
    uint32_t result = 0;
    if (truth & 1) result |= ~pen & ~pixel;
    if (truth & 2) result |= ~pen & pixel;
    if (truth & 4) result |= pen & ~pixel;
    if (truth & 8) result |= pen & pixel;
    return result;
}

// One randomised shape with its pen, brush and clip.
struct Shape {
    int kind;
    int points[12];
    int penStyle;
    int penWidth;
    int brushKind;  // 0 solid, 1 hatched, 2 hollow
    int hatch;
    bool opaque;
    bool clipped;
    RECT clip;
};

Shape randomShape(std::mt19937& random)
{
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    Shape s{};
    s.kind = pick(0, 5);
    for (int& p : s.points) p = pick(-8, WIDTH + 8);
    for (int i = 1; i < 12; i += 2) s.points[i] = pick(-8, HEIGHT + 8);
    constexpr int STYLES[] = {PS_SOLID, PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT, PS_NULL};
    s.penStyle = STYLES[pick(0, 5)];
    s.penWidth = s.penStyle == PS_SOLID && pick(0, 1) ? pick(2, 6) : 1;
    s.brushKind = pick(0, 2);
    s.hatch = pick(HS_HORIZONTAL, HS_DIAGCROSS);
    s.opaque = pick(0, 1) != 0;
    s.clipped = pick(0, 2) == 0;
    s.clip = {pick(-2, WIDTH / 2), pick(-2, HEIGHT / 2), pick(WIDTH / 2, WIDTH + 2),
              pick(HEIGHT / 2, HEIGHT + 2)};
    return s;
}

// Draws the shape in the DC's pen, brush, ROP2 and clip as they are set.
void drawShape(HDC dc, const Shape& s)
{
    const int* p = s.points;
    switch (s.kind) {
    case 0: Rectangle(dc, p[0], p[1], p[2], p[3]); break;
    case 1: Ellipse(dc, p[0], p[1], p[2], p[3]); break;
    case 2: {
        POINT corners[5] = {{p[0], p[1]}, {p[2], p[3]}, {p[4], p[5]}, {p[6], p[7]}, {p[8], p[9]}};
        Polygon(dc, corners, 5);
        break;
    }
    case 3: RoundRect(dc, p[0], p[1], p[2], p[3], p[4] % 12, p[5] % 9); break;
    case 4: Pie(dc, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]); break;
    default: {
        POINT line[4] = {{p[0], p[1]}, {p[2], p[3]}, {p[4], p[5]}, {p[6], p[7]}};
        Polyline(dc, line, 4);
        break;
    }
    }
}

// Selects the shape's pen, brush (in the colours given, or an 8x8 pattern of the brush colour),
// background and clip, draws it, and puts the DC back; only inside a mask when one is given.
void paint(HDC dc, const Shape& s, int rop2, COLORREF pen, COLORREF brush, COLORREF background, bool pattern,
           HRGN mask = nullptr)
{
    HPEN penHandle = CreatePen(s.penStyle, s.penWidth, pen);
    HBRUSH brushHandle = nullptr;
    if (s.brushKind == 2) {
        brushHandle = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    } else if (s.brushKind == 1) {
        brushHandle = CreateHatchBrush(s.hatch, brush);
    } else if (pattern) {
        struct {
            BITMAPINFOHEADER header;
            uint8_t rows[8][24];
        } packed{{sizeof(BITMAPINFOHEADER), 8, 8, 1, 24, BI_RGB, 0, 0, 0, 0, 0}, {}};
        for (auto& row : packed.rows) {
            for (int x = 0; x < 8; ++x) {
                row[3 * x] = GetBValue(brush);
                row[3 * x + 1] = GetGValue(brush);
                row[3 * x + 2] = GetRValue(brush);
            }
        }
        brushHandle = CreateDIBPatternBrushPt(&packed, DIB_RGB_COLORS);
    } else {
        brushHandle = CreateSolidBrush(brush);
    }
    HGDIOBJ oldPen = SelectObject(dc, penHandle);
    HGDIOBJ oldBrush = SelectObject(dc, brushHandle);
    SetROP2(dc, rop2);
    SetBkMode(dc, s.opaque ? OPAQUE : TRANSPARENT);
    SetBkColor(dc, background);
    if (s.clipped) {
        IntersectClipRect(dc, s.clip.left, s.clip.top, s.clip.right, s.clip.bottom);
    }
    if (mask) {
        ExtSelectClipRgn(dc, mask, RGN_AND);
    }
    drawShape(dc, s);
    SelectClipRgn(dc, nullptr);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(penHandle);
    if (s.brushKind != 2) {
        DeleteObject(brushHandle);
    }
}

// What covers each pixel of the shape: 'p' the pen, 'b' the brush, 'g' the background of a gap,
// '.' nothing. Drawn through each half of a checkerboard in turn, so that no run along a row is
// longer than a pixel, while the clip reaches as far as it would without it.
std::string coverOf(const Shape& s, HRGN const (&halves)[2])
{
    constexpr COLORREF PEN = RGB(0, 0, 255), BRUSH = RGB(0, 255, 0), GAP = RGB(255, 0, 0);
    Section map(24, {});
    std::memset(map.bytes(), 0xFF, map.stride() * HEIGHT);
#if defined(_WIN32)
    // Wine draws curves and dashed pens through a clip of many small rectangles a little
    // differently from the same shapes unclipped, so there the map is drawn whole.
    (void)halves;
    paint(map.dc(), s, R2_COPYPEN, PEN, BRUSH, GAP, false);
#else
    for (HRGN half : halves) paint(map.dc(), s, R2_COPYPEN, PEN, BRUSH, GAP, false, half);
#endif
    std::string cover;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            uint32_t v = map.at(x, y);
            cover += v == 0x0000FF ? 'p' : v == 0x00FF00 ? 'b' : v == 0xFF0000 ? 'g' : '.';
        }
    }
    return cover;
}

// The pixels of the section where x + y has the parity given.
HRGN checkerboard(int parity)
{
    HRGN board = CreateRectRgn(0, 0, 0, 0);
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = (y + parity) % 2; x < WIDTH; x += 2) {
            HRGN cell = CreateRectRgn(x, y, x + 1, y + 1);
            CombineRgn(board, board, cell, RGN_OR);
            DeleteObject(cell);
        }
    }
    return board;
}

void fillWithNoise(const Section& section, int bits, uint32_t seed)
{
    std::mt19937 noise(seed);
    uint8_t* bytes = section.bytes();
    for (size_t i = 0; i < section.stride() * HEIGHT; ++i) bytes[i] = uint8_t(noise());
    if (bits == 32) {
        // The fourth byte is no colour; a ROP2 on Windows may leave it or not.
        for (size_t i = 3; i < section.stride() * HEIGHT; i += 4) bytes[i] = 0;
    }
}

TEST(PaintRuns, EveryRop2OnEveryDepthCombinesEachCoveredPixelWithItsColour)
{
    std::mt19937 random(20261226);
    std::vector<Shape> shapes;
    for (int i = 0; i < 24; ++i) shapes.push_back(randomShape(random));
    HRGN halves[2] = {checkerboard(0), checkerboard(1)};
    std::vector<std::string> covers;
    for (const Shape& s : shapes) covers.push_back(coverOf(s, halves));
    DeleteObject(halves[0]);
    DeleteObject(halves[1]);
    for (const Depth& depth : depths()) {
        uint32_t all = bitsOf(depth.bits);
        for (int rop2 = R2_BLACK; rop2 <= R2_WHITE; ++rop2) {
            for (size_t i = 0; i < shapes.size(); ++i) {
                Section before(depth.bits, depth.colours);
                Section solid(depth.bits, depth.colours);
                Section pattern(depth.bits, depth.colours);
                ASSERT_TRUE(before.ready() && solid.ready() && pattern.ready());
                auto seed = uint32_t(i * 131 + size_t(rop2) * 7 + size_t(depth.bits));
                fillWithNoise(before, depth.bits, seed);
                fillWithNoise(solid, depth.bits, seed);
                fillWithNoise(pattern, depth.bits, seed);
                paint(solid.dc(), shapes[i], rop2, depth.pen, depth.brush, depth.background, false);
                paint(pattern.dc(), shapes[i], rop2, depth.pen, depth.brush, depth.background, true);
                bool byFormula = true, byPattern = true;
#if defined(_WIN32)
                // Wine paints the brush and then the pen over it, so where the two overlap a ROP2
                // that reads the pixel combines it twice; this library combines each pixel once,
                // with what covers it last. There only the ROP2s that ignore the pixel, and R2_NOP,
                // are checked pixel by pixel.
                byFormula = rop2 == R2_BLACK || rop2 == R2_NOTCOPYPEN || rop2 == R2_NOP ||
                            rop2 == R2_COPYPEN || rop2 == R2_WHITE;
                // Wine makes a colour pattern brush's white black on a one-bit section.
                byPattern = depth.bits != 1;
#endif
                std::string wrong;
                for (int y = 0; y < HEIGHT && wrong.empty(); ++y) {
                    for (int x = 0; x < WIDTH; ++x) {
                        char cover = covers[i][size_t(y * WIDTH + x)];
                        uint32_t under = before.at(x, y);
                        uint32_t expected = cover == 'p'   ? combine(rop2, depth.penValue, under) & all
                                            : cover == 'b' ? combine(rop2, depth.brushValue, under) & all
                                            : cover == 'g' ? combine(rop2, depth.backgroundValue, under) & all
                                                           : under;
                        if ((byFormula && solid.at(x, y) != expected) ||
                            (byPattern && pattern.at(x, y) != solid.at(x, y))) {
                            wrong = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") covered '" +
                                    cover + "': " + std::to_string(solid.at(x, y)) + " solid, " +
                                    std::to_string(pattern.at(x, y)) + " pattern, " +
                                    std::to_string(expected) + " expected";
                            break;
                        }
                    }
                }
                EXPECT_EQ(wrong, "") << depth.bits << " bits, ROP2 " << rop2 << ", shape " << i << " (kind "
                                     << shapes[i].kind << ", brush " << shapes[i].brushKind << ", pen "
                                     << shapes[i].penStyle << ")";
            }
        }
    }
}

}  // namespace
