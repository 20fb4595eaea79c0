/*
 * Exercises the kernel's bitmap calls from allocation to release, checking both the descriptor a
 * caller sees and the pixels behind it. A test typically allocates into a descriptor of pattern
 * bytes, paints it through a row address or a fill, reads rows back by copy and then frees it. The
 * kernel's own counts of open bitmaps and DCs show that objects go away when they should. What
 * lies underneath is checked in two ways: on Windows by asking GDI about the DIB section,
 * elsewhere by the object counts of the win32 library.
 */
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "kernel_fixture.h"

namespace {

using BitmapTest = KernelTest;

// RGBQUAD stores blue, green, red and a reserved byte. White is index 0 here, so in a 1-bit bitmap
// a clear bit is white and a set bit is black.
const RGBQUAD WHITE_BLACK[2] = {{255, 255, 255, 0}, {0, 0, 0, 0}};

// A descriptor whose every byte is a pattern, so fields the kernel must not touch show it.
BitmapDescriptor patterned()
{
    BitmapDescriptor bitmap;
    // A 32-bit field then reads 0x5A5A5A5A, which the refusal test looks for. KernelBitmap is
    // filled too and points at nothing real, so a test that wants an unallocated descriptor must
    // null it first.
    std::memset(&bitmap, 0x5A, sizeof bitmap);
    return bitmap;
}

// Fixes the kind at KRN_BITMAP_DIB and the planes at 1. The refusal test varies those and so calls
// krnAllocateBitmap directly.
int32_t allocate(BitmapDescriptor& bitmap, int32_t width, int32_t height, int32_t bits,
                 const RGBQUAD* colours = nullptr, int32_t colourCount = 0)
{
    return krnAllocateBitmap(&bitmap, KRN_BITMAP_DIB, width, height, 1, bits, colours, colourCount, 0, 0);
}

std::vector<uint8_t> row(const BitmapDescriptor& bitmap, int32_t index, int32_t byteCount)
{
    // The kernel owes zeros past the end of a line, so the buffer starts as 0xCC to make a byte it
    // left unwritten show up in the caller's comparison. A good copy returns 1. EXPECT is used
    // because ASSERT cannot leave a function that returns a value.
    std::vector<uint8_t> bytes(size_t(byteCount), 0xCC);
    EXPECT_EQ(krnGetBitmapRow(&bitmap, bytes.data(), index, byteCount), 1) << index;
    return bytes;
}

TEST_F(BitmapTest, AllocationFillsTheDescriptorAndLeavesThePaletteAlone)
{
    struct Case {
        int32_t bits;
        int32_t bytesPerLine;  // for width 10
    };
    // Lines are rounded up to a multiple of 4 bytes: 10 pixels at 24 bits take 30 bytes and get
    // 32, at 4 bits they take 5 and get 8.
    for (Case c : {Case{1, 4}, Case{4, 8}, Case{8, 12}, Case{16, 20}, Case{24, 32}, Case{32, 40}}) {
        BitmapDescriptor bitmap = patterned();
        HPALETTE untouched = bitmap.Palette;
        ASSERT_EQ(allocate(bitmap, 10, 3, c.bits), KRN_OK) << c.bits;
        EXPECT_NE(bitmap.KernelBitmap, nullptr);
        EXPECT_EQ(bitmap.Width, 10);
        EXPECT_EQ(bitmap.Height, 3);
        EXPECT_EQ(bitmap.BitsPerPixel, c.bits);
        EXPECT_EQ(bitmap.BytesPerLine, c.bytesPerLine);
        EXPECT_EQ(bitmap.ViewPerspective, ROWS_BOTTOM_UP);
        EXPECT_EQ(bitmap.Order, BYTES_BLUE_FIRST);
        EXPECT_EQ(bitmap.Palette, untouched);
        // A new bitmap is zeroed over its whole line, padding included; the fill test relies on
        // that for its padding bytes.
        EXPECT_EQ(row(bitmap, 0, c.bytesPerLine), std::vector<uint8_t>(size_t(c.bytesPerLine), 0));
        // One again on each pass, so the bitmap of the pass before was released.
        EXPECT_EQ(krnOpenCounts().Bitmaps, 1);
#if defined(_WIN32)
        HDC dc = krnCreateBitmapDC(&bitmap);
        DIBSECTION section{};
        // GetObjectA returns the full DIBSECTION size only for a DIB section; for a plain bitmap
        // it fills no more than a BITMAP, and the size would differ.
        ASSERT_EQ(GetObjectA(dibSectionIn(dc), sizeof section, &section), int(sizeof section))
            << "backed by a DIB section";
        EXPECT_EQ(section.dsBmih.biWidth, 10);
        EXPECT_EQ(section.dsBmih.biHeight, 3) << "bottom-up";
        EXPECT_EQ(section.dsBmih.biBitCount, c.bits);
        krnDeleteBitmapDC(dc);
#else
        EXPECT_EQ(win32ObjectCounts().Bitmaps, 1) << "backed by a DIB section";
#endif

        krnFreeBitmap(&bitmap);
        EXPECT_EQ(bitmap.KernelBitmap, nullptr);
        krnFreeBitmap(&bitmap);  // a freed descriptor is ignored
    }
    krnFreeBitmap(nullptr);
}

TEST_F(BitmapTest, RefusesBadArgumentsAndSizesItCannotHold)
{
    struct Case {
        const char* what;
        int32_t kind, width, height, planes, bits;
        const RGBQUAD* colours;
        int32_t colourCount;
        int32_t result;
    };
    // The last two cases differ in kind. INT32_MAX pixels of 4 bytes make a line of 8,589,934,588
    // bytes, more than a signed 32-bit length can hold, so the argument itself is refused. 40000
    // by 40000 at 8 bits has an ordinary line length but needs 1,600,000,000 bytes, over the
    // 1,073,741,824 of 1 GiB, so it is refused as memory.
    const Case cases[] = {
        {"kind 2", 2, 4, 4, 1, 1, WHITE_BLACK, 2, KRN_ERR_ARGUMENT},
        {"two planes", 1, 4, 4, 2, 1, WHITE_BLACK, 2, KRN_ERR_ARGUMENT},
        {"2 bits", 1, 4, 4, 1, 2, WHITE_BLACK, 2, KRN_ERR_ARGUMENT},
        {"negative width", 1, -1, 4, 1, 1, WHITE_BLACK, 2, KRN_ERR_ARGUMENT},
        {"negative height", 1, 4, -1, 1, 1, WHITE_BLACK, 2, KRN_ERR_ARGUMENT},
        {"3 colours for 1 bit", 1, 4, 4, 1, 1, WHITE_BLACK, 3, KRN_ERR_ARGUMENT},
        {"negative colours", 1, 4, 4, 1, 1, WHITE_BLACK, -1, KRN_ERR_ARGUMENT},
        {"colours without a table", 1, 4, 4, 1, 1, nullptr, 2, KRN_ERR_ARGUMENT},
        {"row too long", 1, INT32_MAX, 1, 1, 32, nullptr, 0, KRN_ERR_ARGUMENT},
        {"over 1 GiB", 1, 40000, 40000, 1, 8, nullptr, 0, KRN_ERR_NOMEM},
    };
    for (const Case& c : cases) {
        BitmapDescriptor bitmap = patterned();
        EXPECT_EQ(krnAllocateBitmap(&bitmap, c.kind, c.width, c.height, c.planes, c.bits, c.colours,
                                    c.colourCount, 0, 0),
                  c.result)
            << c.what;
        // Both fields held the pattern before the call. A refusal nulls KernelBitmap, so the
        // caller is not left with a stray pointer, but it does not store the width.
        EXPECT_EQ(bitmap.KernelBitmap, nullptr) << c.what;
        EXPECT_EQ(bitmap.Width, 0x5A5A5A5A) << c.what;
    }
    EXPECT_EQ(krnAllocateBitmap(nullptr, KRN_BITMAP_DIB, 4, 4, 1, 1, WHITE_BLACK, 2, 0, 0), KRN_ERR_ARGUMENT);

    // Above 8 bits a colour count means nothing and is not checked.
    BitmapDescriptor wide = patterned();
    EXPECT_EQ(allocate(wide, 4, 4, 24, nullptr, 1000), KRN_OK);
    krnFreeBitmap(&wide);
}

// The two row calls number rows in opposite directions: krnBitmapRowAddress counts from the top,
// krnGetBitmapRow from the bottom. One index is height - 1 minus the other, so with height 3
// address 0 is row 2, address 2 is row 0, and the middle row is 1 in both. Mixing them up turns a
// picture upside down.
TEST_F(BitmapTest, RowZeroIsTheBottomRow)
{
    BitmapDescriptor bitmap = patterned();
    ASSERT_EQ(allocate(bitmap, 4, 3, 8, nullptr, 0), KRN_OK);
    uint8_t* top = krnBitmapRowAddress(&bitmap, 0);
    uint8_t* bottom = krnBitmapRowAddress(&bitmap, 2);
    ASSERT_NE(top, nullptr);
    ASSERT_NE(bottom, nullptr);
    std::memset(top, 0x77, 4);
    std::memset(bottom, 0x11, 4);
    EXPECT_EQ(row(bitmap, 2, 4), std::vector<uint8_t>(4, 0x77));
    EXPECT_EQ(row(bitmap, 0, 4), std::vector<uint8_t>(4, 0x11));
    EXPECT_EQ(row(bitmap, 1, 4), std::vector<uint8_t>(4, 0x00));
    // Addresses run from 0 to height - 1, and an index on either side of that gives null, which a
    // caller has to check before writing.
    EXPECT_EQ(krnBitmapRowAddress(&bitmap, 3), nullptr);
    EXPECT_EQ(krnBitmapRowAddress(&bitmap, -1), nullptr);
    krnFreeBitmap(&bitmap);
}

TEST_F(BitmapTest, RowCopiesGiveTheRowThenZerosAndNeverReadPastIt)
{
    BitmapDescriptor bitmap = patterned();
    ASSERT_EQ(allocate(bitmap, 3, 2, 8, nullptr, 0), KRN_OK);  // 4 bytes a row
    std::memset(krnBitmapRowAddress(&bitmap, 0), 0x77, 4);
    std::memset(krnBitmapRowAddress(&bitmap, 1), 0x11, 4);

    // Address 0 is row 1 of this 2-row bitmap. The line is 4 bytes, the fourth being padding that
    // was painted as well, so a request for 10 yields four 0x77 and then six zeros.
    EXPECT_EQ(row(bitmap, 1, 10), (std::vector<uint8_t>{0x77, 0x77, 0x77, 0x77, 0, 0, 0, 0, 0, 0}));
    std::vector<uint8_t> partial = {0xCC, 0xCC, 0xCC, 0xCC};
    EXPECT_EQ(krnGetBitmapRow(&bitmap, partial.data(), 0, 2), 1);
    EXPECT_EQ(partial, (std::vector<uint8_t>{0x11, 0x11, 0xCC, 0xCC})) << "only what was asked";
    // A null buffer is accepted when there is nothing to copy; with a count of 4 it is refused
    // below.
    EXPECT_EQ(krnGetBitmapRow(&bitmap, nullptr, 0, 0), 1);

    uint8_t buffer[4];
    BitmapDescriptor unallocated = patterned();
    unallocated.KernelBitmap = nullptr;
    EXPECT_EQ(krnGetBitmapRow(&bitmap, buffer, 2, 4), KRN_ERR_ARGUMENT);
    EXPECT_EQ(krnGetBitmapRow(&bitmap, buffer, -1, 4), KRN_ERR_ARGUMENT);
    EXPECT_EQ(krnGetBitmapRow(&bitmap, buffer, 0, -1), KRN_ERR_ARGUMENT);
    EXPECT_EQ(krnGetBitmapRow(&bitmap, nullptr, 0, 4), KRN_ERR_ARGUMENT);
    EXPECT_EQ(krnGetBitmapRow(&unallocated, buffer, 0, 4), KRN_ERR_ARGUMENT);
    EXPECT_EQ(krnGetBitmapRow(nullptr, buffer, 0, 4), KRN_ERR_ARGUMENT);

    // The kernel keeps its own size: a host that changes the descriptor cannot widen the copy.
    bitmap.Height = 1000;
    bitmap.BytesPerLine = 1000;
    // Row 5 would exist under the altered height of 1000, so the refusal shows that the index is
    // checked against the 2 rows allocated.
    EXPECT_EQ(krnGetBitmapRow(&bitmap, buffer, 5, 4), KRN_ERR_ARGUMENT);
    krnFreeBitmap(&bitmap);
    EXPECT_EQ(krnGetBitmapRow(&bitmap, buffer, 0, 4), KRN_ERR_ARGUMENT) << "freed";
}

// A zero width or height is valid, unlike a negative one. Such a bitmap counts as open and has to
// be freed, but no pixels stand behind it, so fills, DCs and row copies must cope without a
// section.
TEST_F(BitmapTest, EmptyBitmapsExistWithoutADibSection)
{
    BitmapDescriptor noWidth = patterned();
    ASSERT_EQ(allocate(noWidth, 0, 3, 1, WHITE_BLACK, 2), KRN_OK);
    EXPECT_EQ(noWidth.BytesPerLine, 0);
    BitmapDescriptor noHeight = patterned();
    ASSERT_EQ(allocate(noHeight, 9, 0, 1, WHITE_BLACK, 2), KRN_OK);
    // 9 pixels at 1 bit need 2 bytes, rounded up to 4; having no rows does not change the line
    // length.
    EXPECT_EQ(noHeight.BytesPerLine, 4);
    EXPECT_EQ(krnOpenCounts().Bitmaps, 2);
#if !defined(_WIN32)
    EXPECT_EQ(win32ObjectCounts().Bitmaps, 0);
#endif

    for (BitmapDescriptor* empty : {&noWidth, &noHeight}) {
        EXPECT_EQ(krnFillBitmap(empty, 0xFFFFFF), KRN_OK);
        HDC dc = krnCreateBitmapDC(empty);
        ASSERT_NE(dc, nullptr) << "an empty text still gets a DC to draw nothing on";
        EXPECT_EQ(krnOpenCounts().DCs, 1);
#if defined(_WIN32)
        EXPECT_EQ(dibSectionIn(dc), nullptr) << "GDI makes no section without pixels";
        EXPECT_EQ(TextOutA(dc, 0, 0, "ab", 2), TRUE) << "drawing lands nowhere";
#endif
        krnDeleteBitmapDC(dc);
    }
    // The index is checked against the height, not the width: this bitmap has 3 rows of no bytes,
    // so row 2 exists and the copy is zeros throughout. The other bitmap has no row 0 to give.
    EXPECT_EQ(row(noWidth, 2, 4), std::vector<uint8_t>(4, 0)) << "rows without pixels are zeros";
    uint8_t buffer[4];
    EXPECT_EQ(krnGetBitmapRow(&noHeight, buffer, 0, 4), KRN_ERR_ARGUMENT) << "no rows at all";
    krnFreeBitmap(&noWidth);
    krnFreeBitmap(&noHeight);
}

// Up to 8 bits a fill stores the index of the nearest palette colour; from 16 bits on it stores
// the colour itself. The colour argument is laid out as 0x00BBGGRR, so 0x0000C0 is a red.
TEST_F(BitmapTest, FillPaintsEveryPixelInTheDepthsOwnForm)
{
    // Black, red and white. A 4-bit bitmap could have 16 entries and an 8-bit one 256, so these
    // cases also show that a shorter table is accepted.
    const RGBQUAD sixteen[3] = {{0, 0, 0, 0}, {0, 0, 255, 0}, {255, 255, 255, 0}};
    struct Case {
        const char* what;
        int32_t bits;
        const RGBQUAD* colours;
        int32_t colourCount;
        uint32_t colour;
        std::vector<uint8_t> bytes;  // one row of width 10; the padding stays zero
    };
    // Ten set bits are 0xFF, 0xC0. Dark red is 63 away from red and 192 from black, so it becomes
    // index 1, two pixels to a byte: 0x11. Grey 0xD0 is 47 from white in each channel, so index 2.
    // In 5-5-5, 0xFF8040 has red 0x40, green 0x80 and blue 0xFF, cut to 8, 16 and 31; 8 * 1024 +
    // 16 * 32 + 31 is 0x221F, stored low byte first as 0x1F, 0x22.
    const Case cases[] = {
        {"white into [white, black]", 1, WHITE_BLACK, 2, 0xFFFFFF, {0x00, 0x00, 0, 0}},
        {"black into [white, black]", 1, WHITE_BLACK, 2, 0x000000, {0xFF, 0xC0, 0, 0}},
        {"dark red nearest red", 4, sixteen, 3, 0x0000C0, {0x11, 0x11, 0x11, 0x11, 0x11, 0, 0, 0}},
        {"light grey nearest white", 8, sixteen, 3, 0xD0D0D0, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 0}},
        {"no colours: index 0", 8, nullptr, 0, 0xFFFFFF, std::vector<uint8_t>(12, 0)},
        {"5-5-5", 16, nullptr, 0, 0xFF8040, {0x1F, 0x22, 0x1F, 0x22, 0x1F, 0x22, 0x1F, 0x22, 0x1F, 0x22,
                                             0x1F, 0x22, 0x1F, 0x22, 0x1F, 0x22, 0x1F, 0x22, 0x1F, 0x22}},
        {"blue, green, red", 24, nullptr, 0, 0x112233, {0x11, 0x22, 0x33, 0x11, 0x22, 0x33, 0x11, 0x22,
                                                        0x33, 0x11, 0x22, 0x33, 0x11, 0x22, 0x33, 0x11,
                                                        0x22, 0x33, 0x11, 0x22, 0x33, 0x11, 0x22, 0x33,
                                                        0x11, 0x22, 0x33, 0x11, 0x22, 0x33, 0,    0}},
        {"blue, green, red, 0", 32, nullptr, 0, 0x112233, {0x11, 0x22, 0x33, 0, 0x11, 0x22, 0x33, 0,
                                                           0x11, 0x22, 0x33, 0, 0x11, 0x22, 0x33, 0,
                                                           0x11, 0x22, 0x33, 0, 0x11, 0x22, 0x33, 0,
                                                           0x11, 0x22, 0x33, 0, 0x11, 0x22, 0x33, 0,
                                                           0x11, 0x22, 0x33, 0, 0x11, 0x22, 0x33, 0}},
    };
    for (const Case& c : cases) {
        BitmapDescriptor bitmap = patterned();
        ASSERT_EQ(allocate(bitmap, 10, 2, c.bits, c.colours, c.colourCount), KRN_OK) << c.what;
        // The expected row doubles as the expected line length, which must agree before the rows
        // are compared.
        ASSERT_EQ(bitmap.BytesPerLine, int32_t(c.bytes.size())) << c.what;
        EXPECT_EQ(krnFillBitmap(&bitmap, c.colour), KRN_OK) << c.what;
        EXPECT_EQ(row(bitmap, 0, bitmap.BytesPerLine), c.bytes) << c.what;
        // The second row is compared too, so a fill that stopped after one line would fail here.
        EXPECT_EQ(row(bitmap, 1, bitmap.BytesPerLine), c.bytes) << c.what;
        krnFreeBitmap(&bitmap);
    }
    BitmapDescriptor unallocated = patterned();
    unallocated.KernelBitmap = nullptr;
    EXPECT_EQ(krnFillBitmap(&unallocated, 0), KRN_ERR_ARGUMENT);
    EXPECT_EQ(krnFillBitmap(nullptr, 0), KRN_ERR_ARGUMENT);
}

