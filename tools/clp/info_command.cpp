// clp info: probe each file as a host does and list its whole directory.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "clip/clip_formats.h"
#include "clip/text_encoding.h"
#include "host/images/clip_picture.h"
#include "host/toolkit/file_probe.h"
#include "host/toolkit/kernel_file.h"
#include "host/toolkit/result_text.h"
#include "host/toolkit/target_bitmap.h"
#include "host/toolkit/toolkit_error.h"
#include "host/workers/ordered_pool.h"
#include "tools/clp/batch.h"
#include "tools/clp/clip_entries.h"
#include "tools/clp/commands.h"
#include "tools/clp/json.h"
#include "tools/clp/module_input.h"
#include "tools/clp/printable.h"

namespace clp {

using namespace images;
using namespace workers;
using namespace toolkit;

namespace {

constexpr const char* INFO_HELP =
    "usage: clp info [--json] [--jobs N] [--module PATH] FILE...\n"
    "\n"
    "Probes each clipboard file with the filter module, as an imaging host does, and lists its\n"
    "directory: format code, standard name, data length and offset, what the entry is (bitmap,\n"
    "dib, text, metafile, palette, locale, picture, rtf, html or data, as clp extract writes it),\n"
    "whether the module reads it (draws it as a picture), and the stored name. The picture is the\n"
    "module's, or a private PNG, JFIF, GIF or image/... entry's, read as clp encode reads it, where\n"
    "that entry comes before any the module draws and the file has no CF_TEXT or CF_DIB that it\n"
    "does: then the first line says \"picture W x H, B bits per pixel, PNG in entry I\", and --json\n"
    "gives pictureEntry and pictureFormat in place of the module's compression and row order.\n"
    "\n"
    "  --json         one JSON object per line per file\n"
    "  --jobs N, -j N files to probe at once (default: the processors available); the\n"
    "                 reports still come in the order given\n"
    "  --module PATH  the filter module to use (default: mfclp12x, installed with clp)\n"
    "\n"
    "Exit status: 0 when every file has a picture, 1 when any has none, 2 for a usage error.\n";

constexpr std::string_view INFO_OPTIONS[] = {"--json", "--jobs", "-j", "--module", "--help", "-h"};

// printf into the end of out.
[[gnu::format(printf, 2, 3)]] void appendFormatted(std::string& out, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length > 0) {
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(length) + 1);
        std::vsnprintf(out.data() + at, static_cast<size_t>(length) + 1, format, again);
        out.resize(at + static_cast<size_t>(length));
    }
    va_end(again);
}

std::string compressionName(const FileInfoRecord& info) { return std::string(fieldText(info.Compression)); }

// Whether the module reads each entry of the probed file, in directory order.
using EntriesRead = std::vector<bool>;

// The picture entry that is the file's picture, when it is one, as the report tells it.
struct EntryPictureInfo {
    size_t entry = 0;
    std::string format;  // the reader's name: "PNG", "BMP", "JPEG", "GIF"
    int32_t width = 0, height = 0, bitsPerPixel = 0;
    uint64_t imageSize = 0;  // its rows' bytes, padded as a DIB's
};
using ChosenPicture = std::optional<EntryPictureInfo>;

// Whether the file has a picture: the module's, or a picture entry's.
bool hasPicture(const ProbeReport& report, const ChosenPicture& chosen)
{
    return chosen.has_value() || report.result == FILTER_OK;
}

void printTable(std::string& out, const ProbeReport& report, const EntriesRead& read)
{
    const ClipDirectory& directory = report.directory;
    if (!directory.isClipFile) return;
    if (directory.entryCount == 0) {
        appendFormatted(out, "  no entries\n");
        return;
    }
    appendFormatted(out, "  %5s  %6s  %-18s  %10s  %10s  %-8s  %-4s  %s\n", "entry", "format",
                    "standard name", "length", "offset", "kind", "read", "stored name");
    for (size_t i = 0; i < directory.entries.size(); ++i) {
        const ClipDirEntry& e = directory.entries[i];
        const std::string_view standard = standardFormatName(e.FormatCode);
        const std::string name = directory.printableNameOf(e);
        const std::string_view kind = kindName(entryKindOf(directory, e));
        std::string isRead = i < read.size() && read[i] ? "yes" : "no";
        if (!name.empty()) isRead.resize(4, ' ');
        appendFormatted(out, "  %5zu  %6u  %-18.*s  %10u  %10u  %-8.*s  %s%s%s\n", i, unsigned{e.FormatCode},
                        static_cast<int>(standard.size()), standard.data(), e.DataLength, e.DataOffset,
                        static_cast<int>(kind.size()), kind.data(), isRead.c_str(), name.empty() ? "" : "  ",
                        name.c_str());
    }
    if (!directory.complete()) {
        appendFormatted(out, "  the directory ends after %zu of its %u entries\n", directory.entries.size(),
                        unsigned{directory.entryCount});
    }
}

