// Text drawn with TextOutA and TextOutW is checked against the same glyphs placed by hand through FreeType.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "default_face.h"
#include "win32_fixture.h"

namespace {

constexpr RGBQUAD WHITE{255, 255, 255, 0};
constexpr RGBQUAD BLACK{0, 0, 0, 0};

// A DIB section of any depth selected into a memory DC, its memory filled with one byte value.
class DrawingTarget {
public:
    DrawingTarget(LONG width, LONG height, WORD bitsPerPixel = 1,
                  const std::vector<RGBQUAD>& colours = {WHITE, BLACK}, uint8_t fill = 0x00)
        : width_(width), height_(std::abs(height)), bitsPerPixel_(bitsPerPixel), bottomUp_(height > 0),
          stride_(size_t((width * bitsPerPixel + 31) / 32 * 4))
    {
        DibInfo info = dibInfo(width, height, bitsPerPixel);
        info.bmiHeader.biClrUsed = DWORD(colours.size());
        std::copy(colours.begin(), colours.end(), info.bmiColors);
        void* bits = nullptr;
        section_ = CreateDIBSection(nullptr, info.info(), DIB_RGB_COLORS, &bits, nullptr, 0);
        bits_ = static_cast<uint8_t*>(bits);
        dc_ = CreateCompatibleDC(nullptr);
        EXPECT_NE(SelectObject(dc_, section_), nullptr);
        std::memset(bits_, fill, memorySize());
    }
    ~DrawingTarget()
    {
        DeleteDC(dc_);
        DeleteObject(section_);
    }
    DrawingTarget(const DrawingTarget&) = delete;
    DrawingTarget& operator=(const DrawingTarget&) = delete;

    HDC dc() const { return dc_; }
    int64_t width() const { return width_; }
    int64_t height() const { return height_; }
    int bitsPerPixel() const { return bitsPerPixel_; }
    size_t stride() const { return stride_; }
    size_t memorySize() const { return stride_ * size_t(height_); }
    std::vector<uint8_t> memory() const { return {bits_, bits_ + memorySize()}; }

    // The memory row that holds picture row y, counted from the top.
    size_t memoryRow(int64_t y) const { return size_t(bottomUp_ ? height_ - 1 - y : y); }

    BOOL draw(int x, int y, std::string_view text) const
    {
        return TextOutA(dc_, x, y, text.data(), int(text.size()));
    }
    BOOL drawWide(int x, int y, std::u16string_view text) const
    {
        return TextOutW(dc_, x, y, text.data(), int(text.size()));
    }

private:
    int64_t width_;
    int64_t height_;
    int bitsPerPixel_;
    bool bottomUp_;
    size_t stride_;
    HBITMAP section_ = nullptr;
    uint8_t* bits_ = nullptr;
    HDC dc_ = nullptr;
};

uint32_t readPixel(const DrawingTarget& target, const std::vector<uint8_t>& memory, int64_t x, int64_t y)
{
    const uint8_t* row = &memory[target.memoryRow(y) * target.stride()];
    int bits = target.bitsPerPixel();
    if (bits < 8) {
        int64_t bit = x * bits;
        return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
    }
    uint32_t value = 0;
    for (int i = 0; i < bits / 8; ++i) {
        value |= uint32_t{row[size_t(x * (bits / 8) + i)]} << (8 * i);
    }
    return value;
}

void writePixel(const DrawingTarget& target, std::vector<uint8_t>& memory, int64_t x, int64_t y,
                uint32_t value)
{
    uint8_t* row = &memory[target.memoryRow(y) * target.stride()];
    int bits = target.bitsPerPixel();
    if (bits < 8) {
        int64_t bit = x * bits;
        int shift = int(8 - bits - bit % 8);
        uint8_t mask = uint8_t(((1u << bits) - 1) << shift);
        row[bit / 8] = uint8_t((row[bit / 8] & ~mask) | (value << shift));
        return;
    }
    for (int i = 0; i < bits / 8; ++i) {
        row[size_t(x * (bits / 8) + i)] = uint8_t(value >> (8 * i));
    }
}

// A one-bit memory as text, top row first, padding bits after the '|', so a failure shows both.
std::string art(const DrawingTarget& target, const std::vector<uint8_t>& memory)
{
    std::string text;
    for (int64_t y = 0; y < target.height(); ++y) {
        const uint8_t* row = &memory[target.memoryRow(y) * target.stride()];
        for (int64_t bit = 0; bit < int64_t(target.stride() * 8); ++bit) {
            if (bit == target.width()) {
                text += '|';
            }
            text += (row[bit / 8] >> (7 - bit % 8)) & 1 ? '#' : '.';
        }
        text += '\n';
    }
    return text;
}

enum class Paint : uint8_t { Untouched, Background, Ink };

// What a drawing paints, pixel by pixel, clipped to the picture.
struct PaintGrid {
    int64_t width;
    int64_t height;
    std::vector<Paint> cells = std::vector<Paint>(size_t(width * height));

