// Text in logical fonts, drawn into small DIB sections with only Win32 calls: where alignment,
// spacing, rotation and the background put the pixels, and what extents and metrics say. The
// Windows build runs the same cases under Wine, whose fonts may be other faces than ours; the
// cases hold for any reasonable face, and those that need exact faces say so.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "letter_canvas.h"

namespace {

using canvas::BLACK;
using canvas::GREEN;
using canvas::RED;
using canvas::WHITE;
enum Entry : int { WHITE_ENTRY, BLACK_ENTRY, RED_ENTRY, GREEN_ENTRY };

// The smallest rectangle holding every pixel of one colour-table entry; empty when none has it.
struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool empty() const { return right <= left; }
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

// The shared canvas with entries white, black, red and green then white, filled white.
class Canvas : public canvas::LetterCanvas {
public:
    Canvas(int width, int height) : LetterCanvas(width, height, 8, ".#rg") { clear(); }

    void clear() { fill(WHITE_ENTRY); }
    Box boxOf(int entry) const
    {
        Box box{width(), height(), 0, 0};
        for (int y = 0; y < height(); ++y) {
            for (int x = 0; x < width(); ++x) {
                if (at(x, y) == entry) {
                    box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                           std::max(box.bottom, y + 1)};
                }
            }
        }
        return box.right == 0 ? Box{} : box;
    }
    int count(int entry) const
    {
        int n = 0;
        for (int y = 0; y < height(); ++y) {
            for (int x = 0; x < width(); ++x) n += at(x, y) == entry ? 1 : 0;
        }
        return n;
    }
    // Whether row y holds the entry in every column from left to right - 1.
    bool rowFilled(int y, int left, int right, int entry) const
    {
        for (int x = left; x < right; ++x) {
            if (at(x, y) != entry) return false;
        }
        return true;
    }
};

LOGFONTW logicalFont(LONG height, const char* face, LONG weight = FW_NORMAL)
{
    LOGFONTW font{};
    font.lfHeight = height;
    font.lfWeight = weight;
    font.lfCharSet = ANSI_CHARSET;
    for (size_t i = 0; face[i] && i + 1 < LF_FACESIZE; ++i) font.lfFaceName[i] = WCHAR(face[i]);
    return font;
}

// A font selected into a DC for the life of the object, then deselected and deleted.
class FontIn {
public:
    FontIn(HDC dc, const LOGFONTW& logical) : dc_(dc), font_(CreateFontIndirectW(&logical))
    {
        previous_ = SelectObject(dc, font_);
    }
    ~FontIn()
    {
        SelectObject(dc_, previous_);
        DeleteObject(font_);
    }
    FontIn(const FontIn&) = delete;
    FontIn& operator=(const FontIn&) = delete;
    bool ready() const { return font_ && previous_; }

private:
    HDC dc_;
    HFONT font_;
    HGDIOBJ previous_;
};

SIZE extentOf(HDC dc, const std::string& text)
{
    SIZE size{-1, -1};
    EXPECT_EQ(GetTextExtentPoint32A(dc, text.data(), int(text.size()), &size), TRUE);
    return size;
}

TEXTMETRICW metricsOf(HDC dc)
{
    TEXTMETRICW metrics{};
    EXPECT_EQ(GetTextMetricsW(dc, &metrics), TRUE);
    return metrics;
}

BOOL draw(HDC dc, int x, int y, const std::string& text)
{
    return TextOutA(dc, x, y, text.data(), int(text.size()));
}

// Black ink on white, transparent: the ink's box shows where the text went.
class GdiTextTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(canvas.ready());
        SetBkMode(canvas.dc(), TRANSPARENT);
    }
    Canvas canvas{160, 120};
};

