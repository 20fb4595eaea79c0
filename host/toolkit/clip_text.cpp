/*
 * Pulls the text out of a clipboard file as UTF-8. The directory is read first and an entry chosen
 * from it, CF_TEXT before CF_OEMTEXT_CODE; its bytes are gathered up to the first NUL, and only
 * then converted by the code page that goes with the format. Line ends are changed last, on the
 * UTF-8. Failures leave as ToolkitError, so no partial text is returned.
 */
#include "host/toolkit/clip_text.h"

#include <algorithm>
#include <array>
#include <vector>

#include "filter/host_records.h"
#include "host/toolkit/clip_directory.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/kernel_file.h"
#include "host/toolkit/text_encoding.h"
#include "host/toolkit/toolkit_error.h"

namespace {

// Code page 437, 0x80 to 0xFF.
constexpr std::array<char16_t, 128> codePage437High{
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Writes at most three bytes, so c must be below 0x10000; the code page table's char16_t entries
// keep to that. 0x00E9 becomes C3 A9, and 0x2502 becomes E2 94 82.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The result points into directory.entries, so the directory must outlive it unchanged. Of several
// entries with the same format, the first in directory order wins.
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
        // Only a CR directly before an LF is dropped. A lone CR stays, so "a\r\r\nb" becomes
        // "a\r\nb".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

}  // namespace

std::string codePage437ToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        // char may be signed, so the byte is made unsigned before it is compared or used as an
        // index: 0x82 looks up slot 2, which is 0x00E9.
        const auto code = static_cast<uint8_t>(c);
        appendUtf8(out, code < 0x80 ? char32_t{code} : char32_t{codePage437High[code - 0x80]});
    }
    return out;
}

ClipText readClipText(const std::filesystem::path& path, LineEnds lineEnds, uint64_t limit)
{
    const KernelFile file(path);
    if (!file.isOpen()) throw ToolkitError(HOST_ERR_OPEN, "cannot open: " + file.openFailure());
    const ClipDirectory directory = readClipDirectory(file);
    if (!directory.isClipFile) throw ToolkitError(FILTER_ERR_FORMAT, "not a clipboard file");
    const ClipDirEntry* entry = firstEntry(directory, CF_TEXT);
    if (entry == nullptr) entry = firstEntry(directory, CF_OEMTEXT_CODE);
    if (entry == nullptr) throw ToolkitError(FILTER_ERR_FORMAT, "no text entry");
    // The limit applies to the length the entry states, before anything is read; a short text in
    // an oversized entry is refused too.
    if (entry->DataLength > limit) throw ToolkitError(HOST_ERR_TOO_LARGE, "the text entry is too large");

    // The text ends at its first NUL, so it is read in pieces and the rest left unread.
    constexpr uint32_t PIECE = 64 * 1024;
    std::string bytes;
    std::vector<uint8_t> piece;
    bool ended = false;
    for (uint32_t done = 0; done < entry->DataLength && !ended;) {
        piece.resize(std::min(PIECE, entry->DataLength - done));
        // The sum is checked in 64 bits because the 32-bit offset passed to readAt would wrap
        // round to the start of the file.
        if (uint64_t{entry->DataOffset} + done > UINT32_MAX)
            throw ToolkitError(FILTER_ERR_READ, "the text entry is cut short");
        const uint32_t got = file.readAt(entry->DataOffset + done, piece);
        // The search stops at got, since the bytes of piece after it did not come from this read.
        const auto end = std::find(piece.begin(), piece.begin() + got, uint8_t{0});
        ended = end != piece.begin() + got;
        bytes.append(piece.begin(), end);
        // A short read matters only when no NUL was found, so a file cut off after the terminator
        // still gives its text. This also ends the loop when nothing more can be read: piece is
        // never empty here, so a got of 0 throws.
        if (!ended && got < piece.size()) throw ToolkitError(FILTER_ERR_READ, "the text entry is cut short");
        done += got;
    }

    ClipText text{.formatCode = entry->FormatCode, .utf8 = {}};
    text.utf8 = entry->FormatCode == CF_TEXT ? windows1252ToUtf8(bytes) : codePage437ToUtf8(bytes);
    if (lineEnds == LineEnds::Lf) text.utf8 = withLfLineEnds(text.utf8);
    return text;
}
