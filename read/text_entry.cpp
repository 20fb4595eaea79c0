// CF_TEXT entries. The probe measures the text in the screen's default font; a load draws it
// line by line, black on white, into a one-bit work bitmap of the target's size, whose rows then
// go to the host bottom row first. The other text kinds (wide_text_entry.cpp) differ only in how
// their characters are counted and drawn.
#include "kernel/kernel.h"
#include "read/module_heap.h"
#include "read/readers.h"
#include "read/text_rendering.h"

namespace {

constexpr uint32_t WHITE = 0xFFFFFF;

// Entry 0 white, entry 1 black: blue, green, red, 0.
constexpr uint8_t TEXT_COLOURS[8] = {255, 255, 255, 0, 0, 0, 0, 0};

// Every byte up to the first NUL after position 0 is a character, except that LF ends a line
// and CR takes no room.
TextExtent measureText(const uint8_t* text, uint32_t length)
{
    TextExtent extent{0, 0};
    uint64_t current = 0;
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t byte = text[i];
        if (i > 0 && byte == 0) break;
        if (byte == '\n') {
            ++extent.lines;
            current = 0;
        } else if (byte != '\r' && byte != 0) {
            ++current;
            if (current > extent.widest) extent.widest = current;
        }
    }
    return extent;
}

// Every LF starts a new line, one font height further down; CR takes no room; an empty line
// draws nothing but still moves the pen down. The text ends before the first NUL that follows a
// byte, which at the latest is the NUL put after the data.
void drawLines(HDC dc, const uint8_t* text, uint32_t length, uint8_t* line, LONG lineHeight)
{
    uint64_t lineLength = 0;
    int64_t lineNumber = 0;
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t byte = text[i];
        if (byte != '\r' && byte != '\n') line[lineLength++] = byte;
        const bool endOfText = text[i + 1] == 0;
        if (byte == '\n' || endOfText) {
            const int64_t y = lineNumber * lineHeight;
            if (lineLength > 0 && y <= INT32_MAX) {
                const int count = lineLength > INT32_MAX ? INT32_MAX : static_cast<int>(lineLength);
                TextOutA(dc, 0, static_cast<int>(y), reinterpret_cast<LPCSTR>(line), count);
            }
            ++lineNumber;
            lineLength = 0;
        }
        if (endOfText) break;
    }
}

// 1, or 0 when there is no room for the line buffer.
FilterResult drawText(HDC dc, const uint8_t* text, uint32_t length)
{
    const LONG lineHeight = screenFontMetrics().tmHeight;
    uint8_t* line = static_cast<uint8_t*>(moduleAllocate(uint64_t{length} + 1));
    if (!line) return 0;
    drawLines(dc, text, length, line, lineHeight);
    moduleRelease(line);
    return FILTER_OK;
}

}  // namespace

TEXTMETRICA screenFontMetrics()
{
    TEXTMETRICA metrics{};
    HDC screen = GetDC(nullptr);
    if (!GetTextMetricsA(screen, &metrics)) metrics = TEXTMETRICA{};
    if (screen) ReleaseDC(nullptr, screen);
    return metrics;
}

namespace {

// The work bitmap's rows, bottom row first, each Bitmap.BytesPerLine bytes long: a target of
// more bits per pixel than the work bitmap gets its row, then zeros.
FilterResult deliverTextRows(LoadRequest* request, LoadPalettes* palettes, const BitmapDescriptor* work)
{
    BitmapDescriptor* bitmap = request->Bitmap;
    // A target of no rows may still claim rows of any length: no buffer is taken for it.
    if (bitmap->Height <= 0) return FILTER_OK;
    const uint64_t threeBytesAPixel = 3 * static_cast<uint64_t>(bitmap->Width > 0 ? bitmap->Width : 0);
    const uint64_t lineBytes = static_cast<uint64_t>(bitmap->BytesPerLine > 0 ? bitmap->BytesPerLine : 0);
    uint8_t* row =
        static_cast<uint8_t*>(moduleAllocate(threeBytesAPixel > lineBytes ? threeBytesAPixel : lineBytes));
    if (!row) return FILTER_ERR_NOMEM;

    FilterResult result = FILTER_OK;
    for (int32_t r = 0; r < bitmap->Height && result == FILTER_OK; ++r) {
        const int32_t copied = krnGetBitmapRow(work, row, r, bitmap->BytesPerLine);
        if (copied < 1) {
            result = copied;
            break;
        }
        result = deliverRow(request, palettes, row, r, bitmap->Height);
    }
    moduleRelease(row);
    return result;
}

// Draws through a DC onto the work bitmap, then delivers its rows. The DC goes before the
// caller frees the bitmap: GDI does not delete a bitmap that is still selected into a DC.
FilterResult drawAndDeliver(LoadRequest* request, LoadPalettes* palettes, BitmapDescriptor* work,
                            const uint8_t* text, uint32_t length, TextDrawer draw)
{
    HDC dc = krnCreateBitmapDC(work);
    if (!dc) return 0;
    FilterResult result = draw(dc, text, length);
    if (result == FILTER_OK) result = deliverTextRows(request, palettes, work);
    krnDeleteBitmapDC(dc);
    return result;
}

}  // namespace

