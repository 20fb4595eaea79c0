#include "host/toolkit/file_probe.h"

#include "host/toolkit/host_codes.h"
#include "host/toolkit/kernel_file.h"
#include "host/toolkit/result_text.h"

std::string ProbeReport::failureText() const
{
    const std::string words = describeResult(result).words;
    return detail.empty() ? words : words + ": " + detail;
}

ProbeReport probeFile(const FilterModule& module, const std::filesystem::path& file)
{
    ProbeReport report;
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
