// Which face a logical font draws in, and how narrow text's bytes become characters: these
// depend on this machine's fonts (fonts-liberation2 and fontconfig), so they run on Linux only.
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "win32_fixture.h"

namespace {

LOGFONTW logicalFont(LONG height, const char* face, BYTE pitchAndFamily = DEFAULT_PITCH,
                     BYTE charSet = ANSI_CHARSET)
{
    LOGFONTW font{};
    font.lfHeight = height;
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = charSet;
    font.lfPitchAndFamily = pitchAndFamily;
    for (size_t i = 0; face[i] && i + 1 < LF_FACESIZE; ++i) font.lfFaceName[i] = WCHAR(face[i]);
    return font;
}

// A one-bit picture, white and black, that text is drawn on and compared by its bytes.
class Page {
public:
    Page()
    {
        DibInfo info = dibInfo(WIDTH, HEIGHT, 1);
        info.bmiColors[0] = {255, 255, 255, 0};
        void* bits = nullptr;
        section_ = CreateDIBSection(nullptr, info.info(), DIB_RGB_COLORS, &bits, nullptr, 0);
        bits_ = static_cast<uint8_t*>(bits);
        dc_ = CreateCompatibleDC(nullptr);
        SelectObject(dc_, section_);
    }
    ~Page()
    {
        DeleteDC(dc_);
        DeleteObject(section_);
    }
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    HDC dc() const { return dc_; }

    // The picture of what draw puts on a white page in the font.
    template <typename Draw> std::vector<uint8_t> drawn(const LOGFONTW& logical, Draw draw)
    {
        std::memset(bits_, 0, BYTES);
        HFONT font = CreateFontIndirectW(&logical);
        EXPECT_NE(font, nullptr);
        HGDIOBJ previous = SelectObject(dc_, font);
        EXPECT_EQ(draw(dc_), TRUE);
        SelectObject(dc_, previous);
        DeleteObject(font);
        return {bits_, bits_ + BYTES};
    }
    std::vector<uint8_t> text(const LOGFONTW& logical, const std::string& bytes)
    {
        return drawn(logical, [&](HDC dc) { return TextOutA(dc, 2, 2, bytes.data(), int(bytes.size())); });
    }
    std::vector<uint8_t> wide(const LOGFONTW& logical, const std::u16string& units)
    {
        return drawn(logical, [&](HDC dc) { return TextOutW(dc, 2, 2, units.data(), int(units.size())); });
    }

private:
    static constexpr LONG WIDTH = 320;
    static constexpr LONG HEIGHT = 48;
    static constexpr size_t BYTES = size_t(WIDTH / 8) * size_t(HEIGHT);

