#include "tools/clp/cli.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <new>

#include "host/toolkit/result_text.h"
#include "host/toolkit/toolkit_error.h"
#include "tools/clp/printable.h"

namespace clp {

using namespace toolkit;

#ifndef CLP_MODULE_FILE
#error "CLP_MODULE_FILE names the module file that clp loads by default"
#endif

// Named without the ".." of the way from clp's folder to the module's, so that it reads as the
// folder it is; /proc/self/exe has no links in it for ".." to step back over.
std::filesystem::path defaultModulePath()
{
    return FilterModule::besideProgram(CLP_MODULE_FILE).lexically_normal();
}

bool takeModuleOption(Arguments args, size_t& at, std::filesystem::path& module, std::string& problem)
{
    const std::optional<std::string_view> value = optionValue(args, at, "--module");
    if (!value) return false;
    if (value->empty())
        problem = "--module needs a path";
    else
        module = std::string(*value);
    return true;
}

// Reads NAME VALUE or NAME=VALUE at args[at]; returns nullopt when args[at] is not that option,
// and an empty value when the value is missing.
std::optional<std::string_view> optionValue(Arguments args, size_t& at, std::string_view name)
{
    const std::string_view arg = args[at];
    if (arg == name) return at + 1 < args.size() ? args[++at] : std::string_view{};
    if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=')
        return arg.substr(name.size() + 1);
    return std::nullopt;
}

std::string readCommandLine(Arguments args, CommandLine& line, const OptionReader& readOption)
{
    bool optionsEnded = false;
    for (size_t at = 0; at < args.size(); ++at) {
        const std::string_view arg = args[at];
        std::string problem;
        if (optionsEnded || !arg.starts_with("-") || arg == "-") {
            line.paths.emplace_back(std::string(arg));
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            line.help = true;
            return {};
        } else if (takeModuleOption(args, at, line.module, problem) ||
                   (readOption && readOption(args, at, problem))) {
            if (!problem.empty()) return problem;
        } else {
            line.unknown = std::string(arg);
            return "unknown option " + std::string(arg);
        }
    }
    return {};
}

namespace {

// Damerau-Levenshtein distance in its optimal string alignment form: each swap of two neighbours
// counts one edit, as a typing slip does.
size_t editDistance(std::string_view a, std::string_view b)
{
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

constexpr size_t MOST_EDITS = 2;

}  // namespace

std::optional<std::string_view> closestName(std::string_view word, OptionNames names)
{
    word = word.substr(0, word.find('='));
    std::optional<std::string_view> best;
    size_t bestDistance = MOST_EDITS + 1;
    for (const std::string_view name : names) {
        const size_t distance = editDistance(word, name);
        const size_t letters = name.size() - std::min(name.find_first_not_of('-'), name.size());
        if (distance < bestDistance && distance < letters) {
            best = name;
            bestDistance = distance;
        }
    }
    return best;
}

int unknownOptionError(std::string_view command, std::string_view option, OptionNames names)
{
    std::string line = "clp: unknown option " + printableFileName(std::string(option));
    if (const std::optional<std::string_view> close = closestName(option, names))
        line += "; did you mean " + std::string(*close) + "?";
    line += "\nTry 'clp " + (command.empty() ? std::string() : std::string(command) + " ") +
            "--help' for more.\n";
    std::fputs(line.c_str(), stderr);
    return EXIT_USAGE;
}

std::string lowerExtension(const std::filesystem::path& path)
{
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

bool namesOtherPicture(const std::filesystem::path& path)
{
    static constexpr std::string_view OTHER_PICTURES[] = {
        ".jpg", ".jpeg", ".jpe", ".jfif", ".gif", ".tif", ".tiff", ".webp", ".ico", ".heic", ".heif", ".avif",
        ".jxl", ".jp2",  ".pnm", ".ppm",  ".pgm", ".pbm", ".tga",  ".psd",  ".svg", ".pcx",  ".xpm"};
    const std::string extension = lowerExtension(path);
    return std::find(std::begin(OTHER_PICTURES), std::end(OTHER_PICTURES), extension) !=
           std::end(OTHER_PICTURES);
}

int usageError(std::string_view problem, std::string_view usage)
{
    std::fprintf(stderr, "clp: %.*s (usage: %.*s)\n", static_cast<int>(problem.size()), problem.data(),
                 static_cast<int>(usage.size()), usage.data());
    return EXIT_USAGE;
}

std::string failureLine(const std::filesystem::path& file, const std::string& message, int32_t code)
{
    return "clp: " + printableFileName(file.string()) + ": " + message + " (" + describeResult(code).name +
           ")\n";
}

std::string warningLine(const std::filesystem::path& file, const std::string& message)
{
    return "clp: " + printableFileName(file.string()) + ": warning: " + message + "\n";
}

void reportFailure(const std::filesystem::path& file, const std::string& message, int32_t code)
{
    std::fputs(failureLine(file, message, code).c_str(), stderr);
}

std::string caughtFailureLine(const std::filesystem::path& file)
{
    try {
        throw;
    } catch (const ToolkitError& error) {
        return failureLine(file, error.what(), error.code());
    } catch (const std::bad_alloc&) {
        return failureLine(file, "out of memory", FILTER_ERR_NOMEM);
    } catch (const std::exception& error) {
        return "clp: " + printableFileName(file.string()) + ": " + error.what() + "\n";
    }
}

int reportCaughtFailure(const std::filesystem::path& file)
{
    std::fputs(caughtFailureLine(file).c_str(), stderr);
    return EXIT_FAILED;
}

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b)
{
    std::error_code error;
    return std::filesystem::equivalent(a, b, error);
}

std::unique_ptr<FilterModule> openModule(const std::filesystem::path& chosen)
{
    std::filesystem::path path = chosen;
    try {
        if (path.empty()) path = defaultModulePath();
        return std::make_unique<FilterModule>(path);
    } catch (const ToolkitError& error) {
        reportFailure(path.empty() ? std::filesystem::path(CLP_MODULE_FILE) : path, error.what(),
                      error.code());
        return nullptr;
    }
}

}  // namespace clp