TEST_F(BitmapTest, ADCHoldsTheBitmapUntilDeleted)
{
    BitmapDescriptor bitmap = patterned();
    ASSERT_EQ(allocate(bitmap, 16, 4, 1, WHITE_BLACK, 2), KRN_OK);
    HDC dc = krnCreateBitmapDC(&bitmap);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(krnOpenCounts().DCs, 1);
#if defined(_WIN32)
    EXPECT_EQ(GetObjectType(dc), DWORD{OBJ_MEMDC});
#else
    EXPECT_EQ(win32ObjectCounts().DCs, 1);
#endif
    TEXTMETRICA metrics{};
    EXPECT_EQ(GetTextMetricsA(dc, &metrics), TRUE) << "the DC measures with the default font";

    krnDeleteBitmapDC(dc);
    EXPECT_EQ(krnOpenCounts().DCs, 0);
#if defined(_WIN32)
    EXPECT_FALSE(isLive(dc));
#else
    EXPECT_EQ(win32ObjectCounts().DCs, 0);
#endif
    // The handle was valid a moment ago and has now been forgotten by the kernel, so a second
    // delete does nothing.
    krnDeleteBitmapDC(dc);  // unknown DCs are ignored
    krnDeleteBitmapDC(nullptr);
    EXPECT_EQ(krnCreateBitmapDC(nullptr), nullptr);
    krnFreeBitmap(&bitmap);
    EXPECT_EQ(krnCreateBitmapDC(&bitmap), nullptr) << "freed";
}