    HBITMAP section_ = nullptr;
    uint8_t* bits_ = nullptr;
    HDC dc_ = nullptr;
};

class FontChoiceTest : public Win32Test {
protected:
    void TearDown() override
    {
        pageHeld.reset();  // before the fixture counts what is left
        Win32Test::TearDown();
    }
    std::optional<Page> pageHeld{std::in_place};
    Page& page = *pageHeld;
};

const std::string SAMPLE = "The quick brown fox, 0123456789!";

TEST_F(FontChoiceTest, WindowsFacesDrawInTheirMetricCompatibleLiberationFaces)
{
    const struct {
        const char* windows;
        const char* liberation;
    } faces[] = {
        {"Arial", "Liberation Sans"},
        {"Times New Roman", "Liberation Serif"},
        {"Courier New", "Liberation Mono"},
        {"ARIAL", "Liberation Sans"},  // Windows matches names in any case
        {"Helvetica", "Liberation Sans"},
        {"Courier", "Liberation Mono"},
        {"MS Sans Serif", "Liberation Sans"},  // fontconfig's own aliases leave this one out
    };
    for (const auto& f : faces) {
        EXPECT_TRUE(page.text(logicalFont(-18, f.windows), SAMPLE) ==
                    page.text(logicalFont(-18, f.liberation), SAMPLE))
            << f.windows << " does not draw as " << f.liberation;
    }
    // And the three are different faces, none of them the DC's own.
    std::vector<uint8_t> own = page.drawn(logicalFont(-18, "Arial"), [](HDC dc) {
        SelectObject(dc, GetStockObject(SYSTEM_FONT));
        return TextOutA(dc, 2, 2, SAMPLE.data(), int(SAMPLE.size()));
    });
    std::vector<uint8_t> sans = page.text(logicalFont(-18, "Arial"), SAMPLE);
    std::vector<uint8_t> serif = page.text(logicalFont(-18, "Times New Roman"), SAMPLE);
    std::vector<uint8_t> mono = page.text(logicalFont(-18, "Courier New"), SAMPLE);
    EXPECT_FALSE(sans == serif);
    EXPECT_FALSE(sans == mono);
    EXPECT_FALSE(serif == mono);
    EXPECT_FALSE(own == sans);
}

TEST_F(FontChoiceTest, AFaceOfNoKnownNameFallsToOneOfItsPitchAndFamily)
{
    const struct {
        const char* face;
        BYTE pitchAndFamily;
        const char* expected;
    } cases[] = {
        {"No Such Face At All", DEFAULT_PITCH, "Liberation Sans"},
        {"No Such Face At All", VARIABLE_PITCH | FF_SWISS, "Liberation Sans"},
        {"No Such Face At All", VARIABLE_PITCH | FF_ROMAN, "Liberation Serif"},
        {"No Such Face At All", FIXED_PITCH, "Liberation Mono"},
        {"No Such Face At All", FF_MODERN, "Liberation Mono"},
        {"", DEFAULT_PITCH, "Liberation Sans"},
        {"", FF_ROMAN, "Liberation Serif"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(page.text(logicalFont(-18, c.face, c.pitchAndFamily), SAMPLE) ==
                    page.text(logicalFont(-18, c.expected), SAMPLE))
            << "'" << c.face << "', pitch and family " << int(c.pitchAndFamily) << ": not " << c.expected;
    }
}

// Narrow text is read in the code page of the font's character set; a set with no table here
// (the double-byte ones) is read as Windows-1252.
TEST_F(FontChoiceTest, NarrowTextIsInTheCodePageOfTheFontsCharacterSet)
{
    const struct {
        BYTE charSet;
        std::string bytes;
        std::u16string characters;
    } cases[] = {
        {ANSI_CHARSET, "\xC0\xE9\x80", u"\u00C0\u00E9\u20AC"},
        {RUSSIAN_CHARSET, "\xC0\xE9\xA8", u"\u0410\u0439\u0401"},
        {GREEK_CHARSET, "\xC1\xF9", u"\u0391\u03C9"},
        {EASTEUROPE_CHARSET, "\xA5\xB9", u"\u0104\u0105"},
        {OEM_CHARSET, "\xB3\xC4\x82", u"\u2502\u2500\u00E9"},
        {SHIFTJIS_CHARSET, "\xE9\x80", u"\u00E9\u20AC"},
    };
    for (const auto& c : cases) {
        const LOGFONTW font = logicalFont(-18, "Liberation Sans", DEFAULT_PITCH, c.charSet);
        std::vector<uint8_t> narrow = page.text(font, c.bytes);
        EXPECT_TRUE(narrow == page.wide(font, c.characters)) << "character set " << int(c.charSet);
        EXPECT_FALSE(narrow == page.text(font, "")) << "character set " << int(c.charSet) << " drew nothing";
    }
    // A symbol font's bytes are its own codes: a face without them draws the letters as they are,
    // and a face standing in for Symbol draws the characters Symbol's codes stand for.
    const LOGFONTW symbolic = logicalFont(-18, "Liberation Sans", DEFAULT_PITCH, SYMBOL_CHARSET);
    EXPECT_TRUE(page.text(symbolic, "abc") == page.wide(symbolic, u"abc"));
    // (Whichever face that is here: one with Symbol's glyphs at its codes, or one with Unicode's.)
    const LOGFONTW symbol = logicalFont(-18, "Symbol", DEFAULT_PITCH, SYMBOL_CHARSET);
    const std::vector<uint8_t> greek = page.text(symbol, "abp\xB7\xA5");
    EXPECT_FALSE(greek == page.text(symbol, "\x7F\x7F\x7F\x7F\x7F")) << "drew missing glyphs";
    EXPECT_FALSE(greek == page.text(symbolic, "abp\xB7\xA5")) << "drew the Latin letters";
}

TEST_F(FontChoiceTest, ADeletedFontGoesWhenTheLastDCLetsItGo)
{
    const LOGFONTW logical = logicalFont(-12, "Arial");
    HFONT font = CreateFontIndirectW(&logical);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ original = SelectObject(dc, font);
    const int before = win32ObjectCounts().DrawingObjects;
    EXPECT_EQ(DeleteObject(font), TRUE);
    EXPECT_EQ(win32ObjectCounts().DrawingObjects, before) << "deleted while selected";
    SelectObject(dc, original);
    EXPECT_EQ(win32ObjectCounts().DrawingObjects, before - 1);
    EXPECT_EQ(DeleteObject(font), FALSE) << "the handle is gone";

    // A saved state holds it too; RestoreDC and DeleteDC let it go.
    font = CreateFontIndirectW(&logical);
    SelectObject(dc, font);
    SaveDC(dc);
    SelectObject(dc, original);
    EXPECT_EQ(DeleteObject(font), TRUE);
    EXPECT_EQ(win32ObjectCounts().DrawingObjects, before);
    EXPECT_EQ(RestoreDC(dc, -1), TRUE);
    EXPECT_EQ(win32ObjectCounts().DrawingObjects, before) << "the restored state holds it again";
    DeleteDC(dc);
    EXPECT_EQ(win32ObjectCounts().DrawingObjects, before - 1);

    // And so does ReleaseDC, for the screen's.
    HDC screen = GetDC(nullptr);
    font = CreateFontIndirectW(&logical);
    SelectObject(screen, font);
    EXPECT_EQ(DeleteObject(font), TRUE);
    EXPECT_EQ(win32ObjectCounts().DrawingObjects, before);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(win32ObjectCounts().DrawingObjects, before - 1);
}

// Glyph indices number the glyphs of the face the text was set in, not of its stand-in here.
TEST_F(FontChoiceTest, GlyphIndicesDrawNoGlyphsButFillTheRectangle)
{
    const LOGFONTW font = logicalFont(-18, "Arial");
    const std::vector<uint8_t> blank = page.text(font, "");
    const RECT rect{4, 4, 40, 20};
    const std::vector<uint8_t> filled = page.drawn(font, [&](HDC dc) {
        SetBkColor(dc, RGB(0, 0, 0));
        BOOL drawn = ExtTextOutW(dc, 2, 2, ETO_OPAQUE, &rect, u"", 0, nullptr);
        SetBkColor(dc, RGB(255, 255, 255));
        return drawn;
    });
    const std::vector<uint8_t> indexed = page.drawn(font, [&](HDC dc) {
        SetBkColor(dc, RGB(0, 0, 0));
        BOOL drawn = ExtTextOutW(dc, 2, 2, ETO_OPAQUE | ETO_GLYPH_INDEX, &rect, u"\x2B\x48\x4F", 3, nullptr);
        SetBkColor(dc, RGB(255, 255, 255));
        return drawn;
    });
    EXPECT_FALSE(filled == blank);
    EXPECT_TRUE(indexed == filled);
}

// Figures a metafile may hold, however large, draw without a fault or a huge allocation.
TEST_F(FontChoiceTest, ExtremeFontFiguresDrawWithinBounds)
{
    const LONG extremes[] = {INT_MIN, INT_MAX, -100000000, 100000000};
    for (LONG figure : extremes) {
        LOGFONTW font = logicalFont(figure, "Arial");
        font.lfWidth = figure;
        font.lfEscapement = figure;
        font.lfWeight = figure;
        page.text(font, "Wg");  // draws, and says so
        HDC dc = page.dc();
        HFONT made = CreateFontIndirectW(&font);
        HGDIOBJ previous = SelectObject(dc, made);
        SIZE size{};
        EXPECT_EQ(GetTextExtentPoint32A(dc, "Wg", 2, &size), TRUE) << figure;
        EXPECT_GT(size.cx, 0) << figure;
        EXPECT_LE(size.cy, 4 * 1024) << figure;
        SelectObject(dc, previous);
        DeleteObject(made);
    }
}

// Metafiles are played on several threads at once, each with fonts of many sizes and angles:
// more of them than the library keeps sized at once, so faces are dropped while others draw.
TEST_F(FontChoiceTest, ThreadsDrawingInManyFontsAtOnceDrawAsOneThreadDoes)
{
    auto fontOf = [](int i) {
        LOGFONTW font = logicalFont(-(8 + i % 40), i % 3 == 0   ? "Arial"
                                                   : i % 3 == 1 ? "Times New Roman"
                                                                : "Courier New");
        font.lfEscapement = (i % 4) * 450;
        font.lfWeight = i % 2 ? FW_BOLD : FW_NORMAL;
        return font;
    };
    constexpr int FONTS = 100;
    std::vector<std::vector<uint8_t>> alone;
    for (int i = 0; i < FONTS; ++i) alone.push_back(page.text(fontOf(i), SAMPLE));
    constexpr int THREADS = 8;
    std::vector<int> mismatches(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            Page own;
            for (int round = 0; round < 3; ++round) {
                for (int i = 0; i < FONTS; ++i) {
                    int font = (i * 7 + t * 13 + round) % FONTS;
                    mismatches[size_t(t)] += own.text(fontOf(font), SAMPLE) == alone[size_t(font)] ? 0 : 1;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < THREADS; ++t) EXPECT_EQ(mismatches[size_t(t)], 0) << "thread " << t;
}

}  // namespace
