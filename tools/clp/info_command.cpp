// clp info: probe each file as a host does and list its whole directory.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "host/toolkit/file_probe.h"
#include "host/toolkit/format_names.h"
#include "host/toolkit/result_text.h"
#include "host/toolkit/target_bitmap.h"
#include "host/toolkit/text_encoding.h"
#include "tools/clp/commands.h"
#include "tools/clp/json.h"
#include "tools/clp/printable.h"

namespace {

constexpr const char* INFO_HELP =
    "usage: clp info [--json] [--module PATH] FILE...\n"
    "\n"
    "Probes each clipboard file with the filter module, as an imaging host does, and lists its\n"
    "directory: format code, standard name, stored name, data length and offset.\n"
    "\n"
    "  --json         one JSON object per line per file\n"
    "  --module PATH  the filter module to use (default: the one beside clp)\n"
    "\n"
    "Exit status: 0 when every file probed with FILTER_OK, 1 when any did not, 2 for a usage error.\n";

std::string storedName(const ClipDirEntry& entry) { return std::string(fieldText(entry.FormatName)); }

std::string compressionName(const FileInfoRecord& info) { return std::string(fieldText(info.Compression)); }

void printTable(const ProbeReport& report)
{
    const ClipDirectory& directory = report.directory;
    if (!directory.isClipFile) return;
    if (directory.entryCount == 0) {
        std::printf("  no entries\n");
        return;
    }
    std::printf("  %5s  %6s  %-18s  %10s  %10s  %s\n", "entry", "format", "standard name", "length", "offset",
                "stored name");
    for (size_t i = 0; i < directory.entries.size(); ++i) {
        const ClipDirEntry& e = directory.entries[i];
        const std::string_view standard = standardFormatName(e.FormatCode);
        const std::string name = printableWindows1252(storedName(e));
        std::printf("  %5zu  %6u  %-18.*s  %10u  %10u%s%s\n", i, unsigned{e.FormatCode},
                    static_cast<int>(standard.size()), standard.data(), e.DataLength, e.DataOffset,
                    name.empty() ? "" : "  ", name.c_str());
    }
    if (!directory.complete()) {
        std::printf("  the directory ends after %zu of its %u entries\n", directory.entries.size(),
                    unsigned{directory.entryCount});
    }
}

void printPlain(const std::string& fileName, const ProbeReport& report)
{
    const std::string file = printableFileName(fileName);
    const std::string status = describeResult(report.result).name;
    if (report.result == FILTER_OK) {
        const FileInfoRecord& info = report.info;
        std::printf("%s: picture %s, image size %u bytes, compression %s (%s)\n", file.c_str(),
                    pictureSizeText(info.Width, info.Height, info.BitsPerPixel).c_str(), info.ImageSize,
                    printableWindows1252(compressionName(info)).c_str(), status.c_str());
    } else {
        std::printf("%s: %s (%s)\n", file.c_str(), report.failureText().c_str(), status.c_str());
    }
    printTable(report);
}

std::string field(std::string_view key, const std::string& jsonValue)
{
    return jsonString(key) + ":" + jsonValue;
}

std::string number(int64_t value) { return std::to_string(value); }

void printJson(const std::string& file, const ProbeReport& report)
{
    std::vector<std::string> fields{field("file", jsonString(file))};
    // jsonString replaces what is not UTF-8, so the exact bytes go beside it to reopen the file.
    if (!isValidUtf8(file)) fields.push_back(field("fileBytes", jsonString(base64(file))));
    fields.push_back(field("result", number(report.result)));
    fields.push_back(field("status", jsonString(describeResult(report.result).name)));
    if (report.result == FILTER_OK) {
        const FileInfoRecord& info = report.info;
        fields.push_back(field("format", number(info.Format)));
        fields.push_back(field("width", number(info.Width)));
        fields.push_back(field("height", number(info.Height)));
        fields.push_back(field("bitsPerPixel", number(info.BitsPerPixel)));
        fields.push_back(field("imageSize", number(info.ImageSize)));
        fields.push_back(field("compression", jsonString(windows1252ToUtf8(compressionName(info)))));
        fields.push_back(field("viewPerspective", number(info.ViewPerspective)));
        fields.push_back(field("order", number(info.Order)));
    }
    if (report.directory.complete()) {
        std::string entries;
        for (const ClipDirEntry& e : report.directory.entries) {
            if (!entries.empty()) entries += ",";
            entries += "{" + field("format", number(e.FormatCode)) + "," +
                       field("name", jsonString(windows1252ToUtf8(storedName(e)))) + "," +
                       field("length", number(e.DataLength)) + "," + field("offset", number(e.DataOffset)) + "}";
        }
        fields.push_back(field("entries", "[" + entries + "]"));
    }
    std::string line;
    for (const std::string& f : fields) line += (line.empty() ? "{" : ",") + f;
    std::printf("%s}\n", line.c_str());
}

}  // namespace

int runInfo(Arguments args, std::filesystem::path module)
{
    bool json = false;
    CommandLine line{.module = module};
    const std::string problem = readCommandLine(args, line, [&](Arguments a, size_t& at, std::string&) {
        if (a[at] != "--json") return false;
        json = true;
        return true;
    });
    if (!problem.empty()) return usageError(problem, INFO_USAGE);
    if (line.help) {
        std::fputs(INFO_HELP, stdout);
        return EXIT_OK;
    }
    const std::vector<std::filesystem::path>& files = line.paths;
    if (files.empty()) return usageError("info needs at least one FILE", INFO_USAGE);

    const auto filter = openModule(line.module);
    if (!filter) return EXIT_FAILED;
    bool allProbed = true;
    for (size_t i = 0; i < files.size(); ++i) {
        ProbeReport report;
        try {
            report = probeFile(*filter, files[i]);
        } catch (const std::bad_alloc&) {
            // The next file may well fit; this one is reported as failed.
            report.result = FILTER_ERR_NOMEM;
        }
        allProbed = allProbed && report.result == FILTER_OK;
        if (json) {
            printJson(files[i], report);
        } else {
            if (i > 0) std::printf("\n");
            printPlain(files[i], report);
        }
    }
    return allProbed ? EXIT_OK : EXIT_FAILED;
}
