// Text that came from outside (file names, stored names) made safe to print and to read back.
// Pure functions: any thread may call them at once.
#pragma once

#include <string>
#include <string_view>

namespace clp {

// Whether the bytes are well-formed UTF-8 throughout.
bool isValidUtf8(std::string_view text);
// Bytes in the well-formed UTF-8 sequence at text[at], or 0 when none starts there.
size_t utf8SequenceLength(std::string_view text, size_t at);

// A file name as it can be shown on a terminal: unchanged unless it holds a control character,
// which could move the cursor or forge a line, or a byte that is not UTF-8; then the whole name
// in the shell's $'...' quoting, such bytes as octal escapes, as ls shows such names, so that it
// can be pasted back into a command.
std::string printableFileName(std::string_view name);

// The bytes in base64 (RFC 4648, with padding).
std::string base64(std::string_view bytes);

}  // namespace clp
