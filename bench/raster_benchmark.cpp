// StretchDIBits of a 640 x 480 24-bit DIB at one to one onto a 24-bit section, against copying
// the same rows with memcpy, against the same call with an operation that takes the pixel
// already there (SRCPAINT), which evaluates the operation pixel by pixel, and against drawing the
// picture from 32-bit and 8-bit DIBs, which convert each pixel, and its top left quarter doubled.
// Each iteration does all six, so one run reports the times and their ratios.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int WIDTH = 640;
constexpr int HEIGHT = 480;
constexpr size_t STRIDE = WIDTH * 3;  // a multiple of 4 already

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void StretchDibitsAgainstMemcpy(benchmark::State& state)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = WIDTH;
    info.bmiHeader.biHeight = HEIGHT;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<uint8_t> bits(STRIDE * HEIGHT);
    for (size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<uint8_t>(i * 7 + i / 1931);
    HDC dc = CreateCompatibleDC(nullptr);
    void* pixels = nullptr;
    HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    HGDIOBJ original = SelectObject(dc, section);
    std::vector<uint8_t> copy(bits.size());
    // The same picture at 32 bits, each pixel made 24 on the way.
    BITMAPINFO wideInfo = info;
    wideInfo.bmiHeader.biBitCount = 32;
    std::vector<uint8_t> wide(size_t(WIDTH) * 4 * HEIGHT);
    for (size_t i = 0; i < size_t(WIDTH) * HEIGHT; ++i) std::memcpy(&wide[i * 4], &bits[i * 3], 3);
    // And at 8 bits, each pixel looked up in a table of 256 greys.
    struct {
        BITMAPINFOHEADER bmiHeader;
        RGBQUAD bmiColors[256];
    } palettedInfo{info.bmiHeader, {}};
    palettedInfo.bmiHeader.biBitCount = 8;
    for (int i = 0; i < 256; ++i) palettedInfo.bmiColors[i] = {BYTE(i), BYTE(i), BYTE(i), 0};
    std::vector<uint8_t> paletted(bits.begin(), bits.begin() + WIDTH * HEIGHT);

    double drawSeconds = 0, copySeconds = 0, perPixelSeconds = 0, convertedSeconds = 0, lookedSeconds = 0,
           grownSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        int drawn = StretchDIBits(dc, 0, 0, WIDTH, HEIGHT, 0, 0, WIDTH, HEIGHT, bits.data(), &info,
                                  DIB_RGB_COLORS, SRCCOPY);
        const double draw = secondsSince(start);
        start = std::chrono::steady_clock::now();
        for (int y = 0; y < HEIGHT; ++y)
            std::memcpy(copy.data() + y * STRIDE, bits.data() + y * STRIDE, STRIDE);
        benchmark::DoNotOptimize(copy.data());
        const double rows = secondsSince(start);
        start = std::chrono::steady_clock::now();
        drawn += StretchDIBits(dc, 0, 0, WIDTH, HEIGHT, 0, 0, WIDTH, HEIGHT, bits.data(), &info,
                               DIB_RGB_COLORS, SRCPAINT);
        const double perPixel = secondsSince(start);
        start = std::chrono::steady_clock::now();
        drawn += StretchDIBits(dc, 0, 0, WIDTH, HEIGHT, 0, 0, WIDTH, HEIGHT, wide.data(), &wideInfo,
                               DIB_RGB_COLORS, SRCCOPY);
        const double converted = secondsSince(start);
        start = std::chrono::steady_clock::now();
        drawn += StretchDIBits(dc, 0, 0, WIDTH, HEIGHT, 0, 0, WIDTH, HEIGHT, paletted.data(),
                               reinterpret_cast<const BITMAPINFO*>(&palettedInfo), DIB_RGB_COLORS, SRCCOPY);
        const double looked = secondsSince(start);
        start = std::chrono::steady_clock::now();
        drawn += StretchDIBits(dc, 0, 0, WIDTH, HEIGHT, 0, 0, WIDTH / 2, HEIGHT / 2, bits.data(), &info,
                               DIB_RGB_COLORS, SRCCOPY);
        const double grown = secondsSince(start);
        if (drawn != 5 * HEIGHT) {
            state.SkipWithError("StretchDIBits failed");
            break;
        }
        drawSeconds += draw;
        copySeconds += rows;
        perPixelSeconds += perPixel;
        convertedSeconds += converted;
        lookedSeconds += looked;
        grownSeconds += grown;
        state.SetIterationTime(draw);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["srccopy_ms"] = 1000 * drawSeconds / iterations;
    state.counters["memcpy_ms"] = 1000 * copySeconds / iterations;
    state.counters["srcpaint_ms"] = 1000 * perPixelSeconds / iterations;
    state.counters["ratio"] = drawSeconds / copySeconds;
    state.counters["per_pixel_ratio"] = perPixelSeconds / drawSeconds;
    state.counters["from_32_ms"] = 1000 * convertedSeconds / iterations;
    state.counters["from_32_ratio"] = convertedSeconds / drawSeconds;
    state.counters["from_8_ms"] = 1000 * lookedSeconds / iterations;
    state.counters["from_8_ratio"] = lookedSeconds / drawSeconds;
    state.counters["doubled_ms"] = 1000 * grownSeconds / iterations;
    state.counters["doubled_ratio"] = grownSeconds / drawSeconds;
    SelectObject(dc, original);
    DeleteObject(section);
    DeleteDC(dc);
}

}  // namespace

BENCHMARK(StretchDibitsAgainstMemcpy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

BENCHMARK_MAIN();
