// clp decode: load a clipboard file's picture through the module and write it as PNG or BMP,
// for one file or a whole collection.
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/images/clip_picture.h"
#include "host/images/image_writers.h"
#include "host/toolkit/file_probe.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/picture_loader.h"
#include "host/toolkit/target_bitmap.h"
#include "host/toolkit/toolkit_error.h"
#include "tools/clp/atomic_output.h"
#include "tools/clp/batch.h"
#include "tools/clp/commands.h"
#include "tools/clp/module_input.h"
#include "tools/clp/printable.h"

namespace clp {

using namespace images;
using namespace toolkit;

namespace {

constexpr const char* DECODE_HELP =
    "usage: clp decode [options] IN.clp OUT.png|OUT.bmp|-\n"
    "       clp decode [options] [-o DIR] [--format png|bmp] [-r] IN...\n"
    "\n"
    "Loads the picture that clp info describes for IN, through the filter module or, for a private\n"
    "PNG, JFIF, GIF or image/... entry, through clp encode's readers, and writes it upright to OUT,\n"
    "as PNG or BMP by OUT's extension. OUT is replaced only when all went well; a FIFO or a device\n"
    "is written as it is, but never a terminal, whatever name leads to it. An OUT that cannot be\n"
    "written is reported before IN is read. IN - reads standard input; OUT - writes standard\n"
    "output, in the --format given. An OUT of another picture format (.jpg, .gif, .tiff, .webp,\n"
    "...), or a .clp after an IN that is not one, is a usage error.\n"
    "\n"
    "Any other list of inputs (two .clp files, say) is decoded in parallel, each IN to\n"
    "DIR/NAME.png (or .bmp), NAME being IN's name without its extension; DIR is made when\n"
    "missing, and without -o each output goes beside its input. One line per file comes in the\n"
    "order given, then a summary. Two inputs that would write the same output are refused\n"
    "before any work.\n"
    "\n"
    "  -o DIR         the folder to write the outputs in; -o - writes the one input's picture to\n"
    "                 standard output (as PNG unless --format says BMP)\n"
    "  --format png|bmp\n"
    "                 the outputs' format (default: png)\n"
    "  -r             decode the .clp files in the folders given and below, mirroring their\n"
    "                 tree under DIR\n"
    "  --jobs N, -j N threads to use in all, for files at once and PNG compression (default:\n"
    "                 the processors available)\n"
    "  --quiet        print failures only\n"
    "  --no-clobber, -n\n"
    "                 keep an output that exists, saying so on standard error; a kept output\n"
    "                 is no failure\n"
    "  --json         one JSON object per line per file (file, output, result, status, and width,\n"
    "                 height, bitsPerPixel or message), then {\"summary\":{\"ok\":N,\"failed\":N,\n"
    "                 \"skipped\":N}}, in place of the lines and the summary\n"
    "  --compression fast|default|best\n"
    "                 how a PNG is compressed: default, about as small as libpng makes it, on\n"
    "                 every processor; fast, larger and quicker still; best, the smallest, with\n"
    "                 zlib's level 9 in one stream on one processor\n"
    "  --module PATH  the filter module to use (default: mfclp12x, installed with clp)\n"
    "\n"
    "Exit status: 0 on success, 1 when any picture could not be decoded or written, 2 for a usage error.\n";

enum class OutputKind { Png, Bmp, Unknown };

// Reads --compression NAME or --compression=NAME at args[at], moving at past what it took.
bool takeCompressionOption(Arguments args, size_t& at, PngCompression& compression, std::string& problem)
{
    const std::optional<std::string_view> value = optionValue(args, at, "--compression");
    if (!value) return false;
    if (value == "fast")
        compression = PngCompression::Fast;
    else if (value == "default")
        compression = PngCompression::Default;
    else if (value == "best")
        compression = PngCompression::Best;
    else
        problem = "--compression needs fast, default or best";
    return true;
}

// Reads --format png|bmp or --format=png|bmp at args[at], moving at past what it took.
bool takeFormatOption(Arguments args, size_t& at, OutputKind& format, std::string& problem)
{
    const std::optional<std::string_view> value = optionValue(args, at, "--format");
    if (!value) return false;
    if (value == "png")
        format = OutputKind::Png;
    else if (value == "bmp")
        format = OutputKind::Bmp;
    else
        problem = "--format needs png or bmp";
    return true;
}

OutputKind outputKind(const std::filesystem::path& out)
{
    const std::string extension = lowerExtension(out);
    if (extension == ".png") return OutputKind::Png;
    if (extension == ".bmp") return OutputKind::Bmp;
    return OutputKind::Unknown;
}

struct DecodeJob {
    const FilterModule& filter;
    OutputKind kind;
    PngCompression compression;
    AtomicOutput::Durability durability;
    AtomicOutput::Existing existing;
};

constexpr std::string_view DECODE_OPTIONS[] = {
    "-o", "--output",      "--format", "-r",           "--recursive", "--jobs",   "-j",     "--quiet",
    "-q", "--compression", "--json",   "--no-clobber", "-n",          "--module", "--help", "-h"};

std::string displayName(const std::filesystem::path& path) { return printableFileName(path.string()); }

// What a terminal is told in place of a picture, whatever name led to it.
std::string terminalRefusal(const std::string& terminal)
{
    return terminal + " is a terminal; a picture is not written to one";
}

// Opens out before in is read, so that a doomed output costs no decoding.
void openOutput(const std::filesystem::path& in, const std::filesystem::path& out,
                std::optional<AtomicOutput>& output, AtomicOutput::Existing existing)
{
    if (!isStandardStream(in) && sameFile(in, out))
        throw ToolkitError(HOST_ERR_OUTPUT, "the output would replace the input file");
    output.emplace(out, existing);
}

// Decodes in to out, open as output (none for standard output), and says what it did, or why it
// failed.
constexpr const char* GUESSED_COLOURS =
    "the bitmap has 256 colours and the file no CF_PALETTE: Windows' 20 reserved colours are "
    "right, the other 236 are guessed";

ItemReport decodeInto(const DecodeJob& job, const std::filesystem::path& in, const std::filesystem::path& out,
                      std::optional<AtomicOutput>& output, unsigned threads)
{
    ItemReport report;
    std::filesystem::path failing = in;  // the file that a failure is reported against
    try {
        const ModuleInput input(in);
        const ProbeReport probe = probeFile(job.filter, input.path());
        const std::optional<EntryPicture> entry = chooseEntryPicture(job.filter, input.path(), probe);
        if (!entry && probe.result != FILTER_OK) throw ToolkitError(probe.result, probe.failureText());
        const Picture loaded = entry ? Picture{} : loadPicture(job.filter, input.path(), probe);
        const Picture& picture = entry ? entry->picture : loaded;
        failing = out;
        // What could not be written to standard output shows when it is closed, as a failure.
        const auto write = [&](std::span<const uint8_t> bytes) {
            if (!output) {
                std::fwrite(bytes.data(), 1, bytes.size(), stdout);
            } else {
                output->write(bytes);
            }
        };
        if (job.kind == OutputKind::Png) {
            // The PNG goes out stripe by stripe as it is compressed, never held whole.
            writePng(picture, {.compression = job.compression, .threads = threads}, write);
        } else {
            const BmpFile bmp = encodeBmp(picture);
            write(bmp.head);
            write(bmp.rows());
        }
        if (!entry && probe.coloursGuessed()) report.err = warningLine(in, GUESSED_COLOURS);
        report.fields = ",\"width\":" + std::to_string(picture.width) +
                        ",\"height\":" + std::to_string(picture.height) +
                        ",\"bitsPerPixel\":" + std::to_string(picture.bitsPerPixel);
        if (!output) {
            report.ok = true;
            return report;
        }
        output->commit(job.durability);
        report.out = displayName(in) + " -> " + displayName(out) + " (" +
                     pictureSizeText(picture.width, picture.height, picture.bitsPerPixel) +
                     (entry ? ", " + entryPictureText(*entry) : "") + ")\n";
        report.ok = true;
    } catch (...) {
        return caughtReport(failing);
    }
    return report;
}

// A batch's item: a terminal as its output is a failure of that item alone.
ItemReport decodeOne(const DecodeJob& job, const std::filesystem::path& in, const std::filesystem::path& out,
                     unsigned threads)
{
    std::optional<AtomicOutput> output;
    try {
        if (!isStandardStream(out)) openOutput(in, out, output, job.existing);
        if (output && output->isTerminal())
            throw ToolkitError(HOST_ERR_OUTPUT, "cannot write it: " + terminalRefusal("it"));
    } catch (...) {
        return caughtReport(out);
    }
    return decodeInto(job, in, out, output, threads);
}

}  // namespace

int runDecode(Arguments args, std::filesystem::path module)
{
    PngCompression compression = PngCompression::Default;
    std::optional<OutputKind> format;
    BatchOptions batch;
    CommandLine line{.module = module};
    const std::string problem = readCommandLine(args, line, [&](Arguments a, size_t& at, std::string& why) {
        OutputKind chosen = OutputKind::Unknown;
        if (takeFormatOption(a, at, chosen, why)) {
            format = chosen;
            return true;
        }
        return takeCompressionOption(a, at, compression, why) || takeBatchOption(a, at, batch, why);
    });
    if (!line.unknown.empty()) return unknownOptionError("decode", line.unknown, DECODE_OPTIONS);
    if (!problem.empty()) return usageError(problem, DECODE_USAGE);
    if (line.help) {
        std::fputs(DECODE_HELP, stdout);
        return EXIT_OK;
    }
    const std::vector<std::filesystem::path>& paths = line.paths;
    if (paths.empty()) return usageError("decode needs IN", DECODE_USAGE);
    const AtomicOutput::Existing existing =
        batch.noClobber ? AtomicOutput::Existing::Keep : AtomicOutput::Existing::Replace;

    // -o - streams its one input's picture; two arguments are IN OUT when the second is - or a
    // PNG or BMP, a usage error when it is a picture clp does not write or a clipboard file after
    // something that is not one, and two inputs otherwise (both .clp files, say).
    bool singleFile = false;
    std::filesystem::path out = "-";
    if (batch.streams()) {
        const std::string why = streamProblem(batch, paths.size());
        if (!why.empty()) return usageError(why, DECODE_USAGE);
        singleFile = true;
        if (!format) format = OutputKind::Png;
    } else if (!batch.outputFolder && !batch.recursive && paths.size() == 2) {
        const std::filesystem::path& second = paths[1];
        if (isStandardStream(second) || outputKind(second) != OutputKind::Unknown) {
            singleFile = true;
            out = second;
        } else if (namesOtherPicture(second) ||
                   (lowerExtension(second) == ".clp" && lowerExtension(paths[0]) != ".clp")) {
            return usageError(displayName(second) + ": clp writes PNG or BMP", DECODE_USAGE);
        }
    }
    if (singleFile) {
        const std::filesystem::path& in = paths[0];
        OutputKind kind = outputKind(out);
        if (isStandardStream(out)) {
            if (batch.json)
                return usageError("--json and OUT - would both write standard output", DECODE_USAGE);
            if (!format)
                return usageError("writing to standard output needs --format png or bmp", DECODE_USAGE);
            if (isatty(STDOUT_FILENO) == 1)
                return usageError(terminalRefusal("standard output"), DECODE_USAGE);
            kind = *format;
        } else if (format && *format != kind) {
            return usageError("--format does not match OUT's extension", DECODE_USAGE);
        }
        const auto filter = openModule(line.module);
        if (!filter) return EXIT_FAILED;
        std::optional<AtomicOutput> output;
        try {
            if (!isStandardStream(out)) openOutput(in, out, output, existing);
        } catch (...) {
            return reportSingle(in, out, caughtReport(out), batch);
        }
        // Decided on the file opened, so that no link or device name can hide a terminal.
        if (output && output->isTerminal())
            return usageError(terminalRefusal(displayName(out)), DECODE_USAGE);
        const DecodeJob job{*filter, kind, compression, AtomicOutput::Durability::Now, existing};
        return reportSingle(in, out, decodeInto(job, in, out, output, batch.jobs), batch);
    }

    const OutputKind kind = format.value_or(OutputKind::Png);
    std::vector<BatchItem> items;
    const std::string clash = planBatch(paths, batch, kind == OutputKind::Png ? ".png" : ".bmp", items);
    if (!clash.empty()) return usageError(clash, DECODE_USAGE);
    const auto filter = openModule(line.module);
    if (!filter) return EXIT_FAILED;
    const DecodeJob job{*filter, kind, compression, AtomicOutput::Durability::Deferred, existing};
    return runBatch(items, batch, "decoded", true, [&](const BatchItem& item, unsigned threads) {
        return decodeOne(job, item.input, item.output, threads);
    });
}

}  // namespace clp
