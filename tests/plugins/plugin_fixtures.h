// What the desktop plug-in tests share: the samples, damaged files with the reason the module
// gives for each, and clp decode as the reference for every picture's pixels.
#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/clip_builder.h"

extern char** environ;

namespace fixture {

inline std::vector<std::filesystem::path> samplePaths()
{
    std::vector<std::filesystem::path> samples;
    for (const auto& entry : std::filesystem::directory_iterator(SAMPLES_DIR)) {
        if (entry.path().extension() == ".clp") samples.push_back(entry.path());
    }
    std::sort(samples.begin(), samples.end());
    return samples;
}

inline std::string sampleName(const std::filesystem::path& sample) { return sample.stem().string(); }

struct DamagedFile {
    std::string name;
    Bytes bytes;
    std::string reason;  // part of the module's or the toolkit's words for what is wrong
};

inline void PrintTo(const DamagedFile& file, std::ostream* out) { *out << file.name; }

inline std::vector<DamagedFile> damagedFiles()
{
    const Bytes chart = readFile(std::filesystem::path(SAMPLES_DIR) / "chart-8bit.clp");
    const DibImage small{.width = 8, .height = 8, .bitCount = 8};
    DibImage sixteenBits = small;
    sixteenBits.bitCount = 16;
    return {
        // Ends inside the directory, so the probe itself fails.
        {"cut_in_directory", Bytes(chart.begin(), chart.begin() + 60), "the file ends before its data does"},
        // Probes as a whole picture, then the rows run out during the load.
        {"cut_in_rows", Bytes(chart.begin(), chart.end() - 100), "the file ends before its data does"},
        {"data_past_end", ClipBuilder().addDib(small).withOffset(100000).build(),
         "the file ends before its data does"},
        {"sixteen_bits", ClipBuilder().addDib(sixteenBits).build(), "only 1, 4, 8 and 24 can be loaded"},
        {"later_windows", ClipBuilder().identifier(0xC351).addDib(small).build(), "a later Windows"},
        {"no_entries", ClipBuilder().build(), "nothing in it can be decoded"},
        // Claims 65536 x 65536 at 24 bits, 12 GiB, beyond the toolkit's limit; refused before allocating.
        {"too_large",
         ClipBuilder()
             .addDib(DibImage{.width = 65536, .height = 65536, .bitCount = 24, .pixels = Bytes(16)})
             .build(),
         "too large"},
        // Sizes the toolkit loads no rows of, refused in its words before the size is handed on:
        // the probe reports a top-down DIB's height as its header signs it.
        {"top_down",
         ClipBuilder().addDib(DibImage{.width = 8, .height = -8, .bitCount = 8, .pixels = Bytes(64)}).build(),
         "the picture is stored top-down (8 x -8, 8 bits per pixel)"},
        {"zero_width", ClipBuilder().addDib(DibImage{.width = 0, .height = 8, .bitCount = 8}).build(),
         "the picture is empty (0 x 8, 8 bits per pixel)"},
        {"zero_height", ClipBuilder().addDib(DibImage{.width = 8, .height = 0, .bitCount = 8}).build(),
         "the picture is empty (8 x 0, 8 bits per pixel)"},
    };
}

// Runs a program with these arguments and the test's environment, with `extra` (NAME=value)
// added to it; its exit status, or -1 when it did not exit by itself.
inline int runProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& extra = {})
{
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : extra) envp.push_back(const_cast<char*>(e.c_str()));
    for (char** e = environ; *e; ++e) envp.push_back(*e);  // the first of a name is the one getenv finds
    envp.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The picture as clp decode writes it, as a PNG file in folder.
inline std::filesystem::path decodedByClp(const std::filesystem::path& sample,
                                          const std::filesystem::path& folder)
{
    const std::filesystem::path png = folder / (sampleName(sample) + "-decoded.png");
    if (runProgram({CLP_PATH, "decode", sample.string(), png.string()}) != 0) return {};
    return png;
}

}  // namespace fixture