// The text renderer frees its work bitmap before it deletes the bitmap's DC.
TEST_F(BitmapTest, FreeingABitmapWhileItsDCLivesReleasesBoth)
{
    BitmapDescriptor bitmap = patterned();
    ASSERT_EQ(allocate(bitmap, 16, 4, 1, WHITE_BLACK, 2), KRN_OK);
    HDC dc = krnCreateBitmapDC(&bitmap);
    ASSERT_NE(dc, nullptr);
#if defined(_WIN32)
    // Fetched before the free, because afterwards the DC no longer holds the section and cannot
    // lead to it.
    HBITMAP section = dibSectionIn(dc);
    ASSERT_NE(section, nullptr);
#endif
    // GDI does not delete a bitmap while it is selected into a DC, so the section has to leave the
    // DC first. The DC itself outlives the bitmap and still needs its own krnDeleteBitmapDC.
    krnFreeBitmap(&bitmap);
    EXPECT_EQ(krnOpenCounts().Bitmaps, 0);
#if defined(_WIN32)
    EXPECT_FALSE(isLive(section)) << "the DIB section left the DC and was deleted";
    EXPECT_TRUE(isLive(dc));
#else
    EXPECT_EQ(win32ObjectCounts().Bitmaps, 0) << "the DIB section left the DC and was deleted";
#endif
    krnDeleteBitmapDC(dc);
}

}  // namespace
