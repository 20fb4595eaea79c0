// The text a clipboard file holds, read from its directory without the filter module, as UTF-8.
// Any thread may call readClipText at once: each call opens the file on its own handle.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "clip/clip_formats.h"
#include "clip/clip_layout.h"
#include "host/toolkit/target_bitmap.h"

namespace clp {

enum class LineEnds { Lf, CrLf };

struct ClipText {
    uint16_t formatCode = 0;  // CF_TEXT or CF_OEMTEXT: the entry the text came from
    std::string utf8;
};

// The first CF_TEXT entry's text, else the first CF_OEMTEXT one's, up to its first NUL, as UTF-8
// from Windows-1252 or code page 437, with CR LF made LF unless lineEnds is CrLf. Throws
// ToolkitError: HOST_ERR_OPEN when the file will not open, FILTER_ERR_FORMAT when it is not a
// clipboard file or has no text entry, FILTER_ERR_READ, in the module's words, when the file ends
// before the entry does (a NUL before that end does not save it, as it does not in the module),
// and HOST_ERR_TOO_LARGE for an entry the file holds that is longer than `limit`.
ClipText readClipText(const std::filesystem::path& file, LineEnds lineEnds = LineEnds::Lf,
                      uint64_t limit = toolkit::TARGET_MAX_BYTES);

}  // namespace clp
