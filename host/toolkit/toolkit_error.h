// The failure the toolkit throws: a result code and what it means for this file.
// A plain value: any thread may make, copy and read one.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "host/toolkit/result_text.h"

namespace toolkit {

class ToolkitError : public std::runtime_error {
public:
    // Without a detail, the message is the code's own words.
    explicit ToolkitError(int32_t code, const std::string& detail = {})
        : std::runtime_error(detail.empty() ? describeResult(code).words : detail), code_(code)
    {
    }
    int32_t code() const { return code_; }

private:
    int32_t code_;
};

}  // namespace toolkit