    void set(int64_t x, int64_t y, Paint paint)
    {
        if (x >= 0 && x < width && y >= 0 && y < height) {
            cells[size_t(y * width + x)] = paint;
        }
    }
    Paint at(int64_t x, int64_t y) const { return cells[size_t(y * width + x)]; }
};

// The target's memory as it should be once the grid is painted over `before`.
std::vector<uint8_t> painted(const DrawingTarget& target, std::vector<uint8_t> before, const PaintGrid& grid,
                             uint32_t ink, uint32_t background)
{
    for (int64_t y = 0; y < grid.height; ++y) {
        for (int64_t x = 0; x < grid.width; ++x) {
            if (grid.at(x, y) != Paint::Untouched) {
                writePixel(target, before, x, y, grid.at(x, y) == Paint::Ink ? ink : background);
            }
        }
    }
    return before;
}

LONG pixels(FT_Pos value) { return static_cast<LONG>((value + 32) >> 6); }

// Lays glyphs out as GDI does, straight from FreeType: the cell in the background, then each
// glyph's monochrome bitmap at the pen plus its bearing, on the baseline tmAscent below y.
class ReferenceText {
public:
    ReferenceText(FT_Face face, const TEXTMETRICA& metrics) : face_(face), metrics_(metrics) {}

    FT_UInt glyphOf(char32_t character) const { return FT_Get_Char_Index(face_, character); }
    int64_t advanceOf(FT_UInt glyph) { return rendered(glyph).advance; }

    // Printable ASCII as the font's glyphs.
    std::vector<FT_UInt> glyphsOf(std::string_view text) const
    {
        std::vector<FT_UInt> glyphs;
        for (char c : text) {
            EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "not printable ASCII: " << int(c);
            glyphs.push_back(glyphOf(char32_t(c)));
        }
        return glyphs;
    }

    PaintGrid paint(const DrawingTarget& target, int64_t x, int64_t y, const std::vector<FT_UInt>& glyphs)
    {
        PaintGrid grid{target.width(), target.height()};
        int64_t total = 0;
        for (FT_UInt glyph : glyphs) {
            total += rendered(glyph).advance;
        }
        for (int64_t row = std::max<int64_t>(y, 0);
             row < std::min<int64_t>(y + metrics_.tmHeight, grid.height); ++row) {
            for (int64_t column = std::max<int64_t>(x, 0); column < std::min<int64_t>(x + total, grid.width);
                 ++column) {
                grid.set(column, row, Paint::Background);
            }
        }
        int64_t pen = x;
        for (FT_UInt glyph : glyphs) {
            const Rendered& r = rendered(glyph);
            int64_t left = pen + r.left;
            int64_t top = y + metrics_.tmAscent - r.top;
            pen += r.advance;
            if (left + r.width <= 0 || left >= grid.width) {
                continue;  // only to keep very long lines quick
            }
            for (int row = 0; row < r.rows; ++row) {
                for (int column = 0; column < r.width; ++column) {
                    if (r.ink[size_t(row * r.width + column)]) {
                        grid.set(left + column, top + row, Paint::Ink);
                    }
                }
            }
        }
        return grid;
    }

private:
    struct Rendered {
        int64_t advance = 0, left = 0, top = 0;
        int width = 0, rows = 0;
        std::vector<bool> ink;
    };