TEST_F(GdiTextTest, AlignmentPlacesTheCellOnTheReferencePoint)
{
    FontIn font(canvas.dc(), logicalFont(-20, "Arial"));
    ASSERT_TRUE(font.ready());
    const std::string text = "Hxg";
    const SIZE extent = extentOf(canvas.dc(), text);
    const TEXTMETRICW metrics = metricsOf(canvas.dc());
    ASSERT_GT(extent.cx, 10);
    ASSERT_EQ(extent.cy, metrics.tmHeight);

    ASSERT_EQ(draw(canvas.dc(), 60, 50, text), TRUE);
    const Box topLeft = canvas.boxOf(BLACK_ENTRY);
    ASSERT_FALSE(topLeft.empty());
    EXPECT_GE(topLeft.top, 50);
    EXPECT_LE(topLeft.bottom, 50 + metrics.tmHeight);
    EXPECT_GE(topLeft.left, 59);
    EXPECT_LE(topLeft.right, 60 + extent.cx + 1);

    struct Case {
        UINT align;
        int dx, dy;  // how far the ink moves from TA_LEFT | TA_TOP
        int slack;   // pixels of rounding allowed
    };
    const Case cases[] = {
        {TA_RIGHT | TA_TOP, -extent.cx, 0, 0},
        {TA_CENTER | TA_TOP, -extent.cx / 2, 0, 1},
        {TA_LEFT | TA_BASELINE, 0, -metrics.tmAscent, 0},
        {TA_LEFT | TA_BOTTOM, 0, -metrics.tmHeight, 0},
        {TA_RIGHT | TA_BOTTOM, -extent.cx, -metrics.tmHeight, 0},
    };
    for (const Case& c : cases) {
        canvas.clear();
        EXPECT_EQ(SetTextAlign(canvas.dc(), c.align), UINT{TA_LEFT | TA_TOP}) << c.align;
        EXPECT_EQ(GetTextAlign(canvas.dc()), c.align);
        ASSERT_EQ(draw(canvas.dc(), 60, 50, text), TRUE);
        const Box box = canvas.boxOf(BLACK_ENTRY);
        EXPECT_NEAR(box.left, topLeft.left + c.dx, c.slack) << "align " << c.align;
        EXPECT_NEAR(box.top, topLeft.top + c.dy, c.slack) << "align " << c.align;
        EXPECT_EQ(box.width(), topLeft.width()) << "align " << c.align;
        EXPECT_EQ(box.height(), topLeft.height()) << "align " << c.align;
        SetTextAlign(canvas.dc(), TA_LEFT | TA_TOP);
    }
}

TEST_F(GdiTextTest, ExtentsAndMetricsGrowWithTheHeight)
{
    const std::string text = "Hello, world";
    LONG previousWidth = 0, previousHeight = 0;
    for (LONG em : {8, 12, 20, 32, 48}) {
        FontIn font(canvas.dc(), logicalFont(-em, "Arial"));
        const SIZE extent = extentOf(canvas.dc(), text);
        const TEXTMETRICW metrics = metricsOf(canvas.dc());
        EXPECT_GT(extent.cx, previousWidth) << em;
        EXPECT_GT(extent.cy, previousHeight) << em;
        EXPECT_EQ(extent.cy, metrics.tmHeight) << em;
        EXPECT_EQ(metrics.tmHeight, metrics.tmAscent + metrics.tmDescent) << em;
        // A negative height is the em: the cell less its internal leading (Wine's rounding of
        // the em can lose a pixel).
        EXPECT_NEAR(metrics.tmHeight - metrics.tmInternalLeading, em, 1) << em;
        previousWidth = extent.cx;
        previousHeight = extent.cy;
    }
    // A positive height is the cell's, within the rounding of its ascent and descent.
    for (LONG cell : {12, 23, 40}) {
        FontIn font(canvas.dc(), logicalFont(cell, "Arial"));
        EXPECT_NEAR(metricsOf(canvas.dc()).tmHeight, cell, 1) << cell;
    }
    // Characters spaced apart widen the text by the extra after each of them.
    FontIn font(canvas.dc(), logicalFont(-20, "Arial"));
    const SIZE plain = extentOf(canvas.dc(), text);
    EXPECT_EQ(SetTextCharacterExtra(canvas.dc(), 3), 0);
    EXPECT_EQ(GetTextCharacterExtra(canvas.dc()), 3);
    EXPECT_EQ(extentOf(canvas.dc(), text).cx, plain.cx + 3 * LONG(text.size()));
    SetTextCharacterExtra(canvas.dc(), 0);
}

