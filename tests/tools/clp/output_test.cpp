// Writing an output file: all of it or nothing, no temporary file left behind even when the
// process is interrupted, and nothing but a regular file ever replaced.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/toolkit/host_codes.h"
#include "host/toolkit/toolkit_error.h"
#include "tests/support/clip_builder.h"
#include "tests/support/special_files.h"
#include "tools/clp/atomic_output.h"

using namespace clp;
using namespace toolkit;

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;
using Staging = AtomicOutput::Staging;

std::set<std::string> filesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

// The content as a writer that opens the file by its name puts it there.
void writeByName(const fs::path& name, const Bytes& bytes)
{
    const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        throw ToolkitError(HOST_ERR_OUTPUT, std::string("cannot open by name: ") + std::strerror(errno));
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    const int error = errno;
    close(fd);
    if (written != static_cast<ssize_t>(bytes.size()))
        throw ToolkitError(HOST_ERR_OUTPUT, std::string("cannot write by name: ") + std::strerror(error));
}

// The two ways of handing over content: write() and a writer that opens fill()'s name.
enum class Way { Write, Fill };

void put(AtomicOutput& output, Way way, const Bytes& bytes)
{
    if (way == Way::Write) {
        output.write(bytes);
    } else {
        output.fill([&](const fs::path& name) { writeByName(name, bytes); });
    }
}

// Runs body in a child process and returns its wait status; a body that throws exits 3.
// Sends the signal to the process, as a terminal or kill does, and waits for the end it brings.
void interruptAndWait(int signal)
{
    kill(getpid(), signal);
    for (;;) pause();
}

int inChild(const std::function<void()>& body)
{
    const pid_t child = fork();
    if (child == 0) {
        try {
            body();
        } catch (...) {
            _exit(3);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

struct Route {
    Staging staging;
    Way way;
};
const Route ROUTES[] = {
    {Staging::Unnamed, Way::Write},
    {Staging::Unnamed, Way::Fill},
    {Staging::Named, Way::Write},
    {Staging::Named, Way::Fill},
};

std::string describe(const Route& route)
{
    return std::string(route.staging == Staging::Unnamed ? "unnamed" : "named") +
           (route.way == Way::Write ? " temporary, write" : " temporary, fill");
}

// Where a test asks for an unnamed temporary file and the file system cannot make one, the
// fallback is what it tests instead.
void expectStaging(const AtomicOutput& output, Staging preferred)
{
    if (preferred == Staging::Named) {
        EXPECT_EQ(output.staging(), Staging::Named);
    } else if (output.staging() != Staging::Unnamed) {
        std::printf("note: the file system here cannot make unnamed files\n");
    }
}

TEST(AtomicOutput, ReplacesTheOutputOnlyWhenCommitted)
{
    for (const Route& route : ROUTES) {
        SCOPED_TRACE(describe(route));
        fixture::TempDir dir;
        const auto out = dir.path() / "picture.png";
        {
            AtomicOutput output(out, route.staging);
            expectStaging(output, route.staging);
            put(output, route.way, Bytes{1, 2, 3});
            EXPECT_FALSE(fs::exists(out));
            output.commit();
        }
        EXPECT_EQ(fixture::readFile(out), (Bytes{1, 2, 3}));
        {
            AtomicOutput output(out, route.staging);
            put(output, route.way, Bytes{9});
            EXPECT_EQ(fixture::readFile(out), (Bytes{1, 2, 3}));
            output.commit();
        }
        EXPECT_EQ(fixture::readFile(out), (Bytes{9}));
        {
            AtomicOutput abandoned(out, route.staging);
            put(abandoned, route.way, Bytes{4, 4, 4, 4});
        }
        EXPECT_EQ(fixture::readFile(out), (Bytes{9}));
        EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"picture.png"}));
        // Outputs leave the interruptions as they found them: handleInterruptions alone takes them.
        struct sigaction terminate {};
        sigaction(SIGTERM, nullptr, &terminate);
        EXPECT_EQ(terminate.sa_handler, SIG_DFL);
    }
}

