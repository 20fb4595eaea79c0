// An open file with one buffer, used for read-ahead or for pending writes, never both at once.
// Not safe to share: one thread uses a BufferedFile at a time, which the file table's per-file
// lock sees to.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace krn {

class BufferedFile {
public:
    // Reading a row at a time then costs one system call per this many bytes.
    static constexpr uint32_t BUFFER_BYTES = 64 * 1024;
    // A probe reads only a file's header, its directory and one entry's header, all near the
    // start: the first fill reads that much, not a whole buffer the probe would never use.
    static constexpr uint32_t FIRST_FILL_BYTES = 4 * 1024;
    // What the buffer does not hold of a read this large goes from the system straight to the
    // caller: a fill would cost a system call as well, and a copy more.
    static constexpr uint32_t DIRECT_READ_BYTES = 16 * 1024;

    // Takes ownership of an open system descriptor. Throws std::bad_alloc.
    BufferedFile(int descriptor, bool writable);
    // Closes a descriptor that close() did not, dropping pending writes.
    ~BufferedFile();
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;

    // Bytes moved; fewer than asked at the end of the file or on an error.
    uint32_t read(std::span<uint8_t> into);
    uint32_t write(std::span<const uint8_t> from);
    // Pending writes go out first; false when they or the seek fail.
    bool seek(int64_t offset, int32_t origin);
    // Flushes and closes the descriptor in every case; false when any write never reached the
    // file, or the close failed.
    bool close();

private:
    uint32_t takeReadAhead(std::span<uint8_t> into);
    bool refill();
    // Puts the system position back where the caller is, dropping what was read ahead.
    bool dropReadAhead();
    // Counts bytes the system moved past, while the position is known.
    void advance(int64_t bytes);
    // After a failed system call the position is no longer known.
    void forgetPositionOnError(int64_t result);
    // False once any write has failed.
    bool flush();
    // Bytes of the buffer that reached the file.
    uint32_t flushPending();
    // Bytes of `from` that reached the file; a shortfall marks every later write as failed.
    uint32_t writeOut(std::span<const uint8_t> from);

    int descriptor_;
    // A read-only file refuses writes at once, as the system would, instead of at the flush.
    bool writable_;
    std::unique_ptr<uint8_t[]> buffer_;
    uint32_t readBegin_ = 0;  // buffer_[readBegin_, readEnd_) was read ahead and not yet taken
    uint32_t readEnd_ = 0;
    uint32_t fillBytes_ = FIRST_FILL_BYTES;  // what the next fill asks the system for
    // The system position, known from the last seek on; -1 until then or after an error.
    int64_t position_ = -1;
    // Where in the file buffer_[0] was read from, so that a seek inside [0, readEnd_) moves in
    // the buffer; -1 when unknown. The system position is then bufferStart_ + readEnd_.
    int64_t bufferStart_ = -1;
    uint32_t pending_ = 0;  // buffer_[0, pending_) waits to be written
    bool writeFailed_ = false;
};

}  // namespace krn