TEST_F(GdiTextTest, AWidthScalesTheFaceAcross)
{
    const std::string text = "Hello, world";
    LOGFONTW logical = logicalFont(-20, "Arial");
    LONG natural = 0, average = 0;
    {
        FontIn font(canvas.dc(), logical);
        natural = extentOf(canvas.dc(), text).cx;
        average = metricsOf(canvas.dc()).tmAveCharWidth;
    }
    logical.lfWidth = 2 * average;
    FontIn font(canvas.dc(), logical);
    const SIZE wide = extentOf(canvas.dc(), text);
    EXPECT_NEAR(double(wide.cx) / double(natural), 2.0, 0.15);
    EXPECT_NEAR(metricsOf(canvas.dc()).tmAveCharWidth, 2 * average, 1);
    EXPECT_EQ(wide.cy, metricsOf(canvas.dc()).tmHeight) << "the height stays";
}

TEST_F(GdiTextTest, JustificationSharesItsExtraOverTheSpaces)
{
    FontIn font(canvas.dc(), logicalFont(-16, "Arial"));
    const LONG first = extentOf(canvas.dc(), "a ").cx, both = extentOf(canvas.dc(), "a b ").cx;
    const LONG plain = extentOf(canvas.dc(), "a b c").cx;
    ASSERT_EQ(draw(canvas.dc(), 10, 10, "a "), TRUE);
    ASSERT_EQ(draw(canvas.dc(), 10 + first + 10, 10, "b "), TRUE);
    ASSERT_EQ(draw(canvas.dc(), 10 + both + 20, 10, "c"), TRUE);
    const std::vector<uint8_t> apart = canvas.pixels();
    canvas.clear();
    ASSERT_EQ(SetTextJustification(canvas.dc(), 20, 2), TRUE);
    EXPECT_EQ(extentOf(canvas.dc(), "a b c").cx, plain + 20);
    EXPECT_EQ(extentOf(canvas.dc(), "abc").cx, extentOf(canvas.dc(), "a").cx + extentOf(canvas.dc(), "bc").cx)
        << "text without spaces is not widened";
    ASSERT_EQ(draw(canvas.dc(), 10, 10, "a b c"), TRUE);
    EXPECT_TRUE(canvas.pixels() == apart) << "the words are not where the justification puts them";
    ASSERT_EQ(SetTextJustification(canvas.dc(), 0, 0), TRUE);
    EXPECT_EQ(extentOf(canvas.dc(), "a b c").cx, plain);
}

TEST_F(GdiTextTest, LogicalHeightsFollowTheMapping)
{
    FontIn font(canvas.dc(), logicalFont(-40, "Arial"));
    const LONG pixels = metricsOf(canvas.dc()).tmHeight;
    SetMapMode(canvas.dc(), MM_ANISOTROPIC);
    SetWindowExtEx(canvas.dc(), 2, 2, nullptr);
    SetViewportExtEx(canvas.dc(), 1, 1, nullptr);
    // The same logical font is half as many pixels high, and measures as many logical units.
    const TEXTMETRICW halved = metricsOf(canvas.dc());
    EXPECT_NEAR(halved.tmHeight, pixels, 2);
    ASSERT_EQ(draw(canvas.dc(), 0, 0, "H"), TRUE);
    const Box box = canvas.boxOf(BLACK_ENTRY);
    EXPECT_LE(box.bottom, pixels / 2 + 1);
    EXPECT_GE(box.height(), pixels / 4);
    SetMapMode(canvas.dc(), MM_TEXT);
}

