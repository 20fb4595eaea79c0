// A file opened through the imaging kernel, read-only, as a host hands one to fltInfo.
// One KernelFile is used by one thread at a time: readAt is const, but it seeks and then reads
// the one shared position. Separate KernelFiles may be read from several threads at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace toolkit {

class KernelFile {
public:
    // Opens with the flags a host uses for a probe: untranslated bytes, read only.
    explicit KernelFile(const std::filesystem::path& path);
    ~KernelFile();
    KernelFile(const KernelFile&) = delete;
    KernelFile& operator=(const KernelFile&) = delete;

    bool isOpen() const { return handle_ >= 0; }
    int32_t handle() const { return handle_; }
    // The system's reason when the open failed; empty when it gave none.
    const std::string& openFailure() const { return openFailure_; }

    // Bytes read into the front of buffer; fewer than its size at the end of the file.
    uint32_t readAt(uint32_t offset, std::span<uint8_t> buffer) const;

private:
    int32_t handle_ = -1;
    std::string openFailure_;
};

}  // namespace toolkit