FilterResult describeTextPicture(InfoRequest* request, const TextExtent& extent)
{
    const TEXTMETRICA metrics = screenFontMetrics();
    const uint64_t width = extent.widest * static_cast<uint64_t>(metrics.tmAveCharWidth);
    const uint64_t height = (extent.lines + 1) * static_cast<uint64_t>(metrics.tmHeight);
    if (metrics.tmAveCharWidth < 0 || metrics.tmHeight < 0 || width > INT32_MAX || height > INT32_MAX)
        return FILTER_ERR_FORMAT;  // a picture too large to describe in the host's record
    describePicture(request->Info, static_cast<int32_t>(width), static_cast<int32_t>(height), 1);
    return FILTER_OK;
}

FilterResult probeTextEntry(const ClipDirEntry& entry, InfoRequest* request)
{
    const int32_t handle = request->FileHandle;
    // A length read from the file must not size a buffer larger than the file holds.
    if (!blockIsReadable(handle, entry.DataOffset, entry.DataLength)) return FILTER_ERR_READ;
    uint8_t* text = static_cast<uint8_t*>(moduleAllocate(entry.DataLength));
    if (!text) return FILTER_ERR_NOMEM;
    if (readAt(handle, entry.DataOffset, text, entry.DataLength) != FILTER_OK) {
        moduleRelease(text);
        return FILTER_ERR_READ;
    }
    const TextExtent extent = measureText(text, entry.DataLength);
    moduleRelease(text);
    return describeTextPicture(request, extent);
}

FilterResult renderTextClip(LoadRequest* request, LoadPalettes* palettes, int32_t handle,
                            const ClipDirEntry& entry)
{
    return renderText(request, palettes, handle, entry, drawText, 1);
}

FilterResult renderText(LoadRequest* request, LoadPalettes* palettes, int32_t handle,
                        const ClipDirEntry& entry, TextDrawer draw, uint32_t terminatorBytes)
{
    BitmapDescriptor* bitmap = request->Bitmap;
    // The palette goes to the host first and stays there whatever happens next.
    setTargetPalette(request, palettes, krnCreatePalette(TEXT_COLOURS, 2));

    // Data length + the terminator is worked out in 64 bits, so a length of 0xFFFFFFFF cannot
    // wrap to a tiny buffer; and a length the file cannot hold never sizes one.
    if (!blockIsReadable(handle, entry.DataOffset, entry.DataLength)) return FILTER_ERR_READ;
    uint8_t* text = static_cast<uint8_t*>(moduleAllocate(uint64_t{entry.DataLength} + terminatorBytes));
    if (!text) return FILTER_ERR_NOMEM;
    if (readAt(handle, entry.DataOffset, text, entry.DataLength) != FILTER_OK) {
        moduleRelease(text);
        return FILTER_ERR_READ;
    }
    for (uint32_t i = 0; i < terminatorBytes; ++i) text[uint64_t{entry.DataLength} + i] = 0;

    BitmapDescriptor work{};
    FilterResult result =
        krnAllocateBitmap(&work, KRN_BITMAP_DIB, bitmap->Width, bitmap->Height, 1, 1, TEXT_COLOURS, 2, 0, 0);
    if (result == FILTER_OK) {
        result = krnFillBitmap(&work, WHITE);
        if (result == FILTER_OK)
            result = drawAndDeliver(request, palettes, &work, text, entry.DataLength, draw);
        krnFreeBitmap(&work);
    }
    moduleRelease(text);
    return result;
}
