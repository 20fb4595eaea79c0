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
            return "unknown option " + std::string(arg);
        }
    }
    return {};
}

std::string lowerExtension(const std::filesystem::path& path)
{
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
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
