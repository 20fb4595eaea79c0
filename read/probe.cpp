// The probe: recognise a clipboard file and describe the picture its first text or DIB entry
// will load as.
#include <cstring>

#include "clip/clip_formats.h"
#include "dib/dib_layout.h"
#include "read/module_heap.h"
#include "kernel/kernel.h"
#include "read/readers.h"

namespace {

// ((width × bits + 31) >> 3) with the low two bits cleared, times height, all in unsigned
// 32-bit arithmetic as the host expects, negative heights included.
uint32_t imageSizeOf(int32_t width, int32_t height, int32_t bitsPerPixel)
{
    const uint32_t stride =
        ((static_cast<uint32_t>(width) * static_cast<uint32_t>(bitsPerPixel) + 31) >> 3) & ~3u;
    return stride * static_cast<uint32_t>(height);
}

void describePicture(FileInfoRecord* info, int32_t width, int32_t height, int32_t bitsPerPixel)
{
    info->Width = width;
    info->Height = height;
    info->BitsPerPixel = bitsPerPixel;
    info->Order = BYTES_BLUE_FIRST;
    info->ViewPerspective = ROWS_BOTTOM_UP;
    info->ImageSize = imageSizeOf(width, height, bitsPerPixel);
    std::memcpy(info->Compression, "None", 5);
}

struct TextExtent {
    uint64_t lines;   // LF count
    uint64_t widest;  // characters in the widest line
};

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

// The metrics of the screen's default font; zero when the platform has none to give.
TEXTMETRICA screenFontMetrics()
{
    TEXTMETRICA metrics{};
    HDC screen = GetDC(nullptr);
    if (!GetTextMetricsA(screen, &metrics)) metrics = TEXTMETRICA{};
    if (screen) ReleaseDC(nullptr, screen);
    return metrics;
}

}  // namespace

FilterResult probeFile(InfoRequest* request)
{
    uint8_t bytes[CLIP_HEADER_SIZE];
    if (readAt(request->FileHandle, 0, bytes, CLIP_HEADER_SIZE) != FILTER_OK) return FILTER_ERR_READ;
    const ClipFileHeader header = decodeClipFileHeader(bytes);
    if (header.Identifier != CLIP_FILE_ID) return FILTER_ERR_FORMAT;
    return probeDirectory(header, request);
}

FilterResult probeDirectory(const ClipFileHeader& header, InfoRequest* request)
{
    uint8_t* directory = static_cast<uint8_t*>(
        moduleAllocate(uint64_t{header.EntryCount} * CLIP_DIR_ENTRY_SIZE));
    if (!directory) return FILTER_ERR_NOMEM;

    krnSeek(request->FileHandle, CLIP_HEADER_SIZE, KRN_SEEK_SET);
    bool found = false;
    for (uint32_t i = 0; i < header.EntryCount && !found; ++i) {
        uint8_t* slot = directory + uint64_t{i} * CLIP_DIR_ENTRY_SIZE;
        if (krnRead(request->FileHandle, slot, CLIP_DIR_ENTRY_SIZE) != CLIP_DIR_ENTRY_SIZE) {
            moduleRelease(directory);
            return FILTER_ERR_READ;
        }
        const ClipDirEntry entry = decodeClipDirEntry(slot);
        FilterResult result = FILTER_OK;
        if (entry.FormatCode == CF_TEXT) {
            found = true;
            result = probeTextEntry(entry, request);
        } else if (entry.FormatCode == CF_DIB) {
            found = true;
            result = probeDibEntry(entry, request);
        }
        if (result != FILTER_OK) {
            moduleRelease(directory);
            return result;
        }
    }
    moduleRelease(directory);
    if (!found) return FILTER_ERR_FORMAT;
    request->Info->Format = FILE_TYPE_CLIP;
    return FILTER_OK;
}

FilterResult probeDibEntry(const ClipDirEntry& entry, InfoRequest* request)
{
    DibHeader header;
    if (readDibHeader(&header, request->FileHandle, entry.DataOffset) != FILTER_OK)
        return FILTER_ERR_READ;
    describePicture(request->Info, header.biWidth, header.biHeight, header.biBitCount);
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

    const TEXTMETRICA metrics = screenFontMetrics();
    const uint64_t width = extent.widest * static_cast<uint64_t>(metrics.tmAveCharWidth);
    const uint64_t height = (extent.lines + 1) * static_cast<uint64_t>(metrics.tmHeight);
    if (metrics.tmAveCharWidth < 0 || metrics.tmHeight < 0 || width > INT32_MAX ||
        height > INT32_MAX)
        return FILTER_ERR_FORMAT;  // a picture too large to describe in the host's record
    describePicture(request->Info, static_cast<int32_t>(width), static_cast<int32_t>(height), 1);
    return FILTER_OK;
}
