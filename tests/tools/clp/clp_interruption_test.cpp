// Interrupting clp while a batch runs on many threads: whichever thread is creating, naming or
// putting an output in place when the signal comes, the process dies of that signal and leaves
// only outputs that are whole.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/clip_builder.h"
#include "tests/tools/clp/clp_process.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::ClipBuilder;

constexpr int FOLDERS = 3;
constexpr int FILES_EACH = 1000;
constexpr int KINDS = 5;  // inputs differ by i % KINDS, so each output is checked against its own

Bytes clipOfKind(int kind)
{
    return ClipBuilder()
        .addDib({.width = 6 + kind, .height = 5, .bitCount = static_cast<uint16_t>(kind % 2 == 0 ? 8 : 24)})
        .addText("note " + std::to_string(kind) + "\r\nsecond line")
        .build();
}

std::string inputName(int folder, int file)
{
    char name[32];
    std::snprintf(name, sizeof name, "in/d%d/f%04d", folder, file);
    return name;
}

// Starts clp in folder with the interruptions at their defaults and none held back, as a shell
// starts it, whatever this test program inherited; its output goes to the file named.
pid_t startClp(const std::vector<std::string>& args, const fs::path& folder, const fs::path& log)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, interruptions;
    sigemptyset(&none);
    sigemptyset(&interruptions);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interruptions, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &interruptions);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<std::string> all{CLP_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, CLP_PATH, &actions, &attributes, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

// Whether clp ended, and its status then.
bool ended(pid_t pid, int& status) { return waitpid(pid, &status, WNOHANG) == pid; }

// The status clp ended with, or -1 when it outlived a minute after the signal (then it is killed).
int waitForEnd(pid_t pid)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    int status = 0;
    while (!ended(pid, status)) {
        if (std::chrono::steady_clock::now() > giveUp) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return status;
}

TEST(ClpInterruption, ABatchOnManyThreadsDiesOfTheSignalLeavingOnlyWholeOutputs)
{
    const fixture::TempDir dir;
    std::vector<Bytes> kinds;
    for (int kind = 0; kind < KINDS; ++kind) {
        kinds.push_back(clipOfKind(kind));
        dir.write("kind" + std::to_string(kind) + ".clp", kinds.back());
    }
    for (int folder = 0; folder < FOLDERS; ++folder) {
        fs::create_directories(dir.path() / ("in/d" + std::to_string(folder)));
        for (int file = 0; file < FILES_EACH; ++file)
            dir.write(inputName(folder, file) + ".clp", kinds[file % KINDS]);
    }

    struct Command {
        std::string name, extension;
    };
    for (const Command& command : {Command{"decode", ".png"}, Command{"text", ".txt"}}) {
        // What each kind of input gives, written alone.
        std::vector<Bytes> expected;
        for (int kind = 0; kind < KINDS; ++kind) {
            const std::string out = "kind" + std::to_string(kind) + command.extension;
            const fixture::ClpProcess single = fixture::runClpProcess(
                {command.name, "kind" + std::to_string(kind) + ".clp", out}, dir.path());
            ASSERT_EQ(single.exitCode, 0) << single.err;
            expected.push_back(fixture::readFile(dir.path() / out));
        }
        std::map<std::string, const Bytes*> allowed;  // every file the batch may leave, and its bytes
        for (int folder = 0; folder < FOLDERS; ++folder) {
            allowed["d" + std::to_string(folder)] = nullptr;
            for (int file = 0; file < FILES_EACH; ++file)
                allowed[inputName(folder, file).substr(3) + command.extension] = &expected[file % KINDS];
        }
        const fs::path first = dir.path() / ("out/" + inputName(0, 0).substr(3) + command.extension);

        int interrupted = 0;
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
            for (int run = 0; run < 4; ++run) {
                SCOPED_TRACE(command.name + " " + strsignal(signal) + " run " + std::to_string(run));
                const pid_t clp = startClp({command.name, "--quiet", "--jobs", "15", "-o", "out", "-r", "in"},
                                           dir.path(), dir.path() / "log");
                ASSERT_GT(clp, 0);
                // The signal lands a little after the first output is in place, when every job is
                // busy: how long after changes from run to run, what must hold does not.
                int status = 0;
                bool done = false;
                while (!fs::exists(first) && !(done = ended(clp, status)))
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                if (!done) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(3 * run));
                    kill(clp, signal);
                    status = waitForEnd(clp);
                }
                ASSERT_NE(status, -1) << "clp did not end after the signal";
                // A run that got through every file first has nothing to show here.
                if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
                    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
                        << "status " << status << ": " << fixture::readTextFile(dir.path() / "log");
                    ++interrupted;
                }
                size_t outputs = 0;
                for (const auto& entry : fs::recursive_directory_iterator(dir.path() / "out")) {
                    const std::string name = entry.path().lexically_relative(dir.path() / "out").string();
                    const auto found = allowed.find(name);
                    if (found == allowed.end()) {
                        ADD_FAILURE() << "left behind: " << name;
                    } else if (found->second != nullptr) {
                        EXPECT_EQ(fixture::readFile(entry.path()), *found->second) << name;
                        ++outputs;
                    }
                }
                EXPECT_GT(outputs, 0u);
                fs::remove_all(dir.path() / "out");
            }
        }
        EXPECT_GT(interrupted, 0) << "no run of clp " << command.name << " was interrupted";
    }
}

}  // namespace
