#include "tools/clp/clip_text.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "abi/host_records.h"
#include "clip/clip_formats.h"
#include "clip/code_pages.h"
#include "clip/text_encoding.h"
#include "clip/unicode_units.h"
#include "host/toolkit/clip_directory.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/kernel_file.h"
#include "host/toolkit/result_text.h"
#include "host/toolkit/toolkit_error.h"
#include "tools/clp/double_byte_text.h"

namespace clp {

using namespace toolkit;

namespace {

const ClipDirEntry* firstEntry(const ClipDirectory& directory, uint32_t formatCode)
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

// Makes CR LF LF across the blocks of a text: a CR that ends a block waits for the next one's
// first byte. CR and LF are the same bytes in the UTF-8 of every code page, and no other
// character's UTF-8 holds them, so the converted text can be searched byte by byte.
class LfLineEnds {
public:
    std::string block(std::string_view text)
    {
        std::string out;
        out.reserve(text.size() + 1);
        if (pendingCr_ && !text.empty()) {
            if (text.front() != '\n') out += '\r';
            pendingCr_ = false;
        }
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r') {
                if (i + 1 == text.size()) {
                    pendingCr_ = true;
                    continue;
                }
                if (text[i + 1] == '\n') continue;
            }
            out += text[i];
        }
        return out;
    }

    // The CR the text ended with, which no LF follows.
    std::string end() { return std::exchange(pendingCr_, false) ? "\r" : ""; }

private:
    bool pendingCr_ = false;
};

// UTF-16LE made UTF-8 a block at a time: a byte or a high surrogate that ends a block waits for
// the next one. A NUL unit ends the text; a surrogate without its partner becomes U+FFFD.
class Utf16Text {
public:
    // The block's text as UTF-8, and whether a NUL ended the text in it.
    std::pair<std::string, bool> block(std::span<const uint8_t> bytes)
    {
        std::string out;
        for (const uint8_t byte : bytes) {
            if (lowByte_ < 0) {
                lowByte_ = byte;
                continue;
            }
            const auto unit = static_cast<char16_t>(lowByte_ | byte << 8);
            lowByte_ = -1;
            if (unit == 0) return {out + end(), true};
            addUnit(out, unit);
        }
        return {out, false};
    }

    // What a high surrogate left waiting at the end of the text becomes; an odd last byte is no
    // character.
    std::string end()
    {
        std::string out;
        if (std::exchange(highSurrogate_, 0) != 0) appendCharacter(out, REPLACEMENT);
        return out;
    }

private:
    static constexpr char32_t REPLACEMENT = 0xFFFD;

    static void appendCharacter(std::string& out, char32_t c)
    {
        char bytes[4];
        out.append(bytes, encodeUtf8(c, bytes));
    }

    void addUnit(std::string& out, char16_t unit)
    {
        const bool high = unit >= 0xD800 && unit <= 0xDBFF, low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (highSurrogate_ != 0) {
            const char16_t first = std::exchange(highSurrogate_, 0);
            if (low) {
                appendCharacter(out, 0x10000 + ((char32_t{first} - 0xD800) << 10) + (unit - 0xDC00));
                return;
            }
            appendCharacter(out, REPLACEMENT);
        }
        if (high) {
            highSurrogate_ = unit;
        } else {
            appendCharacter(out, low ? REPLACEMENT : char32_t{unit});
        }
    }

    int lowByte_ = -1;  // a unit's first byte, while its second is yet to come
    char16_t highSurrogate_ = 0;
};

// The text entry clp reads: Unicode text, where the file has it, holds every character its
// writer had; then the 8-bit texts, CF_TEXT before CF_OEMTEXT.
const ClipDirEntry* textEntry(const ClipDirectory& directory)
{
    for (const uint32_t format : {uint32_t{CF_UNICODETEXT}, uint32_t{CF_TEXT}, uint32_t{CF_OEMTEXT}}) {
        if (const ClipDirEntry* entry = firstEntry(directory, format)) return entry;
    }
    return nullptr;
}

}  // namespace

CodePages codePagesOf(const KernelFile& file, const ClipDirectory& directory)
{
    const ClipDirEntry* locale = firstEntry(directory, CF_LOCALE);
    uint8_t lcid[4];
    if (locale == nullptr || locale->DataLength < sizeof lcid ||
        file.readAt(locale->DataOffset, lcid) != sizeof lcid)
        return {};
    return codePagesOfLocale(uint32_t{lcid[0]} | uint32_t{lcid[1]} << 8 | uint32_t{lcid[2]} << 16 |
                             uint32_t{lcid[3]} << 24);
}

