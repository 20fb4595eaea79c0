// An input as the module can open it: a regular file by its own name; standard input, a FIFO or
// another file that can be read only once, first read whole into an in-memory file.
// ModuleInputs may be made on several threads at once, though only one can read standard input,
// and only one of those that read a clipboard file from a stream holds it at a time: the others
// wait for it to go before they read past the file's header.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>

#include "host/toolkit/memory_file.h"

namespace clp {

class ModuleInput {
public:
    // Reads the input into memory when it has to be, after any other ModuleInput holding a
    // stream's clipboard file has gone. Throws ToolkitError: HOST_ERR_OPEN when it cannot be
    // read, HOST_ERR_TOO_LARGE when it passes the toolkit's size limit.
    explicit ModuleInput(const std::filesystem::path& given);

    // The name to hand the module.
    const std::filesystem::path& path() const { return memory_ ? memory_->path() : given_; }

private:
    void readStream(int descriptor);

    std::filesystem::path given_;
    std::unique_lock<std::mutex> streamTurn_;  // released after memory_ goes, declared before it
    std::optional<toolkit::MemoryFile> memory_;
};

}  // namespace clp
