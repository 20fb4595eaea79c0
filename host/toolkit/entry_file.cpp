#include "host/toolkit/entry_file.h"

#include <algorithm>
#include <vector>

#include "host/toolkit/host_codes.h"
#include "host/toolkit/result_text.h"
#include "host/toolkit/target_bitmap.h"
#include "host/toolkit/toolkit_error.h"

namespace toolkit {

namespace {

void putU32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// An NT entry: 32-bit code, length and offset, then a name of NUL units.
void encodeNtEntry(const ClipDirEntry& entry, uint8_t* bytes)
{
    std::fill(bytes, bytes + NT_CLIP_DIR_ENTRY_SIZE, uint8_t{0});
    putU32(bytes, entry.FormatCode);
    putU32(bytes + 4, entry.DataLength);
    putU32(bytes + 8, entry.DataOffset);
}

}  // namespace

MemoryFile entryFile(const KernelFile& file, uint16_t identifier, std::span<const ClipDirEntry> entries)
{
    const ClipDirLayout* layout = clipDirLayout(identifier);
    if (layout == nullptr) throw ToolkitError(FILTER_ERR_FORMAT, "not a clipboard file");
    uint64_t total = CLIP_HEADER_SIZE + uint64_t{layout->entrySize} * entries.size();
    for (const ClipDirEntry& entry : entries) total += entry.DataLength;
    if (total > TARGET_MAX_BYTES) throw ToolkitError(HOST_ERR_TOO_LARGE, "the entry is too large");

    std::vector<uint8_t> head(CLIP_HEADER_SIZE + size_t{layout->entrySize} * entries.size());
    encodeClipFileHeader({identifier, static_cast<uint16_t>(entries.size())}, head.data());
    uint32_t offset = static_cast<uint32_t>(head.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        ClipDirEntry moved = entries[i];
        moved.DataOffset = offset;
        uint8_t* at = head.data() + CLIP_HEADER_SIZE + i * layout->entrySize;
        if (identifier == CLIP_FILE_ID)
            encodeClipDirEntry(moved, at);
        else
            encodeNtEntry(moved, at);
        offset += moved.DataLength;
    }
    MemoryFile out;
    out.append(head);
    std::vector<uint8_t> block;
    for (const ClipDirEntry& entry : entries) {
        for (uint32_t done = 0; done < entry.DataLength;) {
            block.resize(std::min<uint32_t>(entry.DataLength - done, 1u << 16));
            const uint64_t from = uint64_t{entry.DataOffset} + done;
            if (from > UINT32_MAX || file.readAt(static_cast<uint32_t>(from), block) != block.size())
                throw ToolkitError(FILTER_ERR_READ, describeResult(FILTER_ERR_READ).words);
            out.append(block);
            done += static_cast<uint32_t>(block.size());
        }
    }
    return out;
}

}  // namespace toolkit