// In GM_ADVANCED the world transform scales text as a mapping of the same scale does (the same on
// both axes; a world transform stretching one more than the other stretches the glyphs, which a
// mapping does not, and the layer does not yet draw): the font's
// height, its advances and the current position it updates, so the ink of two runs one after the
// other covers the same box. (Glyphs a world transform stretches may be rasterised a little
// differently, so the boxes are compared rather than the pixels.)
TEST_F(GdiTextTest, AWorldTransformScalesTextAsTheMappingDoes)
{
    auto inkOf = [](auto scale) {
        Canvas target(160, 120);
        SetBkMode(target.dc(), TRANSPARENT);
        FontIn font(target.dc(), logicalFont(-12, "Arial"));
        scale(target.dc());
        SetTextAlign(target.dc(), TA_UPDATECP);
        MoveToEx(target.dc(), 3, 4, nullptr);
        draw(target.dc(), 0, 0, "Hi");
        draw(target.dc(), 0, 0, "Hi");
        return target.boxOf(BLACK_ENTRY);
    };
    const Box mapped = inkOf([](HDC dc) {
        SetMapMode(dc, MM_ANISOTROPIC);
        SetWindowExtEx(dc, 1, 1, nullptr);
        SetViewportExtEx(dc, 3, 3, nullptr);
    });
    const Box turned = inkOf([](HDC dc) {
        SetGraphicsMode(dc, GM_ADVANCED);
        const XFORM scaled{3, 0, 0, 3, 0, 0};
        SetWorldTransform(dc, &scaled);
    });
    ASSERT_FALSE(mapped.empty());
    EXPECT_NEAR(turned.left, mapped.left, 1);
    EXPECT_NEAR(turned.top, mapped.top, 1);
    EXPECT_NEAR(turned.right, mapped.right, 2);
    EXPECT_NEAR(turned.bottom, mapped.bottom, 1);
    // Three times the unscaled font's: more than its whole cell of 12 pixels.
    EXPECT_GE(mapped.height(), 18);
}

TEST_F(GdiTextTest, ASpacingArrayPlacesEachGlyphsOrigin)
{
    FontIn font(canvas.dc(), logicalFont(-16, "Arial"));
    ASSERT_EQ(draw(canvas.dc(), 10, 10, "A"), TRUE);
    ASSERT_EQ(draw(canvas.dc(), 10 + 31, 10, "W"), TRUE);
    ASSERT_EQ(draw(canvas.dc(), 10 + 31 + 7, 10, "i"), TRUE);
    const std::vector<uint8_t> apart = canvas.pixels();
    canvas.clear();
    const INT spacing[] = {31, 7, 100};
    ASSERT_EQ(ExtTextOutA(canvas.dc(), 10, 10, 0, nullptr, "AWi", 3, spacing), TRUE);
    EXPECT_TRUE(canvas.pixels() == apart) << "the glyphs are not where the spacing puts them";

    // With ETO_PDY the array holds pairs: x steps, and y steps up the font's vertical, which in
    // MM_TEXT is up the picture.
    canvas.clear();
    ASSERT_EQ(draw(canvas.dc(), 10, 30, "A"), TRUE);
    ASSERT_EQ(draw(canvas.dc(), 10 + 31, 30 - 9, "W"), TRUE);
    const std::vector<uint8_t> stepped = canvas.pixels();
    canvas.clear();
    const INT pairs[] = {31, 9, 0, 0};
    ASSERT_EQ(ExtTextOutA(canvas.dc(), 10, 30, ETO_PDY, nullptr, "AW", 2, pairs), TRUE);
    EXPECT_TRUE(canvas.pixels() == stepped) << "the y steps do not move the glyphs up";
}

