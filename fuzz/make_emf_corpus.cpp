// make-emf-corpus FOLDER [CLIP_FOLDER] writes the enhanced metafile player's seed corpus
// (fuzz/corpus-emf): well-formed metafiles made by the test builder, one for each family of
// records it plays; and, given CLIP_FOLDER (fuzz/corpus), clipboard files holding some of them
// for the clip file target.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/clip_builder.h"
#include "tests/support/dib_fixture.h"
#include "tests/support/emf_builder.h"

using namespace fixture;

namespace {

constexpr int32_t RED = 0x0000FF;
constexpr int32_t GREEN = 0x00FF00;
constexpr int32_t BLUE = 0xFF0000;
constexpr int32_t MM_ISOTROPIC_MODE = 7;
constexpr int32_t MM_ANISOTROPIC_MODE = 8;
constexpr int32_t MM_LOMETRIC_MODE = 2;

std::vector<std::pair<std::string, EmfBuilder>> corpus()
{
    std::vector<std::pair<std::string, EmfBuilder>> files;
    files.emplace_back("rectangle-in-frame", EmfBuilder()
                                                 .frame({20, 30, 340, 250})
                                                 .addSolidBrush(1, RED)
                                                 .add(EMF_SELECTOBJECT, {1})
                                                 .add(EMF_RECTANGLE, {2, 3, 34, 25})
                                                 .add(EMF_DELETEOBJECT, {1}));
    files.emplace_back("polygons", EmfBuilder()
                                       .addSolidBrush(1, GREEN)
                                       .add(EMF_SELECTOBJECT, {1})
                                       .add(EMF_SELECTOBJECT, {int32_t(EMF_STOCK | 8)})
                                       .addPoints(EMF_POLYGON16, {{1, 1}, {14, 2}, {8, 12}})
                                       .add(EMF_SETPOLYFILLMODE, {2})
                                       .add(EMF_SELECTOBJECT, {int32_t(EMF_STOCK | 7)})
                                       .addFigures(EMF_POLYPOLYGON16, {{{0, 0}, {15, 0}, {15, 15}, {0, 15}},
                                                                       {{4, 4}, {11, 4}, {11, 11}, {4, 11}}})
                                       .addPoints(EMF_POLYGON, {{2, 2}, {6, 2}, {4, 7}})
                                       .addFigures(EMF_POLYPOLYGON, {{{8, 8}, {12, 8}, {10, 13}}}));
    files.emplace_back("mapping-and-state", EmfBuilder()
                                                .add(EMF_SAVEDC, {})
                                                .add(EMF_SETMAPMODE, {MM_ANISOTROPIC_MODE})
                                                .add(EMF_SETWINDOWEXTEX, {100, 50})
                                                .add(EMF_SETVIEWPORTEXTEX, {16, 16})
                                                .add(EMF_SETWINDOWORGEX, {-10, -5})
                                                .add(EMF_SCALEVIEWPORTEXTEX, {3, 2, 3, 2})
                                                .add(EMF_ELLIPSE, {0, 0, 60, 30})
                                                .add(EMF_RESTOREDC, {-1})
                                                .add(EMF_SETMAPMODE, {MM_ISOTROPIC_MODE})
                                                .add(EMF_SETWINDOWEXTEX, {40, 40})
                                                .add(EMF_SETVIEWPORTEXTEX, {16, 32})
                                                .add(EMF_SETVIEWPORTORGEX, {1, 1})
                                                .add(EMF_INTERSECTCLIPRECT, {2, 2, 38, 38})
                                                .add(EMF_EXCLUDECLIPRECT, {10, 10, 20, 20})
                                                .add(EMF_ROUNDRECT, {0, 0, 40, 40, 10, 10})
                                                .add(EMF_SETMAPMODE, {MM_LOMETRIC_MODE})
                                                .add(EMF_SETARCDIRECTION, {2})
                                                .add(EMF_ARC, {0, 0, 16, -16, 0, -8, 8, 0})
                                                .add(EMF_CHORD, {2, -2, 14, -14, 2, -8, 8, -2})
                                                .add(EMF_PIE, {4, -4, 12, -12, 4, -8, 8, -4}));
    files.emplace_back("pens-and-lines",
                       EmfBuilder()
                           .add(EMF_CREATEPEN, {1, 1, 0, 0, BLUE})
                           .add(EMF_EXTCREATEPEN, {2, 0, 0, 0, 0, 0x10000 | 0x200 | 0x1000, 3, 0, RED, 0, 0})
                           .add(EMF_SELECTOBJECT, {1})
                           .add(EMF_SETBKMODE, {1})
                           .add(EMF_SETBKCOLOR, {GREEN})
                           .add(EMF_MOVETOEX, {0, 0})
                           .add(EMF_LINETO, {15, 9})
                           .addPoints(EMF_POLYLINE16, {{0, 15}, {7, 3}, {15, 15}})
                           .add(EMF_SELECTOBJECT, {2})
                           .add(EMF_SETROP2, {7})
                           .addPoints(EMF_POLYBEZIER16, {{0, 8}, {4, 0}, {10, 16}, {15, 8}})
                           .addPoints(EMF_POLYBEZIERTO16, {{2, 2}, {8, 2}, {12, 12}})
                           .addPoints(EMF_POLYLINETO16, {{3, 14}, {1, 1}})
                           .addFigures(EMF_POLYPOLYLINE16, {{{0, 0}, {5, 5}}, {{10, 0}, {5, 10}, {0, 12}}})
                           .addPoints(EMF_POLYLINE, {{1, 1}, {14, 14}})
                           .add(EMF_SELECTOBJECT, {int32_t(EMF_STOCK | 7)})
                           .add(EMF_DELETEOBJECT, {1})
                           .add(EMF_DELETEOBJECT, {2}));
    files.emplace_back("unknown-records", EmfBuilder()
                                              .add(0x46, {4, 0x2B2B2B2B})  // a comment
                                              .add(EMF_RECTANGLE, {1, 1, 8, 8})
                                              .add(0x7FFF, {1, 2, 3})
                                              .add(EMF_SELECTOBJECT, {int32_t(EMF_STOCK | 4)})
                                              .add(EMF_ELLIPSE, {6, 6, 15, 15}));
    files.emplace_back("fonts-and-text",
                       EmfBuilder()
                           .frame({0, 0, 640, 160})
                           .addFont(1, -12, "Arial")
                           .addFont(2, 10, "Courier New", true)
                           .add(EMF_SELECTOBJECT, {1})
                           .add(EMF_SETTEXTCOLOR, {RED})
                           .add(EMF_SETBKCOLOR, {GREEN})
                           .add(EMF_SETTEXTALIGN, {6 | 24})  // centred on the baseline
                           .addText(EMF_EXTTEXTOUTW, {32, 12}, 2, {0, 0, 64, 16}, u"Text", {8, 8, 8, 8})
                           .add(EMF_SELECTOBJECT, {2})
                           .add(EMF_SETTEXTJUSTIFICATION, {6, 1})
                           .add(EMF_SETMAPPERFLAGS, {1})
                           .addText(EMF_EXTTEXTOUTA, {0, 0}, 0x2000, {0, 0, 0, 0}, u"a b", {5, 1, 5, 1, 5, 1})
                           .add(EMF_SMALLTEXTOUT, {2, 2, 3, 0x300, 1, 0, 0, 0x00677848})
                           .add(EMF_DELETEOBJECT, {1}));
    // Bitmaps, pattern brushes and raster operations, each DIB after its record's fields.
    const PackedDib dib = packedDib(8, {0xFFFFFF, 0, RED, GREEN}, ".#rg", {"r#g.", ".g#r"});
    const PackedDib mono = packedDib(1, {0, 0xFFFFFF}, "#.", {"#.", ".#"});
    const auto info = int32_t(dib.info.size()), bits = int32_t(dib.bits.size());
    const auto monoInfo = int32_t(mono.info.size()), monoBits = int32_t(mono.bits.size());
    const std::vector<int32_t> identity{0x3F800000, 0, 0, 0x3F800000, 0, 0};
    std::vector<int32_t> bitBlt{0, 0, 0, 0, 8, 0, 4, 2, 0x00CC0020, 0, 0};
    bitBlt.insert(bitBlt.end(), identity.begin(), identity.end());
    bitBlt.insert(bitBlt.end(), {0, 0, 100, info, 100 + info, bits});
    std::vector<int32_t> patBlt{0, 0, 0, 0, 0, 8, 16, 8, 0x00F00021, 0, 0};
    patBlt.insert(patBlt.end(), identity.begin(), identity.end());
    patBlt.insert(patBlt.end(), {0, 0, 0, 0, 0, 0});
    files.emplace_back(
        "bitmaps",
        EmfBuilder()
            .add(EMF_SETSTRETCHBLTMODE, {3})
            .add(EMF_STRETCHDIBITS,
                 {0, 0, 0, 0, 0, 0, 0, 0, 4, 2, 80, info, 80 + info, bits, 0, 0x00CC0020, 8, 4}, dib.packed())
            .add(EMF_BITBLT, bitBlt, dib.packed())
            .add(EMF_CREATEDIBPATTERNBRUSHPT, {1, 0, 32, info, 32 + info, bits}, dib.packed())
            .add(EMF_SELECTOBJECT, {1})
            .add(EMF_SETBRUSHORGEX, {1, 0})
            .add(EMF_BITBLT, patBlt)
            .add(EMF_CREATEMONOBRUSH, {2, 0, 32, monoInfo, 32 + monoInfo, monoBits}, mono.packed())
            .add(EMF_SELECTOBJECT, {2})
            .add(EMF_RECTANGLE, {8, 8, 15, 15})
            .add(EMF_SETDIBITSTODEVICE, {0, 0, 0, 0, 12, 12, 0, 0, 4, 2, 76, info, 76 + info, bits, 0, 0, 2},
                 dib.packed())
            .add(EMF_SETPIXELV, {1, 1, BLUE})
            .add(EMF_SELECTOBJECT, {int32_t(EMF_STOCK | 0)})
            .add(EMF_DELETEOBJECT, {1})
            .add(EMF_DELETEOBJECT, {2}));
    files.emplace_back("transforms-and-paths",
                       EmfBuilder()
                           .addSolidBrush(1, GREEN)
                           .add(EMF_SELECTOBJECT, {1})
                           .add(EMF_SETWORLDTRANSFORM, {floatBits(0.6f), floatBits(0.8f), floatBits(-0.8f),
                                                        floatBits(0.6f), floatBits(6), floatBits(2)})
                           .add(EMF_RECTANGLE, {0, 0, 5, 5})
                           .add(EMF_MODIFYWORLDTRANSFORM,
                                {floatBits(2), 0, 0, floatBits(2), floatBits(1), 0, 2 /* MWT_LEFTMULTIPLY */})
                           .add(EMF_SAVEDC, {})
                           .add(EMF_MODIFYWORLDTRANSFORM, {0, 0, 0, 0, 0, 0, 1 /* MWT_IDENTITY */})
                           .add(EMF_BEGINPATH, {})
                           .add(EMF_MOVETOEX, {2, 2})
                           .addPoints(EMF_POLYLINETO16, {{12, 4}, {9, 13}})
                           .add(EMF_ARCTO, {2, 2, 14, 14, 14, 8, 8, 2})
                           .add(EMF_ANGLEARC, {8, 8, 4, floatBits(0), floatBits(270)})
                           .addPolyDraw(EMF_POLYDRAW16, {{3, 3}, {5, 9}, {7, 1}, {9, 9}}, {6, 4, 4, 4 | 1})
                           .add(EMF_CLOSEFIGURE, {})
                           .add(EMF_ENDPATH, {})
                           .add(EMF_SETMITERLIMIT, {10})
                           .add(EMF_STROKEANDFILLPATH, {0, 0, 16, 16})
                           .add(EMF_RESTOREDC, {-1})
                           .add(EMF_BEGINPATH, {})
                           .add(EMF_ELLIPSE, {1, 1, 15, 15})
                           .add(EMF_ENDPATH, {})
                           .add(EMF_FLATTENPATH, {})
                           .add(EMF_WIDENPATH, {})
                           .add(EMF_SELECTCLIPPATH, {1 /* RGN_AND */})
                           .add(EMF_BEGINPATH, {})
                           .add(EMF_ABORTPATH, {})
                           .add(EMF_FILLPATH, {0, 0, 16, 16})
                           .add(EMF_STROKEPATH, {0, 0, 16, 16}));
    files.emplace_back(
        "regions",
        EmfBuilder()
            .addSolidBrush(1, RED)
            .addSolidBrush(2, BLUE)
            .add(EMF_SELECTOBJECT, {2})
            .addRegion(EMF_EXTSELECTCLIPRGN, {}, {5 /* RGN_COPY */}, {{2, 1, 12, 10}})
            .addRegion(EMF_EXTSELECTCLIPRGN, {}, {1 /* RGN_AND */}, {{0, 0, 8, 16}, {10, 2, 16, 6}})
            .add(EMF_OFFSETCLIPRGN, {1, 1})
            .addRegion(EMF_FILLRGN, {0, 0, 8, 8}, {1}, {{0, 0, 8, 3}, {2, 3, 6, 8}})
            .addRegion(EMF_FRAMERGN, {0, 0, 8, 8}, {1, 2, 1}, {{4, 4, 12, 12}})
            .addRegion(EMF_INVERTRGN, {0, 0, 8, 8}, {}, {{1, 1, 5, 5}})
            .addRegion(EMF_PAINTRGN, {0, 0, 8, 8}, {}, {{9, 9, 15, 15}})
            .add(EMF_EXTSELECTCLIPRGN, {0, 5 /* RGN_COPY */})
            .add(EMF_RECTANGLE, {3, 3, 13, 13}));
    return files;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: make-emf-corpus FOLDER [CLIP_FOLDER]\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    for (const auto& [name, builder] : corpus()) {
        const std::vector<uint8_t> bytes = builder.build();
        std::ofstream out(folder / (name + ".emf"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "make-emf-corpus: cannot write %s\n", name.c_str());
            return 1;
        }
    }
    if (argc == 3) {
        // An enhanced metafile sized by its frame, and one by its bounds, in an NT file.
        const std::vector<std::pair<std::string, EmfBuilder>> all = corpus();
        const std::filesystem::path clips = argv[2];
        std::filesystem::create_directories(clips);
        EmfBuilder bounded = all[1].second;
        const std::vector<uint8_t> clip = ClipBuilder()
                                              .ntLayout()
                                              .add(14, all[0].second.build())  // CF_ENHMETAFILE
                                              .add(0x8E, bounded.frame({0, 0, 0, 0}).build())
                                              .build();
        std::ofstream out(clips / "enhanced-metafile.clp", std::ios::binary);
        out.write(reinterpret_cast<const char*>(clip.data()), std::streamsize(clip.size()));
        if (!out) {
            std::fprintf(stderr, "make-emf-corpus: cannot write enhanced-metafile.clp\n");
            return 1;
        }
    }
    return 0;
}
