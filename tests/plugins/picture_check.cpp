// picture-check make FILE.clp: writes a clipboard file made here, not one of the samples: a 4-bit
// picture of four upright bands in colours no desktop draws by itself.
// picture-check find PICTURE.png [MIN]: succeeds when each band's colour covers at least MIN
// pixels (default 2000) of the picture, such as a screenshot of a viewer showing the file.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "tests/support/clip_builder.h"

namespace {

constexpr int WIDTH = 240, HEIGHT = 160;
constexpr std::array<fixture::Colour, 4> BANDS{
    {{214, 39, 40}, {44, 160, 44}, {31, 119, 180}, {255, 187, 14}}};

int make(const char* path)
{
    fixture::DibImage image{.width = WIDTH, .height = HEIGHT, .bitCount = 4};
    image.colours.assign(BANDS.begin(), BANDS.end());
    const uint32_t stride = fixture::strideOf(WIDTH, 4);
    image.pixels.assign(size_t{stride} * HEIGHT, 0);
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            const auto band = static_cast<uint8_t>(x * 4 / WIDTH);
            uint8_t& byte = image.pixels[size_t{stride} * y + x / 2];
            byte |= x % 2 ? band : static_cast<uint8_t>(band << 4);
        }
    }
    const fixture::Bytes bytes = fixture::ClipBuilder().addDib(image).build();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out ? 0 : 1;
}

int find(const char* path, long least)
{
    GError* error = nullptr;
    GdkPixbuf* picture = gdk_pixbuf_new_from_file(path, &error);
    if (!picture) {
        std::fprintf(stderr, "picture-check: %s: %s\n", path, error->message);
        g_error_free(error);
        return 1;
    }
    const int width = gdk_pixbuf_get_width(picture), height = gdk_pixbuf_get_height(picture);
    const int channels = gdk_pixbuf_get_n_channels(picture), stride = gdk_pixbuf_get_rowstride(picture);
    const guchar* pixels = gdk_pixbuf_read_pixels(picture);
    std::array<long, BANDS.size()> found{};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const guchar* p = pixels + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * channels;
            for (size_t b = 0; b < BANDS.size(); ++b) {
                // A little room for a viewer that blends the edges of a scaled picture.
                if (std::abs(p[0] - BANDS[b].red) <= 2 && std::abs(p[1] - BANDS[b].green) <= 2 &&
                    std::abs(p[2] - BANDS[b].blue) <= 2)
                    ++found[b];
            }
        }
    }
    g_object_unref(picture);
    bool all = true;
    for (size_t b = 0; b < BANDS.size(); ++b) {
        std::printf("band %zu: %ld pixels\n", b, found[b]);
        all = all && found[b] >= least;
    }
    return all ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "make") == 0) return make(argv[2]);
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "find") == 0)
        return find(argv[2], argc == 4 ? std::atol(argv[3]) : 2000);
    std::fprintf(stderr, "usage: picture-check make FILE.clp | find PICTURE.png [MIN]\n");
    return 2;
}
