#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "default_face.h"
#include "win32_fixture.h"

namespace {

LONG pixels(FT_Pos value) { return static_cast<LONG>((value + 32) >> 6); }

TEXTMETRICA screenMetrics()
{
    TEXTMETRICA metrics;
    std::memset(&metrics, 0x55, sizeof metrics);
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetTextMetricsA(screen, &metrics), TRUE);
    ReleaseDC(nullptr, screen);
    return metrics;
}

using DefaultFontTest = Win32Test;

// The cell itself is held to Windows' by the module's text tests, which run on both platforms;
// here the face drawn in it is the largest size of the built-in font that fits it.
TEST_F(DefaultFontTest, MetricsAreTheBuiltInFaceAtTheLargestSizeThatFitsTheCell)
{
    DefaultFace defaultFace;
    FT_Face face = defaultFace.face();
    ASSERT_NE(face, nullptr) << "cannot open " WIN32_DEFAULT_FONT_FILE;
    TEXTMETRICA metrics = screenMetrics();
    EXPECT_EQ(metrics.tmHeight, metrics.tmAscent + metrics.tmDescent);
    EXPECT_EQ(metrics.tmExternalLeading, 0);

    auto fits = [&](FT_UInt size) {
        const FT_Size_Metrics& m = face->size->metrics;
        return FT_Set_Pixel_Sizes(face, 0, size) == 0 && pixels(m.ascender) <= metrics.tmAscent &&
               pixels(-m.descender) <= metrics.tmDescent && FT_Load_Char(face, 'x', FT_LOAD_DEFAULT) == 0 &&
               pixels(face->glyph->advance.x) <= metrics.tmAveCharWidth;
    };
    std::optional<FT_UInt> largest;
    for (FT_UInt size = 1; size <= 64; ++size) {
        if (fits(size)) {
            largest = size;
        }
    }
    ASSERT_TRUE(largest) << "no size of the face fits the cell";
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, *largest), 0);
    const FT_Size_Metrics& size = face->size->metrics;
    EXPECT_EQ(metrics.tmInternalLeading, metrics.tmHeight - size.y_ppem);
    EXPECT_EQ(metrics.tmMaxCharWidth, pixels(size.max_advance));
    ASSERT_EQ(FT_Load_Char(face, 'x', FT_LOAD_DEFAULT), 0);
    EXPECT_EQ(metrics.tmAveCharWidth, pixels(face->glyph->advance.x));
    EXPECT_EQ((metrics.tmPitchAndFamily & 0x01) == 0, FT_IS_FIXED_WIDTH(face) != 0);

    EXPECT_EQ(metrics.tmWeight, 400);
    EXPECT_EQ(metrics.tmFirstChar, 0x20);
    EXPECT_EQ(metrics.tmLastChar, 0xFF);
    EXPECT_EQ(metrics.tmBreakChar, 0x20);
    EXPECT_EQ(metrics.tmCharSet, 0);
}

TEST_F(DefaultFontTest, MemoryDCsMeasureWithTheSameFont)
{
    TEXTMETRICA screen = screenMetrics();
    TEXTMETRICA memory;
    std::memset(&memory, 0x55, sizeof memory);
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(GetTextMetricsA(dc, &memory), TRUE);
    DeleteDC(dc);
    EXPECT_EQ(std::memcmp(&screen, &memory, sizeof screen), 0);
}

bool allZero(const TEXTMETRICA& metrics)
{
    TEXTMETRICA zero{};
    return std::memcmp(&metrics, &zero, sizeof metrics) == 0;
}

TEST_F(DefaultFontTest, OnlyALiveDCHasMetrics)
{
    const NotDCs notDCs;
    for (HDC dc : notDCs.handles()) {
        TEXTMETRICA metrics;
        std::memset(&metrics, 0x55, sizeof metrics);
        EXPECT_EQ(GetTextMetricsA(dc, &metrics), FALSE);
        EXPECT_TRUE(allZero(metrics));
    }
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetTextMetricsA(screen, nullptr), FALSE);
    ReleaseDC(nullptr, screen);
}

// Runs in a fresh process on a machine that seems to have no fonts at all, and exits 0 when the
// screen still measures as the parent measured it. The font configuration naming no folders is a
// file of the checkout: the fresh process runs the test from its start and exits from inside it,
// so a file the test made would be left behind by every run.
[[noreturn]] void measureWithoutFonts(const TEXTMETRICA& expected)
{
    setenv("FONTCONFIG_FILE", NO_FONTS_CONFIG_FILE, 1);
    setenv("XDG_DATA_HOME", "/nonexistent", 1);
    TEXTMETRICA metrics;
    std::memset(&metrics, 0x55, sizeof metrics);
    HDC screen = GetDC(nullptr);
    BOOL measured = GetTextMetricsA(screen, &metrics);
    ReleaseDC(nullptr, screen);
    std::exit(measured == TRUE && std::memcmp(&metrics, &expected, sizeof metrics) == 0 ? 0 : 1);
}

TEST_F(DefaultFontTest, TextMeasuresTheSameWhateverFontsTheMachineHas)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const TEXTMETRICA expected = screenMetrics();
    EXPECT_EXIT(measureWithoutFonts(expected), testing::ExitedWithCode(0), "");
}

}  // namespace
