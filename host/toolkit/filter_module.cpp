#include "host/toolkit/filter_module.h"

#include <dlfcn.h>

#include <string>

#include "host/toolkit/host_codes.h"
#include "host/toolkit/toolkit_error.h"

namespace {

std::string loaderReason()
{
    const char* reason = dlerror();
    return reason ? reason : "unknown reason";
}

template <typename Fn>
Fn findEntry(void* library, const char* name)
{
    void* symbol = dlsym(library, name);
    if (!symbol) {
        throw ToolkitError(HOST_ERR_MODULE,
                           std::string("the filter module has no entry point ") + name);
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
