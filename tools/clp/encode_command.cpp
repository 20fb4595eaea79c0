// clp encode: read a picture in one of the input formats and save it through the module as a
// clipboard file.
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "clip/clip_formats.h"
#include "clip/clip_layout.h"
#include "host/images/image_readers.h"
#include "host/images/input_formats.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/memory_file.h"
#include "host/toolkit/save_conversion.h"
#include "host/toolkit/target_bitmap.h"
#include "host/toolkit/toolkit_error.h"
#include "tools/clp/atomic_output.h"
#include "tools/clp/batch.h"
#include "tools/clp/commands.h"
#include "tools/clp/printable.h"

namespace clp {

using namespace images;
using namespace toolkit;

namespace {

// The formats' names and extensions come from their table; what follows them is encode's own.
std::string encodeHelp()
{
    return "usage: " + encodeUsage() +
           "\n"
           "\n"
           "Reads the picture in IN, a " +
           inputFormatList() +
           " file (told by its first bytes), and saves it\n"
           "through the filter module as a clipboard file OUT holding one CF_DIB entry. OUT is replaced\n"
           "only when all went well (a FIFO or a device is written as it is, never a terminal); IN is\n"
           "never written. An OUT that cannot be written is reported before IN is read, and one that\n"
           "does not end in .clp is a usage error. IN - reads standard input; OUT - writes standard\n"
           "output, once the save is whole.\n"
           "\n"
           "  -o OUT         the clipboard file to write, in place of the second argument\n"
           "  --no-clobber, -n\n"
           "                 keep an OUT that exists, saying so on standard error\n"
           "  --json         one JSON object for IN (file, output, result, status, and width, height,\n"
           "                 bitsPerPixel or message), then a summary object\n"
           "  --bpp N        bits per pixel to save: 1, 4, 8, 16, 24 or 32; 16 and 32 are saved as 24.\n"
           "                 Default: the smallest of 1, 4, 8 and 24 that holds every colour exactly.\n"
           "                 With fewer bits than the colours need, the palette is chosen by median cut\n"
           "                 and the picture is dithered by error diffusion.\n"
           "  --max-pixels N\n"
           "                 the most pixels (width x height) IN may have, as its header says; a larger\n"
           "                 picture is refused before it is read. Default: " +
           std::to_string(DEFAULT_MAX_PIXELS) +
           ".\n"
           "  --module PATH  the filter module to use (default: mfclp12x, installed with clp)\n"
           "\n"
           "Transparency (PNG alpha or tRNS, BMP alpha, a GIF's transparent colour) is composited over "
           "white.\n"
           "The resolution (PNG pHYs in pixels per metre, BMP pixels per metre, JPEG's JFIF density) is\n"
           "carried over. A JPEG is turned upright as its EXIF orientation says; a GIF's first frame is\n"
           "read, with its own palette.\n"
           "\n"
           "Exit status: 0 on success, 1 when the picture could not be read or saved, 2 for a usage error.\n";
}

// The depth the text names in plain decimal, when the module saves pictures at it.
std::optional<int32_t> savableDepth(std::string_view text)
{
    int32_t bits = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bits);
    if (error != std::errc{} || end != text.data() + text.size() || text != std::to_string(bits))
        return std::nullopt;
    if (savedBitsPerPixel(bits) == 0) return std::nullopt;
    return bits;
}

// Reads --bpp N or --bpp=N at args[at], moving at past what it took. Returns false when args[at]
// is not that option; sets problem when the depth is missing or not one that can be saved.
bool takeDepthOption(Arguments args, size_t& at, std::optional<int32_t>& bits, std::string& problem)
{
    const std::optional<std::string_view> value = optionValue(args, at, "--bpp");
    if (!value) return false;
    bits = savableDepth(*value);
    if (!bits) problem = "--bpp needs 1, 4, 8, 16, 24 or 32";
    return true;
}

// Reads --max-pixels N or --max-pixels=N at args[at], moving at past what it took. Returns false
// when args[at] is not that option; sets problem unless N is a positive decimal.
bool takeMaxPixelsOption(Arguments args, size_t& at, uint64_t& maxPixels, std::string& problem)
{
    const std::optional<std::string_view> value = optionValue(args, at, "--max-pixels");
    if (!value) return false;
    uint64_t pixels = 0;
    const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), pixels);
    if (error != std::errc{} || end != value->data() + value->size() || *value != std::to_string(pixels) ||
        pixels == 0)
        problem = "--max-pixels needs a positive number";
    else
        maxPixels = pixels;
    return true;
}

constexpr std::string_view ENCODE_OPTIONS[] = {
    "--bpp", "--max-pixels", "-o", "--output", "--json", "--no-clobber", "-n", "--module", "--help", "-h"};

// The picture in the file, or for - in standard input, read whole into memory first since the
// readers open their input by name.
Picture readInput(const std::filesystem::path& in, uint64_t maxPixels)
{
    if (!isStandardStream(in)) return readPictureFile(in, maxPixels);
    MemoryFile memory;
    memory.appendAll(STDIN_FILENO);
    return readPictureFile(memory.path(), maxPixels);
}

