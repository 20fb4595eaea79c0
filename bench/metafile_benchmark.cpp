// Drawing a typical 640 x 480 metafile clip through the second module, against decoding a 640 x 480
// 24-bit CF_DIB through the same module: five rounds of loads each, timed in CPU time, and the
// median of the five ratios.
#include <time.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "abi/host_records.h"
#include "host/toolkit/filter_module.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/kernel_file.h"
#include "host/toolkit/target_bitmap.h"
#include "tests/support/clip_builder.h"
#include "tests/support/wmf_builder.h"

using namespace toolkit;

namespace {

constexpr int WIDTH = 640;
constexpr int HEIGHT = 480;
constexpr int ROUNDS = 5;
constexpr int LOADS_PER_ROUND = 20;

// A drawing such as a chart or a diagram copied from an office program: a frame, a grid, filled
// and outlined shapes, polygons and lines in a few pens and brushes, and labels; 640 x 480 pixels
// as 16,933 x 12,700 HIMETRIC, drawn in a window of 640 x 480 logical units.
std::vector<uint8_t> typicalMetafile()
{
    fixture::WmfBuilder b;
    b.objectSlots(8).setWindowOrg(0, 0).setWindowExt(WIDTH, HEIGHT).setBkMode(1);
    b.createPen(0, 1, 0x000000).createPen(0, 3, 0x804000).createPen(2, 1, 0x808080);  // slots 0-2
    b.createBrush(0, 0xF0E0C0).createBrush(0, 0x4080FF).createBrush(2, 0x008000, 4);  // slots 3-5
    b.selectObject(0).selectObject(3).rectangle(0, 0, WIDTH, HEIGHT);
    b.selectObject(2);
    for (int x = 40; x < WIDTH; x += 60) b.moveTo(x, 20).lineTo(x, HEIGHT - 20);
    for (int y = 40; y < HEIGHT; y += 60) b.moveTo(20, y).lineTo(WIDTH - 20, y);
    b.selectObject(0).selectObject(4);
    for (int i = 0; i < 8; ++i) b.rectangle(60 + 70 * i, 400 - 35 * i, 110 + 70 * i, 440);
    b.selectObject(5);
    b.ellipse(420, 40, 600, 200).roundRect(60, 40, 260, 140, 30, 30);
    b.arcLike(0x081A, 280, 40, 400, 160, 400, 100, 340, 40);
    b.arcLike(0x0830, 280, 180, 400, 300, 280, 240, 400, 240);
    b.selectObject(1);
    b.poly(0x0325,
           {{40, 380}, {120, 300}, {200, 330}, {280, 220}, {360, 260}, {440, 150}, {520, 190}, {600, 90}});
    b.selectObject(4).poly(0x0324, {{460, 260}, {600, 260}, {620, 360}, {530, 420}, {440, 360}});
    b.selectObject(0);
    for (int i = 0; i < 6; ++i) b.textOut(70 + 90 * i, 450, "Label " + std::to_string(i));
    return b.build();
}

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

int32_t FILTER_CALL copyRow(uintptr_t context, BitmapDescriptor*, const uint8_t* rows, uint32_t,
                            int32_t rowIndex, int32_t lines, uintptr_t)
{
    auto* target = reinterpret_cast<TargetBitmap*>(context);
    return target->storeRows(rowIndex, lines, rows) ? FILTER_OK : HOST_ERR_ROW_RANGE;
}

// A clip on disk with a target of its probed size, loaded again and again.
class Clip {
public:
    Clip(const FilterModule& module, const std::filesystem::path& file)
        : module_(module), file_(file.string())
    {
        KernelFile opened(file);
        InfoRequest request{};
        request.FileHandle = opened.handle();
        request.Info = &info_;
        if (module.info(request) != FILTER_OK || info_.Width != WIDTH || info_.Height != HEIGHT)
            throw std::runtime_error("fltInfo did not describe " + file_ + " as 640 x 480");
        target_ = std::make_unique<TargetBitmap>(info_.Width, info_.Height, info_.BitsPerPixel);
    }

    // CPU seconds for LOADS_PER_ROUND loads.
    double time()
    {
        const double start = cpuSeconds();
        for (int i = 0; i < LOADS_PER_ROUND; ++i) {
            BitmapDescriptor& descriptor = target_->descriptor();
            LoadRequest request{};
            request.FileName = file_.c_str();
            request.Bitmap = &descriptor;
            request.RowCallback = &copyRow;
            request.CallbackContext = reinterpret_cast<uintptr_t>(target_.get());
            const FilterResult result = module_.load(request);
            DeleteObject(descriptor.Palette);
            descriptor.Palette = nullptr;
            if (result != FILTER_OK)
                throw std::runtime_error("fltLoad of " + file_ + " returned " + std::to_string(result));
        }
        return cpuSeconds() - start;
    }

private:
    const FilterModule& module_;
    std::string file_;
    FileInfoRecord info_{};
    std::unique_ptr<TargetBitmap> target_;
};

}  // namespace

int main()
{
    try {
        fixture::TempDir folder;
        const FilterModule module(FilterModule::besideProgram(MODULE_FILE));
        const auto metafilePath = folder.write(
            "metafile.clp", fixture::ClipBuilder()
                                .add(3, fixture::metafilePictEntry(false, 8, 16933, 12700, typicalMetafile()))
                                .build());
        const auto dibPath = folder.write(
            "dib.clp",
            fixture::ClipBuilder().addDib({.width = WIDTH, .height = HEIGHT, .bitCount = 24}).build());
        // The same picture with nothing drawn: what the section, its white and its rows cost.
        const auto emptyPath = folder.write(
            "empty.clp",
            fixture::ClipBuilder()
                .add(3, fixture::metafilePictEntry(false, 8, 16933, 12700, fixture::WmfBuilder().build()))
                .build());
        Clip metafile(module, metafilePath);
        Clip empty(module, emptyPath);
        Clip dib(module, dibPath);
        metafile.time();  // the first load opens Cairo and FreeType and renders glyphs
        empty.time();
        dib.time();
        std::vector<double> ratios, emptyRatios;
        for (int round = 0; round < ROUNDS; ++round) {
            const double drawn = metafile.time();
            const double blank = empty.time();
            const double decoded = dib.time();
            ratios.push_back(drawn / decoded);
            emptyRatios.push_back(blank / decoded);
            std::printf(
                "round %d: metafile %.2f ms, empty metafile %.2f ms, DIB %.2f ms a load, ratio %.2f\n",
                round + 1, 1000 * drawn / LOADS_PER_ROUND, 1000 * blank / LOADS_PER_ROUND,
                1000 * decoded / LOADS_PER_ROUND, drawn / decoded);
        }
        std::sort(ratios.begin(), ratios.end());
        std::sort(emptyRatios.begin(), emptyRatios.end());
        std::printf("metafile 640 x 480 / DIB 640 x 480 through %s: median ratio %.2f of %d rounds "
                    "(an empty metafile: %.2f)\n",
                    MODULE_FILE, ratios[ROUNDS / 2], ROUNDS, emptyRatios[ROUNDS / 2]);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "metafile_benchmark: %s\n", e.what());
        return 1;
    }
}
