// Kernel file handles: small integers indexing a table of open buffered files.
#include <array>
#include <memory>
#include <mutex>
#include <new>

#include "host/kernel/buffered_file.h"
#include "host/kernel/kernel_faults.h"
#include "host/kernel/live_objects.h"
#include "host/kernel/system_file.h"
#include "kernel/kernel.h"

namespace krn {
namespace {

constexpr size_t MAX_OPEN_FILES = 256;
constexpr int32_t ACCESS_MODE_BITS = 0x3;  // the runtime's access mode: read, write or both

// Each file has its own lock, so a slow read on one file does not hold up another; a call that
// found the file before another thread closed its handle sees it marked closed and fails.
struct OpenedFile {
    OpenedFile(int descriptor, bool writable) : file(descriptor, writable) {}
    std::mutex mutex;
    BufferedFile file;
    bool closed = false;
};

struct FileTable {
    std::mutex mutex;
    std::array<std::shared_ptr<OpenedFile>, MAX_OPEN_FILES> slots;
};

FileTable& fileTable()
{
    static FileTable instance;
    return instance;
}

bool validHandle(int32_t handle) { return handle >= 0 && size_t(handle) < MAX_OPEN_FILES; }

std::shared_ptr<OpenedFile> findFile(int32_t handle)
{
    if (!validHandle(handle)) {
        return nullptr;
    }
    FileTable& table = fileTable();
    std::lock_guard lock(table.mutex);
    return table.slots[size_t(handle)];
}

// The lowest free slot, as POSIX hands out descriptors; -1 when the table is full.
int32_t addFile(std::shared_ptr<OpenedFile> file)
{
    FileTable& table = fileTable();
    std::lock_guard lock(table.mutex);
    for (size_t slot = 0; slot < MAX_OPEN_FILES; ++slot) {
        if (!table.slots[slot]) {
            table.slots[slot] = std::move(file);
            return static_cast<int32_t>(slot);
        }
    }
    return -1;
}

std::shared_ptr<OpenedFile> takeFile(int32_t handle)
{
    if (!validHandle(handle)) {
        return nullptr;
    }
    FileTable& table = fileTable();
    std::lock_guard lock(table.mutex);
    return std::move(table.slots[size_t(handle)]);
}

// Runs an operation on the handle's file under its lock; `failure` for a bad or closed handle.
template <typename Result, typename Operation>
Result withFile(int32_t handle, Result failure, Operation operation)
{
    std::shared_ptr<OpenedFile> open = findFile(handle);
    if (!open) {
        return failure;
    }
    std::lock_guard lock(open->mutex);
    return open->closed ? failure : operation(open->file);
}

}  // namespace

int32_t openFileCount()
{
    FileTable& table = fileTable();
    std::lock_guard lock(table.mutex);
    int32_t count = 0;
    for (const auto& slot : table.slots) {
        count += slot ? 1 : 0;
    }
    return count;
}

}  // namespace krn

using namespace krn;

int32_t FILTER_CALL krnOpen(const char* path, int32_t openFlags, int32_t permission)
{
    if (faultFires(KRN_FAULT_OPEN) || !path) {
        return -1;
    }
    int descriptor = system::openFile(path, openFlags, permission);
    if (descriptor < 0) {
        return -1;
    }
    bool writable = (openFlags & ACCESS_MODE_BITS) != KRN_O_RDONLY;
    std::shared_ptr<OpenedFile> open;
    try {
        open = std::make_shared<OpenedFile>(descriptor, writable);
    } catch (const std::bad_alloc&) {
        system::closeFile(descriptor);
        return -1;
    }
    return addFile(std::move(open));  // a full table drops the file, which closes it
}

int32_t FILTER_CALL krnClose(int32_t handle)
{
    std::shared_ptr<OpenedFile> open = takeFile(handle);
    if (!open) {
        return KRN_ERR_ARGUMENT;
    }
    std::lock_guard lock(open->mutex);
    open->closed = true;
    return open->file.close() ? KRN_OK : KRN_ERR_IO;
}

uint32_t FILTER_CALL krnRead(int32_t handle, void* buffer, uint32_t count)
{
    if (faultFires(KRN_FAULT_READ)) {
        count /= 2;
    }
    if (!buffer || count == 0) {
        return 0;
    }
    return withFile(handle, uint32_t{0}, [&](BufferedFile& file) {
        return file.read(std::span(static_cast<uint8_t*>(buffer), count));
    });
}

uint32_t FILTER_CALL krnWrite(int32_t handle, const void* buffer, uint32_t count)
{
    if (faultFires(KRN_FAULT_WRITE)) {
        count /= 2;
    }
    if (!buffer || count == 0) {
        return 0;
    }
    return withFile(handle, uint32_t{0}, [&](BufferedFile& file) {
        return file.write(std::span(static_cast<const uint8_t*>(buffer), count));
    });
}

int32_t FILTER_CALL krnSeek(int32_t handle, uint32_t offset, int32_t origin)
{
    if (origin != KRN_SEEK_SET && origin != KRN_SEEK_CUR && origin != KRN_SEEK_END) {
        return KRN_ERR_ARGUMENT;
    }
    return withFile(handle, KRN_ERR_ARGUMENT,
                    [&](BufferedFile& file) { return file.seek(offset, origin) ? KRN_OK : KRN_ERR_IO; });
}
