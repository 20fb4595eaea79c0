// A test program's own temporary folder: a fresh, empty one under the system's, which the program
// and every process it starts use in its place from then on. At the end the program asks what is
// still there, so a test that leaves a file behind fails the run that left it, and the folder goes
// with whatever it holds. Made once, by main, before any other thread starts: it sets the
// environment, which no other thread may read or write at the same time.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <stdlib.h>
#endif

#include "tests/support/temp_folder.h"

namespace fixture {

class ProgramTempFolder {
public:
    // Named after the program. A googletest death test's child, which is the program run again
    // with --gtest_internal_run_death_test, keeps its parent's folder instead: the parent sees
    // what the child leaves, since the child exits from inside the test.
    ProgramTempFolder(int argc, char** argv)
    {
        for (int i = 1; i < argc; ++i)
            if (std::string_view(argv[i]).starts_with("--gtest_internal_run_death_test")) return;
        folder_ = makeTempFolder(std::filesystem::path(argv[0]).stem().string() + "-");
#if defined(_WIN32)
        // The system's temporary folder is the first of TMP and TEMP that is set.
        SetEnvironmentVariableW(L"TMP", folder_.c_str());
        SetEnvironmentVariableW(L"TEMP", folder_.c_str());
#else
        setenv("TMPDIR", folder_.c_str(), 1);
#endif
    }
    ~ProgramTempFolder()
    {
        if (folder_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    ProgramTempFolder(const ProgramTempFolder&) = delete;
    ProgramTempFolder& operator=(const ProgramTempFolder&) = delete;

    // What the folder holds now, each path relative to it.
    std::vector<std::string> leftovers() const
    {
        std::vector<std::string> names;
        if (folder_.empty()) return names;
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(folder_, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
            names.push_back(it->path().lexically_relative(folder_).generic_string());
        if (error) names.push_back("(the folder could not be read: " + error.message() + ")");
        return names;
    }

    // The program's exit status with the folder's verdict added: `status`, or 1 when anything was
    // left, which is then listed on stderr.
    int finish(int status) const
    {
        const std::vector<std::string> names = leftovers();
        if (names.empty()) return status;
        std::fprintf(stderr, "left in the temporary folder:\n");
        for (const std::string& name : names) std::fprintf(stderr, "  %s\n", name.c_str());
        return status != 0 ? status : 1;
    }

private:
    std::filesystem::path folder_;
};

}  // namespace fixture