    const Rendered& rendered(FT_UInt glyph)
    {
        auto found = cache_.find(glyph);
        if (found != cache_.end()) {
            return found->second;
        }
        Rendered r;
        EXPECT_EQ(FT_Load_Glyph(face_, glyph, FT_LOAD_DEFAULT), 0);
        r.advance = pixels(face_->glyph->advance.x);
        EXPECT_EQ(FT_Load_Glyph(face_, glyph, FT_LOAD_TARGET_MONO), 0);
        EXPECT_EQ(FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_MONO), 0);
        const FT_Bitmap& bitmap = face_->glyph->bitmap;
        EXPECT_EQ(bitmap.pixel_mode, FT_PIXEL_MODE_MONO);
        r.left = face_->glyph->bitmap_left;
        r.top = face_->glyph->bitmap_top;
        r.width = int(bitmap.width);
        r.rows = int(bitmap.rows);
        for (int row = 0; row < r.rows; ++row) {
            const uint8_t* bits = bitmap.buffer + row * bitmap.pitch;
            for (int column = 0; column < r.width; ++column) {
                r.ink.push_back((bits[column / 8] >> (7 - column % 8)) & 1);
            }
        }
        return cache_.emplace(glyph, std::move(r)).first->second;
    }

    FT_Face face_;
    TEXTMETRICA metrics_;
    std::map<FT_UInt, Rendered> cache_;
};

// The tests' own copy of the default face, set to the size whose metrics the library reports.
class TextDrawingTest : public Win32Test {
protected:
    void SetUp() override
    {
        HDC screen = GetDC(nullptr);
        ASSERT_EQ(GetTextMetricsA(screen, &metrics), TRUE);
        ReleaseDC(nullptr, screen);
        FT_Face face = defaultFace.face();
        ASSERT_NE(face, nullptr) << "cannot open " WIN32_DEFAULT_FONT_FILE;
        // The glyphs' em is the cell less its internal leading.
        bool sized = false;
        for (FT_UInt size = 1; size <= 64 && !sized; ++size) {
            sized = FT_Set_Pixel_Sizes(face, 0, size) == 0 &&
                    face->size->metrics.y_ppem == metrics.tmHeight - metrics.tmInternalLeading;
        }
        ASSERT_TRUE(sized) << "no size of the face has the reported metrics";
        reference.emplace(face, metrics);
    }

    // What one-bit text [white, black] should hold after drawing these glyphs at (x, y).
    std::vector<uint8_t> expected(const DrawingTarget& target, const std::vector<uint8_t>& before, int64_t x,
                                  int64_t y, const std::vector<FT_UInt>& glyphs)
    {
        return painted(target, before, reference->paint(target, x, y, glyphs), 1, 0);
    }

    // Draws bytes onto a fresh white target and returns its memory.
    std::vector<uint8_t> drawnAlone(std::string_view bytes)
    {
        DrawingTarget target(6 * metrics.tmMaxCharWidth, 2 * metrics.tmHeight);
        EXPECT_EQ(target.draw(2, 1, bytes), TRUE);
        return target.memory();
    }

    TEXTMETRICA metrics{};
    DefaultFace defaultFace;
    std::optional<ReferenceText> reference;
};

