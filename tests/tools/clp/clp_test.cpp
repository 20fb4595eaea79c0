// End-to-end runs of the clp program with the built module: output, exit codes, files left.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "clip/clip_formats.h"
#include "clip/clip_layout.h"
#include "dib/dib_layout.h"
#include "host/images/image_writers.h"
#include "tests/host/picture_fixture.h"
#include "tests/host/png_reader.h"
#include "tests/support/clip_builder.h"
#include "tests/tools/clp/clp_process.h"

using namespace images;
using namespace toolkit;

namespace {

using fixture::Bytes;
using fixture::ClipBuilder;

using ClpRun = fixture::ClpProcess;

// Runs clp with args in folder, standard output captured, or sent to stdoutPath when one is given.
ClpRun runClp(const std::vector<std::string>& args, const std::filesystem::path& folder,
              const std::string& stdoutPath = {})
{
    return fixture::runClpProcess(args, folder, {.stdoutPath = stdoutPath});
}

std::set<std::string> filesIn(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename());
    return names;
}

class ClpTest : public ::testing::Test {
protected:
    ClpRun clp(const std::vector<std::string>& args) { return runClp(args, dir_.path()); }
    void write(const std::string& name, const Bytes& bytes) { dir_.write(name, bytes); }

    fixture::TempDir dir_;
};

Bytes eightBitPicture()
{
    return ClipBuilder()
        .addDib({.width = 32, .height = 24, .bitCount = 8, .colours = {{255, 0, 0}, {0, 255, 0}}})
        .addText(std::string("hello\r\n") + '\0')
        .build();
}

