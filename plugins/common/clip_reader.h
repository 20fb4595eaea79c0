// What a desktop plug-in asks of the toolkit for a file it was handed as bytes: the module's
// probe and, when wanted, the picture. The plug-ins only adapt what this gives them.
// Any thread may call these at once, and a ClipReader may be shared: each load opens the file anew.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "host/images/clip_picture.h"
#include "host/toolkit/file_probe.h"
#include "host/toolkit/filter_module.h"
#include "host/toolkit/load_budget.h"
#include "host/toolkit/picture.h"

// The module file in the folder the plug-in's run path found the kernel in: the private library
// folder once installed, the build's output folder in the build tree. Throws
// ToolkitError(HOST_ERR_MODULE) when the kernel cannot be located.
std::filesystem::path filterModulePath();

// Whether bytes begin as a clipboard file of any Windows: 0xC350, 0xC351 or 0xC352, little-endian.
bool hasClipIdentifier(std::span<const uint8_t> start);

// The module, opened on first use and kept for the life of the process, as Windows attaches a
// DLL once per process: every load on every thread shares it, and none detaches it under another.
// Throws ToolkitError(HOST_ERR_MODULE) when it will not load; the next call tries again.
const toolkit::FilterModule& sharedFilterModule();

class ClipReader {
public:
    // Probes the file through the shared module and chooses its picture (images::chooseEntryPicture),
    // decoding a picture entry that is it within budgetBytes. Throws ToolkitError(HOST_ERR_MODULE)
    // when the module will not load; a refused probe, or a picture entry beyond the budget, is
    // kept for info() and load() to report.
    explicit ClipReader(const std::filesystem::path& file, uint64_t budgetBytes = toolkit::LOAD_BUDGET_NONE,
                        const std::string& budgetName = "the memory budget");

    // The picture's size and depth: the probe's, or the picture entry's that is the picture.
    // Throws ToolkitError with the reason in words unless the file has a picture.
    const FileInfoRecord& info() const;
    // The picture's size when it has columns and rows to load, so that it may be handed on.
    // Otherwise (a width or height of 0, or a top-down DIB, whose signed height the probe
    // reports) throws ToolkitError with the toolkit's reason, before the module is asked to load.
    const FileInfoRecord& loadableSize() const;
    // Whether the file has a picture of such a size; it never throws.
    bool sizeLoads() const noexcept;
    // The picture, loaded as probed, or the picture entry's. Throws ToolkitError as info() and
    // loadPicture do.
    toolkit::Picture load() const;
    // Throws ToolkitError(HOST_ERR_TOO_LARGE) in the toolkit's words when a load at that output
    // would take more than budgetBytes; nothing is allocated for it.
    void checkBudget(const toolkit::LoadOutput& output, uint64_t budgetBytes,
                     const std::string& budgetName = "the memory budget") const;
    // The picture at the output's size: scaled as its rows arrive when that is smaller
    // (toolkit::isScaledLoad), so that the whole picture is never held; whole otherwise. A picture
    // entry's, decoded already, is scaled from what was decoded.
    toolkit::Picture load(const toolkit::LoadOutput& output) const;

private:
    const toolkit::ProbeReport& probed() const;

    const toolkit::FilterModule& module_;
    std::filesystem::path file_;
    toolkit::ProbeReport probe_;
    std::optional<images::EntryPicture> entry_;  // the picture entry that is the picture
    FileInfoRecord entryInfo_{};                 // its size and depth
    int32_t refusal_ = 0;                        // why the picture entry was not decoded
    std::string refusalText_;
};
