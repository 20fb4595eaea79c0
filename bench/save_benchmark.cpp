// Saving a 4096 x 4096 24-bit picture with fltSave, through the host's conversion (a copy at the
// same depth), against writing the same file's bytes with one buffered write through the kernel.
// Each iteration does both, so one run reports both times and their ratio; it also writes the
// bytes through the kernel in the pieces fltSave writes (headers, then 12 KiB rows), which
// shows how much of the difference is the kernel's 64 KiB buffer and how much the host's copy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "clip/clip_layout.h"
#include "dib/dib_layout.h"
#include "host/toolkit/filter_module.h"
#include "host/toolkit/save_conversion.h"
#include "kernel/kernel.h"
#include "tests/support/clip_builder.h"

using namespace toolkit;

namespace {

constexpr int32_t SIDE = 4096;

// Blue first and bottom-up, as a DIB stores it, so that the host copies each row unchanged.
Picture benchmarkPicture()
{
    Picture picture = blankPicture(SIDE, SIDE, 24);
    picture.bottomUp = true;
    picture.blueFirst = true;
    for (size_t i = 0; i < picture.rows.size(); ++i) picture.rows[i] = static_cast<uint8_t>(i * 7 + i / 4099);
    return picture;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Writes bytes through the kernel in pieces of the given sizes, the last one repeated to the end.
bool writeInPieces(const std::filesystem::path& path, const std::vector<uint8_t>& bytes,
                   const std::vector<uint32_t>& pieces)
{
    const int32_t handle =
        krnOpen(path.c_str(), KRN_O_BINARY | KRN_O_RDWR | KRN_O_CREAT | KRN_O_TRUNC, KRN_S_IWRITE);
    if (handle < 0) return false;
    bool written = true;
    size_t at = 0;
    for (size_t i = 0; at < bytes.size() && written; ++i) {
        const uint32_t piece = pieces[std::min(i, pieces.size() - 1)];
        const auto size = static_cast<uint32_t>(std::min<size_t>(piece, bytes.size() - at));
        written = krnWrite(handle, bytes.data() + at, size) == size;
        at += size;
    }
    return krnClose(handle) == KRN_OK && written;
}

void SaveAgainstOneWrite(benchmark::State& state)
{
    const FilterModule module(FilterModule::besideProgram(MODULE_FILE));
    const Picture picture = benchmarkPicture();
    const fixture::TempDir dir;
    const auto saved = dir.path() / "saved.clp";
    const auto copy = dir.path() / "copy.clp";
    savePicture(module, picture, saved, 24);
    const std::vector<uint8_t> bytes = fixture::readFile(saved);

    const std::vector<uint32_t> wholeFile{static_cast<uint32_t>(bytes.size())};
    const std::vector<uint32_t> asSaved{CLIP_HEADER_SIZE, CLIP_DIR_ENTRY_SIZE, DIB_HEADER_SIZE,
                                        picture.stride};

    double saveSeconds = 0, writeSeconds = 0, rowWriteSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        savePicture(module, picture, saved, 24);
        const double save = secondsSince(start);
        start = std::chrono::steady_clock::now();
        const bool oneWrite = writeInPieces(copy, bytes, wholeFile);
        const double write = secondsSince(start);
        start = std::chrono::steady_clock::now();
        const bool rowWrites = writeInPieces(copy, bytes, asSaved);
        const double rows = secondsSince(start);
        if (!oneWrite || !rowWrites) {
            state.SkipWithError("a write through the kernel failed");
            break;
        }
        saveSeconds += save;
        writeSeconds += write;
        rowWriteSeconds += rows;
        state.SetIterationTime(save);
    }
    if (fixture::readFile(copy) != fixture::readFile(saved)) state.SkipWithError("the files differ");
    const double iterations = static_cast<double>(state.iterations());
    state.counters["fltSave_ms"] = 1000 * saveSeconds / iterations;
    state.counters["one_write_ms"] = 1000 * writeSeconds / iterations;
    state.counters["row_writes_ms"] = 1000 * rowWriteSeconds / iterations;
    state.counters["ratio"] = saveSeconds / writeSeconds;
    state.SetBytesProcessed(static_cast<int64_t>(bytes.size()) * state.iterations());
}

}  // namespace

BENCHMARK(SaveAgainstOneWrite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

BENCHMARK_MAIN();
