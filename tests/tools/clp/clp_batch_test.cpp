// End-to-end runs of clp over many files: outputs and their names, order of the report, the
// summary, exit codes, streams and terminals, and clp text.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <iconv.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "clip/clip_formats.h"
#include "clip/clip_layout.h"
#include "clip/text_encoding.h"
#include "host/toolkit/target_bitmap.h"
#include "tests/support/clip_builder.h"
#include "tests/support/sanitizers.h"
#include "tests/support/special_files.h"
#include "tests/tools/clp/clp_process.h"
#include "tools/clp/atomic_output.h"
#include "tools/clp/clip_text.h"

using namespace clp;

namespace {

using fixture::Bytes;
using fixture::ClipBuilder;
using fixture::ClpProcess;

class ClpBatchTest : public ::testing::Test {
protected:
    ClpProcess clp(const std::vector<std::string>& args, const fixture::ClpStreams& streams = {})
    {
        return fixture::runClpProcess(args, dir_.path(), streams);
    }
    std::filesystem::path write(const std::string& name, const Bytes& bytes)
    {
        std::filesystem::create_directories((dir_.path() / name).parent_path());
        return dir_.write(name, bytes);
    }
    std::filesystem::path at(const std::string& name) const { return dir_.path() / name; }

    fixture::TempDir dir_;
};

Bytes picture(int32_t width, int32_t height, uint16_t bits)
{
    return ClipBuilder().addDib({.width = width, .height = height, .bitCount = bits}).build();
}

std::set<std::string> treeOf(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    if (!std::filesystem::exists(folder)) return names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        names.insert(entry.path().lexically_relative(folder).string());
    return names;
}

TEST_F(ClpBatchTest, ReportsInInputOrderWritesWhatASingleDecodeWritesAndSumsUp)
{
    // Large files first, so that with several jobs the later ones finish before them.
    std::vector<std::string> args{"decode", "--jobs", "4", "-o", "out/pictures"};
    std::string expected;
    for (int i = 0; i < 12; ++i) {
        const std::string name = "p" + std::to_string(i) + (i % 3 == 0 ? ".CLP" : ".clp");
        const int32_t side = i < 3 ? 600 : 8;
        write(name, picture(side, side / 2, i % 2 == 0 ? 24 : 8));
        args.push_back(name);
        expected += name + " -> out/pictures/p" + std::to_string(i) + ".png (" + std::to_string(side) +
                    " x " + std::to_string(side / 2) + ", " + (i % 2 == 0 ? "24" : "8") +
                    " bits per pixel)\n";
        if (i == 5) {
            write("broken.clp", {'n', 'o'});
            args.push_back("broken.clp");
        }
    }
    const ClpProcess run = clp(args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, expected + "12 decoded, 1 failed\n");
    EXPECT_EQ(run.err, "clp: broken.clp: the file ends before its data does (FILTER_ERR_READ)\n");
    for (const int i : {0, 7}) {
        const std::string single = "single" + std::to_string(i) + ".png";
        const std::string stem = "p" + std::to_string(i);
        ASSERT_EQ(clp({"decode", stem + (i % 3 == 0 ? ".CLP" : ".clp"), single}).exitCode, 0);
        EXPECT_EQ(fixture::readFile(at("out/pictures/" + stem + ".png")), fixture::readFile(at(single))) << i;
    }
}

TEST_F(ClpBatchTest, OutputsGoBesideTheInputsOrMirrorTheTreeWithR)
{
    write("old/a.clp", picture(4, 4, 8));
    write("old/deeper/b.Clp", picture(4, 4, 1));
    write("old/deeper/notes.txt", {'x'});
    write("c.clp", picture(4, 4, 24));

    ClpProcess run = clp({"decode", "--format", "bmp", "c.clp", "old/a.clp"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(std::filesystem::exists(at("c.bmp")));
    EXPECT_TRUE(std::filesystem::exists(at("old/a.bmp")));

    run = clp({"decode", "-r", "-o", "new", "old", "c.clp"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(treeOf(at("new")), (std::set<std::string>{"a.png", "deeper", "deeper/b.png", "c.png"}));
    EXPECT_NE(run.out.find("3 decoded, 0 failed\n"), std::string::npos) << run.out;

    // A folder without -r is one failure; the other files are still decoded.
    run = clp({"decode", "-o", "flat", "old", "c.clp"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              "clp: old: cannot open the file: it is a folder; -r converts the clipboard files in it "
              "(HOST_ERR_OPEN)\n");
    EXPECT_EQ(treeOf(at("flat")), (std::set<std::string>{"c.png"}));
}

TEST_F(ClpBatchTest, OutputsThatWouldCollideAreRefusedBeforeAnyWork)
{
    write("a/x.clp", picture(4, 4, 8));
    write("b/x.CLP", picture(4, 4, 8));
    write("x.png", picture(4, 4, 8));  // a clipboard file, whatever its name says
    write("tree/x.clp", picture(4, 4, 8));
    write("tree/x.CLP", picture(4, 4, 8));
    const std::vector<std::vector<std::string>> cases{
        {"decode", "-o", "out", "a/x.clp", "b/x.CLP"}, {"decode", "-o", "out", "a/x.clp", "./a/x.clp"},
        {"decode", "-r", "-o", "out", "tree"},         {"decode", "x.png"},
        {"text", "-o", "out", "a/x.clp", "b/x.CLP"},
    };
    for (const auto& args : cases) {
        const ClpProcess run = clp(args);
        EXPECT_EQ(run.exitCode, 2) << ::testing::PrintToString(args);
        EXPECT_NE(run.err.find("would"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(std::filesystem::exists(at("out"))) << ::testing::PrintToString(args);
    }
    EXPECT_EQ(fixture::readFile(at("x.png")), picture(4, 4, 8));
}

TEST_F(ClpBatchTest, QuietPrintsOnlyFailures)
{
    write("good.clp", picture(4, 4, 8));
    write("bad.clp", {'n', 'o'});
    for (const std::string command : {"decode", "text"}) {
        const ClpProcess run = clp({command, "--quiet", "-o", "out", "good.clp", "bad.clp"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), command == "decode" ? 1 : 2) << run.err;
        EXPECT_NE(run.err.find("clp: bad.clp: "), std::string::npos);
    }
    const ClpProcess single = clp({"decode", "--quiet", "good.clp", "good.png"});
    EXPECT_EQ(single.exitCode, 0);
    EXPECT_EQ(single.out + single.err, "");
}

// A chain of folders named d below folder/name, with a file at one depth, made and taken apart
// through descriptors: its deepest paths are longer than the system takes.
class DeepTree {
public:
    DeepTree(const std::filesystem::path& folder, const std::string& name, int depth, int fileDepth,
             const Bytes& file)
        : folder_(folder)
    {
        std::filesystem::create_directory(folder / name);
        int fd = open((folder / name).c_str(), O_RDONLY | O_DIRECTORY);
        for (int level = 1; level <= depth && fd >= 0; ++level) {
            mkdirat(fd, "d", 0700);
            const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
            close(fd);
            fd = next;
            if (level == fileDepth && fd >= 0) {
                const int out = openat(fd, "x.clp", O_WRONLY | O_CREAT | O_TRUNC, 0600);
                EXPECT_EQ(::write(out, file.data(), file.size()), static_cast<ssize_t>(file.size()));
                close(out);
            }
        }
        EXPECT_GE(fd, 0) << "cannot make the tree";
        if (fd >= 0) close(fd);
        top_ = name;
    }
    // Each level is moved up beside the tree, so that removing the temporary folder meets only
    // shallow ones.
    ~DeepTree()
    {
        const int folder = open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
        std::string at = top_;
        for (int level = 1; folder >= 0; ++level) {
            const std::string moved = "level" + std::to_string(level);
            const int fd = openat(folder, at.c_str(), O_RDONLY | O_DIRECTORY);
            const bool done = fd < 0 || renameat(fd, "d", folder, moved.c_str()) != 0;
            if (fd >= 0) close(fd);
            if (done) break;
            at = moved;
        }
        if (folder >= 0) close(folder);
    }

private:
    std::filesystem::path folder_;
    std::string top_;
};

TEST_F(ClpBatchTest, ADeepTreeIsWalkedInLittleMemoryAndAFolderTooLongToOpenIsOneFailure)
{
    // "deep/d/d/..." reaches the 4,096 bytes a path may have at its 2,046th folder.
    // The file is a thousand folders down, which its output's folders mirror below -o.
    const DeepTree tree(dir_.path(), "deep", 2100, 1000, picture(4, 4, 8));
    write("shallow/x.clp", picture(4, 4, 8));
    std::string folders = "";
    for (int level = 0; level < 1000; ++level) folders += "/d";
    std::string tooLong = "deep";
    for (int level = 0; level < 2046; ++level) tooLong += "/d";

    const ClpProcess shallow =
        fixture::runLimitedClpProcess({"decode", "-r", "-o", "one", "shallow"}, dir_.path(), {});
    EXPECT_EQ(shallow.exitCode, 0) << shallow.err;
    const ClpProcess deep =
        fixture::runLimitedClpProcess({"decode", "-r", "-o", "two", "deep"}, dir_.path(), {});
    EXPECT_EQ(deep.exitCode, 1);
    // Whole paths of thousands of bytes are compared without printing them.
    EXPECT_TRUE(deep.out == "deep" + folders + "/x.clp -> two" + folders +
                                "/x.png (4 x 4, 8 bits per pixel)\n" + "1 decoded, 1 failed\n")
        << deep.out.substr(deep.out.size() - std::min<size_t>(deep.out.size(), 200));
    EXPECT_TRUE(deep.err ==
                "clp: " + tooLong + ": cannot list the folder: File name too long (HOST_ERR_OPEN)\n")
        << deep.err.size()
        << " bytes: " << deep.err.substr(deep.err.size() - std::min<size_t>(deep.err.size(), 200));
    if (UNDER_ALLOCATING_SANITIZER) GTEST_SKIP() << "the sanitizer's allocator shadows what the walk takes";
    // A walk that keeps each level's path as a list of its folders takes hundreds of megabytes.
    EXPECT_LT(deep.peakKibibytes, shallow.peakKibibytes + 16 * 1024)
        << deep.peakKibibytes << " KiB against " << shallow.peakKibibytes << " KiB";
}

TEST_F(ClpBatchTest, AnOutputFolderThatCannotBeMadeFailsItsFilesOnly)
{
    write("in/a.clp", picture(4, 4, 8));
    write("in/sub/b.clp", picture(4, 4, 8));
    write("out/sub", {'x'});  // a file where a folder is needed
    const ClpProcess run = clp({"decode", "-r", "-o", "out", "in"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "in/a.clp -> out/a.png (4 x 4, 8 bits per pixel)\n1 decoded, 1 failed\n");
    EXPECT_EQ(run.err, "clp: out/sub/b.png: cannot make its folder: Not a directory (HOST_ERR_OUTPUT)\n");
}

TEST_F(ClpBatchTest, AFolderThatCannotBeListedIsOneFailureAndTheRestIsConverted)
{
    write("tree/a.clp", picture(4, 4, 8));
    write("tree/locked/b.clp", picture(4, 4, 8));
    write("tree/z/c.clp", picture(4, 4, 8));
    ASSERT_EQ(chmod(at("tree/locked").c_str(), 0), 0);
    const std::string failure =
        "clp: tree/locked: cannot list the folder: Permission denied (HOST_ERR_OPEN)\n";
    const fixture::ClpLimits closed{.boundByPermissions = true};
    const ClpProcess tree =
        fixture::runLimitedClpProcess({"decode", "-r", "-o", "out", "tree"}, dir_.path(), closed);
    const ClpProcess root =
        fixture::runLimitedClpProcess({"text", "-r", "-o", "texts", "tree/locked"}, dir_.path(), closed);
    chmod(at("tree/locked").c_str(), 0700);
    if (tree.exitCode == fixture::LIMITS_NOT_SET)
        GTEST_SKIP() << "root cannot give up reading every folder here (it lacks CAP_SETPCAP)";

    EXPECT_EQ(tree.exitCode, 1);
    EXPECT_EQ(tree.out, "tree/a.clp -> out/a.png (4 x 4, 8 bits per pixel)\n"
                        "tree/z/c.clp -> out/z/c.png (4 x 4, 8 bits per pixel)\n2 decoded, 1 failed\n");
    EXPECT_EQ(tree.err, failure);
    EXPECT_EQ(treeOf(at("out")), (std::set<std::string>{"a.png", "z", "z/c.png"}));
    // The folder given may be the one that cannot be listed.
    EXPECT_EQ(root.exitCode, 1);
    EXPECT_EQ(root.out, "0 written, 1 failed\n");
    EXPECT_EQ(root.err, failure);
}

TEST_F(ClpBatchTest, AnOutputOverTheFileSizeLimitFailsAloneAndLeavesNoTemporary)
{
    write("big.clp", picture(600, 600, 24));  // a BMP of about a megabyte
    write("small.clp", picture(4, 4, 8));
    const ClpProcess run = fixture::runLimitedClpProcess(
        {"decode", "--format", "bmp", "-o", "out", "big.clp", "small.clp"}, dir_.path(), {.fileSize = 65536});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "small.clp -> out/small.bmp (4 x 4, 8 bits per pixel)\n1 decoded, 1 failed\n");
    EXPECT_EQ(run.err, "clp: out/big.bmp: cannot write it: File too large (HOST_ERR_OUTPUT)\n");
    EXPECT_EQ(treeOf(at("out")), (std::set<std::string>{"small.bmp"}));
}

TEST_F(ClpBatchTest, StandardOutputWithoutAReaderIsAFailureNotADeath)
{
    write("a.clp", picture(4, 4, 8));
    write("b.clp", picture(4, 4, 1));
    const ClpProcess run =
        fixture::runLimitedClpProcess({"info", "a.clp", "b.clp"}, dir_.path(), {.outputReaderGone = true});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "clp: standard output: cannot write: Broken pipe\n");
}

TEST_F(ClpBatchTest, ManyJobsRunWithinTheOpenFilesAllowed)
{
    const Bytes clip = ClipBuilder().addDib({.width = 4, .height = 4, .bitCount = 8}).addText("hi").build();
    std::vector<std::string> names;
    for (int i = 0; i < 200; ++i) names.push_back(write("p" + std::to_string(i) + ".clp", clip).filename());
    // A soft limit clp raises to the hard one, and a hard one the jobs have to share.
    for (const fixture::ClpLimits limits :
         {fixture::ClpLimits{.openFiles = 64}, fixture::ClpLimits{.openFiles = 64, .openFilesHard = 64}}) {
        for (const std::string command : {"decode", "text"}) {
            std::vector<std::string> args{command, "--jobs", "64", "-o", "out"};
            args.insert(args.end(), names.begin(), names.end());
            std::filesystem::remove_all(at("out"));
            const ClpProcess run = fixture::runLimitedClpProcess(args, dir_.path(), limits);
            const std::string what =
                command + " with a hard limit of " + std::to_string(limits.openFilesHard);
            EXPECT_EQ(run.exitCode, 0) << what;
            EXPECT_EQ(run.err.substr(0, 200), "") << what;
            EXPECT_TRUE(run.out.ends_with(command == "decode" ? "\n200 decoded, 0 failed\n"
                                                              : "\n200 written, 0 failed\n"))
                << what;
            EXPECT_EQ(treeOf(at("out")).size(), 200u) << what;
        }
    }
    // info opens one file for each job, but at a limit of 10 even that is too many for 64 jobs.
    std::vector<std::string> args{"info", "--jobs", "64"};
    for (int round = 0; round < 5; ++round) args.insert(args.end(), names.begin(), names.end());
    const ClpProcess probed =
        fixture::runLimitedClpProcess(args, dir_.path(), {.openFiles = 10, .openFilesHard = 10});
    EXPECT_EQ(probed.exitCode, 0);
    EXPECT_EQ(probed.err, "");
    EXPECT_EQ(probed.out.find("cannot open"), std::string::npos);
}

TEST_F(ClpBatchTest, ProgressIsShownOnATerminalOnly)
{
    for (int i = 0; i < 4; ++i) write("p" + std::to_string(i) + ".clp", picture(64, 64, 8));
    const std::vector<std::string> args{"decode", "-o", "out", "p0.clp", "p1.clp", "p2.clp", "p3.clp"};
    const fixture::Terminal terminal;
    ASSERT_FALSE(terminal.name().empty());
    ClpProcess run = clp(args, {.stderrPath = terminal.name()});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(terminal.written().find("4/4 files"), std::string::npos);

    run = clp(args);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");

    // A picture is never sent to a terminal.
    run = clp({"decode", "--format", "png", "p0.clp", "-"}, {.stdoutPath = terminal.name()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("terminal"), std::string::npos) << run.err;
}

TEST_F(ClpBatchTest, StandardStreamsAndFifosAreReadAndWrittenLikeFiles)
{
    write("p.clp", picture(40, 30, 8));
    ASSERT_EQ(clp({"decode", "p.clp", "file.png"}).exitCode, 0);
    const Bytes expected = fixture::readFile(at("file.png"));

    ClpProcess run = clp({"decode", "--format=png", "-", "-"},
                         {.stdinPath = at("p.clp").string(), .stdoutPath = at("piped.png").string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(fixture::readFile(at("piped.png")), expected);

    ASSERT_EQ(mkfifo(at("fifo.clp").c_str(), 0600), 0);
    std::thread feeder([&] {
        const int fd = open(at("fifo.clp").c_str(), O_WRONLY);
        const Bytes bytes = picture(40, 30, 8);
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
    });
    run = clp({"decode", "fifo.clp", "fromfifo.png"});
    feeder.join();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(fixture::readFile(at("fromfifo.png")), expected);

    run = clp({"info", "--json", "-"}, {.stdinPath = at("p.clp").string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("\"width\":40"), std::string::npos) << run.out;
}

// Each stream input is held whole in memory, so a batch holds one at a time whatever its jobs,
// while its other streams wait after their header. A feeder that the pipe took more from than
// the header and the pipe's own capacity is being read past its header, until it closes; no
// two feeders are ever there at once.
TEST_F(ClpBatchTest, StreamInputsOfABatchAreReadWholeOneAtATime)
{
    constexpr int STREAMS = 4;
    const std::string line = "a line of the note\r\n";
    std::string note;
    while (note.size() < (2 << 20)) note += line;
    const Bytes clip = ClipBuilder().addText(note).build();
    write("regular.clp", clip);
    ASSERT_EQ(clp({"text", "regular.clp", "regular.txt"}).exitCode, 0);
    const Bytes expected = fixture::readFile(at("regular.txt"));

    std::mutex mutex;
    int readPastHeader = 0, mostAtOnce = 0;  // guarded by mutex
    std::vector<std::thread> feeders;
    std::vector<std::string> args{"text", "--jobs", std::to_string(STREAMS), "-o", "out"};
    for (int i = 0; i < STREAMS; ++i) {
        const std::string name = "stream" + std::to_string(i) + ".clp";
        ASSERT_EQ(mkfifo(at(name).c_str(), 0600), 0);
        args.push_back(name);
        feeders.emplace_back([&, fifo = at(name)] {
            // A reader gone early is an EPIPE here, not the end of the test program.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            // Not blocking until clp opens it, so that a clp that never does cannot hang the test.
            int fd = -1;
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while ((fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && errno == ENXIO &&
                   std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_GE(fd, 0) << "clp never opened " << fifo;
            fcntl(fd, F_SETFL, 0);
            const size_t pastHeader = CLIP_HEADER_SIZE + static_cast<size_t>(fcntl(fd, F_GETPIPE_SZ));
            size_t taken = 0;
            bool past = false;
            while (taken < clip.size()) {
                const ssize_t n =
                    ::write(fd, clip.data() + taken, std::min<size_t>(clip.size() - taken, 65536));
                if (n <= 0) break;
                taken += static_cast<size_t>(n);
                if (!past && taken > pastHeader) {
                    past = true;
                    const std::lock_guard lock(mutex);
                    mostAtOnce = std::max(mostAtOnce, ++readPastHeader);
                }
            }
            if (past) {
                const std::lock_guard lock(mutex);
                --readPastHeader;
            }
            close(fd);
            EXPECT_EQ(taken, clip.size()) << fifo;
        });
    }
    const ClpProcess run = clp(args);
    for (std::thread& feeder : feeders) feeder.join();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (int i = 0; i < STREAMS; ++i)
        EXPECT_EQ(fixture::readFile(at("out/stream" + std::to_string(i) + ".txt")), expected) << i;
    EXPECT_EQ(mostAtOnce, 1);
}

std::string text(const Bytes& clip, const std::vector<std::string>& options = {})
{
    const fixture::TempDir dir;
    dir.write("in.clp", clip);
    std::vector<std::string> args{"text"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("in.clp");
    const ClpProcess run = fixture::runClpProcess(args, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.out;
}

TEST_F(ClpBatchTest, TextIsUtf8UpToItsNulWithLfLineEnds)
{
    const std::string ansi = std::string("caf\xE9 \x80 5\r\nnext\rline\r\n") + '\0' + "after the NUL";
    const std::string oem = std::string("\x82t\x82 \xB0\xDB\r\n") + '\0';
    const Bytes ansiClip =
        ClipBuilder().addDib({.width = 2, .height = 2, .bitCount = 8}).addText(ansi).build();
    EXPECT_EQ(text(ansiClip), "caf\u00E9 \u20AC 5\nnext\rline\n");
    EXPECT_EQ(text(ansiClip, {"--crlf"}), "caf\u00E9 \u20AC 5\r\nnext\rline\r\n");

    const Bytes oemOnly = ClipBuilder().add(7, Bytes(oem.begin(), oem.end())).build();
    EXPECT_EQ(text(oemOnly), "\u00E9t\u00E9 \u2591\u2588\n");
    // CF_TEXT is preferred wherever it stands.
    const Bytes both = ClipBuilder().add(7, Bytes(oem.begin(), oem.end())).addText(ansi).build();
    EXPECT_EQ(text(both), "caf\u00E9 \u20AC 5\nnext\rline\n");
    // Text with no NUL ends with its entry.
    EXPECT_EQ(text(ClipBuilder().addText("no end").build()), "no end");
}

TEST_F(ClpBatchTest, TextFailuresAndOutputs)
{
    write("picture.clp", picture(4, 4, 8));
    write("note.clp", ClipBuilder().addText(std::string("hi\r\n") + '\0').build());
    write("cut.clp", ClipBuilder().addText("cut short").withLength(1000).build());
    ClpProcess run = clp({"text", "picture.clp"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "clp: picture.clp: no text entry (FILTER_ERR_FORMAT)\n");
    EXPECT_EQ(run.out, "");

    run = clp({"text", "note.clp", "note.txt"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "note.clp -> note.txt (CF_TEXT, 3 bytes)\n");
    EXPECT_EQ(fixture::readTextFile(at("note.txt")), "hi\n");

    run = clp({"text", "-o", "texts", "note.clp", "picture.clp", "cut.clp"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "note.clp -> texts/note.txt (CF_TEXT, 3 bytes)\n1 written, 2 failed\n");
    EXPECT_EQ(treeOf(at("texts")), (std::set<std::string>{"note.txt"}));
}

// A text entry longer than the file, by a little or by 4 GiB, is the one fault the module names
// when it reads the entry: text gives its reason and code, even with a NUL in the bytes there are.
TEST_F(ClpBatchTest, TextNamesAnEntryTheFileCannotHoldAsTheModuleDoes)
{
    const std::string expected = "the file ends before its data does (FILTER_ERR_READ)\n";
    const Bytes claims[] = {ClipBuilder().addText(std::string("hello") + '\0').withLength(1000).build(),
                            ClipBuilder().addText("hello").withLength(1000).build(),
                            ClipBuilder().addText("hello").withLength(0xFFFFFFF0).build()};
    for (const Bytes& claim : claims) {
        write("claim.clp", claim);
        EXPECT_TRUE(clp({"info", "claim.clp"}).out.starts_with("claim.clp: " + expected));
        const ClpProcess decode = clp({"decode", "claim.clp", "claim.png"});
        EXPECT_EQ(decode.err, "clp: claim.clp: " + expected);
        const ClpProcess text = clp({"text", "claim.clp"});
        EXPECT_EQ(text.err, decode.err);
        EXPECT_EQ(text.exitCode, 1);
        EXPECT_EQ(text.out, "");
    }
}

// Text is converted a block at a time; the whole stored text, converted at once, is what the
// blocks must join up to, wherever a CR, a LF or the NUL falls against a block's edge.
std::string convertedWhole(const std::string& stored, uint16_t format, LineEnds lineEnds)
{
    const std::string bytes = stored.substr(0, stored.find('\0'));
    const std::string utf8 = format == CF_TEXT ? windows1252ToUtf8(bytes) : codePage437ToUtf8(bytes);
    if (lineEnds == LineEnds::CrLf) return utf8;
    std::string lf;
    for (size_t i = 0; i < utf8.size(); ++i)
        if (!(utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n')) lf += utf8[i];
    return lf;
}

TEST_F(ClpBatchTest, TextConvertedInBlocksIsTheWholeTextConverted)
{
    const std::string full(TEXT_BLOCK_BYTES - 1, 'a');
    struct Case {
        const char* what;
        std::string stored;
        uint16_t format;
        uint32_t blockBytes;
    };
    const Case cases[] = {
        {"a CR ending a block, a LF starting the next", "abc\r\nxyz", CF_TEXT, 4},
        {"a CR ending a block, another byte starting the next", "abc\rxyz", CF_TEXT, 4},
        {"a CR ending a block, the NUL starting the next", std::string("abc\r") + '\0' + "\n", CF_TEXT, 4},
        {"a CR ending the text", "abc\r", CF_TEXT, 4},
        {"CR CR ending a block, a LF starting the next", "ab\r\r\nx", CF_TEXT, 4},
        {"CR LF pairs in every block", "\r\n\r\n\r\n\r\n\r\n", CF_TEXT, 3},
        {"the NUL in the second block", std::string("abcdef\r\ng") + '\0' + "after", CF_TEXT, 4},
        {"high bytes over many blocks", std::string(37, '\x80') + "\x9F\xE9\r\n\xFF", CF_TEXT, 5},
        {"code page 437 over many blocks", std::string("\x82t\x82\r") + "\n\xB0\xDB\r\n", CF_OEMTEXT, 2},
        {"a CR LF across full blocks", full + "\r\n" + full + "\x80\r" + '\0', CF_TEXT, TEXT_BLOCK_BYTES},
        {"the NUL in a later full block", full + std::string(TEXT_BLOCK_BYTES + 7, '\xE9') + '\0' + "x",
         CF_TEXT, TEXT_BLOCK_BYTES},
    };
    for (const Case& c : cases) {
        const Bytes clip = ClipBuilder().add(c.format, Bytes(c.stored.begin(), c.stored.end())).build();
        const std::filesystem::path file = write("blocks.clp", clip);
        for (const LineEnds lineEnds : {LineEnds::Lf, LineEnds::CrLf}) {
            std::string joined;
            size_t largest = 0;
            const StreamedText streamed = streamClipText(
                file, lineEnds,
                [&](std::string_view utf8) {
                    joined += utf8;
                    largest = std::max(largest, utf8.size());
                },
                toolkit::TARGET_MAX_BYTES, c.blockBytes);
            const std::string expected = convertedWhole(c.stored, c.format, lineEnds);
            EXPECT_EQ(joined, expected) << c.what;
            EXPECT_EQ(streamed.utf8Bytes, expected.size()) << c.what;
            EXPECT_EQ(streamed.formatCode, c.format) << c.what;
            EXPECT_LE(largest, 3 * size_t{c.blockBytes} + 1) << c.what;  // a waiting CR and a block
        }
    }
}

Bytes utf16Bytes(const std::u16string& text)
{
    Bytes bytes;
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<uint8_t>(unit));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return bytes;
}

// Unicode text is the text of a file that has it, beside the 8-bit ones, and is the same UTF-8
// whatever blocks it is read in: a unit or a surrogate pair may be cut by a block's end.
TEST_F(ClpBatchTest, UnicodeTextIsUtf8InBlocksOfEverySize)
{
    struct Case {
        const char* what;
        Bytes stored;
        std::string lf;  // the UTF-8, CR LF made LF
    };
    const Case cases[] = {
        {"lines", utf16Bytes(u"one\r\ntwo\r\n"), "one\ntwo\n"},
        {"beyond the 8-bit code pages", utf16Bytes(u"\u03A9 \u2500\u20AC"), "\u03A9 \u2500\u20AC"},
        {"a pair", utf16Bytes(u"a\U0001F600b"), "a\U0001F600b"},
        {"lone surrogates", utf16Bytes(std::u16string{u'a', char16_t(0xDC00), u'b', char16_t(0xD800)}),
         "a\uFFFDb\uFFFD"},
        {"a high surrogate before the NUL", utf16Bytes(std::u16string{u'x', char16_t(0xD800), 0, u'y'}),
         "x\uFFFD"},
        {"an odd last byte",
         [] {
             Bytes b = utf16Bytes(u"ab");
             b.push_back('c');
             return b;
         }(),
         "ab"},
    };
    for (const Case& c : cases) {
        const std::filesystem::path file =
            write("unicode.clp", ClipBuilder().addText("8-bit").add(CF_UNICODETEXT, c.stored).build());
        for (const uint32_t blockBytes : {1u, 2u, 3u, 5u, TEXT_BLOCK_BYTES}) {
            std::string joined;
            const StreamedText streamed = streamClipText(
                file, LineEnds::Lf, [&](std::string_view utf8) { joined += utf8; }, toolkit::TARGET_MAX_BYTES,
                blockBytes);
            EXPECT_EQ(joined, c.lf) << c.what << ", blocks of " << blockBytes;
            EXPECT_EQ(streamed.formatCode, uint32_t{CF_UNICODETEXT}) << c.what;
        }
    }
}

// The text goes to its output as it is converted, so that an entry of any size takes a few blocks.
TEST_F(ClpBatchTest, TextOfALargeEntryIsWrittenInLittleMemory)
{
    constexpr size_t ENTRY_BYTES = 50'000'000;
    write("tiny.clp", ClipBuilder().addText("tiny").build());
    write("large.clp", ClipBuilder().add(CF_TEXT, Bytes(ENTRY_BYTES, 0x80)).build());
    const ClpProcess tiny = fixture::runLimitedClpProcess({"text", "tiny.clp", "tiny.txt"}, dir_.path(), {});
    EXPECT_EQ(tiny.exitCode, 0) << tiny.err;
    const ClpProcess large =
        fixture::runLimitedClpProcess({"text", "large.clp", "large.txt"}, dir_.path(), {});
    EXPECT_EQ(large.exitCode, 0) << large.err;
    // Each 0x80 is the euro sign, three bytes of UTF-8.
    EXPECT_EQ(large.out, "large.clp -> large.txt (CF_TEXT, " + std::to_string(3 * ENTRY_BYTES) + " bytes)\n");
    EXPECT_EQ(std::filesystem::file_size(at("large.txt")), 3 * ENTRY_BYTES);
    if (UNDER_ALLOCATING_SANITIZER) GTEST_SKIP() << "the sanitizer's allocator shadows what the text takes";
    // Holding the entry, its UTF-8 and a copy for the line ends takes hundreds of megabytes.
    EXPECT_LT(large.peakKibibytes, tiny.peakKibibytes + 32 * 1024)
        << large.peakKibibytes << " KiB against " << tiny.peakKibibytes << " KiB";
}

// The system's own conversion is the reference for every byte above ASCII.
TEST(CodePage437Test, EveryHighByteIsTheCharacterIconvGives)
{
    const iconv_t converter = iconv_open("UTF-8", "CP437");
    ASSERT_NE(converter, reinterpret_cast<iconv_t>(-1));
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        char in[1] = {static_cast<char>(byte)};
        char out[8] = {};
        char* inAt = in;
        char* outAt = out;
        size_t inLeft = 1, outLeft = sizeof out;
        ASSERT_NE(iconv(converter, &inAt, &inLeft, &outAt, &outLeft), static_cast<size_t>(-1));
        EXPECT_EQ(codePage437ToUtf8(std::string(1, in[0])), std::string(out, outAt)) << byte;
    }
    iconv_close(converter);
}

// Every temporary file of a batch is removed when an interruption ends the process, however
// many outputs are open at once.
TEST(BatchOutputTest, AnInterruptionRemovesEveryTemporaryFileOfABatch)
{
    const fixture::TempDir dir;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        clp::handleInterruptions();
        std::vector<std::unique_ptr<AtomicOutput>> outputs;
        for (int i = 0; i < 64; ++i) {
            outputs.push_back(std::make_unique<AtomicOutput>(
                dir.path() / ("out" + std::to_string(i) + ".png"), AtomicOutput::Staging::Named));
        }
        kill(getpid(), SIGTERM);
        for (;;) pause();
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_EQ(treeOf(dir.path()), std::set<std::string>{});
}

TEST(BatchOutputTest, ADeferredCommitIsInPlaceAndMadeDurableOnce)
{
    const fixture::TempDir dir;
    std::vector<std::filesystem::path> written;
    for (int i = 0; i < 3; ++i) {
        written.push_back(dir.path() / ("f" + std::to_string(i)));
        AtomicOutput output(written.back());
        output.write(Bytes{uint8_t(i)});
        output.commit(AtomicOutput::Durability::Deferred);
        EXPECT_EQ(fixture::readFile(written.back()), Bytes{uint8_t(i)});
    }
    written.push_back(dir.path() / "missing");  // nothing to flush where nothing was written
    EXPECT_NO_THROW(makeDurable(written));
}

}  // namespace
