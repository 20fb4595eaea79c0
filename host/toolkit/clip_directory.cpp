/*
 * Lists a clipboard file's directory without throwing on a short or foreign one: the header's
 * identifier picks the layout, which gives the entry size and decoder. That same identifier later
 * decides how names are decoded, so an entry must be named through the directory it came from.
 */
#include "host/toolkit/clip_directory.h"

#include "clip/text_encoding.h"

namespace toolkit {

std::string ClipDirectory::nameOf(const ClipDirEntry& entry) const
{
    const std::string_view stored = fieldText(entry.FormatName);
    return identifier == CLIP_FILE_ID ? windows1252ToUtf8(stored) : std::string(stored);
}

std::string ClipDirectory::printableNameOf(const ClipDirEntry& entry) const
{
    const std::string_view stored = fieldText(entry.FormatName);
    return identifier == CLIP_FILE_ID ? printableWindows1252(stored) : printableUtf8(stored);
}

ClipDirectory readClipDirectory(const KernelFile& file)
{
    ClipDirectory directory;
    uint8_t header[CLIP_HEADER_SIZE];
    if (file.readAt(0, header) != CLIP_HEADER_SIZE) return directory;
    const ClipFileHeader decoded = decodeClipFileHeader(header);
    directory.identifier = decoded.Identifier;
    const ClipDirLayout* layout = clipDirLayout(decoded.Identifier);
    if (!layout) return directory;
    directory.isClipFile = true;
    directory.entryCount = decoded.EntryCount;

    // At most 65535 entries of 172 bytes: a bounded read, whatever the count says.
    std::vector<uint8_t> bytes(size_t{decoded.EntryCount} * layout->entrySize);
    const uint32_t got = file.readAt(CLIP_HEADER_SIZE, bytes);
    directory.entries.reserve(got / layout->entrySize);
    // Only whole entries are decoded, and a partial last one is dropped. With 172-byte entries,
    // 400 bytes read give two, so complete() is false if the header promised three.
    for (uint32_t at = 0; at + layout->entrySize <= got; at += layout->entrySize) {
        directory.entries.push_back(layout->decode(bytes.data() + at));
    }
    return directory;
}

}  // namespace toolkit
