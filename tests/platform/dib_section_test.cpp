#include <algorithm>
#include <cstdlib>

#include "win32_fixture.h"

namespace {

using DibSectionTest = Win32Test;

TEST_F(DibSectionTest, EveryDepthGetsZeroedPixelsAndIsCounted)
{
    struct Case {
        WORD bits;
        LONG height;
        size_t bytes;  // rows x ((width x bits + 31) / 32 x 4) for width 5
    };
    for (Case c : {Case{1, 3, 12}, Case{4, -3, 12}, Case{8, 3, 24}, Case{16, 3, 36}, Case{24, -3, 48},
                   Case{32, 3, 60}}) {
        DibInfo info = dibInfo(5, c.height, c.bits);
        void* bits = nullptr;
        HBITMAP section = CreateDIBSection(nullptr, info.info(), DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(section, nullptr) << c.bits;
        ASSERT_NE(bits, nullptr);
        auto* bytes = static_cast<const uint8_t*>(bits);
        EXPECT_TRUE(std::all_of(bytes, bytes + c.bytes, [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(win32ObjectCounts().Bitmaps, 1);
        EXPECT_EQ(DeleteObject(section), TRUE);
    }
}

TEST_F(DibSectionTest, RefusesWhatGdiRefusesAndSizesThatDoNotFit)
{
    struct Case {
        const char* what;
        void (*change)(DibInfo&, UINT& usage, HANDLE& mapping);
    };
    const Case cases[] = {
        {"width 0", [](DibInfo& i, UINT&, HANDLE&) { i.bmiHeader.biWidth = 0; }},
        {"negative width", [](DibInfo& i, UINT&, HANDLE&) { i.bmiHeader.biWidth = -4; }},
        {"height 0", [](DibInfo& i, UINT&, HANDLE&) { i.bmiHeader.biHeight = 0; }},
        {"two planes", [](DibInfo& i, UINT&, HANDLE&) { i.bmiHeader.biPlanes = 2; }},
        {"2 bits", [](DibInfo& i, UINT&, HANDLE&) { i.bmiHeader.biBitCount = 2; }},
        {"run-length", [](DibInfo& i, UINT&, HANDLE&) { i.bmiHeader.biCompression = 1; }},
        {"core header", [](DibInfo& i, UINT&, HANDLE&) { i.bmiHeader.biSize = 12; }},
        {"palette indices", [](DibInfo&, UINT& usage, HANDLE&) { usage = 1; }},
        {"file mapping", [](DibInfo&, UINT&, HANDLE& m) { m = reinterpret_cast<HANDLE>(4); }},
        {"over 1 GiB",
         [](DibInfo& i, UINT&, HANDLE&) {
             i.bmiHeader.biWidth = 40000;
             i.bmiHeader.biHeight = -40000;
         }},
        {"largest width and height",
         [](DibInfo& i, UINT&, HANDLE&) {
             i.bmiHeader.biWidth = INT32_MAX;
             i.bmiHeader.biHeight = INT32_MIN;
             i.bmiHeader.biBitCount = 32;
         }},
    };
    for (const Case& c : cases) {
        DibInfo info = dibInfo(16, 16, 8);
        UINT usage = DIB_RGB_COLORS;
        HANDLE mapping = nullptr;
        c.change(info, usage, mapping);
        void* bits = &info;
        EXPECT_EQ(CreateDIBSection(nullptr, info.info(), usage, &bits, mapping, 0), nullptr) << c.what;
        EXPECT_EQ(bits, nullptr) << c.what;
    }
    void* bits = nullptr;
    EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
}

}  // namespace
