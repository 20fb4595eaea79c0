// A filter module opened by path, with its entry points found as a host finds a plug-in's: by
// name with dlopen on Linux, by ordinal with LoadLibrary on Windows.
// A FilterModule may be shared: its three entry points may be called from several threads at
// once, and it must outlive every such call.
#pragma once

#include <filesystem>
#include <mutex>
#include <span>

#include "abi/host_records.h"

namespace toolkit {

class FilterModule {
public:
    // Throws ToolkitError(HOST_ERR_MODULE) with the loader's reason.
    explicit FilterModule(const std::filesystem::path& path);
    ~FilterModule();
    FilterModule(const FilterModule&) = delete;
    FilterModule& operator=(const FilterModule&) = delete;

    FilterResult info(InfoRequest& request) const { return info_(&request); }
    FilterResult load(LoadRequest& request) const { return load_(&request); }
    FilterResult save(SaveRequest& request) const { return save_(&request); }

    // Whether the module reads the layouts of later Windows at all: asked of it once, the first
    // time a caller needs to know, with the smallest such file that holds a text.
    bool readsLaterLayouts() const;
    // Whether the module draws Windows metafiles, asked once the same way, with a 3.x file of one
    // CF_METAFILEPICT holding an empty metafile.
    bool drawsMetafiles() const;

    // The module file beside the running program, where a build puts both.
    static std::filesystem::path besideProgram(const std::filesystem::path& fileName);

private:
    using EntryFn = BOOL(FILTER_CALL*)(HINSTANCE, DWORD, LPVOID);
    using InfoFn = FilterResult(FILTER_CALL*)(InfoRequest*);
    using LoadFn = FilterResult(FILTER_CALL*)(LoadRequest*);
    using SaveFn = FilterResult(FILTER_CALL*)(SaveRequest*);

    void* library_ = nullptr;
    EntryFn entry_ = nullptr;  // called by the host on Linux; the Windows loader calls it itself
    InfoFn info_ = nullptr;
    LoadFn load_ = nullptr;
    SaveFn save_ = nullptr;
    // Whether fltInfo accepts a file of these bytes, held in memory.
    bool accepts(std::span<const uint8_t> bytes) const;

    mutable std::once_flag laterLayoutsAsked_;
    mutable bool laterLayoutsRead_ = false;
    mutable std::once_flag metafilesAsked_;
    mutable bool metafilesDrawn_ = false;
};

}  // namespace toolkit