TEST_F(TextDrawingTest, GlyphsLandWhereFreeTypePlacesThem)
{
    struct Case {
        std::string text;
        int x, y;
        uint8_t fill;  // 0xFF: a black picture, so the opaque cell shows against it
    };
    const Case cases[] = {
        {"Hello, world", 0, 0, 0x00},
        {"gjpqy|_^(@)", 3, 5, 0xFF},
        {"AVAWTo{}", 13, 2, 0xA5},
        {"Mi W.", 1, metrics.tmHeight, 0x00},
    };
    for (const Case& c : cases) {
        DrawingTarget target(150, 3 * metrics.tmHeight, 1, {WHITE, BLACK}, c.fill);
        std::vector<uint8_t> before = target.memory();
        ASSERT_EQ(target.draw(c.x, c.y, c.text), TRUE) << c.text;
        EXPECT_EQ(art(target, target.memory()),
                  art(target, expected(target, before, c.x, c.y, reference->glyphsOf(c.text))))
            << c.text;
    }
}

// Glyphs meet the picture's 64-column words at every offset, across word boundaries and into a
// row end that has only four bytes of a word left, with each of the cell's rows in turn in the
// last row in memory, where a write past the row's end would leave the section.
TEST_F(TextDrawingTest, GlyphsLandRightAtEveryColumnOffset)
{
    const std::string text = "W@M#{}|_W@M#{}|_W@M#{}|_";
    for (int y = 1 - metrics.tmHeight; y <= 0; ++y) {
        for (int x = 0; x < 72; ++x) {
            DrawingTarget target(150, 2 * metrics.tmHeight);
            std::vector<uint8_t> before = target.memory();
            ASSERT_EQ(target.draw(x, y, text), TRUE);
            EXPECT_EQ(art(target, target.memory()),
                      art(target, expected(target, before, x, y, reference->glyphsOf(text))))
                << "x = " << x << ", y = " << y;
        }
    }
}

TEST_F(TextDrawingTest, TheTopOfABottomUpPictureIsItsLastMemoryRows)
{
    for (LONG height : {3 * metrics.tmHeight, -3 * metrics.tmHeight}) {
        DrawingTarget target(64, height);
        ASSERT_EQ(target.draw(0, 0, "Hg"), TRUE);
        std::vector<uint8_t> memory = target.memory();
        size_t cellRows = size_t(metrics.tmHeight) * target.stride();
        auto first = memory.begin() + (height > 0 ? 2 * cellRows : 0);
        EXPECT_TRUE(std::any_of(first, first + cellRows, [](uint8_t b) { return b != 0; })) << height;
        size_t inked = size_t(std::count_if(memory.begin(), memory.end(), [](uint8_t b) { return b != 0; }));
        EXPECT_EQ(inked, size_t(std::count_if(first, first + cellRows, [](uint8_t b) { return b != 0; })))
            << "ink outside the top text cell, height " << height;
    }
}

TEST_F(TextDrawingTest, TheOpaqueBackgroundCoversTheCellAndNothingElse)
{
    DrawingTarget target(100, 3 * metrics.tmHeight, 1, {WHITE, BLACK}, 0xFF);
    ASSERT_EQ(target.draw(5, 4, "   "), TRUE);
    std::vector<uint8_t> memory = target.memory();
    int64_t right = 5 + 3 * reference->advanceOf(reference->glyphOf(' '));
    ASSERT_GT(right, 5);
    for (int64_t y = 0; y < target.height(); ++y) {
        for (int64_t x = 0; x < target.width(); ++x) {
            bool inCell = y >= 4 && y < 4 + metrics.tmHeight && x >= 5 && x < right;
            EXPECT_EQ(readPixel(target, memory, x, y), inCell ? 0u : 1u) << x << ", " << y;
        }
    }
}

TEST_F(TextDrawingTest, ALineOfFixedPitchCharactersIsThatManyAverageWidthsWide)
{
    if (metrics.tmPitchAndFamily & 0x01) {
        GTEST_SKIP() << "the default font is proportional";
    }
    DrawingTarget target(200, metrics.tmHeight, 1, {WHITE, BLACK}, 0xFF);
    const std::string_view text = "iWm xl.";
    ASSERT_EQ(target.draw(0, 0, text), TRUE);
    std::vector<uint8_t> memory = target.memory();
    int64_t width = int64_t(text.size()) * metrics.tmAveCharWidth;
    int64_t bottom = metrics.tmHeight - 1;  // below the baseline: these glyphs put no ink there
    for (int64_t x = 0; x < target.width(); ++x) {
        EXPECT_EQ(readPixel(target, memory, x, bottom), x < width ? 0u : 1u) << x;
    }
}

