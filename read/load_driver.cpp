// The load driver: open the named file, read its directory, and decode its entries in
// directory order into the host's one target bitmap.
#include "kernel/kernel.h"
#include "read/entry_kinds.h"
#include "read/module_heap.h"
#include "read/readers.h"

namespace {

constexpr int32_t LOAD_OPEN_FLAGS = KRN_O_BINARY | KRN_O_RDONLY;

// Every first-choice entry in directory order, one pass each.
FilterResult decodeFirstChoices(const ReadableFiles& readable, LoadRequest* request, int32_t handle,
                                const ClipDirLayout& layout, const uint8_t* directory, uint16_t entryCount)
{
    LoadPalettes palettes;
    for (uint32_t i = 0; i < entryCount; ++i) {
        const ClipDirEntry entry = layout.decode(directory + uint64_t{i} * layout.entrySize);
        const EntryKind* kind = findFirstChoiceKind(readable, entry.FormatCode);
        if (!kind) continue;
        const FilterResult result = kind->load(request, &palettes, handle, entry);
        if (result != FILTER_OK) return result;
    }
    return FILTER_OK;
}

// The probe's answer for the entry, as it was when it chose the picture.
FilterResult describeEntry(const EntryKind& kind, const ClipDirEntry& entry, int32_t handle)
{
    FileInfoRecord info{};
    InfoRequest probe{};
    probe.Info = &info;
    probe.FileHandle = handle;
    return kind.describe(entry, &probe);
}

// The first first-choice entry's describe; FILTER_ERR_FORMAT when there is none.
FilterResult describeFirstChoice(const ReadableFiles& readable, int32_t handle, const ClipDirLayout& layout,
                                 const uint8_t* directory, uint16_t entryCount)
{
    for (uint32_t i = 0; i < entryCount; ++i) {
        const ClipDirEntry entry = layout.decode(directory + uint64_t{i} * layout.entrySize);
        const EntryKind* kind = findFirstChoiceKind(readable, entry.FormatCode);
        if (kind) return describeEntry(*kind, entry, handle);
    }
    return FILTER_ERR_FORMAT;
}

// The entry the probe fell back to, alone: the first of any kind that can be described. Running
// out of memory ends the search, as it ends the probe's, so no other entry stands in.
FilterResult decodeFallback(const ReadableFiles& readable, LoadRequest* request, int32_t handle,
                            const ClipDirLayout& layout, const uint8_t* directory, uint16_t entryCount)
{
    for (uint32_t i = 0; i < entryCount; ++i) {
        const ClipDirEntry entry = layout.decode(directory + uint64_t{i} * layout.entrySize);
        const EntryKind* kind = findEntryKind(readable, entry.FormatCode);
        if (!kind) continue;
        const FilterResult described = describeEntry(*kind, entry, handle);
        if (described == FILTER_ERR_NOMEM) return described;
        if (described != FILTER_OK) continue;
        LoadPalettes palettes;
        return kind->load(request, &palettes, handle, entry);
    }
    return FILTER_ERR_FORMAT;
}

FilterResult decodeEntries(const ReadableFiles& readable, LoadRequest* request, int32_t handle,
                           const ClipDirLayout& layout, const uint8_t* directory, uint16_t entryCount)
{
    if (!readable.readsBeyondFirstChoice())
        return decodeFirstChoices(readable, request, handle, layout, directory, entryCount);
    const FilterResult firstChoice = describeFirstChoice(readable, handle, layout, directory, entryCount);
    if (firstChoice == FILTER_OK)
        return decodeFirstChoices(readable, request, handle, layout, directory, entryCount);
    if (firstChoice == FILTER_ERR_NOMEM) return firstChoice;
    return decodeFallback(readable, request, handle, layout, directory, entryCount);
}

// Everything after the open, so that the file is closed on one path whatever happens.
FilterResult loadOpenFile(const ReadableFiles& readable, LoadRequest* request, int32_t handle)
{
    uint8_t bytes[CLIP_HEADER_SIZE];
    if (readAt(handle, 0, bytes, CLIP_HEADER_SIZE) != FILTER_OK) return FILTER_ERR_READ;
    const ClipFileHeader header = decodeClipFileHeader(bytes);
    const ClipDirLayout* layout = findLayout(readable, header.Identifier);
    if (!layout) return FILTER_ERR_FORMAT;

    uint8_t* directory =
        static_cast<uint8_t*>(moduleAllocate(uint64_t{header.EntryCount} * layout->entrySize));
    if (!directory) return FILTER_ERR_NOMEM;
    FilterResult result = readDirectory(directory, handle, *layout, header.EntryCount);
    if (result == FILTER_OK)
        result = decodeEntries(readable, request, handle, *layout, directory, header.EntryCount);
    moduleRelease(directory);
    return result;
}

}  // namespace

FilterResult loadFile(const ReadableFiles& readable, LoadRequest* request)
{
    // The target takes rows as a clipboard file stores them, so only a stored depth will do.
    if (!isStoredBitsPerPixel(request->Bitmap->BitsPerPixel)) return FILTER_ERR_BPP;
    if (!request->FileName) return FILTER_ERR_NONAME;
    const int32_t handle = krnOpen(request->FileName, LOAD_OPEN_FLAGS, KRN_S_IREAD);
    if (handle < 0) return FILTER_ERR_OPEN;
    const FilterResult result = loadOpenFile(readable, request, handle);
    krnClose(handle);
    return result;
}

FilterResult readDirectory(uint8_t* directory, int32_t handle, const ClipDirLayout& layout,
                           uint16_t entryCount)
{
    return readDirectoryFrom(directory, handle, layout, 0, entryCount);
}

FilterResult readDirectoryFrom(uint8_t* directory, int32_t handle, const ClipDirLayout& layout,
                               uint32_t first, uint16_t entryCount)
{
    for (uint32_t i = first; i < entryCount; ++i) {
        uint8_t* slot = directory + uint64_t{i} * layout.entrySize;
        if (krnRead(handle, slot, layout.entrySize) != layout.entrySize) return FILTER_ERR_READ;
    }
    return FILTER_OK;
}
