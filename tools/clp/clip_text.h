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
#include "host/toolkit/target_bitmap.h"

namespace clp {

enum class LineEnds { Lf, CrLf };

struct ClipText {
    uint32_t formatCode = 0;  // CF_UNICODETEXT, CF_TEXT or CF_OEMTEXT: the entry the text came from
    std::string utf8;
};

// The first CF_UNICODETEXT entry's text, else the first CF_TEXT one's, else the first CF_OEMTEXT
// one's, up to its first NUL, as UTF-8 from UTF-16LE (a surrogate without its partner becoming
// U+FFFD), Windows-1252 or code page 437, with CR LF made LF unless lineEnds is CrLf. Throws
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

}  // namespace clp
