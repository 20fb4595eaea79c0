#include "host/images/byte_source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "host/toolkit/host_codes.h"
#include "host/toolkit/toolkit_error.h"

size_t ByteSource::read(uint8_t* into, size_t count)
{
    size_t got = 0;
    if (peekedAt_ < peeked_.size()) {
        got = std::min(count, peeked_.size() - peekedAt_);
        std::memcpy(into, peeked_.data() + peekedAt_, got);
        peekedAt_ += got;
    }
    return got + take(into + got, count - got);
}

std::span<const uint8_t> ByteSource::peek(size_t count)
{
    peeked_.resize(count);
    peeked_.resize(take(peeked_.data(), count));
    return peeked_;
}

bool ByteSource::skip(uint64_t count)
{
    uint8_t discard[1 << 16];
    while (count > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(count, sizeof discard));
        if (read(discard, want) < want) return false;
        count -= want;
    }
    return true;
}

void ByteSource::unread(std::span<const uint8_t> bytes)
{
    std::vector<uint8_t> again(bytes.begin(), bytes.end());
    again.insert(again.end(), peeked_.begin() + static_cast<std::ptrdiff_t>(peekedAt_), peeked_.end());
    peeked_ = std::move(again);
    peekedAt_ = 0;
}

size_t ByteSource::readSome(uint8_t* into, size_t count)
{
    if (peekedAt_ < peeked_.size()) return read(into, std::min(count, peeked_.size() - peekedAt_));
    return take(into, count, true);
}

size_t ByteSource::take(uint8_t* into, size_t count, bool some)
{
    if (count == 0) return 0;
    if (fd_ < 0) {
        const size_t got = std::min(count, memory_.size() - at_);
        if (got != 0) std::memcpy(into, memory_.data() + at_, got);
        at_ += got;
        return got;
    }
    size_t got = 0;
    while (got < count) {
        const ssize_t n = ::read(fd_, into + got, count - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw ToolkitError(HOST_ERR_OPEN, std::string("cannot read the file: ") + std::strerror(errno));
        if (n == 0) break;
        got += static_cast<size_t>(n);
        if (some) break;
    }
    return got;
}