// The module saves to a file it opens by name: an in-memory one, copied to standard output once
// the save is whole, so that a failed save writes nothing there.
void writeToStandardOutput(const FilterModule& filter, const Picture& picture, int32_t bits)
{
    const MemoryFile saved;
    savePicture(filter, picture, saved.path(), bits);
    std::FILE* const file = std::fopen(saved.path().c_str(), "rb");
    if (file == nullptr) throw ToolkitError(HOST_ERR_OUTPUT, "cannot read the saved clipboard file back");
    uint8_t block[65536];
    size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) std::fwrite(block, 1, got, stdout);
    std::fclose(file);
}

}  // namespace

std::string encodeUsage()
{
    return "clp encode [--module PATH] [--bpp 1|4|8|16|24|32] [--max-pixels N] " + inputFileNames("IN") +
           " OUT.clp";
}

std::string encodeSummary()
{
    return "  encode [--bpp N] IN OUT.clp   save the " + inputFormatList() +
           " picture in IN as a clipboard file\n";
}

int runEncode(Arguments args, std::filesystem::path module)
{
    std::optional<int32_t> requested;
    uint64_t maxPixels = DEFAULT_MAX_PIXELS;
    BatchOptions options;                        // --json and --no-clobber
    std::optional<std::filesystem::path> named;  // -o OUT
    CommandLine line{.module = module};
    const std::string problem = readCommandLine(args, line, [&](Arguments a, size_t& at, std::string& why) {
        if (takeDepthOption(a, at, requested, why) || takeMaxPixelsOption(a, at, maxPixels, why) ||
            takeOutputOption(a, at, options))
            return true;
        std::optional<std::string_view> value = optionValue(a, at, "-o");
        if (!value) value = optionValue(a, at, "--output");
        if (!value) return false;
        if (value->empty())
            why = "-o needs OUT";
        else
            named = std::filesystem::path(std::string(*value));
        return true;
    });
    if (!line.unknown.empty()) return unknownOptionError("encode", line.unknown, ENCODE_OPTIONS);
    if (!problem.empty()) return usageError(problem, encodeUsage());
    if (line.help) {
        std::fputs(encodeHelp().c_str(), stdout);
        return EXIT_OK;
    }
    const std::vector<std::filesystem::path>& paths = line.paths;
    if (paths.size() != (named ? 1u : 2u))
        return usageError(named ? "encode -o OUT needs one IN" : "encode needs IN and OUT", encodeUsage());
    const std::filesystem::path& in = paths[0];
    const std::filesystem::path out = named ? *named : paths[1];
    const bool toStream = isStandardStream(out);
    if (!toStream && lowerExtension(out) != ".clp")
        return usageError(printableFileName(out.string()) + ": clp encode writes clipboard files (.clp)",
                          encodeUsage());
    if (toStream && options.json)
        return usageError("--json and OUT - would both write standard output", encodeUsage());
    if (toStream && isatty(STDOUT_FILENO) == 1)
        return usageError("standard output is a terminal; a clipboard file is not written to one",
                          encodeUsage());
    if (!toStream && !isStandardStream(in) && sameFile(in, out)) {
        reportFailure(out, "the output would replace the input file", HOST_ERR_OUTPUT);
        return EXIT_FAILED;
    }

    const auto filter = openModule(line.module);
    if (!filter) return EXIT_FAILED;
    std::filesystem::path failing = out;  // the file that a failure is reported against
    ItemReport report;
    try {
        // OUT is checked before the input is read, so that a doomed output costs no work.
        std::optional<AtomicOutput> output;
        if (!toStream)
            output.emplace(out, options.noClobber ? AtomicOutput::Existing::Keep
                                                  : AtomicOutput::Existing::Replace);
        // Decided on the file opened, so that no link or device name can hide a terminal.
        if (output && output->isTerminal())
            return usageError(printableFileName(out.string()) +
                                  " is a terminal; a clipboard file is not written to one",
                              encodeUsage());
        failing = in;
        const Picture picture = readInput(in, maxPixels);
        const int32_t bits = requested ? *requested : smallestExactDepth(picture);
        failing = out;
        if (output) {
            output->fill(
                [&](const std::filesystem::path& name) { savePicture(*filter, picture, name, bits); });
            output->commit();
        } else {
            writeToStandardOutput(*filter, picture, bits);
        }
        const std::string size = pictureSizeText(picture.width, picture.height, savedBitsPerPixel(bits));
        report.ok = true;
        if (output)
            report.out = printableFileName(in.string()) + " -> " + printableFileName(out.string()) + " (" +
                         size + ")\n";
        report.fields = ",\"width\":" + std::to_string(picture.width) +
                        ",\"height\":" + std::to_string(picture.height) +
                        ",\"bitsPerPixel\":" + std::to_string(savedBitsPerPixel(bits));
    } catch (...) {
        report = caughtReport(failing);
    }
    return reportSingle(in, out, report, options);
}

}  // namespace clp
