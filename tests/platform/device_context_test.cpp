#include "win32_fixture.h"

namespace {

using DeviceContextTest = Win32Test;

TEST_F(DeviceContextTest, ScreenDCsAreCountedUntilReleased)
{
    HDC first = GetDC(nullptr);
    HDC second = GetDC(nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(win32ObjectCounts().DCs, 2);

    EXPECT_EQ(DeleteDC(first), FALSE) << "screen DCs go back with ReleaseDC";
    EXPECT_EQ(ReleaseDC(nullptr, first), 1);
    EXPECT_EQ(ReleaseDC(nullptr, first), 0) << "a released DC is stale";
    EXPECT_EQ(ReleaseDC(nullptr, second), 1);
    EXPECT_EQ(win32ObjectCounts().DCs, 0);
}

TEST_F(DeviceContextTest, NoWindowHasADC)
{
    HWND window = reinterpret_cast<HWND>(uintptr_t{0x1234});
    EXPECT_EQ(GetDC(window), nullptr);
    EXPECT_EQ(win32ObjectCounts().DCs, 0);
}

TEST_F(DeviceContextTest, MemoryDCStartsWithAnUncountedStockBitmap)
{
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(win32ObjectCounts().DCs, 1);
    EXPECT_EQ(win32ObjectCounts().Bitmaps, 0);
    EXPECT_EQ(ReleaseDC(nullptr, dc), 0) << "memory DCs go with DeleteDC";

    HBITMAP section = makeSection();
    HGDIOBJ stock = SelectObject(dc, section);
    ASSERT_NE(stock, nullptr);
    EXPECT_NE(stock, section);
    EXPECT_EQ(win32ObjectCounts().Bitmaps, 1);
    EXPECT_EQ(SelectObject(dc, stock), section) << "selecting returns what was selected";

    EXPECT_EQ(DeleteDC(dc), TRUE);
    EXPECT_EQ(DeleteDC(dc), FALSE);
    EXPECT_EQ(DeleteObject(section), TRUE);
}

TEST_F(DeviceContextTest, SelectedBitmapCannotBeDeletedUntilItLeavesItsDC)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP section = makeSection();
    HGDIOBJ stock = SelectObject(dc, section);
    ASSERT_NE(stock, nullptr);

    EXPECT_EQ(DeleteObject(section), FALSE);
    EXPECT_EQ(win32ObjectCounts().Bitmaps, 1);
    EXPECT_EQ(SelectObject(dc, stock), section);
    EXPECT_EQ(DeleteObject(section), TRUE);
    EXPECT_EQ(DeleteObject(section), FALSE) << "a deleted bitmap is stale";
    EXPECT_EQ(DeleteDC(dc), TRUE);
}

TEST_F(DeviceContextTest, DeletingADCReleasesItsBitmapButKeepsIt)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP section = makeSection();
    ASSERT_NE(SelectObject(dc, section), nullptr);
    EXPECT_EQ(DeleteDC(dc), TRUE);
    EXPECT_EQ(win32ObjectCounts().Bitmaps, 1);
    EXPECT_EQ(DeleteObject(section), TRUE);
}

TEST_F(DeviceContextTest, SelectObjectRefusesWhatItCannotSelect)
{
    HDC memory = CreateCompatibleDC(nullptr);
    HDC other = CreateCompatibleDC(nullptr);
    HDC screen = GetDC(nullptr);
    HBITMAP section = makeSection();
    PALETTEENTRY entry{1, 2, 3, 0};
    LOGPALETTE logical{0x300, 1, {entry}};
    HPALETTE palette = CreatePalette(&logical);

    EXPECT_EQ(SelectObject(screen, section), nullptr);
    EXPECT_EQ(SelectObject(memory, palette), nullptr);
    EXPECT_EQ(SelectObject(memory, memory), nullptr);
    EXPECT_EQ(SelectObject(nullptr, section), nullptr);
    ASSERT_NE(SelectObject(memory, section), nullptr);
    EXPECT_EQ(SelectObject(other, section), nullptr) << "a bitmap sits in one DC at a time";

    EXPECT_EQ(DeleteObject(memory), FALSE) << "DCs are not deleted with DeleteObject";
    EXPECT_EQ(DeleteDC(memory), TRUE);
    EXPECT_EQ(SelectObject(memory, section), nullptr) << "a deleted DC is stale";
    EXPECT_NE(SelectObject(other, section), nullptr) << "the deleted DC let its bitmap go";

    DeleteDC(other);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(DeleteObject(section), TRUE);
    EXPECT_EQ(DeleteObject(palette), TRUE);
    EXPECT_EQ(DeleteObject(nullptr), FALSE);
}

}  // namespace
