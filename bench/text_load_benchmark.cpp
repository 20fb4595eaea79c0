// Loading a 1 MiB text clip through the module, against handing a host the same rows without
// drawing anything: the difference is what drawing the text costs.
#include <benchmark/benchmark.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "abi/host_records.h"
#include "host/toolkit/filter_module.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/kernel_file.h"
#include "host/toolkit/target_bitmap.h"
#include "tests/support/clip_builder.h"

using namespace toolkit;

namespace {

constexpr size_t TEXT_BYTES = size_t{1} << 20;

// A fixed-seed xorshift, so every run and every machine draws the same text.
class Xorshift {
public:
    uint32_t next(uint32_t bound)
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_ % bound;
    }

private:
    uint32_t state_ = 0x9E3779B9u;
};

// Lines of 60 to 100 printable ASCII characters ending in CR LF, and a NUL as the last byte.
std::string benchmarkText()
{
    Xorshift random;
    std::string text;
    while (text.size() < TEXT_BYTES - 1) {
        uint32_t length = 60 + random.next(41);
        for (uint32_t i = 0; i < length; ++i) {
            text += char(' ' + random.next(95));
        }
        text += "\r\n";
    }
    text.resize(TEXT_BYTES - 1);
    text += '\0';
    return text;
}

// The host's row callback: each row is copied into the target where its index says.
int32_t FILTER_CALL copyRow(uintptr_t context, BitmapDescriptor*, const uint8_t* rows, uint32_t,
                            int32_t rowIndex, int32_t lines, uintptr_t)
{
    auto* target = reinterpret_cast<TargetBitmap*>(context);
    return target->storeRows(rowIndex, lines, rows) ? FILTER_OK : HOST_ERR_ROW_RANGE;
}

// The clip on disk, the module, and a target allocated as fltInfo describes the clip.
struct TextClip {
    fixture::TempDir folder;
    std::filesystem::path file;
    FilterModule module{FilterModule::besideProgram(MODULE_FILE)};
    FileInfoRecord info{};
    std::unique_ptr<TargetBitmap> target;

    TextClip()
    {
        file = folder.write("text.clp", fixture::ClipBuilder().addText(benchmarkText()).build());
        KernelFile opened(file);
        InfoRequest request{};
        request.FileHandle = opened.handle();
        request.Info = &info;
        if (module.info(request) != FILTER_OK) {
            throw std::runtime_error("fltInfo refused the benchmark clip");
        }
        target = std::make_unique<TargetBitmap>(info.Width, info.Height, info.BitsPerPixel);
    }
};

TextClip& textClip()
{
    static TextClip clip;
    return clip;
}

// Counts the rows on their way to copyRow, to show how many a load delivered.
struct CountingTarget {
    TargetBitmap* target;
    int64_t rows = 0;
};

int32_t FILTER_CALL countAndCopyRow(uintptr_t context, BitmapDescriptor* bitmap, const uint8_t* rows,
                                    uint32_t flags, int32_t rowIndex, int32_t lines, uintptr_t user)
{
    auto* counting = reinterpret_cast<CountingTarget*>(context);
    counting->rows += lines;
    return copyRow(reinterpret_cast<uintptr_t>(counting->target), bitmap, rows, flags, rowIndex, lines, user);
}

void reportText(benchmark::State& state, int64_t rowsPerPass)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TEXT_BYTES));
    state.counters["rows"] = double(rowsPerPass);
}

void textLoad(benchmark::State& state)
{
    TextClip& clip = textClip();
    BitmapDescriptor& descriptor = clip.target->descriptor();
    CountingTarget counting{clip.target.get()};
    const std::string fileName = clip.file.string();
    for (auto _ : state) {
        LoadRequest request{};
        request.FileName = fileName.c_str();
        request.Bitmap = &descriptor;
        request.RowCallback = &countAndCopyRow;
        request.CallbackContext = reinterpret_cast<uintptr_t>(&counting);
        FilterResult result = clip.module.load(request);
        DeleteObject(descriptor.Palette);  // the host owns what the load handed over
        descriptor.Palette = nullptr;
        if (result != FILTER_OK) {
            state.SkipWithError(("fltLoad returned " + std::to_string(result)).c_str());
            break;
        }
    }
    int64_t rowsPerLoad = state.iterations() > 0 ? counting.rows / int64_t(state.iterations()) : 0;
    if (rowsPerLoad != descriptor.Height) {
        state.SkipWithError(("a load delivered " + std::to_string(rowsPerLoad) + " of " +
                             std::to_string(descriptor.Height) + " rows")
                                .c_str());
    }
    reportText(state, rowsPerLoad);
}

// The rows a load of the clip delivers, through the same callback, called through a pointer as
// the module calls it, from a row that is already drawn.
void rowDeliveryAlone(benchmark::State& state)
{
    TextClip& clip = textClip();
    BitmapDescriptor& descriptor = clip.target->descriptor();
    CountingTarget counting{clip.target.get()};
    std::vector<uint8_t> row(size_t(descriptor.BytesPerLine), 0x5A);
    RowCallbackFn callback = &countAndCopyRow;
    for (auto _ : state) {
        benchmark::DoNotOptimize(callback);
        for (int32_t r = 0; r < descriptor.Height; ++r) {
            uint32_t flags =
                ROW_FLAGS_BASE | (r == 0 ? ROW_FIRST : 0) | (r == descriptor.Height - 1 ? ROW_LAST : 0);
            if (callback(reinterpret_cast<uintptr_t>(&counting), &descriptor, row.data(), flags, r, 1, 0) !=
                FILTER_OK) {
                state.SkipWithError("the callback refused a row");
                break;
            }
        }
        benchmark::ClobberMemory();
    }
    reportText(state, state.iterations() > 0 ? counting.rows / int64_t(state.iterations()) : 0);
}

BENCHMARK(textLoad)->Name("text_load/1MiB")->Unit(benchmark::kMillisecond);
BENCHMARK(rowDeliveryAlone)->Name("row_delivery_alone/1MiB")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    try {
        textClip();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "text_load_benchmark: %s\n", e.what());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
