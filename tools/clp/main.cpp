// clp: turns Windows clipboard files into PNG or BMP, and pictures into clipboard files, through
// a filter module: mfclp12x, or the designed mfclp12n.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "tools/clp/atomic_output.h"
#include "tools/clp/batch.h"
#include "tools/clp/commands.h"
#include "tools/clp/printable.h"
#include "tools/clp/version.h"

using namespace clp;

namespace {

#ifndef CLP_VERSION
#error "CLP_VERSION is the project's version"
#endif

constexpr std::string_view USAGE = "clp [--module PATH] info|decode|text|extract|encode ...";
constexpr std::string_view MAIN_OPTIONS[] = {"--module", "--help", "-h", "--version", "-V"};
constexpr std::string_view COMMANDS[] = {"info", "decode", "text", "extract", "encode"};

// "clp: unknown command NAME", with the command it is closest to, and where to read of them.
int unknownCommandError(std::string_view name)
{
    std::string line = "clp: unknown command " + printableFileName(std::string(name));
    if (const std::optional<std::string_view> close = closestName(name, COMMANDS))
        line += "; did you mean " + std::string(*close) + "?";
    line += "\nTry 'clp --help' for more.\n";
    std::fputs(line.c_str(), stderr);
    return EXIT_USAGE;
}

// encode's line names the formats it reads, which encode tells.
std::string help()
{
    return "usage: clp [--module PATH] COMMAND ...\n"
           "\n"
           "Reads Windows clipboard files (.CLP) and writes Windows 3.x ones through the mfclp12x\n"
           "filter module, or the module --module names (mfclp12n reads Windows 3.x files only).\n"
           "\n"
           "Commands:\n"
           "  info [--json] FILE...         probe each file and list its directory\n"
           "  decode IN.clp OUT.png|OUT.bmp write the picture in IN as PNG or BMP\n"
           "  decode [-o DIR] IN...         write the pictures of many files, in parallel\n"
           "  text IN.clp [OUT.txt]         write the text in IN as UTF-8\n"
           "  extract [-o DIR] IN...        write every entry of each file as a file of its own\n" +
           encodeSummary() +
           "\n"
           "Options:\n"
           "  --module PATH  the filter module to use (default: mfclp12x, installed with clp)\n"
           "  -h, --help     this text; clp COMMAND --help tells more about a command\n"
           "  -V, --version  clp's version, and the name and version of the module it loads\n"
           "\n"
           "decode, text, extract and encode also take -o - (the one result to standard output),\n"
           "--no-clobber (-n: keep an output that exists) and --json (a JSON line per file, then a\n"
           "summary); --jobs N is also -j N.\n";
}

// Runs the command that args name and returns its exit status.
int runCommandLine(Arguments args)
{
    std::filesystem::path module;
    for (size_t at = 0; at < args.size(); ++at) {
        const std::string_view arg = args[at];
        std::string problem;
        if (arg == "--help" || arg == "-h") {
            std::fputs(help().c_str(), stdout);
            return EXIT_OK;
        }
        if (arg == "--version" || arg == "-V") {
            // A --module after it still names the module, as after a command's name.
            for (size_t next = at + 1; next < args.size(); ++next) {
                if (!takeModuleOption(args, next, module, problem)) break;
                if (!problem.empty()) return usageError(problem, USAGE);
            }
            return runVersion(module, CLP_VERSION);
        }
        if (takeModuleOption(args, at, module, problem)) {
            if (!problem.empty()) return usageError(problem, USAGE);
            continue;
        }
        if (arg == "info") return runInfo(args.subspan(at + 1), module);
        if (arg == "decode" || arg == "encode" || arg == "text" || arg == "extract") {
            // Before the command starts any thread, so that every one holds the interruptions
            // back for the thread that removes the temporary files and ends the process. info
            // writes no file, and a start without that thread costs a fifth less.
            handleInterruptions();
            if (arg == "decode") return runDecode(args.subspan(at + 1), module);
            if (arg == "encode") return runEncode(args.subspan(at + 1), module);
            if (arg == "text") return runText(args.subspan(at + 1), module);
            return runExtract(args.subspan(at + 1), module);
        }
        if (arg.starts_with("-")) return unknownOptionError("", arg, MAIN_OPTIONS);
        return unknownCommandError(arg);
    }
    return usageError("no command given", USAGE);
}

// What a command printed is only delivered once standard output is flushed and closed; output
// lost on the way (a full disk, /dev/full, a closed pipe's reader) is a failure, never exit 0.
int closeStandardStreams(int status)
{
    errno = 0;
    const bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
    const int writeError = errno;
    const bool closed = std::fclose(stdout) == 0;
    const int closeError = errno;
    if (!written || !closed) {
        const int error = !written ? writeError : closeError;
        std::fprintf(stderr, "clp: standard output: cannot write: %s\n",
                     error != 0 ? std::strerror(error) : "the write failed");
        if (status == EXIT_OK) status = EXIT_FAILED;
    }
    // A message that could not be written leaves only the exit status to say something failed.
    if (std::fflush(stderr) != 0 || std::ferror(stderr)) {
        if (status == EXIT_OK) status = EXIT_FAILED;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    // A pipe's reader gone or a file grown past RLIMIT_FSIZE is a failed write of that one output,
    // EPIPE or EFBIG, with its own line; the signals would end the whole batch without a word,
    // its summary, its final flush to disk or the removal of its temporary files.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    raiseDescriptorLimit();
    int status = EXIT_FAILED;
    try {
        const std::vector<std::string_view> all(argv + 1, argv + argc);
        status = runCommandLine(Arguments(all));
    } catch (const std::bad_alloc&) {
        // Each command names the file it was working on; this is what is left over.
        std::fputs("clp: out of memory (FILTER_ERR_NOMEM)\n", stderr);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "clp: %s\n", error.what());
    }
    return closeStandardStreams(status);
}
