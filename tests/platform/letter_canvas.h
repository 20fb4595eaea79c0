// A small DIB section to draw on with Win32 calls and read back as letters, shared by the GDI
// tests; it uses only Win32 calls so that the Linux stand-in and the system's GDI both build it.
// Not thread-safe: each object belongs to the one test thread that made it.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace canvas {

using Picture = std::vector<std::string>;

// Colour-table entries 0 to 4 of every canvas, and the letter a picture shows each by.
constexpr COLORREF WHITE = RGB(255, 255, 255);
constexpr COLORREF BLACK = RGB(0, 0, 0);
constexpr COLORREF RED = RGB(255, 0, 0);
constexpr COLORREF GREEN = RGB(0, 255, 0);
constexpr COLORREF BLUE = RGB(0, 0, 255);
constexpr std::array<COLORREF, 5> ENTRIES{WHITE, BLACK, RED, GREEN, BLUE};
constexpr const char* LETTERS = ".#rgb";

struct SectionInfo {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[256];
};

// A top-down section of 8 bits per pixel (or 1), selected into a memory DC. Its first entries
// are the first of ENTRIES, one for each letter given, and the rest white, so a colour the
// letters leave out is matched against only the ones they name; a one-bit section is white and
// black.
class LetterCanvas {
public:
    explicit LetterCanvas(int width, int height, WORD bitsPerPixel = 8, const char* letters = LETTERS)
        : width_(width), height_(height), bitsPerPixel_(bitsPerPixel),
          stride_((width * bitsPerPixel + 31) / 32 * 4), letters_(letters)
    {
        SectionInfo info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, bitsPerPixel, BI_RGB, 0, 0, 0, 0, 0};
        for (RGBQUAD& entry : info.bmiColors) entry = {255, 255, 255, 0};
        for (size_t i = 0; i < letters_.size() && i < ENTRIES.size(); ++i) {
            info.bmiColors[i] = {GetBValue(ENTRIES[i]), GetGValue(ENTRIES[i]), GetRValue(ENTRIES[i]), 0};
        }
        dc_ = CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(dc_, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits,
                                   nullptr, 0);
        bits_ = static_cast<uint8_t*>(bits);
        original_ = SelectObject(dc_, bitmap_);
    }
    ~LetterCanvas()
    {
        SelectObject(dc_, original_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    LetterCanvas(const LetterCanvas&) = delete;
    LetterCanvas& operator=(const LetterCanvas&) = delete;

    HDC dc() const { return dc_; }
    int width() const { return width_; }
    int height() const { return height_; }
    bool ready() const { return dc_ && bitmap_ && bits_; }

    // The colour-table index of a pixel.
    int at(int x, int y) const
    {
        flush();
        return valueAt(x, y);
    }

    // Rows of letters, '?' for an index past the letters.
    Picture picture() const
    {
        flush();
        Picture rows;
        for (int y = 0; y < height_; ++y) {
            std::string row;
            for (int x = 0; x < width_; ++x) {
                const int value = valueAt(x, y);
                row += size_t(value) < letters_.size() ? letters_[size_t(value)] : '?';
            }
            rows.push_back(row);
        }
        return rows;
    }

    // Every byte of the pixels set to one value, behind GDI's back.
    void fill(uint8_t value)
    {
        flush();
        if (bits_) std::memset(bits_, value, size_t(stride_) * size_t(height_));
    }

    // The stored bytes, rows padded as the section lays them out.
    std::vector<uint8_t> pixels() const
    {
        flush();
        return {bits_, bits_ + size_t(stride_) * size_t(height_)};
    }

private:
    // The system's GDI may batch drawing; the stand-in draws at once.
    static void flush()
    {
#if defined(_WIN32)
        GdiFlush();
#endif
    }
    int valueAt(int x, int y) const
    {
        const uint8_t* row = bits_ + size_t(y) * size_t(stride_);
        return bitsPerPixel_ == 1 ? (row[x / 8] >> (7 - x % 8)) & 1 : row[x];
    }

    int width_;
    int height_;
    int bitsPerPixel_;
    int stride_;
    std::string letters_;
    HDC dc_;
    HBITMAP bitmap_;
    uint8_t* bits_ = nullptr;
    HGDIOBJ original_;
};

// A pen, brush or bitmap selected for the life of the object, then deleted.
class Selected {
public:
    Selected(HDC dc, HGDIOBJ object) : dc_(dc), object_(object), previous_(SelectObject(dc, object)) {}
    ~Selected()
    {
        SelectObject(dc_, previous_);
        DeleteObject(object_);
    }
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;
    HGDIOBJ previous() const { return previous_; }

private:
    HDC dc_;
    HGDIOBJ object_;
    HGDIOBJ previous_;
};

}  // namespace canvas
