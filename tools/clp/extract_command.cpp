// clp extract: every entry of a clipboard file as a file of its own: pictures as PNG or BMP,
// texts as UTF-8, metafiles as files other programs open, everything else as its stored bytes.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "abi/host_records.h"
#include "clip/clip_formats.h"
#include "clip/metafile_picture.h"
#include "host/images/clip_picture.h"
#include "host/images/image_writers.h"
#include "host/toolkit/clip_directory.h"
#include "host/toolkit/entry_file.h"
#include "host/toolkit/file_probe.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/kernel_file.h"
#include "host/toolkit/picture_loader.h"
#include "host/toolkit/result_text.h"
#include "host/toolkit/target_bitmap.h"
#include "host/toolkit/toolkit_error.h"
#include "tools/clp/atomic_output.h"
#include "tools/clp/batch.h"
#include "tools/clp/clip_entries.h"
#include "tools/clp/clip_text.h"
#include "tools/clp/commands.h"
#include "tools/clp/json.h"
#include "tools/clp/module_input.h"
#include "tools/clp/printable.h"

namespace clp {

using namespace images;
using namespace toolkit;

namespace {

constexpr const char* EXTRACT_HELP =
    "usage: clp extract [options] [-o DIR] [-r] IN...\n"
    "\n"
    "Writes every entry of each IN as a file of its own, DIR/NAME.INDEX.KIND.EXT, NAME being IN's\n"
    "name without its extension and INDEX the entry's place in the directory:\n"
    "  bitmap, dib    CF_BITMAP, CF_DSPBITMAP, CF_DIB and CF_DIBV5 as the filter module draws them,\n"
    "                 as PNG (or BMP); CF_BITMAP with the file's CF_PALETTE\n"
    "  text           CF_TEXT, CF_OEMTEXT, CF_UNICODETEXT and CF_DSPTEXT as UTF-8 .txt, up to the\n"
    "                 first NUL, CR LF made LF, 8-bit text in the code pages of the file's CF_LOCALE\n"
    "  metafile       CF_METAFILEPICT as a placeable .wmf, CF_ENHMETAFILE as the .emf stored,\n"
    "                 each also as the picture the module draws of it (.png or .bmp)\n"
    "  picture        a private PNG, JFIF, GIF or image/... entry, read as clp encode reads it\n"
    "  rtf, html      Rich Text Format as .rtf, HTML Format as .html without its offset header\n"
    "  palette, locale, and any other entry: its stored bytes as .bin, KIND being a private\n"
    "                 format's stored name made safe (separators, dots, colons and control\n"
    "                 characters made _, at most 64 bytes) or the standard name\n"
    "An entry that cannot be written so (a DIB the module refuses, a metafile without its header)\n"
    "is a failure of that entry alone: nothing is written for it, and the file's other entries\n"
    "still are. DIR is made when missing; without -o the files go beside IN. One line per entry\n"
    "comes in the order given, then a summary counting entries. Two inputs with the same NAME in\n"
    "one folder are refused before any work.\n"
    "\n"
    "  -o DIR         the folder to write the outputs in; -o - writes the entry of an IN that\n"
    "                 holds one to standard output (one of several is a usage error)\n"
    "  --format png|bmp\n"
    "                 the pictures' format (default: png)\n"
    "  -r             the .clp files in the folders given and below, mirroring their tree under DIR\n"
    "  --jobs N, -j N threads to use in all (default: the processors available)\n"
    "  --json         one JSON object per line per entry, then {\"summary\":{\"ok\":N,\"failed\":N,\n"
    "                 \"skipped\":N}} counting entries, in place of the lines and the summary\n"
    "  --no-clobber, -n\n"
    "                 keep an entry's output that exists, saying so on standard error\n"
    "  --quiet        print failures only\n"
    "  --module PATH  the filter module to use (default: mfclp12x, installed with clp)\n"
    "\n"
    "Exit status: 0 when every entry was written, 1 when any was not, 2 for a usage error.\n";

enum class PictureFormat { Png, Bmp };

struct ExtractJob {
    const FilterModule& filter;
    PictureFormat format;
    bool json;
    AtomicOutput::Existing existing;
};

constexpr std::string_view EXTRACT_OPTIONS[] = {
    "-o", "--output", "--format",     "-r", "--recursive", "--jobs", "-j", "--quiet",
    "-q", "--json",   "--no-clobber", "-n", "--module",    "--help", "-h"};

// Where an entry's bytes go: its output file, or standard output.
using Sink = std::function<void(std::span<const uint8_t> bytes)>;

// The mapping modes (MM_TEXT to MM_TWIPS) are the Win32 header's.
constexpr uint32_t PLACEABLE_KEY = 0x9AC6CDD7;
constexpr uint32_t PLACEABLE_HEADER_SIZE = 22;
constexpr uint16_t META_SETWINDOWORG = 0x020B;
constexpr uint16_t META_SETWINDOWEXT = 0x020C;
constexpr int32_t HIMETRIC_PER_INCH = 2540;

uint16_t u16At(std::span<const uint8_t> bytes, size_t at)
{
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}
uint32_t u32At(std::span<const uint8_t> bytes, size_t at)
{
    return u16At(bytes, at) | uint32_t{u16At(bytes, at + 2)} << 16;
}

struct Window {
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool hasExtent = false;
};

// The window the metafile's SetWindowOrg and SetWindowExt records set: its logical coordinates.
Window windowOf(std::span<const uint8_t> metafile)
{
    Window window;
    for (size_t at = METAFILE_HEADER_SIZE; at + 6 <= metafile.size();) {
        const uint32_t words = u32At(metafile, at);
        const uint16_t function = u16At(metafile, at + 4);
        if (words < 3 || words > (metafile.size() - at) / 2) break;
        if (function == 0) break;  // META_EOF
        if (words >= 5 && (function == META_SETWINDOWORG || function == META_SETWINDOWEXT)) {
            // The parameters come in reverse: y, then x.
            const auto y = static_cast<int16_t>(u16At(metafile, at + 6));
            const auto x = static_cast<int16_t>(u16At(metafile, at + 8));
            if (function == META_SETWINDOWORG) {
                window.x = x;
                window.y = y;
            } else {
                window.width = x;
                window.height = y;
                window.hasExtent = true;
            }
        }
        at += size_t{words} * 2;
    }
    return window;
}

// A placeable metafile of a METAFILEPICT entry: 22 bytes of header, then the metafile. Windows 3.x
// stores a 16-bit METAFILEPICT of 8 bytes, a 32-bit system one of 16; the metafile's own header
// tells which. The header's box is the metafile's window in its logical units, with the units per
// inch that make it the size the METAFILEPICT suggests; a mapping mode of fixed units has those.
std::vector<uint8_t> placeableMetafile(std::span<const uint8_t> stored)
{
    MetafilePicture picture{};
    if (!decodeMetafilePicture(stored.data(), stored.size(), &picture))
        throw ToolkitError(FILTER_ERR_FORMAT, "no metafile header follows a 16-bit or a 32-bit METAFILEPICT");
    const size_t start = picture.metafileOffset;
    const int32_t mm = picture.mappingMode, xExt = picture.xExt, yExt = picture.yExt;
    const std::span<const uint8_t> metafile = stored.subspan(start);
    const Window window = windowOf(metafile);
    int64_t left = 0, top = 0, right = 0, bottom = 0, inch = 1440;
    const auto unitsPerInch = [](int32_t mode) -> int64_t {
        switch (mode) {
        case MM_TEXT: return 96;
        case MM_LOMETRIC: return 254;
        case MM_HIMETRIC: return 2540;
        case MM_LOENGLISH: return 100;
        case MM_HIENGLISH: return 1000;
        case MM_TWIPS: return 1440;
        default: return 0;
        }
    };
    if (window.hasExtent) {
        left = window.x;
        top = window.y;
        right = int64_t{window.x} + window.width;
        bottom = int64_t{window.y} + window.height;
        const int64_t fixed = unitsPerInch(mm);
        if (fixed != 0)
            inch = fixed;
        else if (xExt > 0)
            inch = (std::abs(int64_t{window.width}) * HIMETRIC_PER_INCH + xExt / 2) / xExt;
    } else if (const int64_t fixed = unitsPerInch(mm); fixed != 0) {
        right = std::abs(int64_t{xExt});
        bottom = std::abs(int64_t{yExt});
        inch = fixed;
    } else {
        // No window and a scalable mode: the suggested size in HIMETRIC, or an inch square.
        right = xExt > 0 ? xExt : HIMETRIC_PER_INCH;
        bottom = yExt > 0 ? yExt : HIMETRIC_PER_INCH;
        inch = HIMETRIC_PER_INCH;
    }
    // The header's fields are 16-bit: a larger box is halved with its inch until it fits.
    const auto fits = [&] {
        return std::max({std::abs(left), std::abs(top), std::abs(right), std::abs(bottom)}) <= 32767 &&
               inch <= 65535;
    };
    while (!fits()) {
        left /= 2;
        top /= 2;
        right /= 2;
        bottom /= 2;
        inch /= 2;
    }
    inch = std::max<int64_t>(inch, 1);

    std::vector<uint8_t> out(PLACEABLE_HEADER_SIZE);
    const auto put16 = [&](size_t at, int64_t value) {
        out[at] = static_cast<uint8_t>(value);
        out[at + 1] = static_cast<uint8_t>(value >> 8);
    };
    put16(0, PLACEABLE_KEY & 0xFFFF);
    put16(2, PLACEABLE_KEY >> 16);
    put16(4, 0);  // hmf
    put16(6, left);
    put16(8, top);
    put16(10, right);
    put16(12, bottom);
    put16(14, inch);
    put16(16, 0);  // reserved
    put16(18, 0);
    uint16_t checksum = 0;
    for (size_t at = 0; at < 20; at += 2) checksum ^= u16At(out, at);
    put16(20, checksum);
    out.insert(out.end(), metafile.begin(), metafile.end());
    return out;
}

// HTML Format's header says where the document starts and ends as byte offsets; without them,
// the whole text is the document.
std::span<const uint8_t> htmlDocument(std::span<const uint8_t> stored)
{
    const std::string_view text(reinterpret_cast<const char*>(stored.data()), stored.size());
    const auto offsetAfter = [&](std::string_view key) -> std::optional<size_t> {
        const size_t at = text.find(key);
        if (at == std::string_view::npos || at > 512) return std::nullopt;
        size_t value = 0, digits = 0;
        for (size_t i = at + key.size(); i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 10;
             ++i, ++digits)
            value = value * 10 + static_cast<size_t>(text[i] - '0');
        if (digits == 0) return std::nullopt;
        return value;
    };
    const std::optional<size_t> start = offsetAfter("StartHTML:");
    std::optional<size_t> end = offsetAfter("EndHTML:");
    if (!start || *start >= stored.size()) return stored;
    if (!end || *end > stored.size() || *end < *start) end = stored.size();
    return stored.subspan(*start, *end - *start);
}

// The bytes up to the first NUL, which ends a clipboard text.
std::span<const uint8_t> upToNul(std::span<const uint8_t> bytes)
{
    return bytes.first(
        static_cast<size_t>(std::find(bytes.begin(), bytes.end(), uint8_t{0}) - bytes.begin()));
}

struct EntryResult {
    std::string detail{};  // what was written: "32 x 24, 8 bits per pixel", "12 bytes"
};

std::string bytesText(uint64_t bytes) { return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes"); }

// What each entry's output is called: NAME.INDEX.KIND.EXT.
std::string extensionOf(EntryKind kind, PictureFormat format)
{
    switch (kind) {
    case EntryKind::Bitmap:
    case EntryKind::Dib:
    case EntryKind::Picture: return format == PictureFormat::Png ? "png" : "bmp";
    case EntryKind::Text: return "txt";
    case EntryKind::Metafile: return "wmf";
    case EntryKind::EnhancedMetafile: return "emf";
    case EntryKind::Rtf: return "rtf";
    case EntryKind::Html: return "html";
    default: break;
    }
    return "bin";
}

std::string kindLabel(const ClipDirectory& directory, const ClipDirEntry& entry, EntryKind kind)
{
    if (kind != EntryKind::Data) return std::string(kindName(kind));
    if (entry.FormatCode >= 0xC000) {
        const std::string safe = safeName(directory.nameOf(entry));
        if (!safe.empty()) return safe;
    }
    const std::string_view standard = standardFormatName(entry.FormatCode);
    if (!standard.empty()) return std::string(standard);
    char code[16];
    std::snprintf(code, sizeof code, "0x%04X", unsigned{entry.FormatCode});
    return code;
}

// The entry as it is named in a line: its standard name, else its stored name.
std::string entryLabel(const ClipDirectory& directory, const ClipDirEntry& entry)
{
    const std::string_view standard = standardFormatName(entry.FormatCode);
    if (!standard.empty()) return std::string(standard);
    const std::string name = directory.printableNameOf(entry);
    return name.empty() ? "format " + std::to_string(entry.FormatCode) : name;
}

void writePicture(const Picture& picture, PictureFormat format, const Sink& output, unsigned threads)
{
    if (format == PictureFormat::Png) {
        writePng(picture, {.threads = threads}, output);
    } else {
        const BmpFile bmp = encodeBmp(picture);
        output(bmp.head);
        output(bmp.rows());
    }
}

// The picture the module draws of a file holding these entries alone, so that it draws this one
// and no other.
EntryResult drawnEntry(const ExtractJob& job, const KernelFile& file, const ClipDirectory& directory,
                       const std::vector<ClipDirEntry>& alone, const Sink& output, unsigned threads)
{
    const MemoryFile memory = entryFile(file, directory.identifier, alone);
    const ProbeReport probe = probeFile(job.filter, memory.path());
    if (probe.result != FILTER_OK) throw ToolkitError(probe.result, probe.failureText());
    const Picture picture = loadPicture(job.filter, memory.path(), probe);
    writePicture(picture, job.format, output, threads);
    return {pictureSizeText(picture.width, picture.height, picture.bitsPerPixel)};
}

// Why the module drew no picture of a metafile it was handed alone.
std::string undrawnMetafileReason(EntryKind kind)
{
    if (kind == EntryKind::EnhancedMetafile)
        return "the module draws no picture of it: its header is no enhanced metafile's or gives no size";
    return "the module draws no picture of it: it suggests no size and sets no window";
}

// Writes one entry to out; what it wrote, or throws why it could not.
EntryResult extractEntry(const ExtractJob& job, const KernelFile& file, const ClipDirectory& directory,
                         size_t index, const CodePages& pages, const Sink& output, unsigned threads)
{
    const ClipDirEntry& entry = directory.entries[index];
    const EntryKind kind = entryKindOf(directory, entry);
    switch (kind) {
    case EntryKind::Bitmap:
    case EntryKind::Dib: {
        // A file of this entry alone, so that the module draws this one and no other.
        std::vector<ClipDirEntry> alone{entry};
        if (kind == EntryKind::Bitmap) {
            const auto palette =
                std::find_if(directory.entries.begin(), directory.entries.end(),
                             [](const ClipDirEntry& e) { return e.FormatCode == CF_PALETTE; });
            if (palette != directory.entries.end()) alone.push_back(*palette);
        }
        return drawnEntry(job, file, directory, alone, output, threads);
    }
    case EntryKind::Picture: {
        const EntryPicture decoded = decodePictureEntry(file, directory, index);
        const Picture& picture = decoded.picture;
        writePicture(picture, job.format, output, threads);
        return {std::string(decoded.format) + ", " +
                pictureSizeText(picture.width, picture.height, picture.bitsPerPixel)};
    }
    case EntryKind::Text: {
        const uint16_t codePage = textCodePage(entry.FormatCode, pages);
        const uint64_t written =
            streamTextEntry(file, entry, codePage, LineEnds::Lf, [&](std::string_view utf8) {
                output(std::span(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size()));
            });
        return {bytesText(written)};
    }
    case EntryKind::Metafile: {
        const std::vector<uint8_t> placeable = placeableMetafile(entryBytes(file, entry));
        output(placeable);
        return {bytesText(placeable.size())};
    }
    case EntryKind::Rtf:
    case EntryKind::Html: {
        const std::vector<uint8_t> bytes = entryBytes(file, entry);
        const std::span<const uint8_t> text = upToNul(kind == EntryKind::Html ? htmlDocument(bytes) : bytes);
        output(text);
        return {bytesText(text.size())};
    }
    default: {
        // The stored bytes, a block at a time.
        std::vector<uint8_t> block;
        for (uint32_t done = 0; done < entry.DataLength;) {
            block.resize(std::min<uint32_t>(entry.DataLength - done, TEXT_BLOCK_BYTES));
            const uint64_t from = uint64_t{entry.DataOffset} + done;
            if (from > UINT32_MAX || file.readAt(static_cast<uint32_t>(from), block) != block.size())
                throw ToolkitError(FILTER_ERR_READ, describeResult(FILTER_ERR_READ).words);
            output(block);
            done += static_cast<uint32_t>(block.size());
        }
        return {bytesText(entry.DataLength)};
    }
    }
}

std::string jsonField(std::string_view key, const std::string& value)
{
    return jsonString(key) + ":" + value;
}

// Extracts every entry of in beside stem (the output path without its extension).
ItemReport extractOne(const ExtractJob& job, const BatchItem& item, unsigned threads)
{
    ItemReport report{.ok = true, .hasParts = true};
    const std::string inName = printableFileName(item.input.string());
    const std::filesystem::path stem = item.output.parent_path() / item.output.stem();
    const auto fileFailure = [&](int32_t code, const std::string& message) {
        ++report.partsFailed;
        report.err += failureLine(item.input, message, code);
        if (job.json) {
            report.out += "{" + jsonField("file", jsonString(item.input.string())) + "," +
                          jsonField("result", std::to_string(code)) + "," +
                          jsonField("status", jsonString(describeResult(code).name)) + "," +
                          jsonField("message", jsonString(message)) + "}\n";
        }
    };
    std::optional<ModuleInput> input;
    std::optional<KernelFile> file;
    ClipDirectory directory;
    try {
        input.emplace(item.input);
        file.emplace(input->path());
        if (!file->isOpen())
            throw ToolkitError(HOST_ERR_OPEN, "cannot open the file: " + file->openFailure());
        directory = readClipDirectory(*file);
        if (!directory.isClipFile) throw ToolkitError(FILTER_ERR_FORMAT, "not a clipboard file");
    } catch (const ToolkitError& error) {
        fileFailure(error.code(), error.what());
        return report;
    }
    const CodePages pages = codePagesOf(*file, directory);
    for (size_t i = 0; i < directory.entries.size(); ++i) {
        const ClipDirEntry& entry = directory.entries[i];
        const EntryKind kind = entryKindOf(directory, entry);
        const std::string name =
            stem.string() + "." + std::to_string(i) + "." + kindLabel(directory, entry, kind);
        const std::string label = entryLabel(directory, entry);
        // Writes one output of the entry, reporting it; whether it is in place, written now or
        // kept as it was.
        const auto writePart = [&](const std::filesystem::path& out, const std::string& where,
                                   const auto& produce) {
            int32_t code = FILTER_OK;
            std::string message;
            EntryResult result;
            bool kept = false;
            try {
                if (sameFile(item.input, out))
                    throw ToolkitError(HOST_ERR_OUTPUT, "the output would replace the input file");
                AtomicOutput output(out, job.existing);
                result = produce([&](std::span<const uint8_t> bytes) { output.write(bytes); });
                output.commit(AtomicOutput::Durability::Deferred);
                report.written.push_back(out);
                ++report.partsDone;
            } catch (const OutputExists&) {
                kept = true;
            } catch (const ToolkitError& error) {
                code = error.code();
                message = error.what();
            } catch (const std::bad_alloc&) {
                code = FILTER_ERR_NOMEM;
                message = "out of memory";
            }
            const std::string head = "{" + jsonField("file", jsonString(item.input.string())) + "," +
                                     jsonField("index", std::to_string(i)) + "," +
                                     jsonField("format", std::to_string(entry.FormatCode)) + "," +
                                     jsonField("name", jsonString(directory.nameOf(entry))) + "," +
                                     jsonField("kind", jsonString(kindName(kind))) + ",";
            if (kept) {
                ++report.partsKept;
                report.err += keptLine(out);
                if (job.json) {
                    report.out += head + jsonField("output", jsonString(out.string())) + "," +
                                  jsonField("skipped", "true") + "," +
                                  jsonField("message", jsonString(OutputExists().what())) + "}\n";
                }
                return true;
            }
            if (code != FILTER_OK) {
                ++report.partsFailed;
                report.err += failureLine(item.input, where + ": " + message, code);
            } else if (!job.json) {
                report.out += inName + ": " + std::to_string(i) + " " + label + " -> " +
                              printableFileName(out.string()) + " (" + result.detail + ")\n";
            }
            if (job.json) {
                std::string line =
                    head + jsonField("output", code == FILTER_OK ? jsonString(out.string()) : "null") + "," +
                    jsonField("result", std::to_string(code)) + "," +
                    jsonField("status", jsonString(describeResult(code).name));
                if (code != FILTER_OK) line += "," + jsonField("message", jsonString(message));
                report.out += line + "}\n";
            }
            return code == FILTER_OK;
        };
        const std::string where = "entry " + std::to_string(i) + " (" + label + ")";
        const bool written =
            writePart(name + "." + extensionOf(kind, job.format), where, [&](const Sink& output) {
                return extractEntry(job, *file, directory, i, pages, output, threads);
            });
        // A metafile, Windows or enhanced, is also written as the picture the module draws of it.
        // A module that draws no metafiles (the designed one) draws no picture beside them.
        if (written && (kind == EntryKind::Metafile || kind == EntryKind::EnhancedMetafile) &&
            job.filter.drawsMetafiles()) {
            writePart(name + "." + extensionOf(EntryKind::Picture, job.format), where + " drawn",
                      [&](const Sink& output) {
                          try {
                              return drawnEntry(job, *file, directory, {entry}, output, threads);
                          } catch (const ToolkitError& error) {
                              if (error.code() != FILTER_ERR_FORMAT) throw;
                              throw ToolkitError(FILTER_ERR_FORMAT, undrawnMetafileReason(kind));
                          }
                      });
        }
    }
    if (!directory.complete()) {
        fileFailure(FILTER_ERR_READ, "the directory ends after " + std::to_string(directory.entries.size()) +
                                         " of its " + std::to_string(directory.entryCount) + " entries");
    }
    return report;
}

// -o -: the one entry of in, to standard output. A file of several entries is a usage error,
// found from its directory before any entry is read.
int streamEntry(const ExtractJob& job, const std::filesystem::path& in, const BatchOptions& batch)
{
    try {
        const ModuleInput input(in);
        const KernelFile file(input.path());
        if (!file.isOpen()) throw ToolkitError(HOST_ERR_OPEN, "cannot open the file: " + file.openFailure());
        const ClipDirectory directory = readClipDirectory(file);
        if (!directory.isClipFile) throw ToolkitError(FILTER_ERR_FORMAT, "not a clipboard file");
        if (directory.entries.size() != 1 || !directory.complete())
            return usageError(printableFileName(in.string()) + " has " +
                                  std::to_string(directory.entryCount) + " entries; -o - streams one",
                              EXTRACT_USAGE);
        const EntryKind kind = entryKindOf(directory, directory.entries[0]);
        const bool readable = kind == EntryKind::Text || kind == EntryKind::Rtf || kind == EntryKind::Html;
        if (!readable && isatty(STDOUT_FILENO) == 1)
            return usageError("standard output is a terminal; a " + std::string(kindName(kind)) +
                                  " entry is not written to one",
                              EXTRACT_USAGE);
        extractEntry(
            job, file, directory, 0, codePagesOf(file, directory),
            [](std::span<const uint8_t> bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stdout); },
            batch.jobCount());
    } catch (...) {
        return reportCaughtFailure(in);
    }
    return EXIT_OK;
}

}  // namespace

int runExtract(Arguments args, std::filesystem::path module)
{
    PictureFormat format = PictureFormat::Png;
    BatchOptions batch;
    CommandLine line{.module = module};
    const std::string problem = readCommandLine(args, line, [&](Arguments a, size_t& at, std::string& why) {
        if (const std::optional<std::string_view> value = optionValue(a, at, "--format")) {
            if (value == "png")
                format = PictureFormat::Png;
            else if (value == "bmp")
                format = PictureFormat::Bmp;
            else
                why = "--format needs png or bmp";
            return true;
        }
        return takeBatchOption(a, at, batch, why);
    });
    if (!line.unknown.empty()) return unknownOptionError("extract", line.unknown, EXTRACT_OPTIONS);
    if (!problem.empty()) return usageError(problem, EXTRACT_USAGE);
    if (line.help) {
        std::fputs(EXTRACT_HELP, stdout);
        return EXIT_OK;
    }
    const std::vector<std::filesystem::path>& paths = line.paths;
    if (paths.empty()) return usageError("extract needs IN", EXTRACT_USAGE);
    if (std::any_of(paths.begin(), paths.end(), isStandardStream))
        return usageError("extract does not read standard input", EXTRACT_USAGE);
    const AtomicOutput::Existing existing =
        batch.noClobber ? AtomicOutput::Existing::Keep : AtomicOutput::Existing::Replace;
    if (batch.streams()) {
        const std::string why = streamProblem(batch, paths.size());
        if (!why.empty()) return usageError(why, EXTRACT_USAGE);
        const auto filter = openModule(line.module);
        if (!filter) return EXIT_FAILED;
        return streamEntry({*filter, format, false, existing}, paths[0], batch);
    }

    // Each input's outputs all start with its NAME, so two inputs of one NAME are refused as the
    // one output "NAME.*"; a stored name made safe holds no dot, so no other NAME can give the
    // same file name.
    std::vector<BatchItem> items;
    const std::string clash = planBatch(paths, batch, ".*", items);
    if (!clash.empty()) return usageError(clash, EXTRACT_USAGE);
    const auto filter = openModule(line.module);
    if (!filter) return EXIT_FAILED;
    const ExtractJob job{*filter, format, batch.json, existing};
    return runBatch(items, batch, "extracted", true,
                    [&](const BatchItem& item, unsigned threads) { return extractOne(job, item, threads); });
}

}  // namespace clp
