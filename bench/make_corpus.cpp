// Writes a corpus of clipboard files like the folders people still keep: 640 x 480 pictures at 4
// and 8 bits, 800 x 600 at 24 bits, and text clips, in turn.
//   make-corpus [--source PICTURE.png] COUNT FOLDER
// Without --source the pictures are drawn scenes (gradients, shapes, noise); with it, each is
// the given picture scaled to size and reduced to the depth. Every file differs from the others.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "bench/scene.h"
#include "host/images/image_readers.h"
#include "tests/support/clip_builder.h"

using namespace images;
using namespace toolkit;

namespace {

using fixture::Bytes;
using fixture::Colour;

// The colour of the 24-bit picture at x, y, red first.
Colour colourAt(const Picture& picture, int32_t x, int32_t y)
{
    const std::span<const uint8_t> row = picture.row(y);
    const size_t bytes = static_cast<size_t>(picture.bitsPerPixel / 8);
    const uint8_t* p = row.data() + static_cast<size_t>(x) * bytes;
    if (picture.bitsPerPixel <= 8) {
        const Rgb& c = picture.palette.at(p[0]);
        return {c.red, c.green, c.blue};
    }
    return picture.blueFirst ? Colour{p[2], p[1], p[0]} : Colour{p[0], p[1], p[2]};
}

// The source scaled to width x height (nearest pixel), shifted by `shift` so files differ, as
// DIB rows of the depth: 24 bits as they are, 8 bits in a 3-3-2 palette, 4 bits in 16 greys
// and colours.
fixture::DibImage fromSource(const Picture& source, int32_t width, int32_t height, uint16_t bits, int shift)
{
    fixture::DibImage image{.width = width, .height = height, .bitCount = bits};
    if (bits == 8) {
        for (int i = 0; i < 256; ++i)
            image.colours.push_back(
                {uint8_t((i >> 5) * 255 / 7), uint8_t((i >> 2 & 7) * 255 / 7), uint8_t((i & 3) * 85)});
    } else if (bits == 4) {
        for (int i = 0; i < 16; ++i)
            image.colours.push_back({uint8_t(i & 8 ? 255 : (i & 1) * 128),
                                     uint8_t(i & 8 ? 255 : (i >> 1 & 1) * 128),
                                     uint8_t(i & 8 ? (i & 7) * 36 : (i >> 2 & 1) * 128)});
    }
    const uint32_t stride = fixture::strideOf(width, bits);
    image.pixels.assign(size_t{stride} * static_cast<size_t>(height), 0);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = image.pixels.data() + size_t{stride} * static_cast<size_t>(height - 1 - y);
        for (int32_t x = 0; x < width; ++x) {
            const int32_t sx =
                static_cast<int32_t>((int64_t{x} + shift) * source.width / width % source.width);
            const Colour c = colourAt(source, sx, static_cast<int32_t>(int64_t{y} * source.height / height));
            if (bits == 24) {
                row[x * 3] = c.blue, row[x * 3 + 1] = c.green, row[x * 3 + 2] = c.red;
            } else if (bits == 8) {
                row[x] = static_cast<uint8_t>((c.red >> 5) << 5 | (c.green >> 5) << 2 | c.blue >> 6);
            } else {
                const int grey = (c.red + c.green + c.blue) / 3;
                const uint8_t index = static_cast<uint8_t>(grey > 200 ? 8 + (grey - 200) / 8
                                                                      : (c.red > 127) | (c.green > 127) << 1 |
                                                                            (c.blue > 127) << 2);
                row[x / 2] |= static_cast<uint8_t>(x % 2 == 0 ? index << 4 : index);
            }
        }
    }
    return image;
}

std::string textClip(int n)
{
    std::string text = "Notes " + std::to_string(n) + "\r\n\r\n";
    const char* words[] = {"clipboard", "budget", "caf\xE9", "meeting", "server", "\x80", "draft", "report"};
    for (int line = 0; line < 12 + n % 20; ++line) {
        for (int w = 0; w < 9; ++w) text += std::string(words[(n + line * 3 + w) % 8]) + " ";
        text += "\r\n";
    }
    return text + '\0';
}

}  // namespace

int main(int argc, char** argv)
{
    std::optional<std::filesystem::path> source;
    int at = 1;
    if (argc > 2 && std::strcmp(argv[1], "--source") == 0) {
        source = argv[2];
        at = 3;
    }
    if (argc - at != 2) {
        std::fprintf(stderr, "usage: make-corpus [--source PICTURE.png] COUNT FOLDER\n");
        return 2;
    }
    try {
        const int count = std::atoi(argv[at]);
        const std::filesystem::path folder = argv[at + 1];
        std::filesystem::create_directories(folder);
        const Picture scene = source ? readPictureFile(*source) : naturalScene(800, 600);
        const Picture screen = source ? Picture{} : screenShot(640, 480);
        for (int n = 0; n < count; ++n) {
            fixture::ClipBuilder clip;
            switch (n % 4) {
            case 0: clip.addDib(fromSource(scene, 640, 480, 4, n)); break;
            case 1: clip.addDib(fromSource(source ? scene : screen, 640, 480, 8, n)); break;
            case 2: clip.addDib(fromSource(scene, 800, 600, 24, n)); break;
            default: clip.addText(textClip(n)); break;
            }
            char name[32];
            std::snprintf(name, sizeof name, "clip%04d.clp", n);
            const Bytes file = clip.build();
            FILE* out = std::fopen((folder / name).c_str(), "wb");
            if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size() ||
                std::fclose(out) != 0) {
                std::fprintf(stderr, "make-corpus: cannot write %s\n", name);
                return 1;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-corpus: %s\n", e.what());
        return 1;
    }
    return 0;
}
