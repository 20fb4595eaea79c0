// End-to-end runs of clp extract: every kind of entry as its own file, stored names made safe,
// batches, JSON lines, and the code pages of CF_LOCALE.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "clip/clip_formats.h"
#include "tests/host/picture_fixture.h"
#include "tests/host/png_reader.h"
#include "tests/support/clip_builder.h"
#include "tests/support/emf_builder.h"
#include "tests/tools/clp/clp_process.h"
#include "tools/clp/clip_entries.h"

using namespace toolkit;
using namespace std::string_view_literals;

namespace {

using fixture::Bytes;
using fixture::ClipBuilder;
using fixture::ClpProcess;

constexpr uint32_t CF_METAFILEPICT_CODE = 3;
constexpr uint32_t CF_ENHMETAFILE_CODE = 14;

class ClpExtractTest : public ::testing::Test {
protected:
    ClpProcess clp(const std::vector<std::string>& args) { return fixture::runClpProcess(args, dir_.path()); }
    std::filesystem::path write(const std::string& name, const Bytes& bytes)
    {
        std::filesystem::create_directories((dir_.path() / name).parent_path());
        return dir_.write(name, bytes);
    }
    Bytes read(const std::string& name) const { return fixture::readFile(dir_.path() / name); }
    std::set<std::string> tree(const std::string& folder) const
    {
        std::set<std::string> names;
        const std::filesystem::path root = dir_.path() / folder;
        if (!std::filesystem::exists(root)) return names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
            names.insert(entry.path().lexically_relative(root).string());
        return names;
    }

