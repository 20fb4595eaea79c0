// What the desktop plug-in tests share: the samples, damaged files with the reason the module
// gives for each, and clp decode as the reference for every picture's pixels.
#pragma once

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "clip/clip_formats.h"
#include "tests/support/clip_builder.h"
#include "tests/support/nearest_rows.h"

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
    // Two bits a pixel: a DIB depth neither module delivers.
    DibImage twoBits = small;
    twoBits.bitCount = 2;
    return {
        // Ends inside the directory, so the probe itself fails.
        {"cut_in_directory", Bytes(chart.begin(), chart.begin() + 60), "the file ends before its data does"},
        // Probes as a whole picture, then the rows run out during the load.
        {"cut_in_rows", Bytes(chart.begin(), chart.end() - 100), "the file ends before its data does"},
        {"data_past_end", ClipBuilder().addDib(small).withOffset(100000).build(),
         "the file ends before its data does"},
        {"two_bits", ClipBuilder().addDib(twoBits).build(), "only 1, 4, 8 and 24 can be loaded"},
        // A later Windows's identifier over a 3.x directory: the module reading that layout finds
        // no entry it draws, and says so rather than that the layout is not read.
        {"later_windows", ClipBuilder().identifier(0xC351).addDib(small).build(),
         "nothing in it can be decoded"},
        {"no_entries", ClipBuilder().build(), "nothing in it can be decoded"},
        // Claims 65536 x 65536 at 24 bits, 12 GiB, beyond the toolkit's limit; refused before allocating.
        {"too_large",
         ClipBuilder()
             .addDib(DibImage{.width = 65536, .height = 65536, .bitCount = 24, .pixels = Bytes(16)})
             .build(),
         "too large"},
        // Sizes the toolkit loads no rows of, refused in its words before the size is handed on
        // (a top-down DIB, which the second module reads, is one such only to the designed module).
        {"zero_width", ClipBuilder().addDib(DibImage{.width = 0, .height = 8, .bitCount = 8}).build(),
         "the picture is empty (0 x 8, 8 bits per pixel)"},
        {"zero_height", ClipBuilder().addDib(DibImage{.width = 8, .height = 0, .bitCount = 8}).build(),
         "the picture is empty (8 x 0, 8 bits per pixel)"},
    };
}

// Runs a program with these arguments and the test's environment, with `extra` (NAME=value)
// added to it; its exit status, or -1 when it did not exit by itself. With peakKilobytes, the
// program's peak resident memory in KiB goes there.
inline int runProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& extra = {},
                      long* peakKilobytes = nullptr)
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
    struct rusage usage {};
    if (wait4(child, &status, 0, &usage) != child) return -1;
    if (peakKilobytes) *peakKilobytes = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The peak resident memory, in KiB, of a child process forked to do `work` and leave; -1 when
// it could not run or did not leave by itself. The child starts with this process's memory.
template <typename Work> long peakKilobytesOfChild(Work work)
{
    const pid_t child = fork();
    if (child == 0) {
        work();
        _exit(0);
    }
    int status = 0;
    struct rusage usage {};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status)) return -1;
    return usage.ru_maxrss;
}

// This process's resident memory now, in KiB, for the memory a forked child starts with.
inline long residentKilobytesNow()
{
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Text of `lines` line ends, then one line of `characters` characters: a few KB that the module
// draws as a picture of 7 x 16 pixels a character, far larger than its bytes.
inline Bytes textClip(int lines, int characters)
{
    return ClipBuilder()
        .addText(std::string(static_cast<size_t>(lines), '\n') +
                 std::string(static_cast<size_t>(characters), 'W'))
        .build();
}

// A one-bit DIB of size x size pixels in two colours, its rows the builder's pattern.
inline DibImage twoColourDib(int32_t size)
{
    return DibImage{.width = size, .height = size, .bitCount = 1, .colours = {{10, 20, 30}, {200, 150, 100}}};
}

// The colours of a DIB scaled to width x height as the plug-ins scale it, row after row from the
// top.
inline std::vector<Colour> scaledColours(const DibImage& image, int32_t width, int32_t height)
{
    const std::vector<uint32_t> stored =
        nearestPixels(patternPixels(image), image.width, image.height, image.bitCount, width, height);
    std::vector<Colour> colours;
    for (int32_t y = height - 1; y >= 0; --y)  // the DIB's rows are stored bottom row first
        for (int32_t x = 0; x < width; ++x)
            colours.push_back(image.colours.at(stored[static_cast<size_t>(y) * width + x]));
    return colours;
}

// A PNG of red, green and blue 8-bit pixels, rows top first, each row's pixels given as bytes;
// with claimedWidth and claimedHeight its header states another size than its rows have.
inline Bytes pngFile(uint32_t width, uint32_t height, const std::function<Bytes(uint32_t row)>& rowOf,
                     uint32_t claimedWidth = 0, uint32_t claimedHeight = 0)
{
    const auto put32 = [](Bytes& out, uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
    };
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto chunk = [&](const char* type, const Bytes& data) {
        put32(png, static_cast<uint32_t>(data.size()));
        Bytes typed(type, type + 4);
        typed.insert(typed.end(), data.begin(), data.end());
        png.insert(png.end(), typed.begin(), typed.end());
        put32(png, static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
    };
    Bytes header;
    put32(header, claimedWidth != 0 ? claimedWidth : width);
    put32(header, claimedHeight != 0 ? claimedHeight : height);
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits a sample, RGB, not interlaced
    chunk("IHDR", header);
    Bytes raw;
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);  // no row filter
        const Bytes row = rowOf(y);
        raw.insert(raw.end(), row.begin(), row.end());
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(packedSize);
    compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()));
    packed.resize(packedSize);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return png;
}

