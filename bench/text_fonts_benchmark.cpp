// A 640 x 480 page of text drawn into a 24-bit DIB section, as a metafile's text is played: in
// the DC's own font (the baseline, the text clips' path), and in logical fonts, level and turned.
// The ratios to the baseline show what choosing and sizing a face costs once it is cached: each
// call looks its face up, and asks fontconfig nothing.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <cstring>
#include <string>

namespace {

struct SectionInfo {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

constexpr int WIDTH = 640;
constexpr int HEIGHT = 480;
constexpr const char* LINE = "The quick brown fox jumps over the lazy dog, 0123456789 times.";

void drawPage(benchmark::State& state, const char* face, LONG escapement)
{
    SectionInfo info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = WIDTH;
    info.bmiHeader.biHeight = -HEIGHT;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    HDC dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP section =
        CreateDIBSection(dc, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ original = SelectObject(dc, section);
    HFONT font = nullptr;
    HGDIOBJ previous = nullptr;
    if (face) {
        font = CreateFontA(-13, 0, int(escapement), int(escapement), FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0,
                           0, 0, face);
        previous = SelectObject(dc, font);
    }
    const int length = int(std::strlen(LINE));
    for (auto _ : state) {
        for (int y = 0; y < HEIGHT; y += 16) {
            TextOutA(dc, 4, y, LINE, length);
        }
        benchmark::DoNotOptimize(bits);
    }
    state.SetItemsProcessed(state.iterations() * (HEIGHT / 16) * length);
    if (font) {
        SelectObject(dc, previous);
        DeleteObject(font);
    }
    SelectObject(dc, original);
    DeleteObject(section);
    DeleteDC(dc);
}

void DefaultFont(benchmark::State& state) { drawPage(state, nullptr, 0); }
void Arial(benchmark::State& state) { drawPage(state, "Arial", 0); }
void TimesNewRoman(benchmark::State& state) { drawPage(state, "Times New Roman", 0); }
void ArialTurned(benchmark::State& state) { drawPage(state, "Arial", 300); }

BENCHMARK(DefaultFont)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(Arial)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(TimesNewRoman)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(ArialTurned)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
