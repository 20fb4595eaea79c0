// clp --version: clp's own version and the name and version of the module it loads, which the
// module records in its file. Called from the main thread only, as dlopen's error state is shared.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "tools/clp/cli.h"

namespace clp {

// "NAME VERSION" as the module loaded from path records it, or empty when it records none or is
// not loaded.
std::string loadedModuleVersion(const std::filesystem::path& path);

// Prints "clp VERSION" and "module NAME VERSION (PATH)" for the module chosen (empty: the
// default), or the reason it cannot be loaded; returns the exit status.
int runVersion(const std::filesystem::path& chosen, std::string_view clpVersion);

}  // namespace clp
