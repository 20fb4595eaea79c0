// wrap-metafile IN.wmf|IN.emf OUT.clp: puts a metafile another program wrote into a clipboard
// file, as a 32-bit writer stored it: a Windows metafile as CF_METAFILEPICT (MM_ANISOTROPIC, its
// size in 0.01 mm from the placeable header, or no size when it has none), an enhanced one as
// CF_ENHMETAFILE.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <stdexcept>

#include "clip/clip_formats.h"
#include "tests/support/clip_builder.h"

namespace {

using fixture::Bytes;

constexpr uint32_t PLACEABLE_KEY = 0x9AC6CDD7;
constexpr size_t PLACEABLE_SIZE = 22;
constexpr uint32_t EMR_HEADER = 1;
constexpr uint32_t FORMAT_METAFILEPICT = 3;
constexpr uint32_t FORMAT_ENHMETAFILE = 14;
constexpr int32_t MM_ANISOTROPIC_MODE = 8;

uint32_t u32(const Bytes& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
int16_t i16(const Bytes& b, size_t at) { return int16_t(b[at] | b[at + 1] << 8); }

void put32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

Bytes metafilePict(const Bytes& file)
{
    int32_t width = 0, height = 0;
    size_t start = 0;
    if (file.size() >= PLACEABLE_SIZE && u32(file, 0) == PLACEABLE_KEY) {
        const int inch = i16(file, 14) > 0 ? i16(file, 14) : 1440;
        width = (int32_t(i16(file, 10)) - i16(file, 6)) * 2540 / inch;
        height = (int32_t(i16(file, 12)) - i16(file, 8)) * 2540 / inch;
        start = PLACEABLE_SIZE;
    }
    Bytes b;
    put32(b, MM_ANISOTROPIC_MODE);
    put32(b, uint32_t(width < 0 ? -width : width));
    put32(b, uint32_t(height < 0 ? -height : height));
    put32(b, 0);
    b.insert(b.end(), file.begin() + std::ptrdiff_t(start), file.end());
    return b;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: wrap-metafile IN.wmf|IN.emf OUT.clp\n");
        return 2;
    }
    try {
        const Bytes file = fixture::readFile(argv[1]);
        const bool enhanced = file.size() >= 44 && u32(file, 0) == EMR_HEADER && u32(file, 40) == 0x464D4520;
        const Bytes clip =
            enhanced ? fixture::ClipBuilder().ntLayout().add(FORMAT_ENHMETAFILE, file).build()
                     : fixture::ClipBuilder().ntLayout().add(FORMAT_METAFILEPICT, metafilePict(file)).build();
        std::ofstream out(argv[2], std::ios::binary);
        out.write(reinterpret_cast<const char*>(clip.data()), std::streamsize(clip.size()));
        if (!out.flush()) throw std::runtime_error("cannot write the clipboard file");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wrap-metafile: %s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
