// What the clp commands share: exit codes, option parsing, error lines, opening the module.
// Any thread may call these at once; each printing call writes its whole line in one call.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/toolkit/filter_module.h"

namespace clp {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

using Arguments = std::span<const std::string_view>;

// The module clp uses unless --module names another: mfclp12x in the private folder installed with
// clp, found relative to the clp program (in the build tree, a link to the folder clp is in).
std::filesystem::path defaultModulePath();

// Reads NAME VALUE or NAME=VALUE at args[at], moving at past what it took; nullopt when args[at]
// is not that option, and an empty value when the value is missing. Every option of clp that
// takes a value is read by this one.
std::optional<std::string_view> optionValue(Arguments args, size_t& at, std::string_view name);

// Reads --module PATH or --module=PATH at args[at], moving at past what it took. Returns false
// when args[at] is not that option; sets problem when it is, but without a path (an empty one
// included).
bool takeModuleOption(Arguments args, size_t& at, std::filesystem::path& module, std::string& problem);

// Reads a command's own option at args[at], moving at past what it took. Returns false when
// args[at] is not one of its options; sets problem when it is, but its value is wrong.
using OptionReader = std::function<bool(Arguments args, size_t& at, std::string& problem)>;

// A command's arguments: its paths, --module, --help and "--" (paths only after it), with the
// command's own options read by readOption.
struct CommandLine {
    std::vector<std::filesystem::path> paths{};
    std::filesystem::path module{};  // as chosen before the command's name; empty for the default
    bool help = false;               // --help or -h came: the rest was not read
    std::string unknown{};           // an option that is none of the command's, as given
};

// The options a command takes beside --module and --help, as spelt on the command line; an
// unknown option is compared with them for a suggestion.
using OptionNames = std::span<const std::string_view>;

// Reads args into line; returns the usage problem, or an empty string. An option that is not the
// command's is left in line.unknown, with "unknown option NAME" as the problem.
std::string readCommandLine(Arguments args, CommandLine& line, const OptionReader& readOption = {});

// The name among names closest to word (the part before any '='), when it differs by at most two
// edits (Damerau-Levenshtein: an insertion, a deletion, a change or two neighbours swapped) and by
// fewer than the name's own letters, so that "-x" is not taken for "-o".
std::optional<std::string_view> closestName(std::string_view word, OptionNames names);

// Prints "clp: unknown option OPTION; did you mean NAME?" (without the question when no name is
// close) and "Try 'clp COMMAND --help' for more." ("clp --help" without a command) on stderr,
// and returns EXIT_USAGE.
int unknownOptionError(std::string_view command, std::string_view option, OptionNames names);

// The path's extension in lower case, ".png" for "A.PNG".
std::string lowerExtension(const std::filesystem::path& path);

// Whether the path's extension names a picture format other than PNG and BMP (.jpg, .gif,
// .tiff, .webp, ...): a picture clp reads at most, and never writes.
bool namesOtherPicture(const std::filesystem::path& path);

// Prints "clp: PROBLEM (usage: USAGE)" on stderr and returns EXIT_USAGE.
int usageError(std::string_view problem, std::string_view usage);

// Prints "clp: FILE: MESSAGE (CODE_NAME)" on stderr.
void reportFailure(const std::filesystem::path& file, const std::string& message, int32_t code);

// Called in a catch block: the line reportCaughtFailure prints, for a report printed later.
std::string caughtFailureLine(const std::filesystem::path& file);

// The line reportFailure prints.
std::string failureLine(const std::filesystem::path& file, const std::string& message, int32_t code);
// "clp: FILE: warning: MESSAGE", for standard error beside an output that was written.
std::string warningLine(const std::filesystem::path& file, const std::string& message);

// Called in a catch block: prints the line for the exception being handled, as a failure of
// file ("out of memory (FILTER_ERR_NOMEM)" for std::bad_alloc), and returns EXIT_FAILED.
int reportCaughtFailure(const std::filesystem::path& file);

// Whether both paths name one existing file, so that writing one would destroy the other.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// The module, or nullptr after reporting why it could not be loaded.
std::unique_ptr<toolkit::FilterModule> openModule(const std::filesystem::path& path);

}  // namespace clp
