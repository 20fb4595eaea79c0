// The PNG writer against libpng writing the same picture as clp did before it (level 6, its
// default filters, one thread; level 9 for --compression best), on a 4096 x 4096
// photograph-like scene and a 640 x 480 8-bit screen. Each round times both, alternating, and
// the medians of the rounds are compared: read the time and size ratios, not the times.
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/scene.h"
#include "host/images/image_writers.h"
#include "host/toolkit/palette.h"
#include "host/workers/processors.h"

using namespace images;
using namespace workers;
using namespace toolkit;

namespace {

void appendBytes(png_structp png, png_bytep data, size_t size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

// libpng with its defaults but the level, as the writer was before it split the work into
// stripes.
std::vector<uint8_t> libpngAtLevel(const Picture& picture, int level)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) std::abort();
    png_set_write_fn(png, &out, appendBytes, nullptr);
    png_set_compression_level(png, level);
    const bool indexed = picture.bitsPerPixel <= 8;
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height),
                 indexed ? picture.bitsPerPixel : 8, indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    if (indexed) {
        for (const Rgb& c : fullPalette(picture.palette, picture.bitsPerPixel))
            palette.push_back({c.red, c.green, c.blue});
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    }
    png_write_info(png, info);
    if (!indexed && picture.blueFirst) png_set_bgr(png);
    for (int32_t y = 0; y < picture.height; ++y) png_write_row(png, picture.row(y).data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

struct Timed {
    double seconds;
    size_t bytes;
};

Timed timeOnce(const std::function<std::vector<uint8_t>()>& encode)
{
    const auto start = std::chrono::steady_clock::now();
    const size_t bytes = encode().size();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), bytes};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void compare(const char* name, const Picture& picture, PngCompression compression, int rounds)
{
    std::vector<double> baseline, candidate;
    size_t baselineBytes = 0, candidateBytes = 0;
    for (int round = 0; round < rounds; ++round) {
        const Timed old =
            timeOnce([&] { return libpngAtLevel(picture, compression == PngCompression::Best ? 9 : 6); });
        const Timed now = timeOnce([&] { return encodePng(picture, {.compression = compression}); });
        baseline.push_back(old.seconds);
        candidate.push_back(now.seconds);
        baselineBytes = old.bytes;
        candidateBytes = now.bytes;
    }
    const char* mode = compression == PngCompression::Fast   ? "fast"
                       : compression == PngCompression::Best ? "best"
                                                             : "default";
    std::printf("%-28s %-8s time %.3fx  size %.4fx  (%zu vs %zu bytes)\n", name, mode,
                median(candidate) / median(baseline), double(candidateBytes) / double(baselineBytes),
                candidateBytes, baselineBytes);
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::printf("PNG writer against libpng on one thread, level 6 (level 9 for best); %u processors; medians "
                "of %d rounds\n",
                availableProcessors(), rounds);
    const Picture scene = naturalScene(4096, 4096);
    const Picture screen = screenShot(640, 480);
    for (PngCompression c : {PngCompression::Default, PngCompression::Fast, PngCompression::Best}) {
        compare("4096 x 4096 scene, 24 bits", scene, c, c == PngCompression::Best ? 1 : rounds);
        compare("640 x 480 screen, 8 bits", screen, c, rounds);
    }
    return 0;
}