// --no-clobber: a file already there is found before any work, and one that appears while the
// content is written (another process, another clp) is found by the link or rename that puts the
// output in place, which never replaces it.
TEST(AtomicOutput, AnOutputKeptWhenItExistsIsNeverReplacedEvenWhenItAppearsMeanwhile)
{
    for (const Route& route : ROUTES) {
        SCOPED_TRACE(describe(route));
        fixture::TempDir dir;
        const auto out = dir.path() / "picture.png";
        {
            AtomicOutput output(out, AtomicOutput::Existing::Keep, route.staging);
            expectStaging(output, route.staging);
            put(output, route.way, Bytes{1, 2, 3});
            output.commit();
        }
        EXPECT_EQ(fixture::readFile(out), (Bytes{1, 2, 3}));
        EXPECT_THROW(AtomicOutput(out, AtomicOutput::Existing::Keep, route.staging), OutputExists);

        const auto late = dir.path() / "late.png";
        {
            AtomicOutput output(late, AtomicOutput::Existing::Keep, route.staging);
            put(output, route.way, Bytes{4, 4});
            writeByName(late, Bytes{7});
            EXPECT_THROW(output.commit(), OutputExists);
        }
        EXPECT_EQ(fixture::readFile(late), (Bytes{7}));
        // No temporary file is left.
        EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"picture.png", "late.png"}));
    }
}

TEST(AtomicOutput, AReplacedFileKeepsItsPermissionsAndALinkStaysALink)
{
    for (const Route& route : ROUTES) {
        SCOPED_TRACE(describe(route));
        fixture::TempDir dir;
        const auto out = dir.write("private.png", Bytes{1});
        fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write);
        {
            AtomicOutput output(out, route.staging);
            put(output, route.way, Bytes{2});
            output.commit();
        }
        EXPECT_EQ(fs::status(out).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);

        fs::create_directory(dir.path() / "real");
        const auto target = dir.write("real/target.png", Bytes{3});
        const auto link = dir.path() / "link.png";
        fs::create_symlink(target, link);
        {
            AtomicOutput output(link, route.staging);
            put(output, route.way, Bytes{4, 5});
            output.commit();
        }
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fixture::readFile(target), (Bytes{4, 5}));
        EXPECT_EQ(filesIn(dir.path() / "real"), (std::set<std::string>{"target.png"}));

        // The temporary file's name does not grow with the output's, so the longest name works.
        const auto longest = dir.path() / (std::string(251, 'a') + ".png");
        {
            AtomicOutput output(longest, route.staging);
            put(output, route.way, Bytes{6});
            output.commit();
        }
        EXPECT_EQ(fixture::readFile(longest), (Bytes{6}));
    }
}

// A link to a file that is missing names the file to make, as a shell's redirection makes it:
// the link stays, and a relative target is taken from the folder of the link that holds it.
TEST(AtomicOutput, ADanglingLinkGetsTheFileItNamesAndStaysALink)
{
    for (const Route& route : ROUTES) {
        SCOPED_TRACE(describe(route));
        fixture::TempDir dir;
        fs::create_directories(dir.path() / "links" / "hops");
        fs::create_directory(dir.path() / "real");
        const struct {
            std::vector<std::pair<std::string, fs::path>>
                links;  // each link and what it holds; the first is OUT
            const char* made;
        } cases[] = {
            {{{"links/absolute.png", dir.path() / "real/absolute.png"}}, "real/absolute.png"},
            {{{"links/beside.png", "beside-target.png"}}, "links/beside-target.png"},
            {{{"links/up.png", "../real/up.png"}}, "real/up.png"},
            {{{"links/chain.png", "hops/next.png"}, {"links/hops/next.png", "../../real/chain.png"}},
             "real/chain.png"},
        };
        uint8_t content = 0;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.made);
            for (const auto& [link, target] : c.links) fs::create_symlink(target, dir.path() / link);
            {
                AtomicOutput output(dir.path() / c.links[0].first, route.staging);
                put(output, route.way, Bytes{++content});
                output.commit();
            }
            EXPECT_EQ(fixture::readFile(dir.path() / c.made), (Bytes{content}));
            for (const auto& [link, target] : c.links) {
                EXPECT_TRUE(fs::is_symlink(dir.path() / link)) << link;
                EXPECT_EQ(fs::read_symlink(dir.path() / link), target) << link;
            }
        }
        EXPECT_EQ(filesIn(dir.path() / "real"),
                  (std::set<std::string>{"absolute.png", "up.png", "chain.png"}));
        EXPECT_EQ(filesIn(dir.path() / "links"),
                  (std::set<std::string>{"absolute.png", "beside.png", "beside-target.png", "up.png",
                                         "chain.png", "hops"}));
        EXPECT_EQ(filesIn(dir.path() / "links" / "hops"), (std::set<std::string>{"next.png"}));
    }
}