uint16_t textCodePage(uint32_t formatCode, const CodePages& pages)
{
    if (formatCode == CF_UNICODETEXT) return UTF16LE_CODE_PAGE;
    return formatCode == CF_OEMTEXT ? pages.oem : pages.ansi;
}

uint64_t streamTextEntry(const KernelFile& file, const ClipDirEntry& entry, uint16_t codePage,
                         LineEnds lineEnds, const std::function<void(std::string_view utf8)>& sink,
                         uint32_t blockBytes)
{
    if (!blockIsReadable(file, entry)) throwFileEndsFirst();
    // The text ends at its first NUL, so the rest is left unread.
    uint64_t utf8Bytes = 0;
    const auto give = [&](const std::string& utf8) {
        if (utf8.empty()) return;
        sink(utf8);
        utf8Bytes += utf8.size();
    };
    LfLineEnds lfLineEnds;
    Utf16Text utf16;
    std::optional<DoubleByteText> doubleByte;
    if (isDoubleByteCodePage(codePage)) doubleByte.emplace(codePage);
    const auto giveText = [&](const std::string& utf8) {
        give(lineEnds == LineEnds::Lf ? lfLineEnds.block(utf8) : utf8);
    };
    std::vector<uint8_t> block;
    bool ended = false;
    for (uint32_t done = 0; done < entry.DataLength && !ended;) {
        block.resize(std::min(std::max(blockBytes, 1u), entry.DataLength - done));
        const uint32_t got = file.readAt(entry.DataOffset + done, block);
        if (codePage == UTF16LE_CODE_PAGE) {
            auto [utf8, nul] = utf16.block(std::span(block).first(got));
            ended = nul;
            giveText(utf8);
        } else {
            const auto end = std::find(block.begin(), block.begin() + got, uint8_t{0});
            ended = end != block.begin() + got;
            const std::string_view bytes(reinterpret_cast<const char*>(block.data()),
                                         static_cast<size_t>(end - block.begin()));
            if (doubleByte) {
                giveText(doubleByte->block(bytes));
                if (ended) giveText(doubleByte->end());
            } else {
                giveText(codePageToUtf8(codePage, bytes));
            }
        }
        if (!ended && got < block.size()) throwFileEndsFirst();  // the file shrank while it was read
        done += got;
    }
    giveText(utf16.end());
    if (doubleByte) giveText(doubleByte->end());
    give(lfLineEnds.end());
    return utf8Bytes;
}

StreamedText streamClipText(const std::filesystem::path& path, LineEnds lineEnds,
                            const std::function<void(std::string_view utf8)>& sink, uint64_t limit,
                            uint32_t blockBytes)
{
    const KernelFile file(path);
    if (!file.isOpen()) throw ToolkitError(HOST_ERR_OPEN, "cannot open: " + file.openFailure());
    const ClipDirectory directory = readClipDirectory(file);
    if (!directory.isClipFile) throw ToolkitError(FILTER_ERR_FORMAT, "not a clipboard file");
    const ClipDirEntry* entry = textEntry(directory);
    if (entry == nullptr) throw ToolkitError(FILTER_ERR_FORMAT, "no text entry");
    // A length the file does not hold is refused first, so that a claim of 4 GiB in a small file
    // is named for what it is, not as too large.
    if (!blockIsReadable(file, *entry)) throwFileEndsFirst();
    if (entry->DataLength > limit) throw ToolkitError(HOST_ERR_TOO_LARGE, "the text entry is too large");
    const uint16_t codePage = textCodePage(entry->FormatCode, codePagesOf(file, directory));
    return {.formatCode = entry->FormatCode,
            .utf8Bytes = streamTextEntry(file, *entry, codePage, lineEnds, sink, blockBytes)};
}

ClipText readClipText(const std::filesystem::path& path, LineEnds lineEnds, uint64_t limit)
{
    ClipText text;
    text.formatCode = streamClipText(
                          path, lineEnds, [&](std::string_view utf8) { text.utf8 += utf8; }, limit)
                          .formatCode;
    return text;
}

}  // namespace clp
