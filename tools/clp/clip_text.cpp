#include "tools/clp/clip_text.h"

#include <algorithm>
#include <span>
#include <vector>

#include "abi/host_records.h"
#include "clip/clip_formats.h"
#include "clip/text_encoding.h"
#include "host/toolkit/clip_directory.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/kernel_file.h"
#include "host/toolkit/result_text.h"
#include "host/toolkit/toolkit_error.h"

namespace clp {

using namespace toolkit;

namespace {

const ClipDirEntry* firstEntry(const ClipDirectory& directory, uint16_t formatCode)
{
    const auto found = std::find_if(directory.entries.begin(), directory.entries.end(),
                                    [&](const ClipDirEntry& e) { return e.FormatCode == formatCode; });
    return found == directory.entries.end() ? nullptr : &*found;
}

// What the module answers for an entry the file cannot hold: the same fault gets the same words.
[[noreturn]] void throwFileEndsFirst()
{
    throw ToolkitError(FILTER_ERR_READ, describeResult(FILTER_ERR_READ).words);
}

// Whether the entry's last byte is in the file, as the module asks before it sizes a buffer.
bool blockIsReadable(const KernelFile& file, const ClipDirEntry& entry)
{
    if (entry.DataLength == 0) return true;
    const uint64_t last = uint64_t{entry.DataOffset} + entry.DataLength - 1;
    uint8_t byte = 0;
    return last <= UINT32_MAX && file.readAt(static_cast<uint32_t>(last), std::span(&byte, 1)) == 1;
}

std::string withLfLineEnds(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

}  // namespace

ClipText readClipText(const std::filesystem::path& path, LineEnds lineEnds, uint64_t limit)
{
    const KernelFile file(path);
    if (!file.isOpen()) throw ToolkitError(HOST_ERR_OPEN, "cannot open: " + file.openFailure());
    const ClipDirectory directory = readClipDirectory(file);
    if (!directory.isClipFile) throw ToolkitError(FILTER_ERR_FORMAT, "not a clipboard file");
    const ClipDirEntry* entry = firstEntry(directory, CF_TEXT);
    if (entry == nullptr) entry = firstEntry(directory, CF_OEMTEXT);
    if (entry == nullptr) throw ToolkitError(FILTER_ERR_FORMAT, "no text entry");
    // A length the file does not hold is refused first, so that a claim of 4 GiB in a small file
    // is named for what it is, not as too large.
    if (!blockIsReadable(file, *entry)) throwFileEndsFirst();
    if (entry->DataLength > limit) throw ToolkitError(HOST_ERR_TOO_LARGE, "the text entry is too large");

    // The text ends at its first NUL, so it is read in pieces and the rest left unread.
    constexpr uint32_t PIECE = 64 * 1024;
    std::string bytes;
    std::vector<uint8_t> piece;
    bool ended = false;
    for (uint32_t done = 0; done < entry->DataLength && !ended;) {
        piece.resize(std::min(PIECE, entry->DataLength - done));
        const uint32_t got = file.readAt(entry->DataOffset + done, piece);
        const auto end = std::find(piece.begin(), piece.begin() + got, uint8_t{0});
        ended = end != piece.begin() + got;
        bytes.append(piece.begin(), end);
        if (!ended && got < piece.size()) throwFileEndsFirst();  // the file shrank while it was read
        done += got;
    }

    ClipText text{.formatCode = entry->FormatCode, .utf8 = {}};
    text.utf8 = entry->FormatCode == CF_TEXT ? windows1252ToUtf8(bytes) : codePage437ToUtf8(bytes);
    if (lineEnds == LineEnds::Lf) text.utf8 = withLfLineEnds(text.utf8);
    return text;
}

}  // namespace clp