TEST(AtomicOutput, AReplacedFileKeepsItsOwnerAndGroup)
{
    if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    constexpr uid_t OWNER = 12345;
    constexpr gid_t GROUP = 12346;
    for (const Route& route : ROUTES) {
        SCOPED_TRACE(describe(route));
        fixture::TempDir dir;
        const auto out = dir.write("theirs.png", Bytes{1});
        ASSERT_EQ(chown(out.c_str(), OWNER, GROUP), 0) << std::strerror(errno);
        ASSERT_EQ(chmod(out.c_str(), 0640), 0);
        {
            AtomicOutput output(out, route.staging);
            put(output, route.way, Bytes{2, 3});
            output.commit();
        }
        struct stat replaced {};
        ASSERT_EQ(stat(out.c_str(), &replaced), 0);
        EXPECT_EQ(replaced.st_uid, OWNER);
        EXPECT_EQ(replaced.st_gid, GROUP);
        EXPECT_EQ(replaced.st_mode & 07777, 0640u);
        EXPECT_EQ(fixture::readFile(out), (Bytes{2, 3}));
    }
}

TEST(AtomicOutput, AnOutputThatCannotBeWrittenIsRefusedAtOnce)
{
    fixture::TempDir dir;
    fs::create_directory(dir.path() / "taken.png");
    dir.write("taken.png/keep", Bytes{7});
    ASSERT_TRUE(fixture::makeSocketFile(dir.path() / "socket.png"));
    dir.write("plain", Bytes{8});
    fs::create_symlink("missing/picture.png", dir.path() / "dangling.png");
    fs::create_symlink("loop.png", dir.path() / "loop.png");
    const struct {
        fs::path out;
        const char* reason;
    } cases[] = {
        {dir.path() / "taken.png", "cannot replace it: it is a folder"},
        {dir.path() / "socket.png", "cannot replace it: it is a socket"},
        {dir.path() / "missing" / "picture.png", "No such file or directory"},
        {dir.path() / (std::string(252, 'a') + ".png"), "File name too long"},
        {dir.path() / "plain" / "picture.png", "Not a directory"},
        // As a shell's redirection fails: the link's file cannot be made where its folder is missing.
        {dir.path() / "dangling.png", "cannot create it: No such file or directory"},
        {dir.path() / "loop.png", "Too many levels of symbolic links"},
    };
    for (const auto& c : cases) {
        for (Staging staging : {Staging::Unnamed, Staging::Named}) {
            try {
                AtomicOutput output(c.out, staging);
                ADD_FAILURE() << c.out << " was accepted";
            } catch (const ToolkitError& error) {
                EXPECT_EQ(error.code(), HOST_ERR_OUTPUT);
                EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
            }
        }
    }
    EXPECT_EQ(filesIn(dir.path()),
              (std::set<std::string>{"taken.png", "socket.png", "plain", "dangling.png", "loop.png"}));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "dangling.png"));
    EXPECT_EQ(fixture::readFile(dir.path() / "taken.png" / "keep"), (Bytes{7}));
    EXPECT_TRUE(fs::is_socket(dir.path() / "socket.png"));
}

TEST(AtomicOutput, AFolderThatTakesNoNewFileIsRefusedAtOnce)
{
    fixture::TempDir dir;
    const auto locked = dir.path() / "locked";
    fs::create_directory(locked);
    fs::permissions(dir.path(), fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    for (Staging staging : {Staging::Unnamed, Staging::Named}) {
        // Root may write anywhere, so the attempt is made as a user without rights.
        const int status = inChild([&] {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(4);
            try {
                AtomicOutput output(locked / "picture.png", staging);
            } catch (const ToolkitError& error) {
                if (std::string(error.what()).find("Permission denied") != std::string::npos) _exit(0);
                _exit(5);
            }
            _exit(6);
        });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    EXPECT_TRUE(fs::is_empty(locked));
}

TEST(AtomicOutput, AFifoIsWrittenAsItIsAndGetsAllOfTheContent)
{
    for (Way way : {Way::Write, Way::Fill}) {
        fixture::TempDir dir;
        const auto fifo = dir.path() / "pipe.png";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const auto link = dir.path() / "link.png";
        fs::create_symlink(fifo, link);
        Bytes content(300000);  // more than a pipe holds, so the writer waits for the reader
        for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 7);
        fixture::FifoReader reader(fifo);
        for (const fs::path& out : {fifo, link}) {
            AtomicOutput output(out);
            EXPECT_EQ(output.staging(), Staging::Direct);
            put(output, way, content);
            output.commit();
        }
        Bytes twice = content;
        twice.insert(twice.end(), content.begin(), content.end());
        EXPECT_EQ(reader.finish(), twice);
        EXPECT_TRUE(fs::is_fifo(fifo));
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"pipe.png", "link.png"}));
    }
}

