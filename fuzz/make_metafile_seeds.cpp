// make-metafile-seeds FOLDER [CLIP_FOLDER] writes the seed corpus of the metafile player's fuzz
// target (fuzz/corpus-metafile): a few valid metafiles from the tests' builder, each using other
// records; and into CLIP_FOLDER (fuzz/corpus), clipboard files holding them as metafile entries.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/clip_builder.h"
#include "tests/support/dib_fixture.h"
#include "tests/support/wmf_builder.h"

using fixture::WmfBuilder;

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: make-metafile-seeds FOLDER [CLIP_FOLDER]\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    std::vector<std::vector<uint8_t>> metafiles;
    const auto write = [](const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    const auto save = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        write(folder / name, bytes);
        metafiles.push_back(bytes);
    };
    save("shapes.wmf", WmfBuilder()
                           .setWindowOrg(0, 0)
                           .setWindowExt(640, 480)
                           .createPen(0, 3, 0x0000FF)
                           .createBrush(0, 0x00FF00)
                           .selectObject(0)
                           .selectObject(1)
                           .rectangle(10, 10, 300, 200)
                           .ellipse(320, 10, 630, 200)
                           .roundRect(10, 220, 300, 470, 40, 30)
                           .arcLike(0x081A, 320, 220, 630, 470, 630, 345, 475, 220)
                           .arcLike(0x0830, 320, 220, 630, 470, 320, 345, 475, 470)
                           .arcLike(0x0817, 0, 0, 640, 480, 640, 240, 0, 240)
                           .build());
    save("lines.wmf", WmfBuilder()
                          .setMapMode(8)
                          .setWindowExt(100, -100)
                          .setViewportExt(64, 48)
                          .setViewportOrg(0, 48)
                          .createPen(1, 0, 0xFF0000)
                          .selectObject(0)
                          .moveTo(0, 0)
                          .lineTo(100, 100)
                          .poly(0x0325, {{0, 100}, {50, 0}, {100, 100}})
                          .setRop2(7)
                          .setPolyFillMode(2)
                          .poly(0x0324, {{10, 10}, {90, 10}, {50, 90}})
                          .record(0x0538, {2, 3, 3, 0, 0, 40, 0, 20, 40, 60, 60, 100, 60, 80, 100})
                          .deleteObject(0)
                          .build());
    save("state.wmf", WmfBuilder()
                          .objectSlots(3)
                          .setBkColor(0x808080)
                          .setBkMode(2)
                          .createBrush(2, 0x0000FF, 3)
                          .selectObject(0)
                          .saveDC()
                          .intersectClipRect(5, 5, 60, 40)
                          .excludeClipRect(20, 10, 30, 30)
                          .rectangle(0, 0, 64, 48)
                          .restoreDC(-1)
                          .createRectRegion(8, 8, 24, 24)
                          .selectClipRegion(1)
                          .textOut(2, 2, "Metafile")
                          .record(0x0A32, {30, 4, 3, 0, 'o' | 'k' << 8, '!'})
                          .deleteObject(1)
                          .deleteObject(0)
                          .build());
    save("objects.wmf", WmfBuilder()
                            .objectSlots(2)
                            .record(0x02FB, {-12, 0, 0, 0, 400, 0, 0, 0, 'A' | 'r' << 8, 'i' | 'a' << 8, 'l'})
                            .createPen(5, 0, 0)
                            .selectObject(1)
                            .deleteObject(0)
                            .createBrush(1, 0)
                            .selectObject(0)
                            .ellipse(4, 4, 40, 40)
                            .record(0x0626, {15, 6, 0, 0, 0, 0})
                            .record(0x0209, {0, 0})
                            .build());
    save("text.wmf", WmfBuilder()
                         .createFont(-14, "Times New Roman", 700, 900)
                         .createFont(12, "Arial")
                         .selectObject(1)
                         .setTextColor(0x0000FF)
                         .setBkColor(0x00FF00)
                         .setTextAlign(6 | 8)  // centred on the bottom
                         .extTextOut(32, 40, 2, {{0, 0, 64, 48}}, "Text", {9, 9, 9, 9})
                         .record(0x0108, {2})
                         .record(0x020A, {1, 8})
                         .record(0x0231, {0, 0})
                         .selectObject(0)
                         .textOut(4, 44, "a b")
                         .deleteObject(0)
                         .build());
    // Bitmaps, pattern brushes and raster operations; a device-dependent bitmap of 8 x 2 pixels.
    const auto dib8 = fixture::packedDib(8, {0xFFFFFF, 0, 0xFF, 0xFF00}, ".#rg", {"r#g.", ".g#r"}).packed();
    const auto dib24 = fixture::packedDib(24, {0xFFFFFF, 0xFF0000}, ".b", {"b.b", ".b.", "b.b"}).packed();
    const std::vector<int32_t> bitmap{0, 8, 2, 2, 1 | 1 << 8, 0x00F0, 0x000F};
    std::vector<int32_t> bitBlt{0x0020, 0x00CC, 0, 0, 2, 8, 30, 2};
    bitBlt.insert(bitBlt.end(), bitmap.begin(), bitmap.end());
    std::vector<int32_t> patternBrush(bitmap.begin(), bitmap.begin() + 5);
    patternBrush.resize(16, 0);
    patternBrush.insert(patternBrush.end(), bitmap.begin() + 5, bitmap.end());
    save("bitmaps.wmf", WmfBuilder()
                            .record(0x0107, {3})
                            .stretchDib(1, 1, 16, 8, 0, 0, 4, 2, dib8)
                            .stretchDib(20, 1, 9, 9, 0, 0, 3, 3, dib24, 0x008800C6)
                            .dibCreatePatternBrush(dib8)
                            .selectObject(0)
                            .patBlt(1, 12, 20, 10, 0x00F00021)
                            .record(0x0922, bitBlt)
                            .record(0x01F9, patternBrush)
                            .selectObject(1)
                            .record(0x0940, {0x0021, 0x00F0, 0, 0, 0, 6, 6, 40, 40})
                            .record(0x0B41, {0x0020, 0x00CC, 2, 4, 0, 0, 4, 8, 36, 30}, dib8)
                            .record(0x0D33, {0, 2, 0, 0, 0, 2, 4, 44, 2}, dib8)
                            .setPixel(3, 3, 0xFF)
                            .deleteObject(0)
                            .build());
    if (argc == 3) {
        // The shapes in a 16-bit METAFILEPICT of a suggested size, the lines in a 32-bit one of
        // none, sized by their window, beside a bitmap.
        const std::filesystem::path clips = argv[2];
        std::filesystem::create_directories(clips);
        write(clips / "metafile-himetric.clp",
              fixture::ClipBuilder()
                  .add(3, fixture::metafilePictEntry(false, 8, 16933, 12700, metafiles[0]))
                  .build());
        write(clips / "metafile-window.clp",
              fixture::ClipBuilder()
                  .ntLayout()
                  .add(0x83, fixture::metafilePictEntry(true, 8, 0, 0, metafiles[1]))
                  .add(3, fixture::metafilePictEntry(true, 1, 0, 0, metafiles[2]))
                  .build());
    }
    return 0;
}
