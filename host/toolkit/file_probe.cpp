#include "host/toolkit/file_probe.h"

#include "host/toolkit/host_codes.h"
#include "host/toolkit/kernel_file.h"
#include "host/toolkit/result_text.h"

std::string ProbeReport::failureText() const
{
    const uint16_t id = directory.identifier;
    if (result == FILTER_ERR_FORMAT && (id == NT_CLIP_FILE_ID || id == NT5_CLIP_FILE_ID)) {
        return std::string("a clipboard file of a later Windows (identifier 0x") +
               (id == NT_CLIP_FILE_ID ? "C351" : "C352") + "); only Windows 3.x ones (0xC350) are read";
    }
    const std::string words = describeResult(result).words;
    return detail.empty() ? words : words + ": " + detail;
}

ProbeReport probeFile(const FilterModule& module, const std::filesystem::path& file)
{
    ProbeReport report;
    std::error_code ignored;
    if (std::filesystem::is_directory(file, ignored)) {
        report.result = HOST_ERR_OPEN;
        report.detail = "it is a folder";
        return report;
    }
    const KernelFile opened(file);
    if (!opened.isOpen()) {
        report.result = HOST_ERR_OPEN;
        report.detail = opened.openFailure();
        return report;
    }
    InfoRequest request{};
    request.FileHandle = opened.handle();
    request.Info = &report.info;
    report.result = module.info(request);
    report.directory = readClipDirectory(opened);
    return report;
}
