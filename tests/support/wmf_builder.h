// Builds Windows metafiles in memory, record by record, for tests, fuzz seeds and benchmarks.
// Header-only, so that the tests built for Windows and run under Wine use it too. A builder is
// used by one thread at a time.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fixture {

class WmfBuilder {
public:
    using Bytes = std::vector<uint8_t>;

    // A record of a function with its parameter words as the metafile stores them: most calls'
    // parameters last first.
    WmfBuilder& record(uint16_t function, std::initializer_list<int32_t> words)
    {
        return record(function, std::vector<int32_t>(words));
    }
    WmfBuilder& record(uint16_t function, const std::vector<int32_t>& words)
    {
        putDword(records_, uint32_t(3 + words.size()));
        putWord(records_, function);
        for (int32_t w : words) putWord(records_, uint16_t(w));
        maxRecord_ = std::max<uint32_t>(maxRecord_, uint32_t(3 + words.size()));
        constexpr uint16_t MAKERS[] = {0x02FA, 0x02FB, 0x02FC, 0x06FF, 0x00F7, 0x01F9, 0x0142};
        if (std::find(std::begin(MAKERS), std::end(MAKERS), function) != std::end(MAKERS)) ++objects_;
        return *this;
    }
    // A record of parameter words then bytes, padded to a whole word: a bitmap's record.
    WmfBuilder& record(uint16_t function, std::vector<int32_t> words, const Bytes& tail)
    {
        for (size_t i = 0; i < tail.size(); i += 2) {
            words.push_back(tail[i] | (i + 1 < tail.size() ? tail[i + 1] : 0) << 8);
        }
        return record(function, words);
    }
    // Bytes put in as they are: a broken record.
    WmfBuilder& raw(const Bytes& bytes)
    {
        records_.insert(records_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // The header's count of object slots, in place of one for each object made.
    WmfBuilder& objectSlots(uint16_t count)
    {
        slots_ = count;
        return *this;
    }

    WmfBuilder& setMapMode(int mode) { return record(0x0103, {mode}); }
    WmfBuilder& setWindowOrg(int x, int y) { return record(0x020B, {y, x}); }
    WmfBuilder& setWindowExt(int x, int y) { return record(0x020C, {y, x}); }
    WmfBuilder& setViewportOrg(int x, int y) { return record(0x020D, {y, x}); }
    WmfBuilder& setViewportExt(int x, int y) { return record(0x020E, {y, x}); }
    WmfBuilder& saveDC() { return record(0x001E, {}); }
    WmfBuilder& restoreDC(int saved) { return record(0x0127, {saved}); }
    WmfBuilder& setBkColor(uint32_t colour)
    {
        return record(0x0201, {int32_t(colour & 0xFFFF), int32_t(colour >> 16)});
    }
    WmfBuilder& setBkMode(int mode) { return record(0x0102, {mode}); }
    WmfBuilder& setRop2(int mode) { return record(0x0104, {mode}); }
    WmfBuilder& setPolyFillMode(int mode) { return record(0x0106, {mode}); }
    WmfBuilder& createPen(int style, int width, uint32_t colour)
    {
        return record(0x02FA, {style, width, 0, int32_t(colour & 0xFFFF), int32_t(colour >> 16)});
    }
    WmfBuilder& createBrush(int style, uint32_t colour, int hatch = 0)
    {
        return record(0x02FC, {style, int32_t(colour & 0xFFFF), int32_t(colour >> 16), hatch});
    }
    WmfBuilder& selectObject(int slot) { return record(0x012D, {slot}); }
    WmfBuilder& deleteObject(int slot) { return record(0x01F0, {slot}); }
    WmfBuilder& selectClipRegion(int slot) { return record(0x012C, {slot}); }
    // One rectangle as a region of one scan.
    WmfBuilder& createRectRegion(int left, int top, int right, int bottom)
    {
        return record(0x06FF,
                      {0, 6, 0, 0, 34, 1, 1, left, top, right, bottom, 2, top, bottom, left, right, 2});
    }
    WmfBuilder& moveTo(int x, int y) { return record(0x0214, {y, x}); }
    WmfBuilder& lineTo(int x, int y) { return record(0x0213, {y, x}); }
    WmfBuilder& rectangle(int left, int top, int right, int bottom)
    {
        return record(0x041B, {bottom, right, top, left});
    }
    WmfBuilder& ellipse(int left, int top, int right, int bottom)
    {
        return record(0x0418, {bottom, right, top, left});
    }
    WmfBuilder& roundRect(int left, int top, int right, int bottom, int width, int height)
    {
        return record(0x061C, {height, width, bottom, right, top, left});
    }
    // ARC, CHORD or PIE: the box, then the start and end points.
    WmfBuilder& arcLike(uint16_t function, int left, int top, int right, int bottom, int xs, int ys, int xe,
                        int ye)
    {
        return record(function, {ye, xe, ys, xs, bottom, right, top, left});
    }
    WmfBuilder& intersectClipRect(int left, int top, int right, int bottom)
    {
        return record(0x0416, {bottom, right, top, left});
    }
    WmfBuilder& excludeClipRect(int left, int top, int right, int bottom)
    {
        return record(0x0415, {bottom, right, top, left});
    }
    // POLYLINE (0x0325) or POLYGON (0x0324): the count, then x and y of each point.
    WmfBuilder& poly(uint16_t function, std::initializer_list<std::pair<int, int>> points)
    {
        std::vector<int32_t> words{int32_t(points.size())};
        for (auto [x, y] : points) {
            words.push_back(x);
            words.push_back(y);
        }
        return record(function, words);
    }
    // Bitmaps and raster operations; a raster operation or colour takes two words, low first.
    WmfBuilder& patBlt(int x, int y, int width, int height, uint32_t rop)
    {
        return record(0x061D, {low(rop), high(rop), height, width, y, x});
    }
    WmfBuilder& setPixel(int x, int y, uint32_t colour)
    {
        return record(0x041F, {low(colour), high(colour), y, x});
    }
    // STRETCHDIB of a packed DIB of DIB_RGB_COLORS: the destination, then the source as
    // StretchDIBits takes it.
    WmfBuilder& stretchDib(int x, int y, int width, int height, int sourceX, int sourceY, int sourceWidth,
                           int sourceHeight, const Bytes& dib, uint32_t rop = 0x00CC0020)
    {
        return record(
            0x0F43,
            {low(rop), high(rop), 0, sourceHeight, sourceWidth, sourceY, sourceX, height, width, y, x}, dib);
    }
    // DIBCREATEPATTERNBRUSH of a packed DIB of DIB_RGB_COLORS, as BS_DIBPATTERN.
    WmfBuilder& dibCreatePatternBrush(const Bytes& dib) { return record(0x0142, {5, 0}, dib); }
    WmfBuilder& textOut(int x, int y, std::string_view text)
    {
        std::vector<int32_t> words{int32_t(text.size())};
        appendText(words, text);
        words.push_back(y);
        words.push_back(x);
        return record(0x0521, words);
    }

    // Fonts and text. A font of the height and face, drawn without antialiasing so that its
    // pixels take only the text colour.
    WmfBuilder& createFont(int height, std::string_view face, int weight = 400, int escapement = 0)
    {
        std::vector<int32_t> words{height, 0, escapement, escapement, weight, 0, 0, 0, 3 /* quality */};
        std::string name(face.substr(0, 32));
        name.resize(32, '\0');
        for (size_t i = 0; i < name.size(); i += 2)
            words.push_back(uint8_t(name[i]) | uint8_t(name[i + 1]) << 8);
        return record(0x02FB, words);
    }
    WmfBuilder& setTextColor(uint32_t colour)
    {
        return record(0x0209, {int32_t(colour & 0xFFFF), int32_t(colour >> 16)});
    }
    WmfBuilder& setTextAlign(int align) { return record(0x012E, {align}); }
    // y, x, the length, the options, the rectangle if given, the text, then the spacing if any.
    WmfBuilder& extTextOut(int x, int y, int options, std::optional<std::array<int, 4>> rect,
                           std::string_view text, const std::vector<int>& spacing = {})
    {
        std::vector<int32_t> words{y, x, int32_t(text.size()), options};
        if (rect) words.insert(words.end(), rect->begin(), rect->end());
        appendText(words, text);
        words.insert(words.end(), spacing.begin(), spacing.end());
        return record(0x0A32, words);
    }

    // The header (a memory metafile of version 3.0), the records, then META_EOF unless left out.
    Bytes build(bool endRecord = true) const
    {
        Bytes body = records_;
        if (endRecord) {
            putDword(body, 3);
            putWord(body, 0);
        }
        Bytes out;
        putWord(out, 1);
        putWord(out, 9);
        putWord(out, 0x0300);
        putDword(out, uint32_t((18 + body.size()) / 2));
        putWord(out, slots_ ? *slots_ : objects_);
        putDword(out, std::max<uint32_t>(maxRecord_, 3));
        putWord(out, 0);
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }

private:
    // The text's bytes two to a word, the last padded.
    static void appendText(std::vector<int32_t>& words, std::string_view text)
    {
        for (size_t i = 0; i < text.size(); i += 2) {
            const uint8_t low = uint8_t(text[i]);
            const uint8_t high = i + 1 < text.size() ? uint8_t(text[i + 1]) : 0;
            words.push_back(low | high << 8);
        }
    }

    static int32_t low(uint32_t v) { return int32_t(v & 0xFFFF); }
    static int32_t high(uint32_t v) { return int32_t(v >> 16); }
    static void putWord(Bytes& to, uint16_t v)
    {
        to.push_back(uint8_t(v));
        to.push_back(uint8_t(v >> 8));
    }
    static void putDword(Bytes& to, uint32_t v)
    {
        putWord(to, uint16_t(v));
        putWord(to, uint16_t(v >> 16));
    }

    Bytes records_;
    uint16_t objects_ = 0;
    uint32_t maxRecord_ = 3;
    std::optional<uint16_t> slots_;
};

// A CF_METAFILEPICT entry: the METAFILEPICT, 16-bit (8 bytes, as Windows 3.x kept it) or 32-bit
// (16 bytes), its handle field 0, then the metafile.
inline std::vector<uint8_t> metafilePictEntry(bool wide, int32_t mappingMode, int32_t xExt, int32_t yExt,
                                              const std::vector<uint8_t>& metafile)
{
    std::vector<uint8_t> out;
    const auto put = [&](int32_t v) {
        for (int i = 0; i < (wide ? 4 : 2); ++i) out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    };
    put(mappingMode);
    put(xExt);
    put(yExt);
    put(0);
    out.insert(out.end(), metafile.begin(), metafile.end());
    return out;
}

}  // namespace fixture