    fixture::TempDir dir_;
};

void put16(Bytes& out, uint32_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}
void put32(Bytes& out, uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// A Windows metafile: its header, a window of 400 x 200 at (-10, 20), and its end.
Bytes metafile()
{
    Bytes records;
    for (const auto& [function, x, y] :
         {std::tuple{0x020Bu, uint32_t(-10) & 0xFFFF, 20u}, {0x020Cu, 400u, 200u}}) {
        put32(records, 5);
        put16(records, function);
        put16(records, y);
        put16(records, x);
    }
    put32(records, 3);
    put16(records, 0);
    Bytes out;
    put16(out, 1);      // in memory
    put16(out, 9);      // header words
    put16(out, 0x300);  // version
    put32(out, static_cast<uint32_t>((18 + records.size()) / 2));
    put16(out, 0);  // objects
    put32(out, 5);  // largest record
    put16(out, 0);
    out.insert(out.end(), records.begin(), records.end());
    return out;
}

// A METAFILEPICT entry as Windows 3.x (16-bit fields) or a 32-bit system (32-bit ones) stores it.
Bytes metafilePict(bool wide, uint32_t mm, int32_t xExt, int32_t yExt)
{
    Bytes out;
    for (const uint32_t field : {mm, uint32_t(xExt), uint32_t(yExt), 0u}) {
        if (wide)
            put32(out, field);
        else
            put16(out, field & 0xFFFF);
    }
    const Bytes wmf = metafile();
    out.insert(out.end(), wmf.begin(), wmf.end());
    return out;
}

// The placeable header clp writes before the metafile, checksum included.
Bytes placeableHeader(int16_t left, int16_t top, int16_t right, int16_t bottom, uint16_t inch)
{
    Bytes out;
    put32(out, 0x9AC6CDD7);
    put16(out, 0);
    for (const int16_t v : {left, top, right, bottom}) put16(out, uint16_t(v));
    put16(out, inch);
    put32(out, 0);
    uint16_t sum = 0;
    for (size_t i = 0; i < out.size(); i += 2) sum ^= uint16_t(out[i] | out[i + 1] << 8);
    put16(out, sum);
    return out;
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

const fixture::DibImage DIB{.width = 8, .height = 4, .bitCount = 8, .colours = {{255, 0, 0}, {0, 0, 255}}};
// An enhanced metafile framed 24 x 12 pixels (635 x 318 hundredths of a millimetre) on a device
// of 96 pixels to the inch, filled red by a rectangle past its frame.
const Bytes ENHANCED = fixture::EmfBuilder()
                           .device(960, 960, 254, 254)
                           .frame({0, 0, 635, 318})
                           .addSolidBrush(1, 0x0000FF)
                           .add(fixture::EMF_SELECTOBJECT, {1})
                           .add(fixture::EMF_SELECTOBJECT, {int32_t(fixture::EMF_STOCK | 8 /* NULL_PEN */)})
                           .add(fixture::EMF_RECTANGLE, {-5, -5, 40, 40})
                           .build();
const fixture::BitmapImage BITMAP{
    .width = 16, .height = 2, .bits = 1, .value = [](int32_t x, int32_t) { return uint32_t(x % 2); }};

TEST_F(ClpExtractTest, EveryKindOfEntryBecomesAFileOfItsOwn)
{
    const Bytes png = fixture::pngFile({.width = 2, .height = 1, .rows = {{10, 20, 30, 40, 50, 60}}});
    const std::string html = "Version:0.9\r\nStartHTML:0000000081\r\nEndHTML:0000000100\r\n"
                             "StartFragment:0000000081\r\n<p>the document</p>";
    const Bytes native{1, 2, 3, 0, 4};
    write("shot.clp", ClipBuilder()
                          .add(CF_BITMAP, fixture::bitmapBlock(BITMAP), "Bitmap")
                          .addDib(DIB)
                          .add(CF_TEXT, text("caf\xE9\r\nend\0ignored"sv))
                          .add(CF_OEMTEXT, text("caf\x82"))
                          .add(CF_METAFILEPICT_CODE, metafilePict(false, 8, 5080, 2540))
                          .add(0xC010, native, "Native")
                          .add(0xC011, png, "PNG")
                          .add(0xC012, text("{\\rtf1 hi}\0"sv), "Rich Text Format")
                          .add(0xC013, text(html + std::string(1, '\0')), "HTML Format")
                          .add(CF_PALETTE, {0, 3, 1, 0, 1, 2, 3, 0})
                          .build());
    write("nt.clp", ClipBuilder()
                        .ntLayout()
                        .add(CF_UNICODETEXT, {'h', 0, 0xAC, 0x20, 0, 0})
                        .add(CF_METAFILEPICT_CODE, metafilePict(true, 6, 1440, 720))
                        .add(CF_ENHMETAFILE_CODE, ENHANCED)
                        .build());
    const ClpProcess run = clp({"extract", "-o", "out", "shot.clp", "nt.clp"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out,
              "shot.clp: 0 CF_BITMAP -> out/shot.0.bitmap.png (16 x 2, 1 bit per pixel)\n"
              "shot.clp: 1 CF_DIB -> out/shot.1.dib.png (8 x 4, 8 bits per pixel)\n"
              "shot.clp: 2 CF_TEXT -> out/shot.2.text.txt (9 bytes)\n"
              "shot.clp: 3 CF_OEMTEXT -> out/shot.3.text.txt (5 bytes)\n"
              "shot.clp: 4 CF_METAFILEPICT -> out/shot.4.metafile.wmf (66 bytes)\n"
              "shot.clp: 4 CF_METAFILEPICT -> out/shot.4.metafile.png (192 x 96, 24 bits per pixel)\n"
              "shot.clp: 5 Native -> out/shot.5.Native.bin (5 bytes)\n"
              "shot.clp: 6 PNG -> out/shot.6.picture.png (PNG, 2 x 1, 24 bits per pixel)\n"
              "shot.clp: 7 Rich Text Format -> out/shot.7.rtf.rtf (10 bytes)\n"
              "shot.clp: 8 HTML Format -> out/shot.8.html.html (19 bytes)\n"
              "shot.clp: 9 CF_PALETTE -> out/shot.9.palette.bin (8 bytes)\n"
              "nt.clp: 0 CF_UNICODETEXT -> out/nt.0.text.txt (4 bytes)\n"
              "nt.clp: 1 CF_METAFILEPICT -> out/nt.1.metafile.wmf (66 bytes)\n"
              "nt.clp: 1 CF_METAFILEPICT -> out/nt.1.metafile.png (400 x 200, 24 bits per pixel)\n"
              "nt.clp: 2 CF_ENHMETAFILE -> out/nt.2.metafile.emf (" +
                  std::to_string(ENHANCED.size()) +
                  " bytes)\n"
                  "nt.clp: 2 CF_ENHMETAFILE -> out/nt.2.metafile.png (24 x 12, 24 bits per pixel)\n"
                  "16 extracted, 0 failed\n");

    // The designed module draws no metafiles: it writes them as stored, with no picture beside them
    // and no failure.
    const ClpProcess designed = clp({"--module", MODULE_PATH, "extract", "-o", "designed", "nt.clp"});
    EXPECT_EQ(designed.exitCode, 0) << designed.err;
    EXPECT_EQ(designed.err, "");
    EXPECT_EQ(designed.out, "nt.clp: 0 CF_UNICODETEXT -> designed/nt.0.text.txt (4 bytes)\n"
                            "nt.clp: 1 CF_METAFILEPICT -> designed/nt.1.metafile.wmf (66 bytes)\n"
                            "nt.clp: 2 CF_ENHMETAFILE -> designed/nt.2.metafile.emf (" +
                                std::to_string(ENHANCED.size()) +
                                " bytes)\n"
                                "3 extracted, 0 failed\n");

    // The pictures are what clp decode draws of a file holding each alone.
    write("bitmap.clp", ClipBuilder().add(CF_BITMAP, fixture::bitmapBlock(BITMAP), "Bitmap").build());
    write("dib.clp", ClipBuilder().addDib(DIB).build());
    ASSERT_EQ(clp({"decode", "bitmap.clp", "bitmap.png"}).exitCode, 0);
    ASSERT_EQ(clp({"decode", "dib.clp", "dib.png"}).exitCode, 0);
    EXPECT_EQ(read("out/shot.0.bitmap.png"), read("bitmap.png"));
    EXPECT_EQ(read("out/shot.1.dib.png"), read("dib.png"));
    // A metafile drawing nothing is a white picture of the size its METAFILEPICT suggests.
    const auto drawnMetafile = decodePng(read("out/shot.4.metafile.png"));
    EXPECT_EQ(drawnMetafile.pixels, std::vector<Rgb>(192 * 96, Rgb{255, 255, 255}));
    EXPECT_EQ(decodePng(read("out/shot.6.picture.png")).pixels,
              (std::vector<Rgb>{{10, 20, 30}, {40, 50, 60}}));

    EXPECT_EQ(read("out/shot.2.text.txt"), text("caf\u00E9\nend"));
    EXPECT_EQ(read("out/shot.3.text.txt"), text("caf\u00E9"));
    EXPECT_EQ(read("out/nt.0.text.txt"), text("h\u20AC"));
    EXPECT_EQ(read("out/shot.5.Native.bin"), native);
    EXPECT_EQ(read("out/shot.7.rtf.rtf"), text("{\\rtf1 hi}"));
    EXPECT_EQ(read("out/shot.8.html.html"), text("<p>the document</p>"));
    EXPECT_EQ(read("out/nt.2.metafile.emf"), ENHANCED);
    // An enhanced metafile's picture is the one clp decode draws of it alone: its frame, red.
    write("emf.clp", ClipBuilder().ntLayout().add(CF_ENHMETAFILE_CODE, ENHANCED).build());
    ASSERT_EQ(clp({"decode", "emf.clp", "emf.png"}).exitCode, 0);
    EXPECT_EQ(read("out/nt.2.metafile.png"), read("emf.png"));
    EXPECT_EQ(decodePng(read("out/nt.2.metafile.png")).pixels, std::vector<Rgb>(24 * 12, Rgb{255, 0, 0}));

    // The box is the metafile's window; an anisotropic one's inch makes the 400 units across the
    // 2 inches (5080 HIMETRIC) suggested, a fixed mode's inch is its units'.
    Bytes wmf = placeableHeader(-10, 20, 390, 220, 200);
    const Bytes body = metafile();
    wmf.insert(wmf.end(), body.begin(), body.end());
    EXPECT_EQ(read("out/shot.4.metafile.wmf"), wmf);
    Bytes twips = placeableHeader(-10, 20, 390, 220, 1440);
    twips.insert(twips.end(), body.begin(), body.end());
    EXPECT_EQ(read("out/nt.1.metafile.wmf"), twips);

    const ClpProcess bmp = clp({"extract", "--format", "bmp", "-o", "bmp", "dib.clp"});
    EXPECT_EQ(bmp.exitCode, 0) << bmp.err;
    ASSERT_EQ(clp({"decode", "dib.clp", "dib.bmp"}).exitCode, 0);
    EXPECT_EQ(read("bmp/dib.0.dib.bmp"), read("dib.bmp"));
}

TEST_F(ClpExtractTest, StoredNamesAreMadeSafeBeforeTheyNameAFile)
{
    const struct {
        std::string stored;
        std::string kind;
    } cases[] = {
        {"../x", "___x"},
        {"a/b", "a_b"},
        {"a\\b", "a_b"},
        {".hidden", "_hidden"},
        {"bell\x07tab\tend", "bell_tab_end"},
        {"C:drive", "C_drive"},
        {std::string(300, 'n'), std::string(clp::SAFE_NAME_BYTES, 'n')},
        {"Native", "Native"},
        {"Native", "Native"},            // a name twice: the index keeps the files apart
        {"\xE9t\xE9", "\u00E9t\u00E9"},  // Windows-1252, made UTF-8
        {"", "0xC00A"},
    };
    ClipBuilder builder;
    for (size_t i = 0; i < std::size(cases); ++i)
        builder.add(0xC000 + uint32_t(i), {uint8_t(i)}, cases[i].stored);
    write("names.clp", builder.build());
    const ClpProcess run = clp({"extract", "-o", "out", "names.clp"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::set<std::string> expected;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string name = "names." + std::to_string(i) + "." + cases[i].kind + ".bin";
        expected.insert(name);
        EXPECT_EQ(read("out/" + name), Bytes{uint8_t(i)}) << name;
    }
    EXPECT_EQ(tree("out"), expected);

    // Cut at a character's end, never inside one.
    EXPECT_EQ(clp::safeName(std::string(63, 'a') + "\u00E9"), std::string(63, 'a'));
    EXPECT_EQ(clp::safeName("\xC2\x9B"
                            "csi\xFF"),
              "_csi_");
}

TEST_F(ClpExtractTest, BatchesWriteInOrderCountEntriesAndRefuseClashesBeforeWork)
{
    write("tree/a.clp", ClipBuilder().addText("one").addDib(DIB).build());
    write("tree/deeper/b.clp", ClipBuilder().addText("two").build());
    // A DIB the module refuses fails alone; the text after it is still written.
    write("bad.clp",
          ClipBuilder()
              .addDib(
                  {.width = 4, .height = 4, .bitCount = 8, .compression = 4})  // BI_JPEG: no module reads it
              .addText("three")
              .add(CF_METAFILEPICT_CODE, {8, 0, 0, 0, 0, 0, 0, 0, 1, 0})
              .add(0xC001, text("not a picture"), "image/png")
              // A metafile of no size suggested and no window: written, but not drawn.
              .add(CF_METAFILEPICT_CODE, {8, 0, 0, 0, 0, 0, 0, 0, 1, 0, 9, 0, 0, 3, 12, 0,
                                          0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0,  0})
              // An enhanced metafile entry that holds none: written as stored, but not drawn.
              .add(CF_ENHMETAFILE_CODE, {1, 0, 0, 0, 9, 9})
              .build());
    write("cut.clp", ClipBuilder().storedEntryCount(3).addText("four").build());
    ClpProcess run = clp({"extract", "--jobs", "3", "-r", "-o", "out", "tree", "bad.clp", "cut.clp"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "tree/a.clp: 0 CF_TEXT -> out/a.0.text.txt (3 bytes)\n"
                       "tree/a.clp: 1 CF_DIB -> out/a.1.dib.png (8 x 4, 8 bits per pixel)\n"
                       "tree/deeper/b.clp: 0 CF_TEXT -> out/deeper/b.0.text.txt (3 bytes)\n"
                       "bad.clp: 1 CF_TEXT -> out/bad.1.text.txt (5 bytes)\n"
                       "bad.clp: 4 CF_METAFILEPICT -> out/bad.4.metafile.wmf (46 bytes)\n"
                       "bad.clp: 5 CF_ENHMETAFILE -> out/bad.5.metafile.emf (6 bytes)\n"
                       "cut.clp: 0 CF_TEXT -> out/cut.0.text.txt (4 bytes)\n"
                       "7 extracted, 6 failed\n");
    EXPECT_EQ(run.err,
              "clp: bad.clp: entry 0 (CF_DIB): compressed pictures are not supported "
              "(FILTER_ERR_COMPRESSION)\n"
              "clp: bad.clp: entry 2 (CF_METAFILEPICT): no metafile header follows a 16-bit or a "
              "32-bit METAFILEPICT (FILTER_ERR_FORMAT)\n"
              "clp: bad.clp: entry 3 (image/png): holds no PNG, BMP, JPEG or GIF file (HOST_ERR_INPUT)\n"
              "clp: bad.clp: entry 4 (CF_METAFILEPICT) drawn: the module draws no picture of it: it suggests "
              "no size and sets no window (FILTER_ERR_FORMAT)\n"
              "clp: bad.clp: entry 5 (CF_ENHMETAFILE) drawn: the module draws no picture of it: its header "
              "is no enhanced metafile's or gives no size (FILTER_ERR_FORMAT)\n"
              "clp: cut.clp: the directory ends after 1 of its 3 entries (FILTER_ERR_READ)\n");
    EXPECT_EQ(tree("out"),
              (std::set<std::string>{"a.0.text.txt", "a.1.dib.png", "deeper", "deeper/b.0.text.txt",
                                     "bad.1.text.txt", "bad.4.metafile.wmf", "bad.5.metafile.emf",
                                     "cut.0.text.txt"}));

    // Without -o the files go beside their input; --quiet prints failures only.
    run = clp({"extract", "--quiet", "tree/a.clp", "missing.clp"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "clp: missing.clp: cannot open the file: No such file or directory (HOST_ERR_OPEN)\n");
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "tree/a.1.dib.png"));

    // Two inputs of one name in one folder are refused before anything is written.
    write("x/a.clp", ClipBuilder().addText("x").build());
    write("x/a.CLP", ClipBuilder().addText("y").build());
    run = clp({"extract", "-o", "clash", "x/a.clp", "x/a.CLP"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err,
              "clp: x/a.clp and x/a.CLP would both write clash/a.* (usage: clp extract [-o DIR] [-r] "
              "[--format png|bmp] [--jobs N] [--json] [--quiet] IN...)\n");
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "clash"));

    for (const std::vector<std::string>& args : {std::vector<std::string>{"extract"},
                                                 {"extract", "-"},
                                                 {"extract", "--format", "gif", "a.clp"},
                                                 {"extract", "--jobs", "0", "a.clp"}}) {
        const ClpProcess usage = clp(args);
        EXPECT_EQ(usage.exitCode, 2) << ::testing::PrintToString(args);
        EXPECT_NE(usage.err.find("(usage: clp extract"), std::string::npos) << usage.err;
    }
    const ClpProcess help = clp({"extract", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(
        help.out.starts_with("usage: clp extract [options] [-o DIR] [-r] IN...\n\nWrites every entry"))
        << help.out;
    EXPECT_NE(clp({"--help"})
                  .out.find("\n  extract [-o DIR] IN...        write every entry of each file as a file of "
                            "its own\n"),
              std::string::npos);
}

TEST_F(ClpExtractTest, JsonSaysForEachEntryWhatItIsAndWhereItWent)
{
    write("a.clp",
          ClipBuilder()
              .addText("hi")
              .addDib(
                  {.width = 4, .height = 4, .bitCount = 8, .compression = 4})  // BI_JPEG: no module reads it
              .add(0xC001, {7}, "My \"own\"")
              .build());
    const ClpProcess run = clp({"extract", "--json", "-o", "out", "a.clp", "none.clp"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(
        run.out,
        "{\"file\":\"a.clp\",\"index\":0,\"format\":1,\"name\":\"\",\"kind\":\"text\","
        "\"output\":\"out/a.0.text.txt\",\"result\":1,\"status\":\"FILTER_OK\"}\n"
        "{\"file\":\"a.clp\",\"index\":1,\"format\":8,\"name\":\"DIB Bitmap\",\"kind\":\"dib\","
        "\"output\":null,\"result\":-15,\"status\":\"FILTER_ERR_COMPRESSION\","
        "\"message\":\"compressed pictures are not supported\"}\n"
        "{\"file\":\"a.clp\",\"index\":2,\"format\":49153,\"name\":\"My \\\"own\\\"\",\"kind\":\"data\","
        "\"output\":\"out/a.2.My \\\"own\\\".bin\",\"result\":1,\"status\":\"FILTER_OK\"}\n"
        "{\"file\":\"none.clp\",\"result\":-1001,\"status\":\"HOST_ERR_OPEN\","
        "\"message\":\"cannot open the file: No such file or directory\"}\n"
        "{\"summary\":{\"ok\":2,\"failed\":2,\"skipped\":0}}\n");
}

TEST_F(ClpExtractTest, TextsAreReadInTheCodePagesOfTheLocale)
{
    write("ru.clp", ClipBuilder()
                        .ntLayout()
                        .add(CF_LOCALE, {0x19, 0x04, 0, 0})
                        .add(CF_TEXT, text("\xCF\xF0\xE8"))
                        .add(CF_OEMTEXT, text("\x8F\xE0\xA8"))
                        .build());
    const ClpProcess run = clp({"extract", "-o", "out", "ru.clp"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(read("out/ru.0.locale.bin"), (Bytes{0x19, 0x04, 0, 0}));
    EXPECT_EQ(read("out/ru.1.text.txt"), text("\u041F\u0440\u0438"));
    EXPECT_EQ(read("out/ru.2.text.txt"), text("\u041F\u0440\u0438"));
}

TEST_F(ClpExtractTest, InfoSaysWhichEntriesTheModuleReads)
{
    write("a.clp", ClipBuilder()
                       .add(CF_BITMAP, fixture::bitmapBlock(BITMAP), "Bitmap")
                       .add(CF_UNICODETEXT, {'h', 0, 0, 0})
                       .add(CF_METAFILEPICT_CODE, metafilePict(false, 8, 0, 0))
                       .add(CF_ENHMETAFILE_CODE, ENHANCED)
                       .build());
    const std::string second = clp({"info", "a.clp"}).out;
    const std::string designed = clp({"--module", MODULE_PATH, "info", "a.clp"}).out;
    // The enhanced metafile's line, from its standard name to the end.
    const auto enhancedLine = [](const std::string& out) {
        const size_t at = out.find("CF_ENHMETAFILE");
        return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
    };
    EXPECT_TRUE(enhancedLine(second).ends_with("metafile  yes")) << second;
    EXPECT_TRUE(enhancedLine(designed).ends_with("metafile  no")) << designed;
    EXPECT_NE(second.find("bitmap    yes   Bitmap\n"), std::string::npos) << second;
    EXPECT_NE(second.find("CF_UNICODETEXT  "), std::string::npos) << second;
    EXPECT_NE(second.find("text      yes\n"), std::string::npos) << second;
    EXPECT_NE(second.find("metafile  yes\n"), std::string::npos) << second;
    EXPECT_NE(designed.find("bitmap    no    Bitmap\n"), std::string::npos) << designed;
    EXPECT_NE(designed.find("text      no\n"), std::string::npos) << designed;
    EXPECT_NE(designed.find("metafile  no\n"), std::string::npos) << designed;
}

}  // namespace
