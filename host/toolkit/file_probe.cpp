#include "host/toolkit/file_probe.h"

#include <algorithm>

#include "host/toolkit/host_codes.h"
#include "host/toolkit/kernel_file.h"
#include "host/toolkit/result_text.h"

namespace {

// biXPelsPerMeter and biYPelsPerMeter of the first text or DIB entry, the one fltInfo describes.
// A value of 0 or less says nothing about the resolution.
void readResolution(const KernelFile& file, ProbeReport& report)
{
    const auto& entries = report.directory.entries;
    const auto described = std::find_if(entries.begin(), entries.end(), [](const ClipDirEntry& e) {
        return e.FormatCode == CF_TEXT || e.FormatCode == CF_DIB;
    });
    if (described == entries.end() || described->FormatCode != CF_DIB) return;
    uint8_t bytes[DIB_HEADER_SIZE];
    if (file.readAt(described->DataOffset, bytes) != DIB_HEADER_SIZE) return;
    const DibHeader header = decodeDibHeader(bytes);
    report.xPelsPerMeter = std::max(header.biXPelsPerMeter, 0);
    report.yPelsPerMeter = std::max(header.biYPelsPerMeter, 0);
}

}  // namespace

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
    if (report.result == FILTER_OK) readResolution(opened, report);
    return report;
}
