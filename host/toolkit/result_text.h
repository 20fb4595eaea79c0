// Names and words for every result code a probe, a load or the host can end with.
// The table never changes: any thread may call describeResult at once.
#pragma once

#include <cstdint>
#include <string>

namespace toolkit {

struct ResultText {
    std::string name;   // e.g. "FILTER_ERR_FORMAT"; "code N" for a value nobody defines
    std::string words;  // what went wrong, in a phrase that fits after "file: "
};

// Module codes first, then the kernel's codes that differ from them, then the host's.
ResultText describeResult(int32_t code);

}  // namespace toolkit
