#include "plugins/common/clip_reader.h"

#include <dlfcn.h>

#include "clip/clip_layout.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/picture_loader.h"
#include "host/toolkit/toolkit_error.h"
#include "kernel/kernel.h"

using namespace toolkit;

std::filesystem::path filterModulePath()
{
    // The dynamic loader found the kernel through the plug-in's run path; the module lives beside it.
    Dl_info where{};
    if (!dladdr(reinterpret_cast<void*>(&krnOpen), &where) || !where.dli_fname || !*where.dli_fname) {
        throw ToolkitError(HOST_ERR_MODULE, "cannot tell which folder the imaging kernel was loaded from");
    }
    return std::filesystem::path(where.dli_fname).parent_path() / MFCLP_MODULE_FILE;
}

bool hasClipIdentifier(std::span<const uint8_t> start)
{
    return start.size() >= 2 && isClipFileIdentifier(static_cast<uint16_t>(start[0] | start[1] << 8));
}

const FilterModule& sharedFilterModule()
{
    static const FilterModule module(filterModulePath());
    return module;
}

ClipReader::ClipReader(const std::filesystem::path& file, uint64_t budgetBytes, const std::string& budgetName)
    : module_(sharedFilterModule()), file_(file), probe_(probeFile(module_, file))
{
    try {
        entry_ = images::chooseEntryPicture(module_, file_, probe_, budgetBytes, budgetName);
    } catch (const ToolkitError& error) {
        refusal_ = error.code();
        refusalText_ = error.what();
    }
    if (entry_) {
        entryInfo_.Format = FILE_TYPE_CLIP;
        entryInfo_.Width = entry_->picture.width;
        entryInfo_.Height = entry_->picture.height;
        entryInfo_.BitsPerPixel = entry_->picture.bitsPerPixel;
    }
}

const ProbeReport& ClipReader::probed() const
{
    if (refusal_ != 0) throw ToolkitError(refusal_, refusalText_);
    if (probe_.result != FILTER_OK) throw ToolkitError(probe_.result, probe_.failureText());
    return probe_;
}

const FileInfoRecord& ClipReader::info() const { return entry_ ? entryInfo_ : probed().info; }

const FileInfoRecord& ClipReader::loadableSize() const
{
    const FileInfoRecord& picture = info();
    if (sizeLoads()) return picture;
    // The toolkit refuses such a size before it allocates or calls the module, and says why.
    load();
    throw ToolkitError(HOST_ERR_EMPTY);
}

bool ClipReader::sizeLoads() const noexcept
{
    if (entry_) return true;
    return refusal_ == 0 && probe_.result == FILTER_OK && probe_.info.Width > 0 && probe_.info.Height > 0;
}

Picture ClipReader::load() const { return entry_ ? entry_->picture : loadPicture(module_, file_, probed()); }

void ClipReader::checkBudget(const LoadOutput& output, uint64_t budgetBytes,
                             const std::string& budgetName) const
{
    if (entry_)
        images::checkEntryLoadBudget(*entry_, output, budgetBytes, budgetName);
    else
        checkLoadBudget(probed(), output, budgetBytes, budgetName);
}

Picture ClipReader::load(const LoadOutput& output) const
{
    if (entry_) {
        if (!isScaledLoad(entryInfo_, output)) return entry_->picture;
        return images::scaledPicture(entry_->picture, output.width, output.height);
    }
    const ProbeReport& probe = probed();
    if (!isScaledLoad(probe.info, output)) return loadPicture(module_, file_, probe);
    return loadScaledPicture(module_, file_, probe, output.width, output.height);
}
