// An input as the module can open it: a regular file by its own name; standard input, a FIFO or
// another file that can be read only once, first read whole into an in-memory file.
// ModuleInputs may be made on several threads at once, though only one can read standard input.
#pragma once

#include <filesystem>
#include <optional>

#include "host/toolkit/memory_file.h"

namespace clp {

class ModuleInput {
public:
    // Reads the input into memory when it has to be. Throws ToolkitError: HOST_ERR_OPEN when it
    // cannot be read, HOST_ERR_TOO_LARGE when it passes the toolkit's size limit.
    explicit ModuleInput(const std::filesystem::path& given);

    // The name to hand the module.
    const std::filesystem::path& path() const { return memory_ ? memory_->path() : given_; }

private:
    std::filesystem::path given_;
    std::optional<toolkit::MemoryFile> memory_;
};

}  // namespace clp
