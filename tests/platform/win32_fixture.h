// Every platform test starts with no faults armed and must leave no object alive.
#pragma once

#include <gtest/gtest.h>

#include <array>

#include "win32_diagnostics.h"

class Win32Test : public testing::Test {
protected:
    void TearDown() override
    {
        win32ClearFaults();
        Win32ObjectCounts left = win32ObjectCounts();
        EXPECT_EQ(left.DCs, 0);
        EXPECT_EQ(left.Bitmaps, 0);
        EXPECT_EQ(left.Palettes, 0);
        EXPECT_EQ(left.LocalBlocks, 0);
        EXPECT_EQ(left.DrawingObjects, 0);
    }
};

// Handles that are not a live DC: null, a released screen DC, and a palette.
class NotDCs {
public:
    NotDCs()
    {
        stale_ = GetDC(nullptr);
        ReleaseDC(nullptr, stale_);
        PALETTEENTRY entry{};
        LOGPALETTE logical{0x300, 1, {entry}};
        palette_ = CreatePalette(&logical);
    }
    ~NotDCs() { DeleteObject(palette_); }
    NotDCs(const NotDCs&) = delete;
    NotDCs& operator=(const NotDCs&) = delete;

    std::array<HDC, 3> handles() const { return {nullptr, stale_, reinterpret_cast<HDC>(palette_)}; }

private:
    HDC stale_;
    HPALETTE palette_;
};

// A DIB header followed by room for the largest colour table, laid out as BITMAPINFO is.
struct DibInfo {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[256];

    const BITMAPINFO* info() const { return reinterpret_cast<const BITMAPINFO*>(this); }
};

// An all-black colour table, since paletted depths read one.
inline DibInfo dibInfo(LONG width, LONG height, WORD bitsPerPixel)
{
    DibInfo info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = bitsPerPixel;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

inline HBITMAP makeSection(LONG width = 8, LONG height = 8, WORD bitsPerPixel = 24)
{
    DibInfo info = dibInfo(width, height, bitsPerPixel);
    void* bits = nullptr;
    return CreateDIBSection(nullptr, info.info(), DIB_RGB_COLORS, &bits, nullptr, 0);
}
