#include "host/kernel/buffered_file.h"

#include <algorithm>
#include <cstring>

#include "host/kernel/kernel_faults.h"
#include "host/kernel/system_file.h"
#include "kernel/kernel.h"

namespace krn {

BufferedFile::BufferedFile(int descriptor, bool writable)
    : descriptor_(descriptor), writable_(writable),
      // Left unfilled: only bytes a read or a write put there are ever taken out.
      buffer_(new uint8_t[BUFFER_BYTES])
{
}

BufferedFile::~BufferedFile()
{
    if (descriptor_ >= 0) {
        system::closeFile(descriptor_);
    }
}

uint32_t BufferedFile::read(std::span<uint8_t> into)
{
    if (!flush()) {
        return 0;  // after a lost write the position no longer means what the caller thinks
    }
    size_t done = takeReadAhead(into);
    while (done < into.size()) {
        std::span<uint8_t> rest = into.subspan(done);
        if (rest.size() >= DIRECT_READ_BYTES) {
            // Large reads skip the buffer rather than copy through it; what the buffer held no
            // longer ends where the system position is.
            readBegin_ = readEnd_ = 0;
            auto count = static_cast<uint32_t>(rest.size());
            int64_t got = system::readFile(descriptor_, rest.data(), count);
            if (got <= 0) {
                forgetPositionOnError(got);
                break;
            }
            advance(got);
            done += static_cast<size_t>(got);
        } else {
            if (!refill()) {
                break;
            }
            done += takeReadAhead(rest);
        }
    }
    return static_cast<uint32_t>(done);
}

uint32_t BufferedFile::write(std::span<const uint8_t> from)
{
    if (!writable_ || writeFailed_ || !dropReadAhead()) {
        return 0;
    }
    if (from.size() >= BUFFER_BYTES) {
        return flush() ? writeOut(from) : 0;
    }
    // Of this call's bytes: those known to be in the file, and those still in the buffer.
    uint32_t reached = 0;
    uint32_t buffered = 0;
    size_t done = 0;
    while (done < from.size()) {
        size_t room = std::min<size_t>(BUFFER_BYTES - pending_, from.size() - done);
        std::memcpy(buffer_.get() + pending_, from.data() + done, room);
        pending_ += static_cast<uint32_t>(room);
        buffered += static_cast<uint32_t>(room);
        done += room;
        if (pending_ == BUFFER_BYTES) {
            uint32_t earlier = pending_ - buffered;  // bytes of previous calls, ahead of ours
            uint32_t written = flushPending();
            if (writeFailed_) {
                return reached + (written > earlier ? written - earlier : 0);
            }
            reached += buffered;
            buffered = 0;
        }
    }
    return static_cast<uint32_t>(from.size());
}

bool BufferedFile::seek(int64_t offset, int32_t origin)
{
    if (!flush()) {
        return false;
    }
    // A file's header and directory are read with a seek before each part; when the part is
    // still in the buffer it is read from there, not again from the system.
    if (readEnd_ > 0 && bufferStart_ >= 0 && origin != KRN_SEEK_END) {
        int64_t target = origin == KRN_SEEK_SET ? offset : bufferStart_ + readBegin_ + offset;
        if (target >= bufferStart_ && target <= bufferStart_ + readEnd_) {
            readBegin_ = static_cast<uint32_t>(target - bufferStart_);
            return true;
        }
    }
    // The system position is ahead of the caller's by what was read ahead.
    int64_t unread = readEnd_ - readBegin_;
    readBegin_ = readEnd_ = 0;
    int64_t target = origin == KRN_SEEK_CUR ? offset - unread : offset;
    position_ = system::seekFile(descriptor_, target, origin);
    return position_ >= 0;
}

bool BufferedFile::close()
{
    bool flushed = flush();
    bool closed = system::closeFile(descriptor_);
    descriptor_ = -1;
    return flushed && closed;
}

uint32_t BufferedFile::takeReadAhead(std::span<uint8_t> into)
{
    uint32_t count = static_cast<uint32_t>(std::min<size_t>(readEnd_ - readBegin_, into.size()));
    std::memcpy(into.data(), buffer_.get() + readBegin_, count);
    readBegin_ += count;
    return count;
}

bool BufferedFile::refill()
{
    readBegin_ = readEnd_ = 0;
    bufferStart_ = position_;
    int64_t got = system::readFile(descriptor_, buffer_.get(), fillBytes_);
    fillBytes_ = BUFFER_BYTES;
    if (got <= 0) {
        forgetPositionOnError(got);
        return false;
    }
    advance(got);
    readEnd_ = static_cast<uint32_t>(got);
    return true;
}

bool BufferedFile::dropReadAhead()
{
    int64_t unread = readEnd_ - readBegin_;
    readBegin_ = readEnd_ = 0;
    if (unread == 0) {
        return true;
    }
    position_ = system::seekFile(descriptor_, -unread, KRN_SEEK_CUR);
    return position_ >= 0;
}

void BufferedFile::forgetPositionOnError(int64_t result)
{
    if (result < 0) {
        position_ = -1;
    }
}

void BufferedFile::advance(int64_t bytes)
{
    if (position_ >= 0) {
        position_ += bytes;
    }
}

bool BufferedFile::flush()
{
    flushPending();
    return !writeFailed_;
}

uint32_t BufferedFile::flushPending()
{
    uint32_t count = pending_;
    pending_ = 0;
    if (count == 0) {
        return 0;
    }
    if (faultFires(KRN_FAULT_FLUSH)) {
        writeFailed_ = true;
        return 0;
    }
    return writeOut(std::span<const uint8_t>(buffer_.get(), count));
}

uint32_t BufferedFile::writeOut(std::span<const uint8_t> from)
{
    size_t done = 0;
    while (done < from.size()) {
        uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(from.size() - done, UINT32_MAX));
        int64_t put = system::writeFile(descriptor_, from.data() + done, chunk);
        if (put <= 0) {
            writeFailed_ = true;
            position_ = -1;
            break;
        }
        advance(put);
        done += static_cast<size_t>(put);
    }
    return static_cast<uint32_t>(done);
}

}  // namespace krn