// Lines are drawn one cell height apart, so a glyph inking above or below its cell would run
// into the next line's band.
TEST_F(TextDrawingTest, EveryBytesGlyphInksWithinTheCell)
{
    const int h = metrics.tmHeight;
    int bottommost = -1;
    for (int value = 1; value < 256; ++value) {
        const char byte = char(value);
        DrawingTarget target(4 * metrics.tmMaxCharWidth, 3 * h);
        ASSERT_EQ(target.draw(metrics.tmMaxCharWidth, h, std::string_view(&byte, 1)), TRUE);
        std::vector<uint8_t> memory = target.memory();
        for (int64_t y = 0; y < target.height(); ++y) {
            for (int64_t x = 0; x < target.width(); ++x) {
                if (readPixel(target, memory, x, y) == 1) {
                    EXPECT_TRUE(y >= h && y < 2 * h) << "byte " << value << " inks row " << y - h;
                    bottommost = std::max(bottommost, int(y - h));
                }
            }
        }
    }
    // The descenders reach the cell's last row: the baseline sits tmDescent rows above it.
    EXPECT_EQ(bottommost, h - 1);
}

TEST_F(TextDrawingTest, ClipsAtEveryEdgeAndWritesNothingOutside)
{
    struct Case {
        const char* what;
        int x, y;
        size_t length;
    };
    const int h = metrics.tmHeight;
    const Case cases[] = {
        {"left edge", -5, 2, 12},
        {"far left", -1000, 2, 12},
        {"right edge", 30, 2, 12},
        {"just past the right", 37, 2, 12},
        {"top edge", 3, -h / 2, 12},
        {"bottom edge", 3, h - 2, 12},
        {"above", 3, -h, 12},
        {"below", 3, h + 3, 12},
        {"smallest x and y", INT_MIN, INT_MIN, 12},
        {"largest x and y", INT_MAX, INT_MAX, 12},
        {"smallest x, in rows", INT_MIN, 0, 12},
        {"largest y, in columns", 0, INT_MAX, 12},
        {"70000 bytes", 0, 1, 70000},
        {"70000 bytes ending inside", -69990 * metrics.tmAveCharWidth, 1, 70000},
        {"3 million bytes from the far left", INT_MIN, 1, 3000000},
        {"3 million bytes", -2, 1, 3000000},
    };
    const std::string pattern = "WgM_|j@Q";
    for (const Case& c : cases) {
        std::string text;
        while (text.size() < c.length) {
            text += pattern;
        }
        text.resize(c.length);
        DrawingTarget target(37, h + 3, 1, {WHITE, BLACK}, 0xFF);
        std::vector<uint8_t> before = target.memory();
        ASSERT_EQ(target.draw(c.x, c.y, text), TRUE) << c.what;
        EXPECT_EQ(art(target, target.memory()),
                  art(target, expected(target, before, c.x, c.y, reference->glyphsOf(text))))
            << c.what;
    }
}