TEST_F(ClpTest, InfoJsonDescribesTheProbeAndTheDirectory)
{
    write("a.clp", eightBitPicture());
    const ClpRun run = clp({"info", "--json", "a.clp"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(
        run.out,
        "{\"file\":\"a.clp\",\"result\":1,\"status\":\"FILTER_OK\",\"format\":114,\"width\":32,\"height\":24,"
        "\"bitsPerPixel\":8,\"imageSize\":768,\"compression\":\"None\",\"viewPerspective\":2,\"order\":1,"
        "\"pictureEntry\":0,"
        "\"entries\":[{\"format\":8,\"name\":\"DIB Bitmap\",\"length\":1832,\"offset\":182,\"kind\":\"dib\","
        "\"read\":true},{\"format\":1,\"name\":\"\",\"length\":8,\"offset\":2014,\"kind\":\"text\",\"read\":"
        "true}]}\n"
        "{\"summary\":{\"ok\":1,\"failed\":0,\"skipped\":0}}\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(ClpTest, InfoJsonReportsFailuresAndExitsOneWhenAnyFileFails)
{
    write("good.clp", eightBitPicture());
    write("foreign.clp", ClipBuilder().identifier(0x4D42).build());
    write("nothing.clp", ClipBuilder().add(2, {}, "Bitmap").build());
    const ClpRun run = clp({"info", "--json", "good.clp", "foreign.clp", "nothing.clp"});
    EXPECT_EQ(run.exitCode, 1);
    const std::string foreign = "{\"file\":\"foreign.clp\",\"result\":-9,\"status\":\"FILTER_ERR_FORMAT\"}\n";
    const std::string nothing =
        "{\"file\":\"nothing.clp\",\"result\":-9,\"status\":\"FILTER_ERR_FORMAT\","
        "\"entries\":[{\"format\":2,\"name\":\"Bitmap\",\"length\":0,\"offset\":93,\"kind\":\"bitmap\","
        "\"read\":false}]}\n";
    // A line per file, then the summary every command's JSON ends with.
    const std::string summary = "{\"summary\":{\"ok\":1,\"failed\":2,\"skipped\":0}}\n";
    EXPECT_NE(run.out.find("\n" + foreign + nothing + summary), std::string::npos) << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 4);
}

TEST_F(ClpTest, InfoJsonEscapesStoredNamesAndFileNames)
{
    // Stored names are Windows-1252: a quote, a backslash, a control byte, é and the euro sign.
    write("we\"ird.clp",
          ClipBuilder().add(0xC001, {}, "a\"b\\c\x01\xE9\x80").addDib({.width = 1, .height = 1}).build());
    write("bad-\xFF.clp", ClipBuilder().addDib({.width = 1, .height = 1}).build());
    const ClpRun run = clp({"info", "--json", "we\"ird.clp", "bad-\xFF.clp"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("{\"file\":\"we\\\"ird.clp\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"name\":\"a\\\"b\\\\c\\u0001\u00E9\u20AC\""), std::string::npos) << run.out;
    // The exact bytes of a name that is not UTF-8 come beside it, so the file can be reopened.
    EXPECT_NE(run.out.find("{\"file\":\"bad-\uFFFD.clp\",\"fileBytes\":\"YmFkLf8uY2xw\",\"result\":1"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("\"file\":\"we\\\"ird.clp\",\"fileBytes\""), std::string::npos) << run.out;
}

TEST_F(ClpTest, FileNamesWithControlCharactersArePrintedQuoted)
{
    const std::string forged = "a\nb\x1b[31m'\\.clp";  // a line break, a colour escape, a quote
    write(forged, eightBitPicture());
    const ClpRun info = clp({"info", forged, "missing\t.clp"});
    EXPECT_EQ(info.exitCode, 1);
    EXPECT_TRUE(info.out.starts_with("$'a\\nb\\033[31m\\'\\\\.clp': picture 32 x 24")) << info.out;
    EXPECT_NE(info.out.find("\n$'missing\\t.clp': cannot open the file"), std::string::npos) << info.out;
    const std::string json = clp({"info", "--json", forged}).out;
    EXPECT_TRUE(json.starts_with("{\"file\":\"a\\u000ab\\u001b[31m'\\\\.clp\",\"result\"")) << json;

    const ClpRun decode = clp({"decode", "missing\r.clp", "out.png"});
    EXPECT_EQ(decode.err,
              "clp: $'missing\\r.clp': cannot open the file: No such file or directory (HOST_ERR_OPEN)\n");
    // A lone 0x9B is CSI to a terminal that reads bytes: it would start an escape sequence.
    const ClpRun csi = clp({"decode", "missing\x9B[2J.clp", "out.png"});
    EXPECT_EQ(
        csi.err,
        "clp: $'missing\\233[2J.clp': cannot open the file: No such file or directory (HOST_ERR_OPEN)\n");
}

// A device or a stream is read into memory only once its first bytes are a clipboard file's: an
// endless device of anything else is refused from its identifier, not after the toolkit's 1 GiB.
TEST_F(ClpTest, AStreamThatIsNoClipboardFileIsRefusedFromItsFirstBytes)
{
    const std::vector<std::string> cases[] = {
        {"info", "/dev/zero"}, {"decode", "/dev/zero", "zero.png"}, {"text", "/dev/zero", "zero.txt"}};
    for (const auto& args : cases) {
        const ClpRun run = clp(args);
        EXPECT_EQ(run.exitCode, 1) << args[0];
        const std::string said = run.out + run.err;
        EXPECT_NE(said.find("/dev/zero: not a clipboard file"), std::string::npos) << args[0] << ": " << said;
        EXPECT_NE(said.find("(FILTER_ERR_FORMAT)"), std::string::npos) << args[0] << ": " << said;
    }
    const ClpRun fromStdin = fixture::runClpProcess({"info", "-"}, dir_.path(), {.stdinPath = "/dev/zero"});
    EXPECT_EQ(fromStdin.out,
              "-: not a clipboard file, or nothing in it can be decoded (FILTER_ERR_FORMAT)\n");

    write("a.clp", eightBitPicture());
    const ClpRun clip =
        fixture::runClpProcess({"info", "-"}, dir_.path(), {.stdinPath = (dir_.path() / "a.clp").string()});
    EXPECT_EQ(clip.exitCode, 0) << clip.out << clip.err;
}

TEST_F(ClpTest, OutputThatCannotBeWrittenIsAFailure)
{
    write("a.clp", eightBitPicture());
    const std::vector<std::string> cases[] = {
        {"info", "a.clp"}, {"info", "--json", "a.clp"}, {"--help"}, {"decode", "a.clp", "a.png"}};
    for (const auto& args : cases) {
        const ClpRun run = runClp(args, dir_.path(), "/dev/full");
        EXPECT_EQ(run.exitCode, 1) << ::testing::PrintToString(args);
        EXPECT_EQ(run.err, "clp: standard output: cannot write: No space left on device\n");
    }
}

TEST_F(ClpTest, InfoTableListsCodesNamesAndACutDirectory)
{
    Bytes cut = ClipBuilder().storedEntryCount(3).add(0x81, {}, "Display\x1b").add(8, {}).build();
    cut.resize(4 + 89);
    write("cut.clp", cut);
    const ClpRun run = clp({"info", "cut.clp"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out,
              "cut.clp: the file ends before its data does (FILTER_ERR_READ)\n"
              "  entry  format  standard name           length      offset  kind      read  stored name\n"
              "      0     129  CF_DSPTEXT                   0         182  text      yes   Display\\x1b\n"
              "  the directory ends after 1 of its 3 entries\n");
}

TEST_F(ClpTest, DecodeWritesAnUprightPng)
{
    // Bottom row red (index 0), the others green (index 1).
    Bytes rows(32 * 24, 1);
    std::fill(rows.begin(), rows.begin() + 32, 0);
    write("a.clp", ClipBuilder()
                       .addDib({.width = 32,
                                .height = 24,
                                .bitCount = 8,
                                .colours = {{255, 0, 0}, {0, 255, 0}},
                                .pixels = rows})
                       .build());
    const ClpRun run = clp({"decode", "a.clp", "a.png"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "a.clp -> a.png (32 x 24, 8 bits per pixel)\n");
    EXPECT_EQ(run.err, "");
    const DecodedPng png = decodePng(fixture::readFile(dir_.path() / "a.png"));
    ASSERT_EQ(png.height, 24u);
    EXPECT_EQ(png.at(0, 0), (Rgb{0, 255, 0}));
    EXPECT_EQ(png.at(31, 23), (Rgb{255, 0, 0}));
    EXPECT_EQ(filesIn(dir_.path()), (std::set<std::string>{"a.clp", "a.png"}));
}

TEST_F(ClpTest, DecodeWritesTheStoredResolutionAndARoundTripKeepsIt)
{
    // Wide enough that its rows also fill the rows of a text's target.
    const fixture::DibImage metric{.width = 64, .height = 2, .xPelsPerMeter = 3780, .yPelsPerMeter = 2835};
    write("metric.clp", ClipBuilder().addDib(metric).build());
    // The probe describes the text, which has no resolution, not the picture after it.
    write("text-first.clp", ClipBuilder().addText("a note").addDib(metric).build());
    write("unknown.clp", ClipBuilder().addDib({.width = 2, .height = 2, .xPelsPerMeter = -1}).build());
    using Resolution = std::optional<std::pair<uint32_t, uint32_t>>;
    const struct {
        const char* in;
        Resolution expected;
    } cases[] = {
        {"metric.clp", std::pair{3780u, 2835u}},
        {"text-first.clp", std::nullopt},
        {"unknown.clp", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        ASSERT_EQ(clp({"decode", c.in, "out.png"}).exitCode, 0);
        EXPECT_EQ(decodePng(fixture::readFile(dir_.path() / "out.png")).pixelsPerMetre, c.expected);
        ASSERT_EQ(clp({"decode", c.in, "out.bmp"}).exitCode, 0);
        const Bytes bmp = fixture::readFile(dir_.path() / "out.bmp");
        const DibHeader header = decodeDibHeader(&bmp.at(14));
        EXPECT_EQ(header.biXPelsPerMeter, c.expected ? int32_t(c.expected->first) : 0);
        EXPECT_EQ(header.biYPelsPerMeter, c.expected ? int32_t(c.expected->second) : 0);
    }

    write("in.png", fixture::pngFile({.rows = {{1, 2, 3}}, .pixelsPerMetre = std::pair{5906u, 11811u}}));
    ASSERT_EQ(clp({"encode", "in.png", "in.clp"}).exitCode, 0);
    ASSERT_EQ(clp({"decode", "in.clp", "back.png"}).exitCode, 0);
    EXPECT_EQ(decodePng(fixture::readFile(dir_.path() / "back.png")).pixelsPerMetre,
              (Resolution{{5906u, 11811u}}));
}

TEST_F(ClpTest, DecodeFailuresNameTheFileAndLeaveOutputAlone)
{
    write("compressed.clp",
          ClipBuilder().addDib({.width = 4, .height = 4, .bitCount = 8, .compression = 1}).build());
    write("deep.clp", ClipBuilder().addDib({.width = 4, .height = 4, .bitCount = 16}).build());
    write("topdown.clp", ClipBuilder().addDib({.width = 4, .height = -4, .bitCount = 8}).build());
    write("old.png", {'o', 'l', 'd'});
    const std::string compressed =
        "clp: compressed.clp: compressed pictures are not supported (FILTER_ERR_COMPRESSION)\n";
    const struct {
        const char* in;
        const char* out;
        std::string err;
    } cases[] = {
        {"compressed.clp", "new.png", compressed},
        {"compressed.clp", "old.png", compressed},
        {"deep.clp", "new.bmp",
         "clp: deep.clp: the picture has 16 bits per pixel; only 1, 4, 8 and 24 can be loaded "
         "(HOST_ERR_DEPTH)\n"},
        {"topdown.clp", "new.png",
         "clp: topdown.clp: the picture is stored top-down (4 x -4, 8 bits per pixel), which loads no rows "
         "(HOST_ERR_EMPTY)\n"},
        {"missing.clp", "old.png",
         "clp: missing.clp: cannot open the file: No such file or directory (HOST_ERR_OPEN)\n"},
        {"folder.clp", "old.png", "clp: folder.clp: cannot open the file: it is a folder (HOST_ERR_OPEN)\n"},
    };
    std::filesystem::create_directory(dir_.path() / "folder.clp");
    // The designed module refuses each; the second reads the compressed, deep and top-down DIBs
    // (below).
    for (const auto& c : cases) {
        const ClpRun run = clp({"--module", MODULE_PATH, "decode", c.in, c.out});
        EXPECT_EQ(run.exitCode, 1) << c.in;
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(filesIn(dir_.path()),
              (std::set<std::string>{"compressed.clp", "deep.clp", "topdown.clp", "old.png", "folder.clp"}));
    EXPECT_EQ(fixture::readFile(dir_.path() / "old.png"), (Bytes{'o', 'l', 'd'}));
}

TEST_F(ClpTest, TheSecondModuleDecodesDeepAndTopDownDibs)
{
    write("deep.clp", ClipBuilder().addDib({.width = 4, .height = 4, .bitCount = 16}).build());
    write("topdown.clp",
          ClipBuilder().addDib({.width = 4, .height = -4, .bitCount = 8, .pixels = Bytes(16)}).build());
    const ClpRun deep = clp({"decode", "deep.clp", "deep.png"});
    EXPECT_EQ(deep.exitCode, 0) << deep.err;
    EXPECT_EQ(deep.out, "deep.clp -> deep.png (4 x 4, 24 bits per pixel)\n");
    const ClpRun topDown = clp({"decode", "topdown.clp", "topdown.png"});
    EXPECT_EQ(topDown.exitCode, 0) << topDown.err;
    EXPECT_EQ(topDown.out, "topdown.clp -> topdown.png (4 x 4, 8 bits per pixel)\n");
}

TEST_F(ClpTest, DecodeNeverReplacesItsInput)
{
    write("a.png", eightBitPicture());
    const ClpRun run = clp({"decode", "a.png", "./a.png"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "clp: ./a.png: the output would replace the input file (HOST_ERR_OUTPUT)\n");
    EXPECT_EQ(fixture::readFile(dir_.path() / "a.png"), eightBitPicture());
}

TEST_F(ClpTest, UsageErrorsExitTwo)
{
    const std::vector<std::vector<std::string>> cases{
        {},
        {"info"},
        {"info", "--module"},
        {"info", "--module=", "a.clp"},
        {"--module", "", "info", "a.clp"},
        {"info", "--module", "", "a.clp"},
        {"decode"},
        {"decode", "a.clp", "a.png", "b.png"},
        {"decode", "a.clp", "a.gif"},
        {"decode", "--jobs", "0", "a.clp"},
        {"decode", "--jobs=many", "a.clp"},
        {"decode", "-o"},
        {"decode", "--format", "gif", "a.clp"},
        {"decode", "--format", "bmp", "a.clp", "a.png"},
        {"decode", "a.clp", "-"},
        {"decode", "-o", "out", "-"},
        {"info", "--jobs", "1025", "a.clp"},
        {"text"},
        {"decode", "--compression", "tiny", "a.clp", "a.png"},
        {"decode", "a.clp", "a.png", "--compression"},
    };
    for (const auto& args : cases) {
        const ClpRun run = clp(args);
        EXPECT_EQ(run.exitCode, 2) << ::testing::PrintToString(args);
        EXPECT_NE(run.err.find("(usage: clp"), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(ClpTest, HelpVersionAndModuleChoice)
{
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"--help"}, {"info", "--help"}, {"decode", "-h"}}) {
        const ClpRun run = clp(args);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.out.starts_with("usage: clp")) << run.out;
    }
    // --version names the module each choice loads, and the version the module records.
    const std::string clpLine = "clp " PROJECT_VERSION "\n";
    for (const auto& args : std::vector<std::vector<std::string>>{{"--version"}, {"-V"}}) {
        const ClpRun run = clp(args);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.out.starts_with(clpLine + "module mfclp12x " PROJECT_VERSION " (/")) << run.out;
        EXPECT_TRUE(run.out.ends_with("/mfclp12x.so)\n")) << run.out;
        EXPECT_EQ(run.err, "");
    }
    // --module names the module whether it comes before the version option or after it.
    for (const auto& args : std::vector<std::vector<std::string>>{{"--module", MODULE_PATH, "-V"},
                                                                  {"--version", "--module=" MODULE_PATH}}) {
        const ClpRun designed = clp(args);
        EXPECT_EQ(designed.exitCode, 0);
        EXPECT_EQ(designed.out, clpLine + "module mfclp12n " PROJECT_VERSION " (" MODULE_PATH ")\n");
    }
    const ClpRun unversioned = clp({"--module", UNVERSIONED_MODULE_PATH, "--version"});
    EXPECT_EQ(unversioned.exitCode, 0);
    EXPECT_EQ(unversioned.out,
              clpLine + "module " UNVERSIONED_MODULE_PATH " (its version is not recorded)\n");
    const ClpRun noModule = clp({"--module", "no-such-module.so", "--version"});
    EXPECT_EQ(noModule.exitCode, 1);
    EXPECT_EQ(noModule.out, clpLine);
    EXPECT_TRUE(noModule.err.starts_with("clp: no-such-module.so: cannot load the filter module: "))
        << noModule.err;

    write("a.clp", eightBitPicture());
    EXPECT_EQ(clp({"--module", MODULE_PATH, "info", "a.clp"}).exitCode, 0);
    EXPECT_EQ(clp({"info", "--module=" MODULE_PATH, "a.clp"}).exitCode, 0);
    const ClpRun missing = clp({"info", "--module", "no-such-module.so", "a.clp"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.starts_with("clp: no-such-module.so: cannot load the filter module: "))
        << missing.err;
    EXPECT_NE(missing.err.find("(HOST_ERR_MODULE)\n"), std::string::npos) << missing.err;
}

// clp loads the second module, which reads the NT layouts too; the designed one, chosen with
// --module, refuses them and says why.
TEST_F(ClpTest, TheDefaultModuleReadsNtFilesAndTheDesignedOneRefusesThem)
{
    write("3x.clp", eightBitPicture());
    write("nt.clp",
          ClipBuilder()
              .ntLayout(0xC352)
              .addDib({.width = 32, .height = 24, .bitCount = 8, .colours = {{255, 0, 0}, {0, 255, 0}}})
              .addText(std::string("hello\r\n") + '\0', "Text")
              .build());
    const ClpRun nt = clp({"decode", "nt.clp", "nt.bmp"});
    ASSERT_EQ(nt.exitCode, 0) << nt.err;
    ASSERT_EQ(clp({"--module", MODULE_PATH, "decode", "3x.clp", "3x.bmp"}).exitCode, 0);
    EXPECT_EQ(fixture::readFile(dir_.path() / "nt.bmp"), fixture::readFile(dir_.path() / "3x.bmp"));
    EXPECT_EQ(clp({"text", "nt.clp"}).out, "hello\n");

    const ClpRun info = clp({"info", "nt.clp"});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("nt.clp: picture 32 x 24, 8 bits per pixel"), std::string::npos) << info.out;
    EXPECT_NE(
        info.out.find("      1       1  CF_TEXT                      8        2180  text      yes   Text\n"),
        std::string::npos)
        << info.out;

    const ClpRun designed = clp({"--module", MODULE_PATH, "info", "nt.clp"});
    EXPECT_EQ(designed.exitCode, 1);
    EXPECT_NE(
        designed.out.find("a clipboard file of a later Windows (identifier 0xC352); only Windows 3.x ones "
                          "(0xC350) are read (FILTER_ERR_FORMAT)"),
        std::string::npos)
        << designed.out;
}

// An 8-bit device-dependent bitmap without the file's CF_PALETTE is drawn in colours partly
// guessed, and clp says so beside the picture it wrote, in a single decode and in a batch.
TEST_F(ClpTest, ABitmapWithoutItsPaletteDecodesWithAWarning)
{
    const fixture::BitmapImage image{
        .width = 4, .height = 2, .planes = 1, .bits = 8, .value = [](int32_t x, int32_t) {
            return static_cast<uint32_t>(x);
        }};
    const Bytes palette{0x00, 0x03, 1, 0, 10, 20, 30, 0};
    write("guessed.clp", ClipBuilder().add(CF_BITMAP, fixture::bitmapBlock(image)).build());
    write("known.clp",
          ClipBuilder().add(CF_PALETTE, palette).add(CF_BITMAP, fixture::bitmapBlock(image)).build());
    const std::string warning =
        "clp: guessed.clp: warning: the bitmap has 256 colours and the file no "
        "CF_PALETTE: Windows' 20 reserved colours are right, the other 236 are guessed\n";
    const ClpRun guessed = clp({"decode", "guessed.clp", "guessed.png"});
    EXPECT_EQ(guessed.exitCode, 0);
    EXPECT_EQ(guessed.err, warning);
    const ClpRun known = clp({"decode", "known.clp", "known.png"});
    EXPECT_EQ(known.exitCode, 0);
    EXPECT_EQ(known.err, "");
    const ClpRun batch = clp({"decode", "-o", "out", "guessed.clp", "known.clp"});
    EXPECT_EQ(batch.exitCode, 0);
    EXPECT_EQ(batch.err, warning);
}

// ---- encode ----

// A picture of `colours` colours, 23 x 14, as a PNG file a user would have.
Bytes numberedPng(size_t colours) { return encodePng(fixture::numberedPicture(24, 23, 14, colours)); }

// Every pixel of a PNG, the top row first.
std::vector<Rgb> pngColours(const Bytes& png) { return decodePng(png).pixels; }

int bitsPerPixelOf(const ClpRun& info)
{
    const std::string key = "\"bitsPerPixel\":";
    const size_t at = info.out.find(key);
    return at == std::string::npos ? -1 : std::stoi(info.out.substr(at + key.size()));
}

TEST_F(ClpTest, EveryCompressionWritesTheSamePixels)
{
    write("a.clp", ClipBuilder().addDib({.width = 300, .height = 300, .bitCount = 24}).build());
    std::vector<Rgb> expected;
    for (const char* compression : {"fast", "default", "best"}) {
        SCOPED_TRACE(compression);
        const ClpRun run = clp({"decode", "--compression", compression, "a.clp", "a.png"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<Rgb> pixels = pngColours(fixture::readFile(dir_.path() / "a.png"));
        ASSERT_EQ(pixels.size(), 300u * 300u);
        if (expected.empty()) expected = pixels;
        EXPECT_EQ(pixels, expected);
    }
}

TEST_F(ClpTest, EncodeThenDecodeGivesThePixelsBackAtEveryDepthThatHoldsThem)
{
    const struct {
        std::vector<std::string> option;
        size_t colours;
        int written;
    } cases[] = {
        {{}, 300, 24},
        {{"--bpp", "1"}, 2, 1},
        {{"--bpp", "4"}, 16, 4},
        {{"--bpp=8"}, 256, 8},
        {{"--bpp", "16"}, 300, 24},
        {{"--bpp", "24"}, 300, 24},
        {{"--bpp", "32"}, 300, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        write("in.png", numberedPng(c.colours));
        std::vector<std::string> args{"encode"};
        args.insert(args.end(), c.option.begin(), c.option.end());
        args.insert(args.end(), {"in.png", "out.clp"});
        const ClpRun encoded = clp(args);
        ASSERT_EQ(encoded.exitCode, 0) << encoded.err;
        EXPECT_EQ(encoded.out, "in.png -> out.clp (23 x 14, " + std::to_string(c.written) +
                                   (c.written == 1 ? " bit per pixel)\n" : " bits per pixel)\n"));
        EXPECT_EQ(bitsPerPixelOf(clp({"info", "--json", "out.clp"})), c.written);

        const ClpRun decoded = clp({"decode", "out.clp", "back.png"});
        ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
        EXPECT_EQ(pngColours(fixture::readFile(dir_.path() / "back.png")),
                  pngColours(numberedPng(c.colours)));
    }
    EXPECT_EQ(filesIn(dir_.path()), (std::set<std::string>{"in.png", "out.clp", "back.png"}));
}

TEST_F(ClpTest, EncodeReadsBmpInAnyRowOrder)
{
    const Picture picture = fixture::numberedPicture(8, 9, 5, 40);
    const BmpFile bottomUp = encodeBmp(picture);
    Bytes bottomUpFile = bottomUp.head;
    bottomUpFile.insert(bottomUpFile.end(), bottomUp.rows().begin(), bottomUp.rows().end());
    write("bottom-up.bmp", bottomUpFile);
    // The same picture stored top row first.
    Bytes topRowsFirst;
    for (int32_t y = 0; y < picture.height; ++y) {
        topRowsFirst.insert(topRowsFirst.end(), picture.row(y).begin(), picture.row(y).end());
    }
    write("top-down.bmp",
          fixture::bmpFile(
              {.width = 9, .height = -5, .bits = 8, .palette = picture.palette, .pixels = topRowsFirst}));
    const auto expected = pngColours(encodePng(picture));
    for (const char* in : {"bottom-up.bmp", "top-down.bmp"}) {
        SCOPED_TRACE(in);
        const ClpRun encoded = clp({"encode", in, "out.clp"});
        ASSERT_EQ(encoded.exitCode, 0) << encoded.err;
        EXPECT_EQ(bitsPerPixelOf(clp({"info", "--json", "out.clp"})), 8);
        ASSERT_EQ(clp({"decode", "out.clp", "back.png"}).exitCode, 0);
        EXPECT_EQ(pngColours(fixture::readFile(dir_.path() / "back.png")), expected);
    }
}

TEST_F(ClpTest, EncodeChoosesTheSmallestDepthThatHoldsEveryColour)
{
    const struct {
        size_t colours;
        int bits;
    } cases[] = {{1, 1}, {2, 1}, {3, 4}, {16, 4}, {17, 8}, {256, 8}, {257, 24}};
    for (const auto& c : cases) {
        write("in.png", numberedPng(c.colours));
        ASSERT_EQ(clp({"encode", "in.png", "out.clp"}).exitCode, 0);
        EXPECT_EQ(bitsPerPixelOf(clp({"info", "--json", "out.clp"})), c.bits) << c.colours << " colours";
    }
}

TEST_F(ClpTest, EncodeFailuresNameTheFileAndLeaveOutputAlone)
{
    write("notes.txt", {'h', 'i'});
    write("deep.bmp",
          fixture::bmpFile(
              {.bits = 1, .headerSize = 64, .compression = 3, .palette = {{0, 0, 0}}, .pixels = Bytes(4)}));
    write("in.png", numberedPng(2));
    write("same.clp", numberedPng(2));  // a picture, whatever its name says
    write("old.clp", {'o', 'l', 'd'});
    const struct {
        const char* in;
        const char* out;
        std::string err;
    } cases[] = {
        {"missing.png", "old.clp",
         "clp: missing.png: cannot open the file: No such file or directory (HOST_ERR_OPEN)\n"},
        {"notes.txt", "old.clp", "clp: notes.txt: not a PNG, BMP, JPEG or GIF file (HOST_ERR_INPUT)\n"},
        {"deep.bmp", "old.clp",
         "clp: deep.bmp: OS/2 BMP files compressed with Huffman 1D are not supported (HOST_ERR_INPUT)\n"},
        {"in.png", "missing/new.clp",
         "clp: missing/new.clp: cannot create a temporary file beside it: No such file or directory "
         "(HOST_ERR_OUTPUT)\n"},
        {"same.clp", "./same.clp",
         "clp: ./same.clp: the output would replace the input file (HOST_ERR_OUTPUT)\n"},
    };
    for (const auto& c : cases) {
        const ClpRun run = clp({"encode", c.in, c.out});
        EXPECT_EQ(run.exitCode, 1) << c.in;
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(filesIn(dir_.path()),
              (std::set<std::string>{"notes.txt", "deep.bmp", "in.png", "old.clp", "same.clp"}));
    EXPECT_EQ(fixture::readFile(dir_.path() / "old.clp"), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(fixture::readFile(dir_.path() / "in.png"), numberedPng(2));
}

TEST_F(ClpTest, EncodeUsageErrorsExitTwo)
{
    const std::vector<std::vector<std::string>> cases{
        {"encode"},
        {"encode", "in.png"},
        {"encode", "in.png", "a.clp", "b.clp"},
        {"encode", "--bpp", "2", "in.png", "a.clp"},
        {"encode", "--bpp=x", "in.png", "a.clp"},
        // Only the plain decimal of a depth: no other spelling of it, and no number that wraps to one.
        {"encode", "--bpp=08", "in.png", "a.clp"},
        {"encode", "--bpp=+8", "in.png", "a.clp"},
        {"encode", "--bpp=8 ", "in.png", "a.clp"},
        {"encode", "--bpp=0", "in.png", "a.clp"},
        {"encode", "--bpp=4294967320", "in.png", "a.clp"},
        {"encode", "--bpp=", "in.png", "a.clp"},
        {"encode", "in.png", "a.clp", "--bpp"},
        // --max-pixels takes only a positive plain decimal that fits in 64 bits.
        {"encode", "--max-pixels=0", "in.png", "a.clp"},
        {"encode", "--max-pixels=-1", "in.png", "a.clp"},
        {"encode", "--max-pixels=+5", "in.png", "a.clp"},
        {"encode", "--max-pixels=010", "in.png", "a.clp"},
        {"encode", "--max-pixels=1e9", "in.png", "a.clp"},
        {"encode", "--max-pixels=18446744073709551616", "in.png", "a.clp"},
        {"encode", "--max-pixels=", "in.png", "a.clp"},
        {"encode", "in.png", "a.clp", "--max-pixels"},
        {"encode", "in.png", "a.png"},  // would put a clipboard file where a picture is expected
    };
    for (const auto& args : cases) {
        const ClpRun run = clp(args);
        EXPECT_EQ(run.exitCode, 2) << ::testing::PrintToString(args);
        EXPECT_NE(run.err.find("(usage: clp encode"), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.out, "");
    }
    const ClpRun help = clp({"encode", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.starts_with("usage: clp encode")) << help.out;
    EXPECT_NE(help.out.find("composited over white"), std::string::npos) << help.out;

    // The formats are named from their table, in the words and order clp has always used.
    const std::string usage = "clp encode [--module PATH] [--bpp 1|4|8|16|24|32] [--max-pixels N] "
                              "IN.png|IN.bmp|IN.jpg|IN.gif OUT.clp";
    EXPECT_EQ(clp({"encode"}).err, "clp: encode needs IN and OUT (usage: " + usage + ")\n");
    EXPECT_TRUE(help.out.starts_with("usage: " + usage +
                                     "\n\nReads the picture in IN, a PNG, BMP, JPEG or GIF file (told "
                                     "by its first bytes), and saves it\nthrough the filter module"))
        << help.out;
    EXPECT_NE(
        clp({"--help"})
            .out.find("\n  encode [--bpp N] IN OUT.clp   save the PNG, BMP, JPEG or GIF picture in IN as a "
                      "clipboard file\n\nOptions:\n"),
        std::string::npos);
}

// A file whose picture is a private PNG before the bitmap the module draws: clp decode writes
// the PNG's picture and clp info describes it; the designed module's clp knows only what it draws.
TEST_F(ClpTest, APrivatePngBeforeTheModulesBitmapIsThePicture)
{
    const Bytes png = fixture::pngFile(
        {.width = 3, .height = 2, .rows = {{255, 0, 0, 0, 255, 0, 0, 0, 255}, {1, 2, 3, 4, 5, 6, 7, 8, 9}}});
    const fixture::BitmapImage bitmap{
        .width = 16, .height = 2, .bits = 1, .value = [](int32_t, int32_t) { return 1u; }};
    write("p.clp",
          ClipBuilder().add(0xC001, png, "PNG").add(CF_BITMAP, fixture::bitmapBlock(bitmap)).build());

    const ClpRun decode = clp({"decode", "p.clp", "p.png"});
    EXPECT_EQ(decode.exitCode, 0) << decode.err;
    EXPECT_EQ(decode.out, "p.clp -> p.png (3 x 2, 24 bits per pixel, PNG in entry 0)\n");
    EXPECT_EQ(decode.err, "");
    const DecodedPng written = decodePng(fixture::readFile(dir_.path() / "p.png"));
    EXPECT_EQ(written.width, 3u);
    EXPECT_EQ(written.height, 2u);
    EXPECT_EQ(written.at(2, 0), (Rgb{0, 0, 255}));
    EXPECT_EQ(written.at(1, 1), (Rgb{4, 5, 6}));
    const ClpRun batch = clp({"decode", "-o", "out", "p.clp"});
    EXPECT_EQ(batch.exitCode, 0) << batch.err;
    EXPECT_EQ(batch.out.substr(0, batch.out.find('\n') + 1),
              "p.clp -> out/p.png (3 x 2, 24 bits per pixel, PNG in entry 0)\n");
    EXPECT_EQ(fixture::readFile(dir_.path() / "out/p.png"), fixture::readFile(dir_.path() / "p.png"));

    const ClpRun info = clp({"info", "p.clp"});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(info.out.substr(0, info.out.find('\n') + 1),
              "p.clp: picture 3 x 2, 24 bits per pixel, PNG in entry 0 (FILTER_OK)\n");
    // The entry that is the picture is read, by clp if not by the module.
    EXPECT_NE(info.out.find(" picture   yes   PNG\n"), std::string::npos) << info.out;
    const ClpRun json = clp({"info", "--json", "p.clp"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(
        json.out.substr(0, json.out.find(",\"entries\"")),
        "{\"file\":\"p.clp\",\"result\":1,\"status\":\"FILTER_OK\",\"format\":114,\"width\":3,"
        "\"height\":2,\"bitsPerPixel\":24,\"imageSize\":24,\"pictureEntry\":0,\"pictureFormat\":\"PNG\"");

    // The designed module refuses a file without CF_TEXT or CF_DIB, and its clp says so as before.
    const ClpRun designed = clp({"--module", MODULE_PATH, "decode", "p.clp", "d.png"});
    EXPECT_EQ(designed.exitCode, 1);
    EXPECT_EQ(designed.out, "");
    EXPECT_NE(designed.err.find("(FILTER_ERR_FORMAT)"), std::string::npos) << designed.err;
    EXPECT_EQ(clp({"--module", MODULE_PATH, "info", "p.clp"}).exitCode, 1);
}

}  // namespace
