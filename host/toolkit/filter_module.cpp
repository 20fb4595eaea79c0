#include "host/toolkit/filter_module.h"

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

#include <string>

#include "clip/clip_formats.h"
#include "clip/clip_layout.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/kernel_file.h"
#include "host/toolkit/memory_file.h"
#include "host/toolkit/toolkit_error.h"

namespace toolkit {

#if defined(_WIN32)

namespace {

// The module's export ordinals, which a Windows host uses instead of the names.
constexpr WORD ORDINAL_INFO = 100;
constexpr WORD ORDINAL_LOAD = 101;
constexpr WORD ORDINAL_SAVE = 102;

std::string loaderReason(DWORD error)
{
    char* text = nullptr;
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string reason = length > 0 ? std::string(text, length) : "error " + std::to_string(error);
    LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
        reason.pop_back();
    return reason;
}

template <typename Fn> Fn findEntry(void* library, WORD ordinal, const char* name)
{
    const FARPROC entry = GetProcAddress(static_cast<HMODULE>(library), MAKEINTRESOURCEA(ordinal));
    if (!entry) {
        throw ToolkitError(HOST_ERR_MODULE, std::string("the filter module has no entry point ") + name +
                                                " (ordinal " + std::to_string(ordinal) + ")");
    }
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(entry));
}

}  // namespace

FilterModule::FilterModule(const std::filesystem::path& path)
{
    // An absolute path, so that a bare file name can never send the loader searching elsewhere;
    // the altered search path finds the module's kernel beside the module, as $ORIGIN does.
    const std::filesystem::path absolute = std::filesystem::absolute(path).make_preferred();
    const HMODULE module = LoadLibraryExW(absolute.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
        throw ToolkitError(HOST_ERR_MODULE, "cannot load the filter module " + absolute.string() + ": " +
                                                loaderReason(GetLastError()));
    }
    library_ = module;
    try {
        info_ = findEntry<InfoFn>(library_, ORDINAL_INFO, "fltInfo");
        load_ = findEntry<LoadFn>(library_, ORDINAL_LOAD, "fltLoad");
        save_ = findEntry<SaveFn>(library_, ORDINAL_SAVE, "fltSave");
    } catch (...) {
        FreeLibrary(module);
        throw;
    }
}

FilterModule::~FilterModule() { FreeLibrary(static_cast<HMODULE>(library_)); }

std::filesystem::path FilterModule::besideProgram(const std::filesystem::path& fileName)
{
    std::wstring program(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
        if (length == 0) {
            throw ToolkitError(HOST_ERR_MODULE,
                               "cannot tell where the program is: " + loaderReason(GetLastError()));
        }
        if (length < program.size()) {
            program.resize(length);
            return std::filesystem::path(program).parent_path() / fileName;
        }
        program.resize(program.size() * 2);  // the name was cut to fit: try a larger buffer
    }
}

#else

namespace {

std::string loaderReason()
{
    const char* reason = dlerror();
    return reason ? reason : "unknown reason";
}

template <typename Fn> Fn findEntry(void* library, const char* name)
{
    void* symbol = dlsym(library, name);
    if (!symbol) {
        throw ToolkitError(HOST_ERR_MODULE, std::string("the filter module has no entry point ") + name);
    }
    return reinterpret_cast<Fn>(symbol);
}

}  // namespace

FilterModule::FilterModule(const std::filesystem::path& path)
{
    // An absolute path, so that a bare file name can never send the loader searching elsewhere.
    const std::filesystem::path absolute = std::filesystem::absolute(path);
    library_ = dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) {
        throw ToolkitError(HOST_ERR_MODULE, "cannot load the filter module: " + loaderReason());
    }
    try {
        entry_ = findEntry<EntryFn>(library_, "DllMain");
        info_ = findEntry<InfoFn>(library_, "fltInfo");
        load_ = findEntry<LoadFn>(library_, "fltLoad");
        save_ = findEntry<SaveFn>(library_, "fltSave");
    } catch (...) {
        dlclose(library_);
        throw;
    }
    // The Windows loader announces the attach and gives up on a module that refuses it.
    if (!entry_(nullptr, DLL_PROCESS_ATTACH, nullptr)) {
        dlclose(library_);
        throw ToolkitError(HOST_ERR_MODULE, "the filter module refused to start");
    }
}

FilterModule::~FilterModule()
{
    entry_(nullptr, DLL_PROCESS_DETACH, nullptr);
    dlclose(library_);
}

std::filesystem::path FilterModule::besideProgram(const std::filesystem::path& fileName)
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) throw ToolkitError(HOST_ERR_MODULE, "cannot tell where the program is: " + error.message());
    return program.parent_path() / fileName;
}

#endif

bool FilterModule::accepts(std::span<const uint8_t> bytes) const
{
    try {
        const MemoryFile file = MemoryFile::fromBytes(bytes);
        const KernelFile opened(file.path());
        InfoRequest request{};
        FileInfoRecord info{};
        request.FileHandle = opened.handle();
        request.Info = &info;
        return opened.isOpen() && info_(&request) == FILTER_OK;
    } catch (const ToolkitError&) {
        return false;
    }
}

bool FilterModule::readsLaterLayouts() const
{
    std::call_once(laterLayoutsAsked_, [this] {
        constexpr uint32_t TEXT_OFFSET = CLIP_HEADER_SIZE + NT_CLIP_DIR_ENTRY_SIZE;
        uint8_t bytes[TEXT_OFFSET + 2] = {};
        encodeClipFileHeader({NT_CLIP_FILE_ID, 1}, bytes);
        // One CF_TEXT entry of two bytes, straight after the directory.
        const uint8_t entry[] = {
            CF_TEXT, 0, 0, 0, 2, 0, 0, 0, uint8_t(TEXT_OFFSET), uint8_t(TEXT_OFFSET >> 8), 0, 0};
        std::copy(std::begin(entry), std::end(entry), bytes + CLIP_HEADER_SIZE);
        bytes[TEXT_OFFSET] = 'x';
        laterLayoutsRead_ = accepts(bytes);
    });
    return laterLayoutsRead_;
}

bool FilterModule::drawsMetafiles() const
{
    std::call_once(metafilesAsked_, [this] {
        // A 16-bit METAFILEPICT of MM_ANISOTROPIC, 2540 x 2540 (an inch square), then a memory
        // metafile of version 3.0 whose one record is the end: 9 words of header, 3 of record.
        constexpr uint8_t ENTRY[] = {8, 0, 0xEC, 0x09, 0xEC, 0x09, 0,  0,  //
                                     1, 0, 9,    0,    0,    3,    12, 0, 0, 0, 0, 0,
                                     3, 0, 0,    0,    0,    0,    3,  0, 0, 0, 0, 0};
        constexpr uint32_t DATA_OFFSET = CLIP_HEADER_SIZE + CLIP_DIR_ENTRY_SIZE;
        uint8_t bytes[DATA_OFFSET + sizeof ENTRY] = {};
        encodeClipFileHeader({CLIP_FILE_ID, 1}, bytes);
        ClipDirEntry entry{};
        entry.FormatCode = CF_METAFILEPICT;
        entry.DataLength = sizeof ENTRY;
        entry.DataOffset = DATA_OFFSET;
        encodeClipDirEntry(entry, bytes + CLIP_HEADER_SIZE);
        std::copy(std::begin(ENTRY), std::end(ENTRY), bytes + DATA_OFFSET);
        metafilesDrawn_ = accepts(bytes);
    });
    return metafilesDrawn_;
}

}  // namespace toolkit
