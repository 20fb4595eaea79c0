// Writes a clipboard file holding one text entry, for the decode benchmarks:
//   make-text-clip BYTES OUT.clp [every]
// Lines of 60 to 100 printable ASCII characters; with "every", each line also holds every byte
// value but NUL, CR and LF, so that every glyph is drawn.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "tests/support/clip_builder.h"

namespace {

// A fixed seed, so every run draws the same text.
uint32_t nextRandom(uint32_t& state, uint32_t bound)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state % bound;
}

std::string benchmarkText(size_t bytes, bool everyByte)
{
    uint32_t state = 0x9E3779B9u;
    std::string text;
    while (text.size() < bytes) {
        const uint32_t length = 60 + nextRandom(state, 41);
        for (uint32_t i = 0; i < length; ++i) text += static_cast<char>(' ' + nextRandom(state, 95));
        if (everyByte) {
            for (int b = 1; b < 256; ++b) {
                if (b != '\r' && b != '\n') text += static_cast<char>(b);
            }
        }
        text += "\r\n";
    }
    text.resize(bytes);
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && !(argc == 4 && std::strcmp(argv[3], "every") == 0)) {
        std::fprintf(stderr, "usage: make-text-clip BYTES OUT.clp [every]\n");
        return 2;
    }
    try {
        const std::string text = benchmarkText(std::strtoull(argv[1], nullptr, 10), argc == 4);
        const fixture::Bytes file = fixture::ClipBuilder().addText(text).build();
        FILE* out = std::fopen(argv[2], "wb");
        if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) {
            std::fprintf(stderr, "make-text-clip: cannot write %s\n", argv[2]);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-text-clip: %s\n", e.what());
        return 1;
    }
    return 0;
}