TEST_F(GdiTextTest, TheOpaqueBackgroundFillsTheCellInTheBackgroundColour)
{
    FontIn font(canvas.dc(), logicalFont(-20, "Arial"));
    const std::string text = "  ";
    const SIZE extent = extentOf(canvas.dc(), text);
    SetBkMode(canvas.dc(), OPAQUE);
    EXPECT_EQ(SetBkColor(canvas.dc(), RED), WHITE);
    ASSERT_EQ(draw(canvas.dc(), 20, 30, text), TRUE);
    const Box cell = canvas.boxOf(RED_ENTRY);
    EXPECT_EQ(cell.left, 20);
    EXPECT_EQ(cell.top, 30);
    EXPECT_EQ(cell.width(), extent.cx);
    EXPECT_EQ(cell.height(), extent.cy);
    EXPECT_EQ(canvas.count(RED_ENTRY), extent.cx * extent.cy);

    // Transparent, the text's own colour alone lands; the background stays as it was.
    canvas.clear();
    SetBkMode(canvas.dc(), TRANSPARENT);
    EXPECT_EQ(SetTextColor(canvas.dc(), GREEN), BLACK);
    EXPECT_EQ(GetTextColor(canvas.dc()), GREEN);
    ASSERT_EQ(draw(canvas.dc(), 20, 30, "Hi  there"), TRUE);
    EXPECT_EQ(canvas.count(RED_ENTRY), 0);
    EXPECT_GT(canvas.count(GREEN_ENTRY), 20);
    EXPECT_EQ(canvas.count(BLACK_ENTRY), 0);

    // ETO_OPAQUE fills its rectangle whatever the mode; ETO_CLIPPED keeps the ink inside it.
    canvas.clear();
    const RECT rect{30, 20, 60, 50};
    ASSERT_EQ(ExtTextOutA(canvas.dc(), 20, 30, ETO_OPAQUE | ETO_CLIPPED, &rect, "WWWWWW", 6, nullptr), TRUE);
    const Box filled = canvas.boxOf(RED_ENTRY);
    EXPECT_EQ(filled.left, 30);
    EXPECT_EQ(filled.top, 20);
    EXPECT_EQ(filled.right, 60);
    EXPECT_EQ(filled.bottom, 50);
    const Box ink = canvas.boxOf(GREEN_ENTRY);
    ASSERT_FALSE(ink.empty());
    EXPECT_GE(ink.left, 30);
    EXPECT_LE(ink.right, 60);
    EXPECT_GE(ink.top, 20);
    EXPECT_LE(ink.bottom, 50);
    EXPECT_EQ(canvas.count(WHITE_ENTRY), 160 * 120 - 30 * 30);
    SetTextColor(canvas.dc(), BLACK);
    SetBkColor(canvas.dc(), WHITE);
}

TEST_F(GdiTextTest, TextKeepsToTheClip)
{
    FontIn font(canvas.dc(), logicalFont(-30, "Arial"));
    ASSERT_EQ(IntersectClipRect(canvas.dc(), 20, 0, 50, 120), SIMPLEREGION);
    SetBkMode(canvas.dc(), OPAQUE);
    SetBkColor(canvas.dc(), RED);
    ASSERT_EQ(draw(canvas.dc(), 5, 10, "MMMMMM"), TRUE);
    const Box cell = canvas.boxOf(RED_ENTRY);
    EXPECT_EQ(cell.left, 20);
    EXPECT_EQ(cell.right, 50);
    const Box ink = canvas.boxOf(BLACK_ENTRY);
    EXPECT_GE(ink.left, 20);
    EXPECT_LE(ink.right, 50);
    SelectClipRgn(canvas.dc(), nullptr);
}

TEST_F(GdiTextTest, UnderlineAndStrikeOutRunTheWidthOfTheText)
{
    const std::string text = "  ";  // spaces: only the lines have ink
    for (bool strike : {false, true}) {
        LOGFONTW logical = logicalFont(-24, "Arial");
        (strike ? logical.lfStrikeOut : logical.lfUnderline) = TRUE;
        FontIn font(canvas.dc(), logical);
        canvas.clear();
        const SIZE extent = extentOf(canvas.dc(), text);
        const TEXTMETRICW metrics = metricsOf(canvas.dc());
        EXPECT_EQ(strike ? metrics.tmStruckOut : metrics.tmUnderlined, 255) << strike;
        ASSERT_EQ(draw(canvas.dc(), 10, 20, text), TRUE);
        const Box line = canvas.boxOf(BLACK_ENTRY);
        ASSERT_FALSE(line.empty()) << (strike ? "no strike-out" : "no underline");
        EXPECT_TRUE(canvas.rowFilled(line.top, 10, 10 + extent.cx, BLACK_ENTRY));
        EXPECT_EQ(line.left, 10);
        EXPECT_EQ(line.width(), extent.cx);
        EXPECT_LE(line.height(), 3);
        const int baseline = 20 + metrics.tmAscent;
        if (strike) {
            EXPECT_LT(line.bottom, baseline) << "a strike-out is above the baseline";
            EXPECT_GT(line.top, 20 + metrics.tmInternalLeading);
        } else {
            EXPECT_GE(line.top, baseline) << "an underline is below the baseline";
            EXPECT_LE(line.bottom, 20 + metrics.tmHeight);
        }
    }
}

