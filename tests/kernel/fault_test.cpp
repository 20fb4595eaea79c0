/*
 * Checks that failures can be provoked on demand and that the kernel recovers from them.
 * krnFailNth arms one operation to fail at its nth call from then on; the tests make that call
 * fail and then repeat it to see it succeed. The last test arms faults in the win32 library below
 * instead, to see how the kernel passes them on.
 */
#include <windows.h>

#include <cstring>

#include "kernel_fixture.h"

namespace {

using FaultTest = KernelTest;

// Two entries suit the 1-bit bitmaps below, so an allocation that fails does so because of the
// armed fault.
const RGBQUAD WHITE_BLACK[2] = {{255, 255, 255, 0}, {0, 0, 0, 0}};

// Every fault fails exactly the nth call of its operation and no other.
TEST_F(FaultTest, FileFaultsFailTheNthCall)
{
    writeBytes("file", patternBytes(64));
    std::string name = path("file");

    krnFailNth(KRN_FAULT_OPEN, 2);
    int32_t first = krnOpen(name.c_str(), LOAD_FLAGS, LOAD_PERMISSION);
    EXPECT_LT(krnOpen(name.c_str(), LOAD_FLAGS, LOAD_PERMISSION), 0);
    int32_t third = krnOpen(name.c_str(), LOAD_FLAGS, LOAD_PERMISSION);
    EXPECT_GE(first, 0);
    EXPECT_GE(third, 0);
    EXPECT_EQ(krnClose(third), KRN_OK);

    // A failing read moves half of what was asked, and the position follows it.
    uint8_t bytes[10];
    krnFailNth(KRN_FAULT_READ, 2);
    EXPECT_EQ(krnRead(first, bytes, 10), 10u);
    // The first read took bytes 0 to 9. This one asks for 10 and gets 5, bytes 10 to 14, so the
    // next read starts at 15.
    EXPECT_EQ(krnRead(first, bytes, 10), 5u);
    EXPECT_EQ(bytes[0], 10);
    EXPECT_EQ(krnRead(first, bytes, 1), 1u);
    EXPECT_EQ(bytes[0], 15);
    EXPECT_EQ(krnClose(first), KRN_OK);

    int32_t save = krnOpen(path("saved").c_str(), SAVE_FLAGS, SAVE_PERMISSION);
    krnFailNth(KRN_FAULT_WRITE, 1);
    // Half of 9 rounds down to 4. The fault is then spent, so the next write takes all 9 and the
    // file ends with 13 bytes.
    EXPECT_EQ(krnWrite(save, bytes, 9), 4u);
    EXPECT_EQ(krnWrite(save, bytes, 9), 9u);
    EXPECT_EQ(krnClose(save), KRN_OK);
    EXPECT_EQ(readBytes("saved").size(), 13u);
}

TEST_F(FaultTest, BitmapFaultsFailTheNthCall)
{
    BitmapDescriptor bitmap{};
    krnFailNth(KRN_FAULT_ALLOCATE_BITMAP, 1);
    EXPECT_EQ(krnAllocateBitmap(&bitmap, KRN_BITMAP_DIB, 8, 2, 1, 1, WHITE_BLACK, 2, 0, 0), KRN_ERR_NOMEM);
    ASSERT_EQ(krnAllocateBitmap(&bitmap, KRN_BITMAP_DIB, 8, 2, 1, 1, WHITE_BLACK, 2, 0, 0), KRN_OK);

    // An injected failure uses a result the call also gives for real: KRN_ERR_ARGUMENT from a fill
    // or a row copy, KRN_ERR_NOMEM from an allocation, null from a DC.
    krnFailNth(KRN_FAULT_FILL_BITMAP, 1);
    EXPECT_EQ(krnFillBitmap(&bitmap, 0xFFFFFF), KRN_ERR_ARGUMENT);
    EXPECT_EQ(krnFillBitmap(&bitmap, 0xFFFFFF), KRN_OK);

    krnFailNth(KRN_FAULT_CREATE_DC, 1);
    EXPECT_EQ(krnCreateBitmapDC(&bitmap), nullptr);
    HDC dc = krnCreateBitmapDC(&bitmap);
    EXPECT_NE(dc, nullptr);
    krnDeleteBitmapDC(dc);

    uint8_t row[4];
    krnFailNth(KRN_FAULT_GET_ROW, 1);
    EXPECT_EQ(krnGetBitmapRow(&bitmap, row, 0, 4), KRN_ERR_ARGUMENT);
    EXPECT_EQ(krnGetBitmapRow(&bitmap, row, 0, 4), 1);

    krnFailNth(KRN_FAULT_GET_ROW, 1);
    // Clearing disarms a fault that has not fired yet, so the next call goes through.
    krnClearFaults();
    EXPECT_EQ(krnGetBitmapRow(&bitmap, row, 0, 4), 1) << "cleared";
    krnFreeBitmap(&bitmap);
}

// What the win32 library refuses, the kernel reports as its own failure and leaves nothing.
TEST_F(FaultTest, Win32FailuresBecomeKernelFailures)
{
    if (!fixture::PLATFORM_FAULTS) GTEST_SKIP() << fixture::NO_PLATFORM_FAULTS;
    BitmapDescriptor bitmap{};
    win32FailNth(WIN32_FAULT_CREATE_DIB_SECTION, 1);
    EXPECT_EQ(krnAllocateBitmap(&bitmap, KRN_BITMAP_DIB, 8, 2, 1, 1, WHITE_BLACK, 2, 0, 0), KRN_ERR_NOMEM);
    // A bitmap whose section could not be made is not counted as open, so there is nothing for the
    // caller to free.
    EXPECT_EQ(krnOpenCounts().Bitmaps, 0);

    ASSERT_EQ(krnAllocateBitmap(&bitmap, KRN_BITMAP_DIB, 8, 2, 1, 1, WHITE_BLACK, 2, 0, 0), KRN_OK);
    win32FailNth(WIN32_FAULT_CREATE_DC, 1);
    EXPECT_EQ(krnCreateBitmapDC(&bitmap), nullptr);
    EXPECT_EQ(krnOpenCounts().DCs, 0);
    krnFreeBitmap(&bitmap);

    win32FailNth(WIN32_FAULT_CREATE_PALETTE, 1);
    EXPECT_EQ(krnCreatePalette(WHITE_BLACK, 2), nullptr);
}

}  // namespace
