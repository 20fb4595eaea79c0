#include "host/images/byte_source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "host/toolkit/host_codes.h"
#include "host/toolkit/toolkit_error.h"

namespace images {

using namespace toolkit;

size_t ByteSource::read(uint8_t* into, size_t count)
{
    size_t got = fromBuffer(into, count);
    while (got < count) {
        const size_t want = count - got;
        // Bytes in memory, and a block or more of the file, go straight where they are wanted;
        // fewer are read a block at a time through the buffer.
        if (fd_ < 0 || want >= BLOCK) {
            const size_t n = fromSource(into + got, want);
            if (n == 0) break;
            got += n;
        } else {
            if (refill(BLOCK) == 0) break;
            got += fromBuffer(into + got, want);
        }
    }
    return got;
}

size_t ByteSource::readSome(uint8_t* into, size_t count)
{
    if (count == 0) return 0;
    if (buffered() > 0) return fromBuffer(into, count);
    if (fd_ < 0 || count >= BLOCK) return fromSource(into, count);
    if (refill(BLOCK) == 0) return 0;
    return fromBuffer(into, count);
}

std::span<const uint8_t> ByteSource::peek(size_t count)
{
    while (buffered() < count && refill(count - buffered()) != 0) {}
    return std::span<const uint8_t>(buffer_).subspan(at_, std::min(count, buffered()));
}

bool ByteSource::skip(uint64_t count)
{
    const size_t held = static_cast<size_t>(std::min<uint64_t>(count, buffered()));
    at_ += held;
    count -= held;
    uint8_t discard[BLOCK];
    while (count > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(count, sizeof discard));
        if (read(discard, want) < want) return false;
        count -= want;
    }
    return true;
}

size_t ByteSource::fromBuffer(uint8_t* into, size_t count)
{
    const size_t got = std::min(count, buffered());
    if (got != 0) std::memcpy(into, buffer_.data() + at_, got);
    at_ += got;
    return got;
}

size_t ByteSource::refill(size_t count)
{
    if (at_ == buffer_.size()) {
        buffer_.clear();
        at_ = 0;
    }
    const size_t had = buffer_.size();
    buffer_.resize(had + count);
    size_t got = 0;
    try {
        got = fromSource(buffer_.data() + had, count);
    } catch (...) {
        buffer_.resize(had);
        throw;
    }
    buffer_.resize(had + got);
    return got;
}

size_t ByteSource::fromSource(uint8_t* into, size_t count)
{
    if (count == 0) return 0;
    if (fd_ < 0) {
        const size_t got = std::min(count, memory_.size() - memoryAt_);
        if (got != 0) std::memcpy(into, memory_.data() + memoryAt_, got);
        memoryAt_ += got;
        return got;
    }
    for (;;) {
        const ssize_t n = ::read(fd_, into, count);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR)
            throw ToolkitError(HOST_ERR_OPEN, std::string("cannot read the file: ") + std::strerror(errno));
    }
}

}  // namespace images
