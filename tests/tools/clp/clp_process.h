// Running the clp program from a test: arguments, working folder, what goes to its standard
// input, and where its standard output and error go.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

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

}  // namespace fixture