void printPlain(std::string& out, const std::string& fileName, const ProbeReport& report,
                const EntriesRead& read, const ChosenPicture& chosen)
{
    const std::string file = printableFileName(fileName);
    const std::string status = describeResult(report.result).name;
    if (chosen) {
        appendFormatted(out, "%s: picture %s, %s in entry %zu (%s)\n", file.c_str(),
                        pictureSizeText(chosen->width, chosen->height, chosen->bitsPerPixel).c_str(),
                        chosen->format.c_str(), chosen->entry, describeResult(FILTER_OK).name.c_str());
    } else if (report.result == FILTER_OK) {
        const FileInfoRecord& info = report.info;
        appendFormatted(out, "%s: picture %s, image size %u bytes, compression %s (%s)\n", file.c_str(),
                        pictureSizeText(info.Width, info.Height, info.BitsPerPixel).c_str(), info.ImageSize,
                        printableWindows1252(compressionName(info)).c_str(), status.c_str());
    } else {
        appendFormatted(out, "%s: %s (%s)\n", file.c_str(), report.failureText().c_str(), status.c_str());
    }
    printTable(out, report, read);
}

std::string field(std::string_view key, const std::string& jsonValue)
{
    return jsonString(key) + ":" + jsonValue;
}

std::string number(int64_t value) { return std::to_string(value); }

void printJson(std::string& out, const std::string& file, const ProbeReport& report, const EntriesRead& read,
               const ChosenPicture& chosen)
{
    std::vector<std::string> fields{field("file", jsonString(file))};
    // jsonString replaces what is not UTF-8, so the exact bytes go beside it to reopen the file.
    if (!isValidUtf8(file)) fields.push_back(field("fileBytes", jsonString(base64(file))));
    const int32_t result = hasPicture(report, chosen) ? FILTER_OK : report.result;
    fields.push_back(field("result", number(result)));
    fields.push_back(field("status", jsonString(describeResult(result).name)));
    if (chosen) {
        // What the module would deliver (its row order, its compression) says nothing of a
        // picture the host decodes; the reader that decoded it stands in their place.
        fields.push_back(field("format", number(FILE_TYPE_CLIP)));
        fields.push_back(field("width", number(chosen->width)));
        fields.push_back(field("height", number(chosen->height)));
        fields.push_back(field("bitsPerPixel", number(chosen->bitsPerPixel)));
        fields.push_back(field("imageSize", number(static_cast<int64_t>(chosen->imageSize))));
        fields.push_back(field("pictureEntry", number(static_cast<int64_t>(chosen->entry))));
        fields.push_back(field("pictureFormat", jsonString(chosen->format)));
    } else if (report.result == FILTER_OK) {
        const FileInfoRecord& info = report.info;
        fields.push_back(field("format", number(info.Format)));
        fields.push_back(field("width", number(info.Width)));
        fields.push_back(field("height", number(info.Height)));
        fields.push_back(field("bitsPerPixel", number(info.BitsPerPixel)));
        fields.push_back(field("imageSize", number(info.ImageSize)));
        fields.push_back(field("compression", jsonString(windows1252ToUtf8(compressionName(info)))));
        fields.push_back(field("viewPerspective", number(info.ViewPerspective)));
        fields.push_back(field("order", number(info.Order)));
        if (const ClipDirEntry* described = describedEntry(report.directory.entries))
            fields.push_back(field("pictureEntry", number(described - report.directory.entries.data())));
    }
    if (report.directory.complete()) {
        std::string entries;
        for (size_t i = 0; i < report.directory.entries.size(); ++i) {
            const ClipDirEntry& e = report.directory.entries[i];
            if (!entries.empty()) entries += ",";
            entries += "{" + field("format", number(e.FormatCode)) + "," +
                       field("name", jsonString(report.directory.nameOf(e))) + "," +
                       field("length", number(e.DataLength)) + "," + field("offset", number(e.DataOffset)) +
                       "," + field("kind", jsonString(kindName(entryKindOf(report.directory, e)))) + "," +
                       field("read", i < read.size() && read[i] ? "true" : "false") + "}";
        }
        fields.push_back(field("entries", "[" + entries + "]"));
    }
    std::string line;
    for (const std::string& f : fields) line += (line.empty() ? "{" : ",") + f;
    appendFormatted(out, "%s}\n", line.c_str());
}

}  // namespace

