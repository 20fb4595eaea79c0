// End-to-end runs of clp decode, encode and text about their output: checked before any work,
// written into a FIFO or device instead of replacing it, through a dangling link to the file it
// names, never a picture to a terminal, and failures (a full device, no memory) that end in one
// line and exit status 1.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "clip/clip_layout.h"
#include "dib/dib_layout.h"
#include "host/images/image_writers.h"
#include "tests/host/picture_fixture.h"
#include "tests/support/clip_builder.h"
#include "tests/support/sanitizers.h"
#include "tests/support/special_files.h"

using namespace images;

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::ClipBuilder;

// An exitCode of -1 remains when no child could be started. A death by signal is stored as 128
// plus the signal's number, so a test can tell it from an ordinary failure, which is 1.
struct ClpRun {
    int exitCode = -1;
    std::string out, err;
};

std::string readText(const fs::path& path)
{
    const Bytes bytes = fixture::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Runs clp with args in folder, its output captured outside that folder, with at most
// addressSpace bytes of address space when that is not zero.
ClpRun runClp(const std::vector<std::string>& args, const fs::path& folder, rlim_t addressSpace = 0)
{
    // A folder of its own for the captured streams keeps them out of the listings that tests take
    // of the working folder, where any extra name counts as something clp left.
    const fixture::TempDir capture;
    const std::string outPath = capture.path() / "stdout", errPath = capture.path() / "stderr";
    std::vector<std::string> all{CLP_PATH};
    all.insert(all.end(), args.begin(), args.end());
    // The pointers lead into the strings of all, so all must stay unchanged until execv has used
    // them. The closing nullptr is how execv finds the end of the list.
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Everything the child needs is made before the fork: another thread may hold the heap's lock.
    const pid_t child = fork();
    // Between fork and execv the child makes system calls only. It leaves by _exit, since exit
    // would flush the stream buffers copied from the test program and run its exit handlers a
    // second time. Status 126 means the setup failed, 127 that clp could not be executed.
    if (child == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(folder.c_str()) != 0)
            _exit(126);
        // The limit is set last, after the files are open, and is kept across execv, so it binds
        // clp and not the test program. Zero leaves the limit as inherited.
        const rlimit limit{addressSpace, addressSpace};
        if (addressSpace != 0 && setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
        execv(CLP_PATH, argv.data());
        _exit(127);
    }
    ClpRun run;
    if (child < 0) {
        ADD_FAILURE() << "cannot run " << CLP_PATH;
        return run;
    }
    // The captured files are read only after this wait, because until clp has ended they may hold
    // just part of its output.
    int status = 0;
    waitpid(child, &status, 0);
    // For example, a death by SIGPIPE, signal 13, gives 141, which no test here accepts as exit
    // status 1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = readText(outPath);
    run.err = readText(errPath);
    return run;
}

// Bare names of the direct entries, with nothing from subfolders. Links are listed under their own
// names even when they dangle, and the set makes comparisons independent of the order in which the
// folder is read.
std::set<std::string> filesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

// Each test gets its own folder, which is also clp's working folder. Arguments can therefore be
// plain relative names, and the expected messages repeat them exactly as given.
class ClpOutputTest : public ::testing::Test {
protected:
    ClpRun clp(const std::vector<std::string>& args, rlim_t addressSpace = 0)
    {
        return runClp(args, dir_.path(), addressSpace);
    }
    fs::path write(const std::string& name, const Bytes& bytes) { return dir_.write(name, bytes); }
    fs::path at(const std::string& name) const { return dir_.path() / name; }

    fixture::TempDir dir_;
};

Bytes smallClip()
{
    return ClipBuilder()
        .addDib(
            {.width = 40, .height = 30, .bitCount = 8, .colours = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}})
        .build();
}

Bytes smallPng() { return encodePng(fixture::numberedPicture(24, 37, 21, 300)); }