// The pixels of the small PNG the plug-ins' tests store as a private format: red, green, blue
// over three greys.
inline const Bytes SMALL_PNG_PIXELS{255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 40, 50, 60, 70, 80, 90};

inline Bytes smallPng()
{
    return pngFile(3, 2, [](uint32_t y) {
        return Bytes(SMALL_PNG_PIXELS.begin() + 9 * y, SMALL_PNG_PIXELS.begin() + 9 * (y + 1));
    });
}

// A clipboard file whose picture is the PNG: registered as "PNG" before a CF_BITMAP the module
// draws, so that no first choice of the module's stands.
inline Bytes privatePngClip(const Bytes& png)
{
    const BitmapImage bitmap{
        .width = 8, .height = 2, .bits = 1, .value = [](int32_t, int32_t) { return 1u; }};
    return ClipBuilder().add(0xC001, png, "PNG").add(CF_BITMAP, bitmapBlock(bitmap)).build();
}

// Pictures around the plug-ins' memory budget of 256 MiB, which counts the module's work (a text
// entry's one-bit work bitmap of the whole picture), the target and the output: an RGB pixbuf,
// or a QImage of the picture's own depth. Figures are worked from the toolkit's count.
struct BudgetCase {
    std::string name;
    // Made when a test wants them, so that the cases' files are not all held in every test's process.
    std::function<Bytes()> bytes;
    int32_t scaledWidth = 0, scaledHeight = 0;  // 0: the whole picture is loaded
    std::string pixbufRefusal;                  // part of the loader's error; empty when it loads
    std::string qtRefusal;                      // part of the Qt plugin's warning; empty when it loads
};

inline void PrintTo(const BudgetCase& c, std::ostream* out) { *out << c.name; }

inline std::vector<BudgetCase> budgetCases()
{
    const std::string text8k =
        "the picture is too large to load within the memory budget (28000 x 64016, 1 bit per pixel: ";
    return {
        // 8 KB of text drawn 28000 x 64016: 5.5 GiB as a pixbuf, 641 MiB as a one-bit QImage.
        {"text_8k_whole", [] { return textClip(4000, 4000); }, 0, 0, text8k + "5.", text8k + "641."},
        // Scaled, only its work bitmap of 214 MiB is large.
        {"text_8k_scaled", [] { return textClip(4000, 4000); }, 112, 256, "", ""},
        // 15 KB drawn 52500 x 120016: its work bitmap alone is 751 MiB.
        {"text_15k_scaled", [] { return textClip(7500, 7500); }, 256, 256,
         "too large to load within the memory budget (52500 x 120016, 1 bit per pixel: 751.",
         "too large to load within the memory budget (52500 x 120016, 1 bit per pixel: 751."},
        // 17500 x 40016: 250.6 MiB as a one-bit QImage with its target and work bitmap.
        {"text_just_under", [] { return textClip(2500, 2500); }, 0, 0, "(17500 x 40016, 1 bit per pixel: 2.",
         ""},
        // 18200 x 41616: 271 MiB as a one-bit QImage.
        {"text_just_over", [] { return textClip(2600, 2600); }, 0, 0, "(18200 x 41616, 1 bit per pixel: 2.",
         "(18200 x 41616, 1 bit per pixel: 271."},
        // 9248 x 9248 at one bit: 255.2 MiB as a pixbuf with its target.
        {"dib_just_under", [] { return ClipBuilder().addDib(twoColourDib(9248)).build(); }, 0, 0, "", ""},
        // 9280 x 9280 at one bit: 256.9 MiB (shown rounded up) as a pixbuf, 20.8 MiB as a QImage.
        {"dib_just_over", [] { return ClipBuilder().addDib(twoColourDib(9280)).build(); }, 0, 0,
         "(9280 x 9280, 1 bit per pixel: 257 MiB needed, 256 MiB allowed)", ""},
        {"dib_scaled", [] { return ClipBuilder().addDib(twoColourDib(9280)).build(); }, 300, 200, "", ""},
        // A private PNG whose header claims 30000 x 30000: refused from the header, before it is
        // decoded.
        {"png_huge",
         [] {
             return privatePngClip(pngFile(
                 1, 1, [](uint32_t) { return Bytes(3, 7); }, 30000, 30000));
         },
         0, 0, "(PNG in entry 0, 30000 x 30000, 24 bits per pixel: 2.6 GiB needed, 256 MiB allowed)",
         "(PNG in entry 0, 30000 x 30000, 24 bits per pixel: 2.6 GiB needed, 256 MiB allowed)"},
        // 5000 x 4000 at 24 bits, 57 MiB decoded, kept as 300 x 200.
        {"png_scaled",
         [] { return privatePngClip(pngFile(5000, 4000, [](uint32_t) { return Bytes(15000, 90); })); }, 300,
         200, "", ""},
    };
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
