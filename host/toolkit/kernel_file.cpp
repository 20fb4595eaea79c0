#include "host/toolkit/kernel_file.h"

#include <cerrno>
#include <cstring>

#include "kernel/kernel.h"

namespace toolkit {

KernelFile::KernelFile(const std::filesystem::path& path)
{
    errno = 0;
    handle_ = krnOpen(path.string().c_str(), KRN_O_BINARY | KRN_O_RDONLY, KRN_S_IREAD);
    if (handle_ < 0 && errno != 0) openFailure_ = std::strerror(errno);
}

KernelFile::~KernelFile()
{
    if (isOpen()) krnClose(handle_);
}

uint32_t KernelFile::readAt(uint32_t offset, std::span<uint8_t> buffer) const
{
    if (krnSeek(handle_, offset, KRN_SEEK_SET) != KRN_OK) return 0;
    return krnRead(handle_, buffer.data(), static_cast<uint32_t>(buffer.size()));
}

}  // namespace toolkit
