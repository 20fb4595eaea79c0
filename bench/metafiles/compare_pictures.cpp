// compare-pictures A.ppm B.ppm: the share of pixels two binary PPMs of the same size agree on,
// exactly and within 8 levels per channel, as one line: "agree 97.31% exact, 98.02% near".
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;
};

bool readPpm(const char* path, Image& image)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    if (!(in >> magic >> image.width >> image.height >> maxValue) || magic != "P6" || maxValue != 255)
        return false;
    in.get();
    image.pixels.assign(std::istreambuf_iterator<char>(in), {});
    return image.pixels.size() == size_t(image.width) * size_t(image.height) * 3;
}

}  // namespace

int main(int argc, char** argv)
{
    Image a, b;
    if (argc != 3 || !readPpm(argv[1], a) || !readPpm(argv[2], b)) {
        std::fprintf(stderr, "usage: compare-pictures A.ppm B.ppm (binary PPMs, 255 levels)\n");
        return 2;
    }
    if (a.width != b.width || a.height != b.height) {
        std::printf("sizes differ: %dx%d and %dx%d\n", a.width, a.height, b.width, b.height);
        return 1;
    }
    size_t exact = 0, near = 0, count = size_t(a.width) * size_t(a.height);
    for (size_t i = 0; i < count; ++i) {
        int worst = 0;
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(int(a.pixels[i * 3 + c]) - int(b.pixels[i * 3 + c])));
        exact += worst == 0;
        near += worst <= 8;
    }
    std::printf("agree %.2f%% exact, %.2f%% near\n", count ? 100.0 * double(exact) / double(count) : 100.0,
                count ? 100.0 * double(near) / double(count) : 100.0);
    return 0;
}
