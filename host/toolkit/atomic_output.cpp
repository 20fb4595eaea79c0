#include "host/toolkit/atomic_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "host/toolkit/host_codes.h"
#include "host/toolkit/toolkit_error.h"

namespace {

[[noreturn]] void failOutput(const std::string& what, int error)
{
    throw ToolkitError(HOST_ERR_OUTPUT, "cannot " + what + ": " + std::strerror(error));
}

// A hidden file beside the output that is removed unless it was renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& target)
    {
        const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(random()));
            path_ = folder / ("." + target.filename().string() + suffix);
            fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0) return;
            if (errno != EEXIST) failOutput("create a temporary file beside it", errno);
        }
        failOutput("create a temporary file beside it", EEXIST);
    }
    ~TemporaryFile()
    {
        if (fd_ >= 0) close(fd_);
        if (!renamed_) unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    void write(std::span<const uint8_t> bytes)
    {
        while (!bytes.empty()) {
            const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) failOutput("write it", errno);
            bytes = bytes.subspan(static_cast<size_t>(written));
        }
    }

    const std::filesystem::path& path() const { return path_; }

    void renameTo(const std::filesystem::path& target)
    {
        if (fsync(fd_) != 0) failOutput("write it to disk", errno);
        const int fd = fd_;
        fd_ = -1;
        if (close(fd) != 0) failOutput("write it", errno);
        if (rename(path_.c_str(), target.c_str()) != 0) failOutput("put it in place", errno);
        renamed_ = true;
    }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    bool renamed_ = false;
};

}  // namespace

void writeFileAtomically(const std::filesystem::path& path,
                         std::initializer_list<std::span<const uint8_t>> parts)
{
    TemporaryFile temporary(path);
    for (std::span<const uint8_t> part : parts) temporary.write(part);
    temporary.renameTo(path);
}

void fillFileAtomically(const std::filesystem::path& path,
                        const std::function<void(const std::filesystem::path& temporary)>& fill)
{
    TemporaryFile temporary(path);
    fill(temporary.path());
    temporary.renameTo(path);
}
