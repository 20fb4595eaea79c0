// clp text: the text a clipboard file holds, as UTF-8, for one file or a whole collection.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "clip/clip_formats.h"
#include "host/toolkit/host_codes.h"
#include "tools/clp/atomic_output.h"
#include "tools/clp/batch.h"
#include "tools/clp/clip_text.h"
#include "tools/clp/commands.h"
#include "tools/clp/module_input.h"
#include "tools/clp/printable.h"

namespace clp {

namespace {

constexpr const char* TEXT_HELP =
    "usage: clp text [options] IN.clp [OUT.txt|-]\n"
    "       clp text [options] [-o DIR] [-r] IN...\n"
    "\n"
    "Writes the text in IN's first CF_UNICODETEXT entry, else its first CF_TEXT one, else its\n"
    "first CF_OEMTEXT one, as UTF-8: up to the first NUL, with CR LF made LF. 8-bit text is read in\n"
    "the code pages of IN's CF_LOCALE entry, else Windows-1252 (code page 437 for OEM text). Without\n"
    "OUT, or with OUT -, the text goes to standard output; IN - reads standard input. Any other\n"
    "list of inputs is written in parallel, each IN to DIR/NAME.txt, or beside IN without -o.\n"
    "An OUT that names a picture, or a .clp after an IN that is not one, is a usage error. A file\n"
    "with no text entry is a failure.\n"
    "\n"
    "  --crlf         keep CR LF line ends\n"
    "  -o DIR         the folder to write the outputs in; -o - writes the one input's text to\n"
    "                 standard output\n"
    "  -r             the .clp files in the folders given and below, mirroring their tree under DIR\n"
    "  --jobs N, -j N files to work on at once (default: the processors available)\n"
    "  --quiet        print failures only\n"
    "  --no-clobber, -n\n"
    "                 keep an output that exists, saying so on standard error\n"
    "  --json         one JSON object per line per file (file, output, result, status, and format\n"
    "                 and bytes or message), then a summary object; needs OUT or -o DIR\n"
    "  --module PATH  the filter module to use (default: mfclp12x, installed with clp)\n"
    "\n"
    "Exit status: 0 on success, 1 when any file had no text or could not be written, 2 for a usage error.\n";

// Writes in's text to out ("-" for standard output) and says what it did, or why it failed.
constexpr std::string_view TEXT_OPTIONS[] = {"--crlf",       "-o", "--output", "-r",     "--recursive",
                                             "--jobs",       "-j", "--quiet",  "-q",     "--json",
                                             "--no-clobber", "-n", "--module", "--help", "-h"};

ItemReport textOne(const std::filesystem::path& in, const std::filesystem::path& out, LineEnds lineEnds,
                   AtomicOutput::Durability durability, AtomicOutput::Existing existing)
{
    ItemReport report;
    const bool toStream = isStandardStream(out);
    if (!toStream && !isStandardStream(in) && sameFile(in, out)) {
        const std::string why = "the output would replace the input file";
        return {.err = failureLine(out, why, HOST_ERR_OUTPUT), .result = HOST_ERR_OUTPUT, .message = why};
    }
    std::filesystem::path failing = out;
    try {
        std::optional<AtomicOutput> output;
        if (!toStream) output.emplace(out, existing);
        failing = in;
        const ModuleInput input(in);
        const StreamedText text = streamClipText(input.path(), lineEnds, [&](std::string_view utf8) {
            if (toStream) {
                std::fwrite(utf8.data(), 1, utf8.size(), stdout);
            } else {
                // A block that cannot be written is the output's failure, not the input's.
                failing = out;
                output->write(std::span(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size()));
                failing = in;
            }
        });
        failing = out;
        report.fields =
            ",\"format\":" + std::to_string(text.formatCode) + ",\"bytes\":" + std::to_string(text.utf8Bytes);
        if (!toStream) {
            output->commit(durability);
            report.out = printableFileName(in.string()) + " -> " + printableFileName(out.string()) + " (" +
                         std::string(standardFormatName(text.formatCode)) + ", " +
                         std::to_string(text.utf8Bytes) + " bytes)\n";
        }
        report.ok = true;
    } catch (...) {
        return caughtReport(failing);
    }
    return report;
}

}  // namespace

int runText(Arguments args, std::filesystem::path module)
{
    LineEnds lineEnds = LineEnds::Lf;
    BatchOptions batch;
    CommandLine line{.module = module};
    const std::string problem = readCommandLine(args, line, [&](Arguments a, size_t& at, std::string& why) {
        if (a[at] == "--crlf") {
            lineEnds = LineEnds::CrLf;
            return true;
        }
        return takeBatchOption(a, at, batch, why);
    });
    if (!line.unknown.empty()) return unknownOptionError("text", line.unknown, TEXT_OPTIONS);
    if (!problem.empty()) return usageError(problem, TEXT_USAGE);
    if (line.help) {
        std::fputs(TEXT_HELP, stdout);
        return EXIT_OK;
    }
    const std::vector<std::filesystem::path>& paths = line.paths;
    if (paths.empty()) return usageError("text needs IN", TEXT_USAGE);

    const AtomicOutput::Existing existing =
        batch.noClobber ? AtomicOutput::Existing::Keep : AtomicOutput::Existing::Replace;

    // Two arguments are IN OUT when the second is - or a .txt, a usage error when it names a
    // picture or a clipboard file after something that is not one, and two inputs otherwise.
    const bool plain = !batch.outputFolder && !batch.recursive;
    if (batch.streams()) {
        const std::string why = streamProblem(batch, paths.size());
        if (!why.empty()) return usageError(why, TEXT_USAGE);
    } else if (plain && paths.size() == 2) {
        const std::filesystem::path& second = paths[1];
        const std::string extension = lowerExtension(second);
        if (extension == ".png" || extension == ".bmp" || namesOtherPicture(second) ||
            (extension == ".clp" && lowerExtension(paths[0]) != ".clp"))
            return usageError(printableFileName(second.string()) + ": clp text writes UTF-8 text",
                              TEXT_USAGE);
    }
    const bool singleFile =
        batch.streams() ||
        (plain && (paths.size() == 1 || (paths.size() == 2 && (lowerExtension(paths[1]) == ".txt" ||
                                                               isStandardStream(paths[1])))));
    if (singleFile) {
        const std::filesystem::path out = paths.size() == 2 ? paths[1] : std::filesystem::path("-");
        if (batch.json && isStandardStream(out))
            return usageError("--json and the text would both write standard output; name OUT", TEXT_USAGE);
        return reportSingle(paths[0], out,
                            textOne(paths[0], out, lineEnds, AtomicOutput::Durability::Now, existing), batch);
    }

    std::vector<BatchItem> items;
    const std::string clash = planBatch(paths, batch, ".txt", items);
    if (!clash.empty()) return usageError(clash, TEXT_USAGE);
    return runBatch(items, batch, "written", true, [&](const BatchItem& item, unsigned) {
        return textOne(item.input, item.output, lineEnds, AtomicOutput::Durability::Deferred, existing);
    });
}

}  // namespace clp
