// dump-picture MODULE IN.clp OUT.ppm: loads the picture of a clipboard file through a module, as a
// host does, and writes it as a binary PPM, top row first. The same source builds for Linux and
// for Windows, so the picture a module draws on either can be compared pixel by pixel.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/toolkit/file_probe.h"
#include "host/toolkit/filter_module.h"
#include "host/toolkit/picture_loader.h"

namespace {

// The colour of pixel x of a row, whatever the picture's depth.
toolkit::Rgb pixelAt(const toolkit::Picture& picture, std::span<const uint8_t> row, int32_t x)
{
    if (picture.bitsPerPixel <= 8) {
        const int bits = picture.bitsPerPixel;
        const size_t bit = size_t(x) * size_t(bits);
        const int index = (row[bit / 8] >> (8 - bits - int(bit % 8))) & ((1 << bits) - 1);
        return size_t(index) < picture.palette.size() ? picture.palette[size_t(index)]
                                                      : toolkit::Rgb{0, 0, 0};
    }
    const size_t step = size_t(picture.bitsPerPixel / 8);
    const uint8_t* p = row.data() + size_t(x) * step;
    return picture.blueFirst ? toolkit::Rgb{p[2], p[1], p[0]} : toolkit::Rgb{p[0], p[1], p[2]};
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: dump-picture MODULE IN.clp OUT.ppm\n");
        return 2;
    }
    try {
        const toolkit::FilterModule module(argv[1]);
        const toolkit::ProbeReport probe = toolkit::probeFile(module, argv[2]);
        if (probe.result != FILTER_OK) {
            std::fprintf(stderr, "dump-picture: %s: %s\n", argv[2], probe.failureText().c_str());
            return 1;
        }
        const toolkit::Picture picture = toolkit::loadPicture(module, argv[2], probe);
        std::ofstream out(argv[3], std::ios::binary);
        out << "P6\n" << picture.width << ' ' << picture.height << "\n255\n";
        for (int32_t y = 0; y < picture.height; ++y) {
            const auto row = picture.row(y);
            for (int32_t x = 0; x < picture.width; ++x) {
                const toolkit::Rgb c = pixelAt(picture, row, x);
                const char bytes[3] = {char(c.red), char(c.green), char(c.blue)};
                out.write(bytes, 3);
            }
        }
        if (!out.flush()) {
            std::fprintf(stderr, "dump-picture: cannot write %s\n", argv[3]);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dump-picture: %s: %s\n", argv[2], e.what());
        return 1;
    }
    return 0;
}
