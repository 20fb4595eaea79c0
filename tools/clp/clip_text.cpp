#include "tools/clp/clip_text.h"

#include <algorithm>
#include <vector>

#include "abi/host_records.h"
#include "clip/clip_formats.h"
#include "clip/text_encoding.h"
#include "host/toolkit/clip_directory.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/kernel_file.h"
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
    if (entry->DataLength > limit) throw ToolkitError(HOST_ERR_TOO_LARGE, "the text entry is too large");

    // The text ends at its first NUL, so it is read in pieces and the rest left unread.
    constexpr uint32_t PIECE = 64 * 1024;
    std::string bytes;
    std::vector<uint8_t> piece;
    bool ended = false;
    for (uint32_t done = 0; done < entry->DataLength && !ended;) {
        piece.resize(std::min(PIECE, entry->DataLength - done));
        if (uint64_t{entry->DataOffset} + done > UINT32_MAX)
            throw ToolkitError(FILTER_ERR_READ, "the text entry is cut short");
        const uint32_t got = file.readAt(entry->DataOffset + done, piece);
        const auto end = std::find(piece.begin(), piece.begin() + got, uint8_t{0});
        ended = end != piece.begin() + got;
        bytes.append(piece.begin(), end);
        if (!ended && got < piece.size()) throw ToolkitError(FILTER_ERR_READ, "the text entry is cut short");
        done += got;
    }

    ClipText text{.formatCode = entry->FormatCode, .utf8 = {}};
    text.utf8 = entry->FormatCode == CF_TEXT ? windows1252ToUtf8(bytes) : codePage437ToUtf8(bytes);
    if (lineEnds == LineEnds::Lf) text.utf8 = withLfLineEnds(text.utf8);
    return text;
}

}  // namespace clp
