// End-to-end runs of clp about the conventions of the command-line tools people know: unknown
// options answered with the close one and a pointer to --help, outputs of a format the command
// does not write refused before any work, - for standard output, --no-clobber, --json on every
// command, -V and -j.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "host/images/image_writers.h"
#include "tests/host/picture_fixture.h"
#include "tests/support/clip_builder.h"
#include "tests/tools/clp/clp_process.h"

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::ClipBuilder;
using fixture::ClpProcess;
using fixture::ClpStreams;

Bytes pictureAndText()
{
    return ClipBuilder()
        .addDib({.width = 32, .height = 24, .bitCount = 8, .colours = {{255, 0, 0}, {0, 255, 0}}})
        .addText(std::string("hello\r\n") + '\0')
        .build();
}

Bytes textOnly() { return ClipBuilder().addText(std::string("hi\r\n") + '\0').build(); }

Bytes smallPng() { return images::encodePng(fixture::numberedPicture(24, 37, 21, 300)); }

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

class ClpConventionsTest : public ::testing::Test {
protected:
    ClpProcess clp(const std::vector<std::string>& args, const ClpStreams& streams = {})
    {
        return fixture::runClpProcess(args, dir_.path(), streams);
    }
    // Runs clp with its standard output sent to the file name, in the folder.
    ClpProcess clpInto(const std::string& name, const std::vector<std::string>& args,
                       const std::string& stdinName = {})
    {
        return clp(args, {.stdinPath = stdinName.empty() ? std::string() : at(stdinName).string(),
                          .stdoutPath = at(name).string()});
    }
    void write(const std::string& name, const Bytes& bytes) { dir_.write(name, bytes); }
    Bytes read(const std::string& name) { return fixture::readFile(at(name)); }
    fs::path at(const std::string& name) const { return dir_.path() / name; }
    std::set<std::string> files() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(dir_.path()))
            names.insert(entry.path().lexically_relative(dir_.path()).string());
        return names;
    }

    fixture::TempDir dir_;
};