// The input is missing too, and would be reported first if the output were checked late.
TEST_F(ClpOutputTest, AnOutputThatCannotBeWrittenIsReportedBeforeTheInput)
{
    // With a four-character extension this makes a name of 256 bytes, one more than the 255 that
    // common Linux file systems allow, so the failure comes from the length alone.
    const std::string tooLong(252, 'a');
    for (const char* extension : {".png", ".clp"}) {
        const std::string command = std::string(extension) == ".png" ? "decode" : "encode";
        const std::string in = command == "decode" ? "missing.clp" : "missing.png";
        SCOPED_TRACE(command);
        fs::create_directory(at(std::string("folder") + extension));
        ASSERT_TRUE(fixture::makeSocketFile(at(std::string("socket") + extension)));
        const struct {
            std::string out;
            std::string reason;
        } cases[] = {
            {std::string("folder") + extension, "cannot replace it: it is a folder"},
            {std::string("socket") + extension, "cannot replace it: it is a socket"},
            {std::string("missing/new") + extension,
             "cannot create a temporary file beside it: No such file or directory"},
            {tooLong + extension, "cannot write it: File name too long"},
        };
        for (const auto& c : cases) {
            const ClpRun run = clp({command, in, c.out});
            EXPECT_EQ(run.exitCode, 1);
            // The whole of the error text is compared, so a second line about the missing input
            // would fail the test as surely as a wrong reason.
            EXPECT_EQ(run.err, "clp: " + c.out + ": " + c.reason + " (HOST_ERR_OUTPUT)\n");
            EXPECT_EQ(run.out, "");
        }
    }
    // An exact listing also shows that no temporary file stayed behind and that the folder
    // "missing" was not created to make room for the output.
    EXPECT_EQ(filesIn(dir_.path()),
              (std::set<std::string>{"folder.png", "socket.png", "folder.clp", "socket.clp"}));
    EXPECT_TRUE(fs::is_socket(at("socket.png")));
}

