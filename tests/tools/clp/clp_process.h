// Running the clp program from a test: arguments, working folder, what goes to its standard
// input, where its standard output and error go, and the limits it runs under.
#pragma once

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/clip_builder.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace fixture {

struct ClpProcess {
    int exitCode = -1;
    std::string out, err;
    long peakKibibytes = -1;  // the most memory clp held, from runLimitedClpProcess
};

struct ClpStreams {
    std::string stdinPath{};   // read as standard input; /dev/null when empty
    std::string stdoutPath{};  // standard output goes here instead of being captured
    std::string stderrPath{};  // standard error goes here instead of being captured
};

inline std::string readTextFile(const std::filesystem::path& path)
{
    const Bytes bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Runs clp with args in folder and waits for it.
inline ClpProcess runClpProcess(const std::vector<std::string>& args, const std::filesystem::path& folder,
                                const ClpStreams& streams = {})
{
    const TempDir capture;
    const std::string outPath =
        streams.stdoutPath.empty() ? (capture.path() / "stdout").string() : streams.stdoutPath;
    const std::string errPath =
        streams.stderrPath.empty() ? (capture.path() / "stderr").string() : streams.stderrPath;
    const std::string inPath = streams.stdinPath.empty() ? "/dev/null" : streams.stdinPath;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<std::string> all{CLP_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ClpProcess run;
    const int spawned = posix_spawn(&pid, CLP_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (streams.stdoutPath.empty()) run.out = readTextFile(outPath);
    if (streams.stderrPath.empty()) run.err = readTextFile(errPath);
    return run;
}

// What a run of clp is held to, set in its process before clp starts.
struct ClpLimits {
    rlim_t openFiles = 0;      // the soft limit on open files, when not zero
    rlim_t openFilesHard = 0;  // the hard one, when not zero
    // Whether root loses the capabilities that let it read and enter any folder, so that a folder
    // without permissions is as closed to it as to anyone; nothing changes for another user.
    bool boundByPermissions = false;
    rlim_t fileSize = 0;  // the most bytes clp may write to a file, when not zero
    // Whether standard output is a pipe whose reader has gone before clp starts.
    bool outputReaderGone = false;
};

// The exit status runLimitedClpProcess gives when the limits could not be set.
constexpr int LIMITS_NOT_SET = 125;

// Runs clp with args in folder under limits, waits for it and measures the memory it held.
inline ClpProcess runLimitedClpProcess(const std::vector<std::string>& args,
                                       const std::filesystem::path& folder, const ClpLimits& limits)
{
    const TempDir capture;
    const std::string outPath = (capture.path() / "stdout").string();
    const std::string errPath = (capture.path() / "stderr").string();
    std::vector<std::string> all{CLP_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    rlimit openFiles{};
    getrlimit(RLIMIT_NOFILE, &openFiles);
    if (limits.openFilesHard != 0) openFiles.rlim_max = limits.openFilesHard;
    if (limits.openFiles != 0) openFiles.rlim_cur = limits.openFiles;
    const bool dropCapabilities = limits.boundByPermissions && geteuid() == 0;
    int readerGone[2] = {-1, -1};
    if (limits.outputReaderGone) {
        if (pipe(readerGone) != 0) return {};
        close(readerGone[0]);
    }
    // Everything the child needs is made before the fork: another thread may hold the heap's lock.
    const pid_t child = fork();
    if (child == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = limits.outputReaderGone ? readerGone[1]
                                                : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
            chdir(folder.c_str()) != 0)
            _exit(LIMITS_NOT_SET);
        close(in);
        close(out);
        close(err);
        if (setrlimit(RLIMIT_NOFILE, &openFiles) != 0) _exit(LIMITS_NOT_SET);
        const rlimit fileSize{limits.fileSize, limits.fileSize};
        if (limits.fileSize != 0 && setrlimit(RLIMIT_FSIZE, &fileSize) != 0) _exit(LIMITS_NOT_SET);
        // clp starts with these signals as a shell gives them, whatever the test program does.
        signal(SIGPIPE, SIG_DFL);
        signal(SIGXFSZ, SIG_DFL);
        // Root gains at exec only what the bounding set holds.
        if (dropCapabilities && (prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
                                 prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0))
            _exit(LIMITS_NOT_SET);
        execv(CLP_PATH, argv.data());
        _exit(LIMITS_NOT_SET);
    }
    if (readerGone[1] >= 0) close(readerGone[1]);
    ClpProcess run;
    if (child < 0) return run;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.peakKibibytes = usage.ru_maxrss;
    if (!limits.outputReaderGone) run.out = readTextFile(outPath);
    run.err = readTextFile(errPath);
    return run;
}

}  // namespace fixture
