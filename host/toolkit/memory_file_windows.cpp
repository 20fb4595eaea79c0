#include "host/toolkit/memory_file.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "host/toolkit/host_codes.h"
#include "host/toolkit/toolkit_error.h"

namespace toolkit {

// On Windows the module opens files by name through the C runtime's _open, which neither opens a
// handle nor shares a file marked delete-on-close. So the file is a named temporary one:
// FILE_ATTRIBUTE_TEMPORARY keeps it in the system's cache rather than on the disk, and it is
// deleted when the MemoryFile goes.

namespace {

std::string systemReason() { return std::strerror(errno); }

std::string windowsReason(DWORD error)
{
    char* text = nullptr;
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string reason = length > 0 && text ? std::string(text, length) : "error " + std::to_string(error);
    LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.'))
        reason.pop_back();
    return reason;
}

[[noreturn]] void failToHold(const std::string& reason)
{
    throw ToolkitError(HOST_ERR_OPEN, "cannot hold the file in memory: " + reason);
}

// One call moves at most INT_MAX bytes, the most the runtime's count and result can hold.
unsigned int callSize(size_t count) { return count > INT_MAX ? INT_MAX : static_cast<unsigned int>(count); }

// Numbers this process has not used yet, for names no other MemoryFile here has.
std::atomic<unsigned> nextNumber{0};

}  // namespace

MemoryFile::MemoryFile(uint64_t limit) : limit_(limit)
{
    wchar_t folder[MAX_PATH + 1];
    const DWORD folderLength = GetTempPathW(MAX_PATH + 1, folder);
    if (folderLength == 0 || folderLength > MAX_PATH) failToHold(windowsReason(GetLastError()));
    // Another process may hold a name already: CREATE_NEW refuses it, and the next number is tried.
    HANDLE file = INVALID_HANDLE_VALUE;
    std::wstring name;
    for (int attempt = 0; file == INVALID_HANDLE_VALUE; ++attempt) {
        name = std::wstring(folder, folderLength) + L"clp-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(nextNumber.fetch_add(1)) + L".tmp";
        // Shared for reading and writing, as the runtime's _open asks; not inherited by programs the
        // host starts.
        file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
        if (file != INVALID_HANDLE_VALUE) break;
        const DWORD error = GetLastError();
        if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == 100)
            failToHold(windowsReason(error));
    }
    descriptor_ = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY);
    if (descriptor_ < 0) {
        CloseHandle(file);
        DeleteFileW(name.c_str());
        failToHold(systemReason());
    }
    path_ = name;
}

void MemoryFile::release() noexcept
{
    if (descriptor_ < 0) return;
    _close(descriptor_);
    descriptor_ = -1;
    // The module closes what it opened before a load returns, so nothing else holds the file now.
    DeleteFileW(path_.c_str());
}

void MemoryFile::store(std::span<const uint8_t> bytes)
{
    // The descriptor's own offset is the end: every write so far went through it.
    size_t written = 0;
    while (written < bytes.size()) {
        const int n = _write(descriptor_, bytes.data() + written, callSize(bytes.size() - written));
        if (n <= 0) {
            const std::string reason = n < 0 ? systemReason() : "no room";
            // Back to what the file held before, so a refused append adds nothing.
            if (_lseeki64(descriptor_, static_cast<int64_t>(size_), SEEK_SET) >= 0) {
                SetEndOfFile(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor_)));
            }
            failToHold(reason);
        }
        written += static_cast<size_t>(n);
    }
}

size_t MemoryFile::readInput(int descriptor, uint8_t* into, size_t count)
{
    const int n = _read(descriptor, into, callSize(count));
    if (n < 0) throw ToolkitError(HOST_ERR_OPEN, "cannot read the input: " + systemReason());
    return static_cast<size_t>(n);
}

}  // namespace toolkit
