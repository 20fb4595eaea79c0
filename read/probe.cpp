// The probe: recognise a clipboard file and describe the picture the first entry of a kind the
// module decodes will load as.
#include <cstring>

#include "kernel/kernel.h"
#include "read/entry_kinds.h"
#include "read/module_heap.h"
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

}  // namespace

FilterResult probeFile(const ReadableFiles& readable, InfoRequest* request)
{
    uint8_t bytes[CLIP_HEADER_SIZE];
    if (readAt(request->FileHandle, 0, bytes, CLIP_HEADER_SIZE) != FILTER_OK) return FILTER_ERR_READ;
    const ClipFileHeader header = decodeClipFileHeader(bytes);
    const ClipDirLayout* layout = findLayout(readable, header.Identifier);
    if (!layout) return FILTER_ERR_FORMAT;
    return probeDirectory(readable, *layout, header, request);
}

FilterResult probeDirectory(const ReadableFiles& readable, const ClipDirLayout& layout,
                            const ClipFileHeader& header, InfoRequest* request)
{
    uint8_t* directory =
        static_cast<uint8_t*>(moduleAllocate(uint64_t{header.EntryCount} * layout.entrySize));
    if (!directory) return FILTER_ERR_NOMEM;

    // The first choice, reading the directory only as far as its entry.
    krnSeek(request->FileHandle, CLIP_HEADER_SIZE, KRN_SEEK_SET);
    FilterResult result = FILTER_ERR_FORMAT;
    uint32_t entriesRead = 0;
    while (entriesRead < header.EntryCount) {
        uint8_t* slot = directory + uint64_t{entriesRead} * layout.entrySize;
        if (krnRead(request->FileHandle, slot, layout.entrySize) != layout.entrySize) {
            moduleRelease(directory);
            return FILTER_ERR_READ;
        }
        ++entriesRead;
        const ClipDirEntry entry = layout.decode(slot);
        const EntryKind* kind = findFirstChoiceKind(readable, entry.FormatCode);
        if (!kind) continue;
        result = kind->describe(entry, request);
        break;
    }
    if (result != FILTER_OK && result != FILTER_ERR_NOMEM && readable.readsBeyondFirstChoice()) {
        // The rest of the directory, from where the first choice left it: the describe moved the
        // handle, so it is found again.
        krnSeek(request->FileHandle, CLIP_HEADER_SIZE + entriesRead * layout.entrySize, KRN_SEEK_SET);
        if (readDirectoryFrom(directory, request->FileHandle, layout, entriesRead, header.EntryCount) ==
            FILTER_OK) {
            const FilterResult fallback =
                describeAnyEntry(readable, layout, directory, header.EntryCount, request);
            if (fallback == FILTER_OK || result == FILTER_ERR_FORMAT) result = fallback;
        }
    }
    moduleRelease(directory);
    if (result != FILTER_OK) return result;
    request->Info->Format = FILE_TYPE_CLIP;
    return FILTER_OK;
}

FilterResult describeAnyEntry(const ReadableFiles& readable, const ClipDirLayout& layout,
                              const uint8_t* directory, uint16_t entryCount, InfoRequest* request)
{
    FilterResult firstFailure = FILTER_ERR_FORMAT;
    for (uint32_t i = 0; i < entryCount; ++i) {
        const ClipDirEntry entry = layout.decode(directory + uint64_t{i} * layout.entrySize);
        const EntryKind* kind = findEntryKind(readable, entry.FormatCode);
        if (!kind) continue;
        const FilterResult result = kind->describe(entry, request);
        if (result == FILTER_OK || result == FILTER_ERR_NOMEM) return result;
        if (firstFailure == FILTER_ERR_FORMAT) firstFailure = result;
    }
    return firstFailure;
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
