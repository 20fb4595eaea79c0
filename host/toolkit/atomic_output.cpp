#include "host/toolkit/atomic_output.h"

#include <fcntl.h>
#include <sys/stat.h>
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

// The file a write to path replaces: through a symbolic link, the file it points to, so that
// the link stays a link.
std::filesystem::path replacedFile(const std::filesystem::path& path)
{
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(path, error);
    return error ? path : real;
}

// A hidden file beside the output that is removed unless it was renamed into place. Its name
// has a fixed length, so any name the output may have, it may have too.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& target)
    {
        const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            char name[24];
            std::snprintf(name, sizeof name, ".clp-%08x.tmp", static_cast<unsigned>(random()));
            path_ = folder / name;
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

    // A file that is replaced keeps its permissions.
    void renameTo(const std::filesystem::path& target)
    {
        struct stat existing;
        if (stat(target.c_str(), &existing) == 0 && fchmod(fd_, existing.st_mode & 07777) != 0)
            failOutput("give it the permissions of the file it replaces", errno);
        if (fsync(fd_) != 0) failOutput("write it to disk", errno);
        const int fd = fd_;
        fd_ = -1;
        if (close(fd) != 0) failOutput("write it", errno);
        if (rename(path_.c_str(), target.c_str()) != 0) failOutput("put it in place", errno);
        renamed_ = true;
        syncFolder(target);
    }

private:
    // The rename reaches the disk with the folder's own entry.
    static void syncFolder(const std::filesystem::path& target)
    {
        const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
        const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return;
        fsync(fd);
        close(fd);
    }

    std::filesystem::path path_;
    int fd_ = -1;
    bool renamed_ = false;
};

}  // namespace

void writeFileAtomically(const std::filesystem::path& path,
                         std::initializer_list<std::span<const uint8_t>> parts)
{
    const std::filesystem::path target = replacedFile(path);
    TemporaryFile temporary(target);
    for (std::span<const uint8_t> part : parts) temporary.write(part);
    temporary.renameTo(target);
}

void fillFileAtomically(const std::filesystem::path& path,
                        const std::function<void(const std::filesystem::path& temporary)>& fill)
{
    const std::filesystem::path target = replacedFile(path);
    TemporaryFile temporary(target);
    fill(temporary.path());
    temporary.renameTo(target);
}