TEST_F(TextDrawingTest, BytesWithoutACharacterDrawTheMissingGlyphBox)
{
    DrawingTarget blank(6 * metrics.tmMaxCharWidth, 2 * metrics.tmHeight);
    std::vector<uint8_t> box = expected(blank, blank.memory(), 2, 1, {0});
    ASSERT_NE(art(blank, box), art(blank, blank.memory())) << "the missing glyph has no ink";
    for (char byte :
         {'\x00', '\x01', '\x09', '\x0D', '\x1F', '\x7F', '\x81', '\x8D', '\x8F', '\x90', '\x9D'}) {
        EXPECT_EQ(art(blank, drawnAlone(std::string_view(&byte, 1))), art(blank, box))
            << "byte " << int(uint8_t(byte));
    }
    // A NUL inside the text is drawn like any other byte and ends nothing.
    DrawingTarget target(150, 2 * metrics.tmHeight);
    std::vector<uint8_t> before = target.memory();
    const std::string text("a\0b\x81"
                           "c",
                           5);
    ASSERT_EQ(target.draw(2, 1, text), TRUE);
    std::vector<FT_UInt> glyphs = reference->glyphsOf("a");
    glyphs.insert(glyphs.end(), {0, reference->glyphOf('b'), 0, reference->glyphOf('c')});
    EXPECT_EQ(art(target, target.memory()), art(target, expected(target, before, 2, 1, glyphs)));
}

TEST_F(TextDrawingTest, BytesAreWindows1252Characters)
{
    struct Case {
        char byte;
        char32_t character;
    };
    for (Case c : {Case{'\x80', U'\u20AC'}, Case{'\xE9', U'\u00E9'}, Case{'\x93', U'\u201C'},
                   Case{'\x9F', U'\u0178'}, Case{'\xA0', U'\u00A0'}}) {
        FT_UInt glyph = reference->glyphOf(c.character);
        ASSERT_NE(glyph, 0u) << "the font lacks U+" << std::hex << uint32_t(c.character);
        DrawingTarget blank(6 * metrics.tmMaxCharWidth, 2 * metrics.tmHeight);
        EXPECT_EQ(art(blank, drawnAlone(std::string_view(&c.byte, 1))),
                  art(blank, expected(blank, blank.memory(), 2, 1, {glyph})))
            << "byte " << int(uint8_t(c.byte));
    }
}

// Wide text draws each code point's glyph, from every plane; a surrogate without its partner
// draws the missing glyph, as a character the font lacks does.
TEST_F(TextDrawingTest, WideTextDrawsEveryCodePointsGlyph)
{
    const struct {
        const char* what;
        std::u16string text;
        std::vector<char32_t> characters;  // 0: the missing glyph
    } cases[] = {
        {"Latin as TextOutA draws it", u"Ab\u00E9\u20AC", {U'A', U'b', U'\u00E9', U'\u20AC'}},
        {"beyond Windows-1252", u"\u0416\u03A9\u2500", {U'\u0416', U'\u03A9', U'\u2500'}},
        {"a pair beyond the first plane", u"a\U0001D670b", {U'a', U'\U0001D670', U'b'}},
        {"lone surrogates",
         std::u16string{u'a', char16_t(0xD800), u'b', char16_t(0xDC00)},
         {U'a', 0, U'b', 0}},
        {"controls", u"\x01\x9F", {0, 0}},
    };
    for (const auto& c : cases) {
        std::vector<FT_UInt> glyphs;
        for (char32_t character : c.characters) {
            glyphs.push_back(character == 0 ? 0 : reference->glyphOf(character));
            if (character != 0) {
                ASSERT_NE(glyphs.back(), 0u) << c.what << ": the font lacks a character";
            }
        }
        DrawingTarget target(8 * metrics.tmMaxCharWidth, 2 * metrics.tmHeight);
        const std::vector<uint8_t> before = target.memory();
        ASSERT_EQ(target.drawWide(2, 1, c.text), TRUE) << c.what;
        EXPECT_EQ(art(target, target.memory()), art(target, expected(target, before, 2, 1, glyphs)))
            << c.what;
    }
    DrawingTarget target(20, 20);
    EXPECT_EQ(TextOutW(target.dc(), 0, 0, u"abc", -1), FALSE);
    EXPECT_EQ(TextOutW(target.dc(), 0, 0, nullptr, 3), FALSE);
    EXPECT_EQ(TextOutW(target.dc(), 0, 0, nullptr, 0), TRUE);
}

