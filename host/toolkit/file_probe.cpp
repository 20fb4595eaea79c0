#include "host/toolkit/file_probe.h"

#include <algorithm>

#include "clip/clip_formats.h"
#include "dib/dib_codec.h"
#include "dib/dib_layout.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/kernel_file.h"
#include "host/toolkit/result_text.h"

namespace toolkit {

constexpr int32_t METAFILE_PELS_PER_METER = 3780;

// Declared first: readResolution below reads the entry it names.
const ClipDirEntry* describedEntry(const std::vector<ClipDirEntry>& entries);

namespace {

// The formats the second module draws by playing a metafile, Windows or enhanced.
bool isMetafileFormat(uint32_t formatCode)
{
    return formatCode == CF_METAFILEPICT || formatCode == CF_DSPMETAFILEPICT ||
           formatCode == CF_ENHMETAFILE || formatCode == CF_DSPENHMETAFILE;
}

// biXPelsPerMeter and biYPelsPerMeter of the entry fltInfo describes, when it is a DIB with a
// header that holds them (every size but the 12-byte core header; a size no DIB has is read as
// the 40-byte header, as the designed module reads it).
// A value of 0 or less says nothing about the resolution.
void readResolution(const KernelFile& file, ProbeReport& report)
{
    const ClipDirEntry* described = describedEntry(report.directory.entries);
    // A metafile is drawn at the screen's 96 dots to the inch, 3780 to the metre.
    if (described && isMetafileFormat(described->FormatCode)) {
        report.xPelsPerMeter = METAFILE_PELS_PER_METER;
        report.yPelsPerMeter = METAFILE_PELS_PER_METER;
        return;
    }
    if (!described || (described->FormatCode != CF_DIB && described->FormatCode != CF_DIBV5)) return;
    uint8_t bytes[DIB_HEADER_SIZE];
    if (file.readAt(described->DataOffset, bytes) != DIB_HEADER_SIZE) return;
    DibInfo info;
    if (decodeDibInfo(bytes, DIB_HEADER_SIZE, &info)) {
        report.xPelsPerMeter = std::max(info.xPelsPerMeter, 0);
        report.yPelsPerMeter = std::max(info.yPelsPerMeter, 0);
        report.dibStoredBits = info.bitCount;
        report.dibDecoded = info.headerSize != DIB_HEADER_SIZE || info.compression != DIB_RGB ||
                            info.topDown || info.bitCount == 16 || info.bitCount == 32;
        return;
    }
    const DibHeader header = decodeDibHeader(bytes);
    report.dibStoredBits = header.biBitCount;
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

bool isLaterLayout(uint16_t identifier)
{
    return identifier == NT_CLIP_FILE_ID || identifier == NT5_CLIP_FILE_ID;
}

}  // namespace

bool ProbeReport::coloursGuessed() const
{
    const ClipDirEntry* described = describedEntry(directory.entries);
    if (result != FILTER_OK || info.BitsPerPixel != 8 || !described ||
        (described->FormatCode != CF_BITMAP && described->FormatCode != CF_DSPBITMAP))
        return false;
    return std::none_of(directory.entries.begin(), directory.entries.end(),
                        [](const ClipDirEntry& e) { return e.FormatCode == CF_PALETTE; });
}

const ClipDirEntry* describedEntry(const std::vector<ClipDirEntry>& entries)
{
    const auto firstChoice = std::find_if(
        entries.begin(), entries.end(), [](const ClipDirEntry& e) { return isDecodedFormat(e.FormatCode); });
    if (firstChoice != entries.end()) return &*firstChoice;
    const auto fallback = std::find_if(entries.begin(), entries.end(), [](const ClipDirEntry& e) {
        switch (e.FormatCode) {
        case CF_BITMAP:
        case CF_DSPBITMAP:
        case CF_METAFILEPICT:
        case CF_DSPMETAFILEPICT:
        case CF_ENHMETAFILE:
        case CF_DSPENHMETAFILE:
        case CF_DIBV5:
        case CF_UNICODETEXT:
        case CF_OEMTEXT:
        case CF_DSPTEXT: return true;
        default: return false;
        }
    });
    return fallback != entries.end() ? &*fallback : nullptr;
}

std::string ProbeReport::failureText() const
{
    const uint16_t id = directory.identifier;
    if (result == FILTER_ERR_FORMAT && isLaterLayout(id) && !laterLayoutsRead) {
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
    if (report.result == FILTER_ERR_FORMAT && isLaterLayout(report.directory.identifier)) {
        report.laterLayoutsRead = module.readsLaterLayouts();
    }
    if (report.result == FILTER_OK) readResolution(opened, report);
    return report;
}

}  // namespace toolkit