TEST_F(GdiTextTest, AnEscapementOf900TurnsTheRunUpwards)
{
    LOGFONTW logical = logicalFont(-16, "Arial");
    const std::string text = "HHHHHH";
    FontIn level(canvas.dc(), logical);
    const SIZE extent = extentOf(canvas.dc(), text);
    ASSERT_EQ(draw(canvas.dc(), 40, 100, text), TRUE);
    const Box flat = canvas.boxOf(BLACK_ENTRY);
    canvas.clear();
    logical.lfEscapement = 900;
    logical.lfOrientation = 900;
    FontIn turned(canvas.dc(), logical);
    ASSERT_EQ(draw(canvas.dc(), 40, 100, text), TRUE);
    const Box box = canvas.boxOf(BLACK_ENTRY);
    ASSERT_FALSE(box.empty());
    // Counter-clockwise a quarter turn: the run climbs from the reference point, its cell's top to
    // the left, so the ink lies right of x and above y.
    // Turned glyphs advance by their turned widths, which round otherwise than level ones.
    EXPECT_NEAR(box.height(), flat.width(), flat.width() / 8);
    EXPECT_NEAR(box.width(), flat.height(), 2);
    EXPECT_GE(box.left, 40);
    EXPECT_LE(box.right, 40 + extent.cy + 1);
    EXPECT_LE(box.bottom, 101);
    EXPECT_GE(box.top, 100 - extent.cx - 1);

    // Opaque, a turned run fills its turned cell: as many pixels as the level one, give or take
    // its edges, and those of a third of a turn lie on a slant.
    LOGFONTW slanted = logicalFont(-16, "Arial");
    slanted.lfEscapement = slanted.lfOrientation = 300;
    FontIn third(canvas.dc(), slanted);
    canvas.clear();
    SetBkMode(canvas.dc(), OPAQUE);
    SetBkColor(canvas.dc(), RED);
    ASSERT_EQ(draw(canvas.dc(), 20, 60, text), TRUE);
    SetBkMode(canvas.dc(), TRANSPARENT);
    SetBkColor(canvas.dc(), WHITE);
    const int cell = canvas.count(RED_ENTRY) + canvas.count(BLACK_ENTRY);
    const int area = extent.cx * extent.cy;
    EXPECT_NEAR(cell, area, 2 * (extent.cx + extent.cy));
#if !defined(_WIN32)
    // Wine fills an upright box of the cell's size at the reference point instead: the turned
    // cell is what a turned run covers, and what the Linux library fills.
    const Box turnedCell = canvas.boxOf(RED_ENTRY);
    EXPECT_GT(turnedCell.height(), extent.cy + extent.cx / 3);
    EXPECT_LT(turnedCell.width(), extent.cx + extent.cy / 2 + 2);
#endif
}

TEST_F(GdiTextTest, BoldLiberationSansIsWiderThanRegular)
{
    const std::string text = "Bold and regular";
    LONG widths[2] = {};
    LONG weights[2] = {};
    for (int bold = 0; bold < 2; ++bold) {
        FontIn font(canvas.dc(), logicalFont(-20, "Liberation Sans", bold ? FW_BOLD : FW_NORMAL));
        widths[bold] = extentOf(canvas.dc(), text).cx;
        weights[bold] = metricsOf(canvas.dc()).tmWeight;
    }
    EXPECT_GT(widths[1], widths[0]);
    EXPECT_GT(weights[1], weights[0]);
}