TEST_F(TextDrawingTest, ThreadsDrawingAtOnceAllDrawTheSamePixelsEveryTime)
{
    const std::string text = "The quick brown fox, 0123456789!";
    std::string everyByte;
    for (int byte = 0; byte < 256; ++byte) {
        everyByte += char(byte);
    }
    constexpr int THREADS = 8;
    std::vector<std::vector<uint8_t>> first(THREADS), again(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            first[size_t(t)] = drawnAlone(text);
            drawnAlone(everyByte);
            again[size_t(t)] = drawnAlone(text);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    DrawingTarget blank(6 * metrics.tmMaxCharWidth, 2 * metrics.tmHeight);
    std::string wanted = art(blank, expected(blank, blank.memory(), 2, 1, reference->glyphsOf(text)));
    for (int t = 0; t < THREADS; ++t) {
        EXPECT_EQ(art(blank, first[size_t(t)]), wanted) << "thread " << t;
        EXPECT_EQ(art(blank, again[size_t(t)]), wanted) << "thread " << t;
    }
}

TEST_F(TextDrawingTest, OtherDepthsDrawInTheColoursNearestBlackAndWhite)
{
    std::vector<RGBQUAD> sixteen(16, RGBQUAD{40, 90, 200, 0});
    sixteen[3] = RGBQUAD{10, 0, 5, 0};       // nearest black
    sixteen[9] = RGBQUAD{250, 255, 240, 0};  // nearest white
    std::vector<RGBQUAD> greys;
    for (int i = 0; i < 256; ++i) {
        greys.push_back(RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0});
    }
    struct Case {
        WORD bits;
        std::vector<RGBQUAD> colours;
        uint32_t ink, background;
    };
    const Case cases[] = {
        {1, {BLACK, WHITE}, 0, 1}, {4, sixteen, 3, 9},           {8, greys, 0, 255},
        {16, {}, 0x0000, 0x7FFF},  {24, {}, 0x000000, 0xFFFFFF}, {32, {}, 0x000000, 0xFFFFFF},
    };
    const std::string text = "Ag# W@{}|_ x.MM";  // runs off the right edge
    for (const Case& c : cases) {
        DrawingTarget target(90, 2 * metrics.tmHeight, c.bits, c.colours, 0x5A);
        std::vector<uint8_t> before = target.memory();
        ASSERT_EQ(target.draw(3, 2, text), TRUE) << c.bits;
        PaintGrid grid = reference->paint(target, 3, 2, reference->glyphsOf(text));
        EXPECT_TRUE(target.memory() == painted(target, before, grid, c.ink, c.background))
            << c.bits << " bits per pixel";
    }
}

TEST_F(TextDrawingTest, RefusesBadArgumentsAndDrawsNowhereWithoutAPicture)
{
    DrawingTarget target(40, metrics.tmHeight, 1, {WHITE, BLACK}, 0xFF);
    std::vector<uint8_t> before = target.memory();
    const NotDCs notDCs;
    for (HDC dc : notDCs.handles()) {
        EXPECT_EQ(TextOutA(dc, 0, 0, "abc", 3), FALSE);
    }
    EXPECT_EQ(TextOutA(target.dc(), 0, 0, "abc", -1), FALSE);
    EXPECT_EQ(TextOutA(target.dc(), 0, 0, nullptr, 3), FALSE);
    EXPECT_EQ(TextOutA(target.dc(), 0, 0, nullptr, 0), TRUE);
    EXPECT_EQ(TextOutA(target.dc(), 0, 0, "abc", 0), TRUE);
    EXPECT_EQ(target.memory(), before) << "a refused or empty call drew";

    HDC screen = GetDC(nullptr);
    EXPECT_EQ(TextOutA(screen, 0, 0, "abc", 3), TRUE);
    ReleaseDC(nullptr, screen);
    HDC stock = CreateCompatibleDC(nullptr);
    EXPECT_EQ(TextOutA(stock, 0, 0, "abc", 3), TRUE);
    DeleteDC(stock);
}

}  // namespace
