// Writes a clipboard file holding one large DIB, for the decode benchmarks:
//   make-large-clip WIDTH HEIGHT BITS OUT.clp
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "tests/support/clip_builder.h"

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: make-large-clip WIDTH HEIGHT BITS OUT.clp\n");
        return 2;
    }
    try {
        fixture::DibImage image{.width = std::atoi(argv[1]),
                                .height = std::atoi(argv[2]),
                                .bitCount = static_cast<uint16_t>(std::atoi(argv[3]))};
        const fixture::Bytes file = fixture::ClipBuilder().addDib(image).build();
        FILE* out = std::fopen(argv[4], "wb");
        if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) {
            std::fprintf(stderr, "make-large-clip: cannot write %s\n", argv[4]);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-large-clip: %s\n", e.what());
        return 1;
    }
    return 0;
}
