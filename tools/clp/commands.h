// The clp commands. Each takes the arguments after its name and the module path chosen so far
// (empty for the default), and returns the exit code.
// A command runs to its end on worker threads of its own; a process runs one at a time, since
// they share its standard output and error.
#pragma once

#include <filesystem>
#include <string>

#include "tools/clp/cli.h"

namespace clp {

int runInfo(Arguments args, std::filesystem::path module);
int runDecode(Arguments args, std::filesystem::path module);
int runEncode(Arguments args, std::filesystem::path module);
int runText(Arguments args, std::filesystem::path module);
int runExtract(Arguments args, std::filesystem::path module);

inline constexpr std::string_view INFO_USAGE = "clp info [--json] [--jobs N] [--module PATH] FILE...";
inline constexpr std::string_view DECODE_USAGE =
    "clp decode [--module PATH] [--compression fast|default|best] [--jobs N] IN.clp OUT.png|OUT.bmp|- "
    "or clp decode [-o DIR] [--format png|bmp] [-r] [--jobs N] [--quiet] IN...";
inline constexpr std::string_view TEXT_USAGE =
    "clp text [--crlf] IN.clp [OUT.txt|-] or clp text [--crlf] [-o DIR] [-r] [--jobs N] [--quiet] IN...";
inline constexpr std::string_view EXTRACT_USAGE =
    "clp extract [-o DIR] [-r] [--format png|bmp] [--jobs N] [--json] [--quiet] IN...";
// Made from the table of input formats, which names the pictures encode reads.
std::string encodeUsage();
// The line of clp's own help that tells what encode does.
std::string encodeSummary();

}  // namespace clp
