// The text a clipboard file holds, read from its directory without the filter module, as UTF-8.
// Any thread may call readClipText and streamClipText at once: each call opens the file on its
// own handle.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "clip/clip_formats.h"
#include "clip/clip_layout.h"
#include "clip/code_pages.h"
#include "host/toolkit/clip_directory.h"
#include "host/toolkit/kernel_file.h"
#include "host/toolkit/target_bitmap.h"

namespace clp {

enum class LineEnds { Lf, CrLf };

struct ClipText {
    uint32_t formatCode = 0;  // CF_UNICODETEXT, CF_TEXT or CF_OEMTEXT: the entry the text came from
    std::string utf8;
};

// The first CF_UNICODETEXT entry's text, else the first CF_TEXT one's, else the first CF_OEMTEXT
// one's, up to its first NUL, as UTF-8 from UTF-16LE (a surrogate without its partner becoming
// U+FFFD) or the 8-bit text's code page, with CR LF made LF unless lineEnds is CrLf. The code
// pages are those the file's CF_LOCALE entry chooses (codePagesOf), Windows-1252 for CF_TEXT and
// code page 437 for CF_OEMTEXT without one. Throws
// ToolkitError: HOST_ERR_OPEN when the file will not open, FILTER_ERR_FORMAT when it is not a
// clipboard file or has no text entry, FILTER_ERR_READ, in the module's words, when the file ends
// before the entry does (a NUL before that end does not save it, as it does not in the module),
// and HOST_ERR_TOO_LARGE for an entry the file holds that is longer than `limit`.
ClipText readClipText(const std::filesystem::path& file, LineEnds lineEnds = LineEnds::Lf,
                      uint64_t limit = toolkit::TARGET_MAX_BYTES);

// How many stored bytes streamClipText reads and converts at a time.
constexpr uint32_t TEXT_BLOCK_BYTES = 64 * 1024;

struct StreamedText {
    uint32_t formatCode = 0;  // CF_UNICODETEXT, CF_TEXT or CF_OEMTEXT: the entry the text came from
    uint64_t utf8Bytes = 0;   // how many bytes of UTF-8 went to the sink
};

// The text readClipText gives, handed to sink as it is converted, a block of at most blockBytes
// stored bytes at a time, so that an entry of any size takes a few blocks of memory. The blocks
// joined are readClipText's text. It throws as readClipText does; the file shrinking while it is
// read is found only on reaching the missing bytes, after the blocks before them went to sink.
StreamedText streamClipText(const std::filesystem::path& file, LineEnds lineEnds,
                            const std::function<void(std::string_view utf8)>& sink,
                            uint64_t limit = toolkit::TARGET_MAX_BYTES,
                            uint32_t blockBytes = TEXT_BLOCK_BYTES);

// The number clp gives UTF-16LE among the code pages, as Windows does.
constexpr uint16_t UTF16LE_CODE_PAGE = 1200;

// The code pages the file's first CF_LOCALE entry chooses (its first four bytes, an LCID), or the
// default ones when it has none or one too short to hold an LCID.
CodePages codePagesOf(const toolkit::KernelFile& file, const toolkit::ClipDirectory& directory);

// What a text entry of this format is stored in: UTF16LE_CODE_PAGE for CF_UNICODETEXT, the OEM
// code page for CF_OEMTEXT, the ANSI one for CF_TEXT, CF_DSPTEXT and any other.
uint16_t textCodePage(uint32_t formatCode, const CodePages& pages);

// The entry's text up to its first NUL as UTF-8 from that code page, handed to sink a block of
// at most blockBytes stored bytes at a time, as streamClipText does; the number of bytes that went
// to sink. Throws ToolkitError(FILTER_ERR_READ) when the file ends before the entry does.
uint64_t streamTextEntry(const toolkit::KernelFile& file, const ClipDirEntry& entry, uint16_t codePage,
                         LineEnds lineEnds, const std::function<void(std::string_view utf8)>& sink,
                         uint32_t blockBytes = TEXT_BLOCK_BYTES);

}  // namespace clp
