// clp decode: load a clipboard file's picture through the module and write it as PNG or BMP.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/toolkit/atomic_output.h"
#include "host/toolkit/file_probe.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/image_writers.h"
#include "host/toolkit/picture_loader.h"
#include "host/toolkit/target_bitmap.h"
#include "host/toolkit/toolkit_error.h"
#include "tools/clp/commands.h"
#include "tools/clp/printable.h"

namespace {

constexpr const char* DECODE_HELP =
    "usage: clp decode [--module PATH] [--compression fast|default|best] IN.clp OUT.png|OUT.bmp\n"
    "\n"
    "Loads the picture that clp info describes for IN through the filter module and writes it\n"
    "upright to OUT, as PNG or BMP by OUT's extension. OUT is replaced only when all went well;\n"
    "a FIFO or a device is written as it is. An OUT that cannot be written is reported before IN\n"
    "is read.\n"
    "\n"
    "  --compression fast|default|best\n"
    "                 how a PNG is compressed: default, about as small as libpng makes it, on\n"
    "                 every processor; fast, larger and quicker still; best, the smallest, with\n"
    "                 zlib's level 9 in one stream on one processor\n"
    "  --module PATH  the filter module to use (default: the one beside clp)\n"
    "\n"
    "Exit status: 0 on success, 1 when the picture could not be decoded or written, 2 for a usage error.\n";

enum class OutputKind { Png, Bmp, Unknown };

constexpr std::string_view COMPRESSION_OPTION = "--compression";

// Reads --compression NAME or --compression=NAME at args[at], moving at past what it took.
bool takeCompressionOption(Arguments args, size_t& at, PngCompression& compression, std::string& problem)
{
    const std::string_view arg = args[at];
    std::optional<std::string_view> value;
    if (arg == COMPRESSION_OPTION) {
        if (at + 1 < args.size()) value = args[++at];
    } else if (arg.starts_with("--compression=")) {
        value = arg.substr(COMPRESSION_OPTION.size() + 1);
    } else {
        return false;
    }
    if (value == "fast") compression = PngCompression::Fast;
    else if (value == "default") compression = PngCompression::Default;
    else if (value == "best") compression = PngCompression::Best;
    else problem = "--compression needs fast, default or best";
    return true;
}

OutputKind outputKind(const std::filesystem::path& out)
{
    const std::string extension = lowerExtension(out);
    if (extension == ".png") return OutputKind::Png;
    if (extension == ".bmp") return OutputKind::Bmp;
    return OutputKind::Unknown;
}

}  // namespace

int runDecode(Arguments args, std::filesystem::path module)
{
    PngCompression compression = PngCompression::Default;
    CommandLine line{.module = module};
    const std::string problem = readCommandLine(args, line, [&](Arguments a, size_t& at, std::string& why) {
        return takeCompressionOption(a, at, compression, why);
    });
    if (!problem.empty()) return usageError(problem, DECODE_USAGE);
    if (line.help) {
        std::fputs(DECODE_HELP, stdout);
        return EXIT_OK;
    }
    const std::vector<std::filesystem::path>& paths = line.paths;
    if (paths.size() != 2) return usageError("decode needs IN and OUT", DECODE_USAGE);
    const std::filesystem::path& in = paths[0];
    const std::filesystem::path& out = paths[1];
    const OutputKind kind = outputKind(out);
    if (kind == OutputKind::Unknown) return usageError("OUT must end in .png or .bmp", DECODE_USAGE);
    if (sameFile(in, out)) {
        reportFailure(out, "the output would replace the input file", HOST_ERR_OUTPUT);
        return EXIT_FAILED;
    }

    const auto filter = openModule(line.module);
    if (!filter) return EXIT_FAILED;
    std::filesystem::path failing = out;  // the file that a failure is reported against
    try {
        // OUT is checked before the input is read, so that a doomed output costs no decoding.
        AtomicOutput output(out);
        failing = in;
        const ProbeReport probe = probeFile(*filter, in);
        if (probe.result != FILTER_OK) throw ToolkitError(probe.result, probe.failureText());
        const Picture picture = loadPicture(*filter, in, probe);
        failing = out;
        if (kind == OutputKind::Png) {
            output.write(encodePng(picture, {.compression = compression}));
        } else {
            const BmpFile bmp = encodeBmp(picture);
            output.write(bmp.head);
            output.write(bmp.rows());
        }
        output.commit();
        std::printf("%s -> %s (%s)\n", printableFileName(in.string()).c_str(), printableFileName(out.string()).c_str(),
                    pictureSizeText(picture.width, picture.height, picture.bitsPerPixel).c_str());
    } catch (...) {
        return reportCaughtFailure(failing);
    }
    return EXIT_OK;
}