// A terminal is told by the file opened, whatever name led to it, so that a program writing a
// picture can refuse it before writing anything.
TEST(AtomicOutput, TellsWhetherWhatItOpenedIsATerminal)
{
    const fixture::Terminal terminal;
    ASSERT_FALSE(terminal.name().empty());
    fixture::TempDir dir;
    fs::create_symlink(terminal.name(), dir.path() / "tty.png");
    fs::create_symlink("/dev/null", dir.path() / "null.png");
    const struct {
        fs::path out;
        bool terminal;
    } cases[] = {
        {terminal.name(), true},
        {dir.path() / "tty.png", true},
        {dir.path() / "null.png", false},
        {dir.path() / "file.png", false},
    };
    for (const auto& c : cases) {
        AtomicOutput output(c.out);
        EXPECT_EQ(output.isTerminal(), c.terminal) << c.out;
    }
    EXPECT_EQ(terminal.written(), "");
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"tty.png", "null.png"}));
}

// /dev/full as it is: a character device of major 1, minor 7.
bool devFullIsThere()
{
    struct stat full {};
    return stat("/dev/full", &full) == 0 && S_ISCHR(full.st_mode) && full.st_rdev == makedev(1, 7);
}

TEST(AtomicOutput, AWriteThatADeviceRefusesIsAFailureAndTheDeviceStays)
{
    if (!devFullIsThere()) GTEST_SKIP() << "no /dev/full here";
    fixture::TempDir dir;
    const auto link = dir.path() / "full.png";
    fs::create_symlink("/dev/full", link);
    for (Way way : {Way::Write, Way::Fill}) {
        try {
            AtomicOutput output(link);
            EXPECT_EQ(output.staging(), Staging::Direct);
            put(output, way, Bytes{1, 2, 3});
            output.commit();
            ADD_FAILURE() << "the write to /dev/full succeeded";
        } catch (const ToolkitError& error) {
            EXPECT_NE(std::string(error.what()).find(std::strerror(ENOSPC)), std::string::npos)
                << error.what();
        }
        EXPECT_TRUE(devFullIsThere());
        EXPECT_TRUE(fs::is_symlink(link));
    }
}

TEST(AtomicOutput, AnInterruptedWriteLeavesNoFileAndTheProcessDiesOfTheSignal)
{
    for (Staging staging : {Staging::Unnamed, Staging::Named}) {
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
            for (Way way : {Way::Write, Way::Fill}) {
                SCOPED_TRACE(std::string(staging == Staging::Unnamed ? "unnamed " : "named ") +
                             strsignal(signal));
                fixture::TempDir dir;
                const auto out = dir.write("picture.png", Bytes{1});
                const int status = inChild([&] {
                    // As a program started from a terminal has them, whatever this one inherited.
                    for (int interruption : {SIGINT, SIGTERM, SIGHUP}) std::signal(interruption, SIG_DFL);
                    clp::handleInterruptions();
                    AtomicOutput output(out, staging);
                    const Bytes content(1 << 20, 0x5a);
                    if (way == Way::Write) {
                        output.write(content);
                        interruptAndWait(signal);
                    } else {
                        output.fill([&](const fs::path& name) {
                            writeByName(name, content);
                            interruptAndWait(signal);
                        });
                    }
                    output.commit();
                });
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
                EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"picture.png"}));
                EXPECT_EQ(fixture::readFile(out), (Bytes{1}));
            }
        }
    }
}

}  // namespace