TEST_F(ClpConventionsTest, UnknownOptionsAndCommandsSuggestTheCloseOneAndPointToHelp)
{
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"decode", "--josn", "a.clp"},
         "clp: unknown option --josn; did you mean --json?\nTry 'clp decode --help' for more.\n"},
        {{"info", "--jsno=1", "a.clp"},
         "clp: unknown option --jsno=1; did you mean --json?\nTry 'clp info --help' for more.\n"},
        {{"text", "--crfl", "a.clp"},
         "clp: unknown option --crfl; did you mean --crlf?\nTry 'clp text --help' for more.\n"},
        {{"extract", "--quite", "a.clp"},
         "clp: unknown option --quite; did you mean --quiet?\nTry 'clp extract --help' for more.\n"},
        {{"encode", "--bbp=8", "in.png", "a.clp"},
         "clp: unknown option --bbp=8; did you mean --bpp?\nTry 'clp encode --help' for more.\n"},
        {{"decode", "--no-clober", "a.clp"},
         "clp: unknown option --no-clober; did you mean --no-clobber?\nTry 'clp decode --help' for more.\n"},
        {{"text", "-json", "a.clp", "a.txt"},
         "clp: unknown option -json; did you mean --json?\nTry 'clp text --help' for more.\n"},
        {{"decode", "-compression", "fast", "a.clp"},
         "clp: unknown option -compression; did you mean --compression?\nTry 'clp decode --help' for "
         "more.\n"},
        // Nothing close: no guess, and one letter is never taken for another.
        {{"encode", "--frobnicate", "in.png", "a.clp"},
         "clp: unknown option --frobnicate\nTry 'clp encode --help' for more.\n"},
        {{"decode", "-x", "a.clp"}, "clp: unknown option -x\nTry 'clp decode --help' for more.\n"},
        {{"info", "--bogus", "a.clp"}, "clp: unknown option --bogus\nTry 'clp info --help' for more.\n"},
        {{"text", "--bogus", "a.clp"}, "clp: unknown option --bogus\nTry 'clp text --help' for more.\n"},
        {{"--verison"},
         "clp: unknown option --verison; did you mean --version?\nTry 'clp --help' for more.\n"},
        {{"--bogus", "info", "a.clp"}, "clp: unknown option --bogus\nTry 'clp --help' for more.\n"},
        {{"decod", "a.clp", "a.png"},
         "clp: unknown command decod; did you mean decode?\nTry 'clp --help' for more.\n"},
        {{"frobnicate"}, "clp: unknown command frobnicate\nTry 'clp --help' for more.\n"},
    };
    for (const auto& c : cases) {
        const ClpProcess run = clp(c.args);
        EXPECT_EQ(run.exitCode, 2) << ::testing::PrintToString(c.args);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(ClpConventionsTest, VersionAndJobsHaveTheirShortSpellings)
{
    const ClpProcess version = clp({"--version"});
    EXPECT_EQ(clp({"-V"}).out, version.out);
    EXPECT_TRUE(version.out.starts_with("clp ")) << version.out;

    write("a.clp", pictureAndText());
    write("b.clp", pictureAndText());
    for (const std::vector<std::string>& jobs : {std::vector<std::string>{"-j", "2"}, {"-j2"}, {"-j=2"}}) {
        std::vector<std::string> args{"decode", "-o", "out"};
        args.insert(args.end(), jobs.begin(), jobs.end());
        args.insert(args.end(), {"a.clp", "b.clp"});
        const ClpProcess run = clp(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(run.out.ends_with("2 decoded, 0 failed\n")) << run.out;
    }
    const ClpProcess none = clp({"info", "-j", "0", "a.clp"});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_TRUE(none.err.starts_with("clp: --jobs needs a number from 1 to 1024 (usage: clp info"))
        << none.err;
}

// Each refusal comes before any input is read (the inputs are missing, which would be exit 1)
// and before anything is written: no output, no folder named -.
TEST_F(ClpConventionsTest, OutputsTheCommandCannotWriteAreUsageErrorsBeforeAnyWork)
{
    write("two.clp", pictureAndText());
    const struct {
        std::vector<std::string> args;
        std::string problem;
    } cases[] = {
        {{"decode", "missing.clp", "out.jpg"}, "out.jpg: clp writes PNG or BMP"},
        {{"decode", "missing.clp", "out.JPEG"}, "out.JPEG: clp writes PNG or BMP"},
        {{"decode", "missing.clp", "out.tiff"}, "out.tiff: clp writes PNG or BMP"},
        {{"decode", "missing.clp", "out.webp"}, "out.webp: clp writes PNG or BMP"},
        {{"decode", "--format", "png", "missing.clp", "out.gif"}, "out.gif: clp writes PNG or BMP"},
        {{"decode", "missing.png", "out.clp"}, "out.clp: clp writes PNG or BMP"},
        {{"text", "missing.clp", "out.png"}, "out.png: clp text writes UTF-8 text"},
        {{"text", "missing.clp", "out.jpg"}, "out.jpg: clp text writes UTF-8 text"},
        {{"encode", "missing.png", "out.png"}, "out.png: clp encode writes clipboard files (.clp)"},
        {{"encode", "-o", "out.bmp", "missing.png"}, "out.bmp: clp encode writes clipboard files (.clp)"},
        {{"decode", "-o", "-", "missing.clp", "other.clp"},
         "-o - streams one result, and 2 inputs were given"},
        {{"decode", "-r", "-o", "-", "tree"}, "-o - streams one result, and -r may find several"},
        {{"text", "-o", "-", "missing.clp", "other.clp"}, "-o - streams one result, and 2 inputs were given"},
        {{"extract", "-o", "-", "missing.clp", "other.clp"},
         "-o - streams one result, and 2 inputs were given"},
        {{"extract", "-o", "-", "two.clp"}, "two.clp has 2 entries; -o - streams one"},
        {{"decode", "--json", "-o", "-", "missing.clp"}, "--json and -o - would both write standard output"},
        {{"decode", "--json", "--format", "png", "missing.clp", "-"},
         "--json and OUT - would both write standard output"},
        {{"text", "--json", "missing.clp"}, "--json and the text would both write standard output; name OUT"},
        {{"encode", "--json", "missing.png", "-"}, "--json and OUT - would both write standard output"},
        {{"encode", "-o", "out.clp", "missing.png", "more.png"}, "encode -o OUT needs one IN"},
    };
    for (const auto& c : cases) {
        const ClpProcess run = clp(c.args);
        EXPECT_EQ(run.exitCode, 2) << ::testing::PrintToString(c.args);
        EXPECT_EQ(run.err.rfind("clp: " + c.problem + " (usage: clp " + c.args[0], 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(files(), (std::set<std::string>{"two.clp"}));

    // Two clipboard files are two inputs, each decoded beside itself.
    write("one.clp", pictureAndText());
    const ClpProcess both = clp({"decode", "one.clp", "two.clp"});
    EXPECT_EQ(both.exitCode, 0) << both.err;
    EXPECT_TRUE(fs::exists(at("one.png")) && fs::exists(at("two.png")));
}

TEST_F(ClpConventionsTest, DashStreamsTheOneResultOfEachCommand)
{
    write("a.clp", pictureAndText());
    write("one.clp", textOnly());
    write("in.png", smallPng());
    ASSERT_EQ(clp({"decode", "a.clp", "a.png"}).exitCode, 0);
    ASSERT_EQ(clp({"decode", "a.clp", "a.bmp"}).exitCode, 0);

    ClpProcess run = clpInto("streamed.png", {"decode", "-o", "-", "a.clp"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(read("streamed.png"), read("a.png"));
    run = clpInto("streamed.bmp", {"decode", "--format", "bmp", "-o", "-", "-"}, "a.clp");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(read("streamed.bmp"), read("a.bmp"));

    run = clp({"text", "-o", "-", "a.clp"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "hello\n");
    run = clp({"extract", "-o", "-", "one.clp"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "hi\n");
    EXPECT_FALSE(fs::exists(at("-")));

    // encode reads - and writes -: the same clipboard file as from and to files, which decodes
    // to the same picture.
    ASSERT_EQ(clp({"encode", "in.png", "ref.clp"}).exitCode, 0);
    run = clp({"encode", "-", "from-stdin.clp"}, {.stdinPath = at("in.png").string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "- -> from-stdin.clp (37 x 21, 24 bits per pixel)\n");
    run = clpInto("to-stdout.clp", {"encode", "in.png", "-"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    run = clpInto("both.clp", {"encode", "-o", "-", "-"}, "in.png");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    for (const char* made : {"from-stdin.clp", "to-stdout.clp", "both.clp"}) {
        EXPECT_EQ(read(made), read("ref.clp")) << made;
        run = clpInto("decoded.png", {"decode", "-o", "-", made});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        ASSERT_EQ(clp({"decode", "ref.clp", "ref.png"}).exitCode, 0);
        EXPECT_EQ(read("decoded.png"), read("ref.png")) << made;
    }
    // What is not a picture leaves standard output empty.
    write("notes.txt", bytesOf("words"));
    run = clpInto("nothing.clp", {"encode", "-", "-"}, "notes.txt");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "clp: -: not a PNG, BMP, JPEG or GIF file (HOST_ERR_INPUT)\n");
    EXPECT_EQ(read("nothing.clp"), Bytes{});
}

TEST_F(ClpConventionsTest, NoClobberKeepsAnExistingOutputAndSaysSo)
{
    write("a.clp", pictureAndText());
    write("b.clp", pictureAndText());
    write("one.clp", textOnly());
    write("in.png", smallPng());
    const struct {
        std::vector<std::string> args;
        std::string kept;
    } cases[] = {
        {{"decode", "-n", "a.clp", "out.png"}, "out.png"},
        {{"decode", "--no-clobber", "-o", "o", "a.clp"}, "o/a.png"},
        {{"text", "-n", "a.clp", "out.txt"}, "out.txt"},
        {{"text", "-n", "-o", "t", "a.clp"}, "t/a.txt"},
        {{"encode", "-n", "in.png", "out.clp"}, "out.clp"},
        {{"extract", "-n", "-o", "x", "one.clp"}, "x/one.0.text.txt"},
    };
    for (const auto& c : cases) {
        fs::create_directories(at(c.kept).parent_path());
        write(c.kept, bytesOf("mine"));
        const ClpProcess run = clp(c.args);
        EXPECT_EQ(run.exitCode, 0) << ::testing::PrintToString(c.args) << run.err;
        EXPECT_EQ(run.err, "clp: " + c.kept + ": exists, kept (--no-clobber)\n");
        EXPECT_EQ(read(c.kept), bytesOf("mine")) << c.kept;
    }

    // A batch goes on with the rest and counts what it kept; a failure beside still fails.
    ClpProcess run = clp({"decode", "-n", "-o", "o", "a.clp", "b.clp"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "b.clp -> o/b.png (32 x 24, 8 bits per pixel)\n1 decoded, 0 failed, 1 kept\n");
    EXPECT_EQ(read("o/a.png"), bytesOf("mine"));
    run = clp({"decode", "-n", "-o", "o", "a.clp", "missing.clp"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "0 decoded, 1 failed, 1 kept\n");
    // Without -n the output is replaced, as it always was.
    run = clp({"decode", "-o", "o", "a.clp"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(read("o/a.png"), bytesOf("mine"));
}

TEST_F(ClpConventionsTest, JsonGivesOneObjectPerFileAndASummaryOnStandardOutputAlone)
{
    write("a.clp", pictureAndText());
    write("in.png", smallPng());
    const std::string summaryOk = "{\"summary\":{\"ok\":1,\"failed\":0,\"skipped\":0}}\n";

    ClpProcess run = clp({"decode", "--json", "-o", "o", "a.clp", "missing.clp"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out,
              "{\"file\":\"a.clp\",\"output\":\"o/a.png\",\"result\":1,\"status\":\"FILTER_OK\",\"width\":32,"
              "\"height\":24,\"bitsPerPixel\":8}\n"
              "{\"file\":\"missing.clp\",\"output\":null,\"result\":-1001,\"status\":\"HOST_ERR_OPEN\","
              "\"message\":\"cannot open the file: No such file or directory\"}\n"
              "{\"summary\":{\"ok\":1,\"failed\":1,\"skipped\":0}}\n");
    // The human lines stay on standard error.
    EXPECT_EQ(run.err, "clp: missing.clp: cannot open the file: No such file or directory (HOST_ERR_OPEN)\n");

    run = clp({"decode", "--json", "-n", "a.clp", "o/a.png"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "{\"file\":\"a.clp\",\"output\":\"o/a.png\",\"skipped\":true,\"message\":\"exists, kept "
              "(--no-clobber)\"}\n"
              "{\"summary\":{\"ok\":0,\"failed\":0,\"skipped\":1}}\n");

    run = clp({"text", "--json", "a.clp", "out.txt"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "{\"file\":\"a.clp\",\"output\":\"out.txt\",\"result\":1,\"status\":\"FILTER_OK\",\"format\":1,"
              "\"bytes\":6}\n" +
                  summaryOk);

    run = clp({"encode", "--json", "in.png", "out.clp"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(
        run.out,
        "{\"file\":\"in.png\",\"output\":\"out.clp\",\"result\":1,\"status\":\"FILTER_OK\",\"width\":37,"
        "\"height\":21,\"bitsPerPixel\":24}\n" +
            summaryOk);
    run = clp({"encode", "--json", "a.clp", "bad.clp"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "{\"file\":\"a.clp\",\"output\":null,\"result\":-1010,\"status\":\"HOST_ERR_INPUT\","
                       "\"message\":\"not a PNG, BMP, JPEG or GIF file\"}\n"
                       "{\"summary\":{\"ok\":0,\"failed\":1,\"skipped\":0}}\n");

    // extract counts entries; a kept one says so in its own line.
    ASSERT_EQ(clp({"extract", "-o", "x", "a.clp"}).exitCode, 0);
    run = clp({"extract", "--json", "-n", "-o", "x", "a.clp"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "{\"file\":\"a.clp\",\"index\":0,\"format\":8,\"name\":\"DIB Bitmap\",\"kind\":\"dib\","
              "\"output\":\"x/a.0.dib.png\",\"skipped\":true,\"message\":\"exists, kept (--no-clobber)\"}\n"
              "{\"file\":\"a.clp\",\"index\":1,\"format\":1,\"name\":\"\",\"kind\":\"text\","
              "\"output\":\"x/a.1.text.txt\",\"skipped\":true,\"message\":\"exists, kept (--no-clobber)\"}\n"
              "{\"summary\":{\"ok\":0,\"failed\":0,\"skipped\":2}}\n");
}

}  // namespace
