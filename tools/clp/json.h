// The few JSON pieces clp info prints.
// Pure functions: any thread may call them at once.
#pragma once

#include <string>
#include <string_view>

namespace clp {

// text as a quoted JSON string; any byte that does not start a valid UTF-8 sequence becomes
// U+FFFD, so the line stays valid JSON whatever a file name or a file holds.
std::string jsonString(std::string_view text);

}  // namespace clp
