#include <cstdint>

#include "kernel/kernel.h"
#include "read/readers.h"

FilterResult readAt(int32_t handle, uint64_t offset, void* buffer, uint32_t count)
{
    if (offset > UINT32_MAX) return FILTER_ERR_READ;
    krnSeek(handle, static_cast<uint32_t>(offset), KRN_SEEK_SET);
    return krnRead(handle, buffer, count) == count ? FILTER_OK : FILTER_ERR_READ;
}

bool blockIsReadable(int32_t handle, uint64_t offset, uint64_t length)
{
    if (length == 0) return true;
    uint8_t lastByte;
    return readAt(handle, offset + length - 1, &lastByte, 1) == FILTER_OK;
}

FilterResult findClipEntry(int32_t handle, uint32_t formatCode, ClipDirEntry* found)
{
    uint8_t bytes[CLIP_HEADER_SIZE];
    if (readAt(handle, 0, bytes, CLIP_HEADER_SIZE) != FILTER_OK) return FILTER_ERR_READ;
    const ClipFileHeader header = decodeClipFileHeader(bytes);
    const ClipDirLayout* layout = clipDirLayout(header.Identifier);
    if (!layout) return FILTER_ERR_FORMAT;
    uint8_t slot[NT_CLIP_DIR_ENTRY_SIZE];
    for (uint32_t i = 0; i < header.EntryCount; ++i) {
        if (krnRead(handle, slot, layout->entrySize) != layout->entrySize) return FILTER_ERR_READ;
        const ClipDirEntry entry = layout->decode(slot);
        if (entry.FormatCode != formatCode) continue;
        *found = entry;
        return FILTER_OK;
    }
    return FILTER_ERR_FORMAT;
}