// Wine, drawing Arial in Liberation Sans, measures "Hello" at an em of 20 pixels 44 wide and 22
// high, as Liberation Sans has Arial's advances and cell. Under Wine, Arial is whatever face its
// configuration gives: the figures hold only where that is Liberation Sans or Arial.
TEST_F(GdiTextTest, HelloInArialMeasuresAsOnWindows)
{
    FontIn font(canvas.dc(), logicalFont(-20, "Arial"));
    const SIZE extent = extentOf(canvas.dc(), "Hello");
#if defined(_WIN32)
    TEXTMETRICW metrics = metricsOf(canvas.dc());
    if (metrics.tmAveCharWidth != 12) {
        GTEST_SKIP() << "Arial here has other metrics than Windows' Arial";
    }
#endif
    EXPECT_NEAR(extent.cx, 44, 1);
    EXPECT_NEAR(extent.cy, 22, 1);
}

TEST_F(GdiTextTest, UpdatingTheCurrentPositionRunsTextOn)
{
    FontIn font(canvas.dc(), logicalFont(-16, "Courier New"));
    ASSERT_EQ(draw(canvas.dc(), 10, 10, "Hel"), TRUE);
    ASSERT_EQ(draw(canvas.dc(), 10 + extentOf(canvas.dc(), "Hel").cx, 10, "lo"), TRUE);
    const std::vector<uint8_t> once = canvas.pixels();
    canvas.clear();
    SetTextAlign(canvas.dc(), TA_UPDATECP);
    MoveToEx(canvas.dc(), 10, 10, nullptr);
    ASSERT_EQ(draw(canvas.dc(), 500, 500, "Hel"), TRUE);  // the position, not x and y, is used
    ASSERT_EQ(draw(canvas.dc(), 500, 500, "lo"), TRUE);
    EXPECT_TRUE(canvas.pixels() == once);
    SetTextAlign(canvas.dc(), TA_LEFT | TA_TOP);
}

TEST_F(GdiTextTest, SaveAndRestoreKeepTheFontAndDeletingASelectedFontWaits)
{
    const LOGFONTW tallFont = logicalFont(-40, "Arial"), shortFont = logicalFont(-10, "Arial");
    HFONT big = CreateFontIndirectW(&tallFont);
    HFONT little = CreateFontIndirectW(&shortFont);
    ASSERT_TRUE(big && little);
    HGDIOBJ original = SelectObject(canvas.dc(), big);
    ASSERT_NE(original, nullptr);
    const LONG bigHeight = metricsOf(canvas.dc()).tmHeight;
    const int saved = SaveDC(canvas.dc());
    EXPECT_EQ(SelectObject(canvas.dc(), little), big);
    EXPECT_LT(metricsOf(canvas.dc()).tmHeight, bigHeight);
    EXPECT_EQ(RestoreDC(canvas.dc(), saved), TRUE);
    EXPECT_EQ(metricsOf(canvas.dc()).tmHeight, bigHeight);

    // The font in use draws on until it is let go.
    EXPECT_EQ(DeleteObject(big), TRUE);
    ASSERT_EQ(draw(canvas.dc(), 0, 0, "H"), TRUE);
    EXPECT_GT(canvas.boxOf(BLACK_ENTRY).height(), 20);
    EXPECT_EQ(SelectObject(canvas.dc(), original), big);
    EXPECT_EQ(DeleteObject(little), TRUE);

    // The stock fonts are there to select, and deleting one does nothing.
    for (int stock : {SYSTEM_FONT, DEVICE_DEFAULT_FONT, ANSI_VAR_FONT, ANSI_FIXED_FONT, DEFAULT_GUI_FONT}) {
        HGDIOBJ font = GetStockObject(stock);
        ASSERT_NE(font, nullptr) << stock;
        HGDIOBJ before = SelectObject(canvas.dc(), font);
        EXPECT_NE(before, nullptr) << stock;
        EXPECT_GT(metricsOf(canvas.dc()).tmHeight, 0) << stock;
        SelectObject(canvas.dc(), before);
        EXPECT_EQ(DeleteObject(font), TRUE) << stock;
    }
}

}  // namespace
