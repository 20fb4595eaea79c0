// A new, empty folder under the system's temporary folder, made for the caller alone.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#if defined(_WIN32)
#include <random>
#else
#include <stdlib.h>
#endif

namespace fixture {

inline std::filesystem::path makeTempFolder(const std::string& prefix)
{
#if defined(_WIN32)
    // The runtime has no mkdtemp: a random name, tried until one did not exist yet.
    std::random_device entropy;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto folder = std::filesystem::temp_directory_path() / (prefix + std::to_string(entropy()));
        if (std::filesystem::create_directory(folder)) return folder;
    }
#else
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (mkdtemp(pattern.data())) return pattern;
#endif
    throw std::runtime_error("cannot make a temporary folder");
}

}  // namespace fixture
