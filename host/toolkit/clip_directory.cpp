#include "host/toolkit/clip_directory.h"

namespace toolkit {

ClipDirectory readClipDirectory(const KernelFile& file)
{
    ClipDirectory directory;
    uint8_t header[CLIP_HEADER_SIZE];
    if (file.readAt(0, header) != CLIP_HEADER_SIZE) return directory;
    const ClipFileHeader decoded = decodeClipFileHeader(header);
    directory.identifier = decoded.Identifier;
    if (decoded.Identifier != CLIP_FILE_ID) return directory;
    directory.isClipFile = true;
    directory.entryCount = decoded.EntryCount;

    // At most 65535 entries of 89 bytes: a bounded read, whatever the count says.
    std::vector<uint8_t> bytes(size_t{decoded.EntryCount} * CLIP_DIR_ENTRY_SIZE);
    const uint32_t got = file.readAt(CLIP_HEADER_SIZE, bytes);
    for (uint32_t at = 0; at + CLIP_DIR_ENTRY_SIZE <= got; at += CLIP_DIR_ENTRY_SIZE) {
        directory.entries.push_back(decodeClipDirEntry(bytes.data() + at));
    }
    return directory;
}

}  // namespace toolkit