// Each entry alone, through the module, says whether the module reads it. A file whose only
// entry the module may draw has answered already: its probe read that entry.
EntriesRead entriesRead(const FilterModule& module, const std::filesystem::path& path,
                        const ProbeReport& report)
{
    const auto& entries = report.directory.entries;
    const auto drawn = std::count_if(entries.begin(), entries.end(), [&](const ClipDirEntry& e) {
        return isDrawnKind(entryKindOf(report.directory, e));
    });
    EntriesRead read;
    if (drawn == 1 && report.result == FILTER_OK) {
        for (const ClipDirEntry& e : entries) read.push_back(isDrawnKind(entryKindOf(report.directory, e)));
        return read;
    }
    const KernelFile file(path);
    if (!file.isOpen()) return read;
    for (size_t e = 0; e < entries.size(); ++e)
        read.push_back(entryIsRead(module, file, report.directory, e));
    return read;
}

int runInfo(Arguments args, std::filesystem::path module)
{
    bool json = false;
    unsigned jobs = 0;
    CommandLine line{.module = module};
    const std::string problem = readCommandLine(args, line, [&](Arguments a, size_t& at, std::string& why) {
        if (takeJobsOption(a, at, jobs, why)) return true;
        if (a[at] != "--json") return false;
        json = true;
        return true;
    });
    if (!line.unknown.empty()) return unknownOptionError("info", line.unknown, INFO_OPTIONS);
    if (!problem.empty()) return usageError(problem, INFO_USAGE);
    if (line.help) {
        std::fputs(INFO_HELP, stdout);
        return EXIT_OK;
    }
    const std::vector<std::filesystem::path>& files = line.paths;
    if (files.empty()) return usageError("info needs at least one FILE", INFO_USAGE);
    if (std::count_if(files.begin(), files.end(), isStandardStream) > 1)
        return usageError("standard input can be read only once", INFO_USAGE);

    const auto filter = openModule(line.module);
    if (!filter) return EXIT_FAILED;
    std::vector<ProbeReport> reports(files.size());
    std::vector<EntriesRead> read(files.size());
    std::vector<ChosenPicture> chosen(files.size());
    size_t probed = 0;
    runInOrder(
        files.size(),
        OrderedPool{.workers = std::min(BatchOptions{.jobs = jobs}.jobCount(), jobsTheDescriptorsAllow())},
        [&](size_t i) {
            ProbeReport& report = reports[i];
            try {
                const ModuleInput input(files[i]);
                report = probeFile(*filter, input.path());
                read[i] = entriesRead(*filter, input.path(), report);
                if (const std::optional<EntryPicture> entry =
                        chooseEntryPicture(*filter, input.path(), report)) {
                    const Picture& picture = entry->picture;
                    chosen[i] =
                        EntryPictureInfo{entry->entry,
                                         std::string(entry->format),
                                         picture.width,
                                         picture.height,
                                         picture.bitsPerPixel,
                                         uint64_t{picture.stride} * static_cast<uint64_t>(picture.height)};
                    // clp reads the entry that is the picture, though the module does not.
                    if (entry->entry < read[i].size()) read[i][entry->entry] = true;
                }
            } catch (const ToolkitError& error) {
                // The probe's report says what the code means; the detail is the rest.
                const std::string words = describeResult(error.code()).words + ": ";
                const std::string what = error.what();
                report.result = error.code();
                report.detail = what.starts_with(words) ? what.substr(words.size()) : what;
            } catch (const std::bad_alloc&) {
                // The next file may well fit; this one is reported as failed.
                report.result = FILTER_ERR_NOMEM;
            }
        },
        [&](size_t i, std::exception_ptr) {
            const ProbeReport& report = reports[i];
            probed += hasPicture(report, chosen[i]) ? 1 : 0;
            std::string out;
            if (json) {
                printJson(out, files[i], report, read[i], chosen[i]);
            } else {
                if (i > 0) out += "\n";
                printPlain(out, files[i], report, read[i], chosen[i]);
            }
            std::fputs(out.c_str(), stdout);
            reports[i] = {};
            read[i] = {};
            chosen[i] = {};
        });
    // As every command's JSON ends: a file whose picture was found is ok, any other failed.
    if (json) std::fputs(summaryJson(probed, files.size() - probed, 0).c_str(), stdout);
    return probed == files.size() ? EXIT_OK : EXIT_FAILED;
}

}  // namespace clp
