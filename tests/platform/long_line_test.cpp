// Lines reaching far outside the bitmap draw only what falls on it, a dashed one keeps its
// pattern's place over the length it runs outside, and a pen far wider than the device covers it. Drawn through Win32 calls only, so the
// Windows build checks the same under Wine.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Picture = std::vector<std::string>;

// A top-down one-bit section, white and black, in a memory DC.
class Bits {
public:
    Bits(int width, int height) : width_(width), height_(height)
    {
        struct {
            BITMAPINFOHEADER header;
            RGBQUAD colours[2];
        } info{{sizeof(BITMAPINFOHEADER), width, -height, 1, 1, BI_RGB, 0, 0, 0, 0, 0},
               {{255, 255, 255, 0}, {0, 0, 0, 0}}};
        dc_ = CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(dc_, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits,
                                   nullptr, 0);
        bits_ = static_cast<uint8_t*>(bits);
        original_ = SelectObject(dc_, bitmap_);
    }
    ~Bits()
    {
        SelectObject(dc_, original_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    Bits(const Bits&) = delete;
    Bits& operator=(const Bits&) = delete;

    HDC dc() const { return dc_; }
    bool ready() const { return dc_ && bitmap_ && bits_; }

    std::string row(int y) const
    {
#if defined(_WIN32)
        GdiFlush();
#endif
        const uint8_t* line = bits_ + size_t(y) * size_t((width_ + 31) / 32 * 4);
        std::string out;
        for (int x = 0; x < width_; ++x) out += (line[x / 8] >> (7 - x % 8)) & 1 ? '#' : '.';
        return out;
    }

private:
    int width_, height_;
    HDC dc_;
    HBITMAP bitmap_;
    uint8_t* bits_ = nullptr;
    HGDIOBJ original_;
};

// A multiple of every dashed pen's pattern, in pixels.
constexpr int FAR_AWAY = 24 * 40000000;

TEST(LongLines, ADiagonalFromFarOutsideCrossesTheBitmapCornerToCorner)
{
    Bits bits(8, 8);
    ASSERT_TRUE(bits.ready());
    MoveToEx(bits.dc(), -FAR_AWAY, -FAR_AWAY, nullptr);
    ASSERT_TRUE(LineTo(bits.dc(), FAR_AWAY, FAR_AWAY));
    for (int y = 0; y < 8; ++y) {
        std::string expected(8, '.');
        expected[size_t(y)] = '#';
        EXPECT_EQ(bits.row(y), expected) << "row " << y;
    }
}

// Row 3 is reached after a run out to the left and back, two pixels longer than a whole number
// of patterns each way; row 5 is a fresh line started two pixels before the bitmap.
TEST(LongLines, ADashedPenKeepsItsPlaceOverTheLengthDrawnOutside)
{
    Bits bits(64, 8);
    ASSERT_TRUE(bits.ready());
    HPEN dashed = CreatePen(PS_DASH, 0, RGB(0, 0, 0));
    HGDIOBJ previous = SelectObject(bits.dc(), dashed);
    SetBkMode(bits.dc(), TRANSPARENT);
    const POINT there_and_back[] = {{0, 1}, {-FAR_AWAY, 1}, {-FAR_AWAY, 3}, {64, 3}};
    ASSERT_TRUE(Polyline(bits.dc(), there_and_back, 4));
    const POINT fresh[] = {{-2, 5}, {64, 5}};
    ASSERT_TRUE(Polyline(bits.dc(), fresh, 2));
    SelectObject(bits.dc(), previous);
    DeleteObject(dashed);
    EXPECT_EQ(bits.row(3), bits.row(5));
    EXPECT_NE(bits.row(5), std::string(64, '#'));  // a dashed line, not a solid one
}

// A geometric pen scaled a billion pixels wide covers the whole bitmap.
TEST(LongLines, APenABillionPixelsWideCoversTheBitmap)
{
    Bits bits(16, 4);
    ASSERT_TRUE(bits.ready());
    SetMapMode(bits.dc(), MM_ANISOTROPIC);
    SetWindowExtEx(bits.dc(), 1, 1, nullptr);
    SetViewportExtEx(bits.dc(), 1 << 10, 1 << 10, nullptr);
    HPEN wide = CreatePen(PS_SOLID, 1 << 20, RGB(0, 0, 0));
    HGDIOBJ previous = SelectObject(bits.dc(), wide);
    MoveToEx(bits.dc(), 0, 0, nullptr);
    EXPECT_TRUE(LineTo(bits.dc(), 1, 0));
    SelectObject(bits.dc(), previous);
    DeleteObject(wide);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(bits.row(y), std::string(16, '#')) << "row " << y;
}

}  // namespace

// Edges of rectangles and polygons billions of pixels long draw only the pixels on the bitmap,
// as lines do: here the top and left edges cross it, the other two lie far outside.
TEST(LongLines, RectangleAndPolygonEdgesFromFarOutsideDrawOnlyWhatFallsOnTheBitmap)
{
    constexpr int EDGE = 0x7FFFFFF0;
    for (bool polygon : {false, true}) {
        Bits bits(8, 8);
        ASSERT_TRUE(bits.ready());
        HGDIOBJ previous = SelectObject(bits.dc(), GetStockObject(NULL_BRUSH));
        if (polygon) {
            const POINT corners[] = {{3, 2}, {EDGE, 2}, {EDGE, EDGE}, {3, EDGE}};
            ASSERT_TRUE(Polygon(bits.dc(), corners, 4));
        } else {
            ASSERT_TRUE(Rectangle(bits.dc(), 3, 2, EDGE, EDGE));
        }
        SelectObject(bits.dc(), previous);
        for (int y = 0; y < 8; ++y) {
            std::string expected = y < 2 ? "........" : y == 2 ? "...#####" : "...#....";
            EXPECT_EQ(bits.row(y), expected) << (polygon ? "polygon" : "rectangle") << ", row " << y;
        }
    }
}