// Each command runs twice on the same input, into a regular file and then into a FIFO, and the
// bytes must be equal. The regular file is thus the reference, and no expected bytes need to be
// stored.
TEST_F(ClpOutputTest, AFifoGetsTheWholeOutputAndStaysAFifo)
{
    write("in.clp", smallClip());
    write("in.png", smallPng());
    const struct {
        const char* command;
        const char* in;
        const char* fifo;
        const char* file;
    } cases[] = {
        {"decode", "in.clp", "pipe.png", "file.png"},
        {"decode", "in.clp", "pipe.bmp", "file.bmp"},
        {"encode", "in.png", "pipe.clp", "file.clp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fifo);
        ASSERT_EQ(mkfifo(at(c.fifo).c_str(), 0644), 0);
        const ClpRun toFile = clp({c.command, c.in, c.file});
        ASSERT_EQ(toFile.exitCode, 0) << toFile.err;
        // The reader has to exist before clp starts: runClp returns only when clp has ended, and a
        // FIFO that nobody empties would hold clp up at its open or once the pipe is full.
        fixture::FifoReader reader(at(c.fifo));
        const ClpRun toFifo = clp({c.command, c.in, c.fifo});
        EXPECT_EQ(toFifo.exitCode, 0) << toFifo.err;
        EXPECT_EQ(toFifo.err, "");
        EXPECT_EQ(reader.finish(), fixture::readFile(at(c.file)));
        EXPECT_TRUE(fs::is_fifo(at(c.fifo)));
    }
}

TEST_F(ClpOutputTest, AFifoWhoseReaderLeavesEarlyIsAFailureNotADeath)
{
    // The pixels take 600 x 600 x 3 = 1,080,000 bytes, far more than the 64 KiB a Linux pipe
    // usually holds, so clp cannot finish writing before the reader has gone.
    write("in.clp", ClipBuilder().addDib({.width = 600, .height = 600, .bitCount = 24}).build());
    ASSERT_EQ(mkfifo(at("pipe.bmp").c_str(), 0644), 0);
    // Like head -c 1: the reader takes a byte of the megabyte and goes.
    std::thread reader([fifo = at("pipe.bmp")] {
        // This open waits until clp opens the FIFO for writing. O_CLOEXEC keeps the descriptor out
        // of programs this process executes: another open read end would keep the pipe alive, and
        // clp's writes would block instead of failing.
        const int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        // The read returns once clp has written something, so the close comes in the middle of the
        // output and not before its first byte.
        uint8_t byte = 0;
        (void)!read(fd, &byte, 1);
        close(fd);
    });
    const ClpRun run = clp({"decode", "in.clp", "pipe.bmp"});
    reader.join();
    // A write to a pipe without readers raises SIGPIPE, which kills a process by default and would
    // show here as 141. Status 1 and the message show that clp got the error and reported it.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "clp: pipe.bmp: cannot write it: Broken pipe (HOST_ERR_OUTPUT)\n");
    EXPECT_TRUE(fs::is_fifo(at("pipe.bmp")));
}

// Holds both a picture and a text, so the same input serves decode and text.
Bytes pictureAndTextClip()
{
    return ClipBuilder().addDib({.width = 12, .height = 5, .bitCount = 24}).addText("words\r\n").build();
}

// A link to a file that is missing names the file to write, as a shell's redirection makes it;
// where that file's folder is missing, the failure is the shell's too, and nothing is made.
TEST_F(ClpOutputTest, ADanglingLinkGetsTheFileItNamesAndStaysALink)
{
    write("in.clp", pictureAndTextClip());
    write("in.png", smallPng());
    fs::create_directory(at("made"));
    fs::create_directory(at("out"));
    // A relative target counts from the folder of its link, not from the working folder:
    // out/link.clp holding ../made/picture.clp means made/picture.clp. In the last case chain.txt
    // leads to out/hop.txt, and that to made/words.txt, so two links must be followed, each from
    // its own folder.
    const struct {
        const char* command;
        const char* in;
        const char* plain;  // the same output as a file of its own, to compare with
        std::vector<std::pair<std::string, fs::path>> links;  // each link and what it holds; the first is OUT
        const char* made;
    } cases[] = {
        {"decode", "in.clp", "plain.png", {{"link.png", "made/picture.png"}}, "made/picture.png"},
        {"decode", "in.clp", "plain.bmp", {{"absolute.bmp", at("made/absolute.bmp")}}, "made/absolute.bmp"},
        {"encode", "in.png", "plain.clp", {{"out/link.clp", "../made/picture.clp"}}, "made/picture.clp"},
        {"text",
         "in.clp",
         "plain.txt",
         {{"chain.txt", "out/hop.txt"}, {"out/hop.txt", "../made/words.txt"}},
         "made/words.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.made);
        const ClpRun plain = clp({c.command, c.in, c.plain});
        ASSERT_EQ(plain.exitCode, 0) << plain.err;
        // create_symlink does not look at the target, so the links dangle until clp makes the
        // file. They are created in any order for the same reason.
        for (const auto& [link, target] : c.links) fs::create_symlink(target, at(link));
        const std::string out = c.links[0].first;
        const ClpRun run = clp({c.command, c.in, out});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        // The success line names the output as it was given, which is the link and not the file it
        // leads to.
        EXPECT_NE(run.out.find(std::string(c.in) + " -> " + out + " ("), std::string::npos) << run.out;
        EXPECT_EQ(fixture::readFile(at(c.made)), fixture::readFile(at(c.plain)));
        for (const auto& [link, target] : c.links) {
            EXPECT_TRUE(fs::is_symlink(at(link))) << link;
            // Comparing the stored target as well catches a link that was removed and made again
            // with another path.
            EXPECT_EQ(fs::read_symlink(at(link)), target) << link;
        }
    }
    // Both folders are listed in full, since a leftover temporary file could lie beside the target
    // or beside the link.
    EXPECT_EQ(filesIn(at("made")),
              (std::set<std::string>{"picture.png", "absolute.bmp", "picture.clp", "words.txt"}));
    EXPECT_EQ(filesIn(at("out")), (std::set<std::string>{"link.clp", "hop.txt"}));

    for (const auto& [command, in, out] :
         {std::tuple{"decode", "in.clp", "nowhere.png"}, std::tuple{"encode", "in.png", "nowhere.clp"},
          std::tuple{"text", "in.clp", "nowhere.txt"}}) {
        // The link itself can be read but the folder it points into does not exist, so creating
        // the file gives ENOENT. The message differs from that for a plain path in a missing
        // folder, which speaks of a temporary file beside the output.
        fs::create_symlink("missing/file", at(out));
        const ClpRun run = clp({command, in, out});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, std::string("clp: ") + out + ": cannot create it: " + std::strerror(ENOENT) +
                               " (HOST_ERR_OUTPUT)\n");
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(fs::is_symlink(at(out)));
    }
    EXPECT_FALSE(fs::exists(at("missing")));
}

// Whatever name leads to it, a terminal gets no picture or clipboard file, as standard output
// that is one gets none: the single-file form refuses it as a usage error before any work, and a
// batch fails that one output. Text is written to one as to standard output.
TEST_F(ClpOutputTest, APictureIsNotWrittenToATerminalWhateverNameLeadsToIt)
{
    const fixture::Terminal terminal;
    ASSERT_FALSE(terminal.name().empty());
    write("in.clp", pictureAndTextClip());
    write("other.clp", pictureAndTextClip());
    write("in.png", smallPng());
    // The last link stands where the batch below will put the output of in.clp, so that one output
    // of two meets the terminal.
    for (const char* link : {"tty.png", "tty.bmp", "tty.clp", "tty.txt", "out/in.png"}) {
        fs::create_directories(at(link).parent_path());
        fs::create_symlink(terminal.name(), at(link));
    }
    const struct {
        const char* command;
        const char* in;
        const char* out;
        const char* refusal;
    } cases[] = {
        {"decode", "in.clp", "tty.png", "tty.png is a terminal; a picture is not written to one"},
        {"decode", "in.clp", "tty.bmp", "tty.bmp is a terminal; a picture is not written to one"},
        {"encode", "in.png", "tty.clp", "tty.clp is a terminal; a clipboard file is not written to one"},
    };
    for (const auto& c : cases) {
        const ClpRun run = clp({c.command, c.in, c.out});
        // Status 2 marks a usage error, against 1 for a failure while working.
        EXPECT_EQ(run.exitCode, 2);
        // rfind with position 0 tests only whether the text starts this way, which leaves the rest
        // of the usage text free to change.
        EXPECT_EQ(run.err.rfind(std::string("clp: ") + c.refusal + " (usage: clp " + c.command, 0), 0u)
            << run.err;
        EXPECT_EQ(run.out, "");
    }
    const ClpRun batch = clp({"decode", "-o", "out", "in.clp", "other.clp"});
    EXPECT_EQ(batch.exitCode, 1);
    EXPECT_EQ(batch.err,
              "clp: out/in.png: cannot write it: it is a terminal; a picture is not written to one "
              "(HOST_ERR_OUTPUT)\n");
    // The output other.png shows that the batch went on after the refused one.
    EXPECT_EQ(filesIn(at("out")), (std::set<std::string>{"in.png", "other.png"}));
    EXPECT_TRUE(fs::is_symlink(at("out/in.png")));
    // This check must come before the text run, which writes to the same terminal.
    EXPECT_EQ(terminal.written(), "");

    const ClpRun text = clp({"text", "in.clp", "tty.txt"});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    // Only the word is looked for, because a terminal can change line ends on their way through.
    EXPECT_NE(terminal.written().find("words"), std::string::npos);
}

// Character device 1, 7 is Linux's full device, on which every write fails with ENOSPC. The test
// asks again at its end, to see that the node was not replaced by a regular file of that name.
bool devFullIsThere()
{
    struct stat full {};
    return stat("/dev/full", &full) == 0 && S_ISCHR(full.st_mode) && full.st_rdev == makedev(1, 7);
}

TEST_F(ClpOutputTest, AFullDeviceIsAFailureAndStaysADevice)
{
    if (!devFullIsThere()) GTEST_SKIP() << "no /dev/full here";
    write("in.clp", smallClip());
    write("in.png", smallPng());
    // The links give the device names with the extensions of a picture and a clipboard file, and
    // are themselves checked at the end: an output moved into place by renaming would have
    // replaced them.
    fs::create_symlink("/dev/full", at("full.png"));
    fs::create_symlink("/dev/full", at("full.clp"));
    const ClpRun decoded = clp({"decode", "in.clp", "full.png"});
    EXPECT_EQ(decoded.exitCode, 1);
    EXPECT_EQ(decoded.err, "clp: full.png: cannot write it: " + std::string(std::strerror(ENOSPC)) +
                               " (HOST_ERR_OUTPUT)\n");
    const ClpRun encoded = clp({"encode", "in.png", "full.clp"});
    EXPECT_EQ(encoded.exitCode, 1);
    // encode reports the same full device in other words and with another code than decode, so
    // each has its own expected line.
    EXPECT_EQ(encoded.err, "clp: full.clp: a write to the file fell short (FILTER_ERR_WRITE)\n");
    EXPECT_EQ(decoded.out + encoded.out, "");
    EXPECT_TRUE(devFullIsThere());
    EXPECT_TRUE(fs::is_symlink(at("full.png")) && fs::is_symlink(at("full.clp")));
}

// 8192 x 4096 at 24 bits, 96 MiB of pixels, in files that take almost no disk: the pixels are a
// hole that reads as zeros.
constexpr int32_t LARGE_WIDTH = 8192, LARGE_HEIGHT = 4096;
// A row takes 8192 x 3 = 24,576 bytes, already a multiple of 4, so rows need no padding and the
// product is exact: 100,663,296 bytes. Widening the first factor makes the whole product 64-bit.
constexpr uint64_t LARGE_PIXEL_BYTES = uint64_t{LARGE_WIDTH} * 3 * LARGE_HEIGHT;
// 64 MiB, less than the 96 MiB of pixels, so the pixels cannot be held in memory whole.
constexpr rlim_t SMALL_ADDRESS_SPACE = rlim_t{64} << 20;

// The entry declares the length of header and pixels together but is given the header alone;
// resize_file then extends the file by the pixel bytes. This fits only while the entry is the last
// in the file, because the hole is added at its end.
void writeLargeClip(const fixture::TempDir& dir, const std::string& name)
{
    Bytes header(DIB_HEADER_SIZE);
    encodeDibHeader(
        uncompressedDibHeader(LARGE_WIDTH, LARGE_HEIGHT, 24, static_cast<uint32_t>(LARGE_PIXEL_BYTES)),
        header.data());
    const Bytes clip = ClipBuilder()
                           .add(8, header, "DIB Bitmap")
                           .withLength(static_cast<uint32_t>(DIB_HEADER_SIZE + LARGE_PIXEL_BYTES))
                           .build();
    fs::resize_file(dir.write(name, clip), clip.size() + LARGE_PIXEL_BYTES);
}

// The same way of growing a file as for the clip: the head is written, then the size is raised by
// the pixel bytes.
void writeLargeBmp(const fixture::TempDir& dir, const std::string& name)
{
    const Bytes head = fixture::bmpFile({.width = LARGE_WIDTH, .height = LARGE_HEIGHT, .bits = 24});
    fs::resize_file(dir.write(name, head), head.size() + LARGE_PIXEL_BYTES);
}

TEST_F(ClpOutputTest, RunningOutOfMemoryIsAOneLineFailureNamingTheFile)
{
    if (UNDER_ALLOCATING_SANITIZER)
        GTEST_SKIP() << "the sanitizer reserves more address space than the limit allows";
    writeLargeClip(dir_, "large.clp");
    writeLargeBmp(dir_, "large.bmp");
    // An output that already exists, so the test can show that a failed decode leaves the old
    // content in place.
    write("old.png", {'o', 'l', 'd'});
    const ClpRun decoded = clp({"decode", "large.clp", "old.png"}, SMALL_ADDRESS_SPACE);
    EXPECT_EQ(decoded.exitCode, 1);
    // The line names the input, not the output, in both commands.
    EXPECT_EQ(decoded.err, "clp: large.clp: out of memory (FILTER_ERR_NOMEM)\n");
    const ClpRun encoded = clp({"encode", "large.bmp", "new.clp"}, SMALL_ADDRESS_SPACE);
    EXPECT_EQ(encoded.exitCode, 1);
    EXPECT_EQ(encoded.err, "clp: large.bmp: out of memory (FILTER_ERR_NOMEM)\n");
    EXPECT_EQ(decoded.out + encoded.out, "");
    // Neither new.clp nor a temporary file may appear, so a failure from lack of memory leaves the
    // folder as it was.
    EXPECT_EQ(filesIn(dir_.path()), (std::set<std::string>{"large.clp", "large.bmp", "old.png"}));
    EXPECT_EQ(fixture::readFile(at("old.png")), (Bytes{'o', 'l', 'd'}));
}

}  // namespace
