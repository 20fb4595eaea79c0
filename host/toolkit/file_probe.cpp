#include "host/toolkit/file_probe.h"

#include <algorithm>

#include "clip/clip_formats.h"
#include "dib/dib_layout.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/kernel_file.h"
#include "host/toolkit/result_text.h"

namespace toolkit {

namespace {

// biXPelsPerMeter and biYPelsPerMeter of the first entry the module decodes, the one fltInfo
// describes, when it is a DIB.
// A value of 0 or less says nothing about the resolution.
void readResolution(const KernelFile& file, ProbeReport& report)
{
    const auto& entries = report.directory.entries;
    const auto described = std::find_if(entries.begin(), entries.end(),
                                        [](const ClipDirEntry& e) { return isDecodedFormat(e.FormatCode); });
    if (described == entries.end() || described->FormatCode != CF_DIB) return;
    uint8_t bytes[DIB_HEADER_SIZE];
    if (file.readAt(described->DataOffset, bytes) != DIB_HEADER_SIZE) return;
    const DibHeader header = decodeDibHeader(bytes);
    report.xPelsPerMeter = std::max(header.biXPelsPerMeter, 0);
    report.yPelsPerMeter = std::max(header.biYPelsPerMeter, 0);
}

bool isFolder(const std::filesystem::path& file)
{
    std::error_code ignored;
    return std::filesystem::is_directory(file, ignored);
}

ProbeReport openFailureReport(const std::string& reason)
{
    ProbeReport report;
    report.result = HOST_ERR_OPEN;
    report.detail = reason;
    return report;
}

ProbeReport folderReport() { return openFailureReport("it is a folder"); }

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
    // A folder fails to open on Windows and to read on Linux; only then is the path looked up,
    // which spares every file that probes well a system call.
    const KernelFile opened(file);
    if (!opened.isOpen()) return isFolder(file) ? folderReport() : openFailureReport(opened.openFailure());
    InfoRequest request{};
    request.FileHandle = opened.handle();
    request.Info = &report.info;
    report.result = module.info(request);
    if (report.result != FILTER_OK && isFolder(file)) return folderReport();
    report.directory = readClipDirectory(opened);
    if (report.result == FILTER_OK) readResolution(opened, report);
    return report;
}

}  // namespace toolkit
