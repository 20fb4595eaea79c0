#include "tools/clp/batch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <optional>

#include "host/toolkit/host_codes.h"
#include "host/toolkit/result_text.h"
#include "host/toolkit/toolkit_error.h"
#include "host/workers/ordered_pool.h"
#include "host/workers/processors.h"
#include "tools/clp/atomic_output.h"
#include "tools/clp/json.h"
#include "tools/clp/printable.h"

namespace clp {

using namespace toolkit;
using namespace workers;

namespace {

std::filesystem::path withExtension(const std::filesystem::path& relative, std::string_view extension)
{
    return relative.parent_path() / (relative.stem().string() + std::string(extension));
}

std::string keyOf(const std::filesystem::path& path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, error);
    return (error ? absolute.lexically_normal() : canonical).string();
}

bool isClipName(const std::filesystem::path& path) { return lowerExtension(path) == ".clp"; }

uint64_t sizeOf(const std::filesystem::path& path)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
    return static_cast<uint64_t>(status.st_size);
}

// The descriptors one job holds at most at once: its input as the module opens it, its output's
// folder, the output, and the folder again while the output is made durable.
constexpr rlim_t DESCRIPTORS_PER_JOB = 4;
// Those the process holds whatever its jobs do: the standard streams, the module, the folder the
// walk lists, the file made durable, and a margin for the libraries below.
constexpr rlim_t DESCRIPTORS_KEPT = 16;

// What the walk keeps of one folder: the clipboard files and the folders in it, by name.
struct FolderEntry {
    std::string name{};
    bool folder = false;
};

// The clipboard files and folders in the folder at path, sorted by name, or the system's reason
// when it cannot be listed. A link to a folder is left out, so that no link leads the walk round
// in a circle; a link to a clipboard file is taken as the file.
bool listFolder(const std::string& path, std::vector<FolderEntry>& entries, std::string& reason)
{
    entries.clear();
    DIR* const folder = opendir(path.c_str());
    if (folder == nullptr) {
        reason = std::strerror(errno);
        return false;
    }
    const int fd = dirfd(folder);
    for (;;) {
        errno = 0;
        const dirent* const entry = readdir(folder);
        if (entry == nullptr) break;
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        unsigned char type = entry->d_type;
        struct stat status;
        if (type == DT_UNKNOWN) {
            if (fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISLNK(status.st_mode) ? DT_LNK : DT_REG;
            if (type == DT_REG && !S_ISREG(status.st_mode)) continue;
        }
        if (type == DT_DIR) {
            entries.push_back({.name = std::string(name), .folder = true});
            continue;
        }
        if (!isClipName(std::filesystem::path(name))) continue;
        if (type == DT_LNK && (fstatat(fd, entry->d_name, &status, 0) != 0 || !S_ISREG(status.st_mode)))
            continue;
        if (type == DT_REG || type == DT_LNK) entries.push_back({.name = std::string(name)});
    }
    const int readError = errno;
    closedir(folder);
    if (readError != 0) {
        reason = std::strerror(readError);
        return false;
    }
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return true;
}

// Adds the clipboard files below root to items, in the order of their paths, whatever order the
// system lists them in, and a failure for each folder that cannot be listed (one whose path is
// longer than the system takes among them). Only one folder is open at a time, and only the
// names still to visit on the way down and the current path are kept, so the memory the walk
// takes grows with the tree's depth, not with its square.
void walkFolder(const std::filesystem::path& root, std::string_view extension, const BatchOptions& options,
                std::vector<BatchItem>& items)
{
    struct Level {
        std::vector<FolderEntry> entries{};
        size_t next = 0;
        size_t pathLength = 0;
    };
    std::vector<Level> levels;
    std::string path = root.native();
    std::string reason;
    const auto enter = [&] {
        Level level{.pathLength = path.size()};
        if (!listFolder(path, level.entries, reason)) {
            items.push_back({.input = path, .problem = "cannot list the folder: " + reason});
            return;
        }
        levels.push_back(std::move(level));
    };
    enter();
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.entries.size()) {
            levels.pop_back();
            continue;
        }
        FolderEntry entry = std::move(level.entries[level.next++]);
        path.resize(level.pathLength);
        if (!path.ends_with('/')) path += '/';
        path += entry.name;
        if (entry.folder) {
            enter();
            continue;
        }
        BatchItem item{.input = path};
        const std::filesystem::path name = withExtension(item.input.lexically_relative(root), extension);
        item.output =
            options.outputFolder ? *options.outputFolder / name : item.input.parent_path() / name.filename();
        item.bytes = sizeOf(item.input);
        items.push_back(std::move(item));
    }
}

// Makes the folder and those above it that are missing, as std::filesystem::create_directories
// does, which refuses a path with more than a few hundred folders to make. Goes up from the
// folder to the first that exists, then down again making each.
std::error_code makeFolders(const std::filesystem::path& folder)
{
    std::string path = folder.native();
    std::vector<size_t> missing;  // the lengths of the folders to make, deepest first
    for (size_t length = path.size(); length > 0;) {
        path[length] = '\0';
        struct stat status;
        const bool exists = stat(path.c_str(), &status) == 0;
        const int error = errno;
        path[length] = length < folder.native().size() ? '/' : '\0';
        if (exists) {
            if (!S_ISDIR(status.st_mode)) return std::make_error_code(std::errc::not_a_directory);
            break;
        }
        if (error != ENOENT) return {error, std::generic_category()};
        missing.push_back(length);
        const size_t slash = path.rfind('/', length - 1);
        if (slash == std::string::npos || slash == 0) break;
        length = slash;
    }
    for (auto length = missing.rbegin(); length != missing.rend(); ++length) {
        const char kept = path[*length];
        path[*length] = '\0';
        const bool made = mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
        const int error = errno;
        path[*length] = kept;
        if (!made) return {error, std::generic_category()};
    }
    return {};
}

// "12/200 files, 31.4 MB/s, 5 s left" on standard error, redrawn in place.
class ProgressLine {
public:
    ProgressLine(bool shown, size_t files, uint64_t bytes)
        : shown_(shown), files_(files), bytes_(bytes), start_(std::chrono::steady_clock::now())
    {
    }
    ~ProgressLine() { clear(); }

    void show(size_t filesDone, uint64_t bytesDone)
    {
        if (!shown_) return;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        const double rate = seconds > 0 ? static_cast<double>(bytesDone) / seconds : 0;
        std::string left = "";
        if (rate > 0 && bytesDone > 0 && bytes_ >= bytesDone) {
            left =
                ", " +
                std::to_string(static_cast<uint64_t>(static_cast<double>(bytes_ - bytesDone) / rate + 0.5)) +
                " s left";
        }
        std::fprintf(stderr, "\r\033[Kclp: %zu/%zu files, %.1f MB/s%s", filesDone, files_, rate / 1e6,
                     left.c_str());
        std::fflush(stderr);
        drawn_ = true;
    }
    void clear()
    {
        if (!drawn_) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        drawn_ = false;
    }

private:
    bool shown_;
    size_t files_;
    uint64_t bytes_;
    std::chrono::steady_clock::time_point start_;
    bool drawn_ = false;
};

}  // namespace

unsigned BatchOptions::jobCount() const
{
    return jobs != 0 ? jobs : std::min(availableProcessors(), MAX_JOBS);
}

bool takeJobsOption(Arguments args, size_t& at, unsigned& jobs, std::string& problem)
{
    std::optional<std::string_view> value = optionValue(args, at, "--jobs");
    if (!value) value = optionValue(args, at, "-j");
    // -jN, as make takes it; "-json" is a misspelt --json, not jobs.
    if (!value && args[at].size() > 2 && args[at].starts_with("-j") &&
        std::isdigit(static_cast<unsigned char>(args[at][2])))
        value = args[at].substr(2);
    if (!value) return false;
    unsigned parsed = 0;
    const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), parsed);
    if (error != std::errc{} || end != value->data() + value->size() || parsed < 1 || parsed > MAX_JOBS) {
        problem = "--jobs needs a number from 1 to " + std::to_string(MAX_JOBS);
    } else {
        jobs = parsed;
    }
    return true;
}

bool takeOutputOption(Arguments args, size_t& at, BatchOptions& options)
{
    const std::string_view arg = args[at];
    if (arg == "--json") {
        options.json = true;
        return true;
    }
    if (arg == "--no-clobber" || arg == "-n") {
        options.noClobber = true;
        return true;
    }
    return false;
}

std::string streamProblem(const BatchOptions& options, size_t inputs)
{
    if (options.json) return "--json and -o - would both write standard output";
    if (options.recursive) return "-o - streams one result, and -r may find several";
    if (inputs != 1) return "-o - streams one result, and " + std::to_string(inputs) + " inputs were given";
    return {};
}

bool takeBatchOption(Arguments args, size_t& at, BatchOptions& options, std::string& problem)
{
    if (takeOutputOption(args, at, options)) return true;
    const std::string_view arg = args[at];
    if (arg == "-r" || arg == "--recursive") {
        options.recursive = true;
        return true;
    }
    if (arg == "--quiet" || arg == "-q") {
        options.quiet = true;
        return true;
    }
    if (arg == "-o" || arg.starts_with("--output")) {
        size_t next = at;
        std::optional<std::string_view> value =
            arg == "-o" ? optionValue(args, next, "-o") : optionValue(args, next, "--output");
        if (!value) return false;
        at = next;
        if (value->empty())
            problem = std::string(arg.substr(0, arg.find('='))) + " needs a folder";
        else
            options.outputFolder = std::filesystem::path(std::string(*value));
        return true;
    }
    return takeJobsOption(args, at, options.jobs, problem);
}

bool isStandardStream(const std::filesystem::path& path) { return path == "-"; }

unsigned jobsTheDescriptorsAllow()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return MAX_JOBS;
    if (limit.rlim_cur < DESCRIPTORS_KEPT + DESCRIPTORS_PER_JOB) return 1;
    return static_cast<unsigned>(
        std::min<rlim_t>((limit.rlim_cur - DESCRIPTORS_KEPT) / DESCRIPTORS_PER_JOB, MAX_JOBS));
}

void raiseDescriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    // An unlimited hard limit is refused as a soft one; the limit then stays as it was.
    setrlimit(RLIMIT_NOFILE, &limit);
}

std::string planBatch(const std::vector<std::filesystem::path>& inputs, const BatchOptions& options,
                      std::string_view extension, std::vector<BatchItem>& items)
{
    items.clear();
    for (const std::filesystem::path& input : inputs) {
        if (isStandardStream(input)) return "standard input can only be read as the one input";
        std::error_code error;
        const bool folder = std::filesystem::is_directory(input, error);
        if (!folder || !options.recursive) {
            BatchItem item{.input = input};
            const std::filesystem::path name = withExtension(input.filename(), extension);
            item.output = options.outputFolder ? *options.outputFolder / name : input.parent_path() / name;
            if (folder)
                item.problem = "cannot open the file: it is a folder; -r converts the clipboard files in it";
            item.bytes = sizeOf(input);
            items.push_back(std::move(item));
            continue;
        }
        walkFolder(input, extension, options, items);
    }

    // Two inputs writing one output, or an output over an input, are refused before any work.
    std::map<std::string, size_t> inputAt;
    for (size_t i = 0; i < items.size(); ++i) inputAt.emplace(keyOf(items[i].input), i);
    std::map<std::string, size_t> outputAt;
    for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i].problem.empty()) continue;
        const std::string key = keyOf(items[i].output);
        const auto [first, added] = outputAt.emplace(key, i);
        if (!added) {
            return printableFileName(items[first->second].input.string()) + " and " +
                   printableFileName(items[i].input.string()) + " would both write " +
                   printableFileName(items[i].output.string());
        }
        if (inputAt.contains(key)) {
            return printableFileName(items[i].output.string()) + ", the output of " +
                   printableFileName(items[i].input.string()) + ", would replace an input";
        }
    }
    return {};
}

ItemReport caughtReport(const std::filesystem::path& file)
{
    ItemReport report;
    try {
        throw;
    } catch (const OutputExists&) {
        report.kept = true;
        report.err = keptLine(file);
        return report;
    } catch (const ToolkitError& error) {
        report.result = error.code();
        report.message = error.what();
    } catch (const std::bad_alloc&) {
        report.result = FILTER_ERR_NOMEM;
        report.message = "out of memory";
    } catch (const std::exception& error) {
        // No result code of its own: the line says only what happened, as it always has.
        report.result = HOST_ERR_OUTPUT;
        report.message = error.what();
        report.err = "clp: " + printableFileName(file.string()) + ": " + error.what() + "\n";
        return report;
    }
    report.err = failureLine(file, report.message, report.result);
    return report;
}

std::string keptLine(const std::filesystem::path& file)
{
    return "clp: " + printableFileName(file.string()) + ": " + OutputExists().what() + "\n";
}

namespace {

std::string jsonField(std::string_view key, const std::string& value)
{
    return jsonString(key) + ":" + value;
}

// How each item's report reaches the streams, and what is counted of it.
struct Tally {
    size_t done = 0, failed = 0, kept = 0;
    std::vector<std::filesystem::path> written{};

    // A batch flushes each item's lines as they come; a single item's reach standard output
    // with its final flush, which tells a failed write by its own reason.
    void print(const BatchItem& item, const ItemReport& report, const BatchOptions& options,
               bool flush = true)
    {
        if (report.hasParts) {
            done += report.partsDone;
            failed += report.partsFailed;
            kept += report.partsKept;
            written.insert(written.end(), report.written.begin(), report.written.end());
            if (!options.quiet) std::fputs(report.out.c_str(), stdout);
        } else if (report.ok) {
            ++done;
            written.push_back(item.output);
            if (!options.quiet)
                std::fputs((options.json ? itemJson(item.input, item.output, report) : report.out).c_str(),
                           stdout);
        } else if (report.kept) {
            ++kept;
            if (options.json && !options.quiet)
                std::fputs(itemJson(item.input, item.output, report).c_str(), stdout);
        } else {
            ++failed;
            if (options.json) std::fputs(itemJson(item.input, item.output, report).c_str(), stdout);
        }
        // The lines reach a terminal or a pipe as they come, not at the end of the batch; a
        // line on standard error (a failure, a warning, a kept output) follows its item's.
        if (flush) std::fflush(stdout);
        std::fputs(report.err.c_str(), stderr);
    }

    void summarize(const BatchOptions& options, std::string_view doneWord) const
    {
        if (options.json) {
            std::fputs(summaryJson(done, failed, kept).c_str(), stdout);
        } else if (!options.quiet && options.summary) {
            std::printf("%zu %.*s, %zu failed", done, static_cast<int>(doneWord.size()), doneWord.data(),
                        failed);
            if (kept > 0) std::printf(", %zu kept", kept);
            std::printf("\n");
        }
    }
};

}  // namespace

std::string itemJson(const std::filesystem::path& input, const std::filesystem::path& output,
                     const ItemReport& report)
{
    const std::string file = input.string();
    std::string line = "{" + jsonField("file", jsonString(file));
    if (!isValidUtf8(file)) line += "," + jsonField("fileBytes", jsonString(base64(file)));
    const bool wrote = report.ok || report.kept;
    line += "," + jsonField("output", wrote ? jsonString(output.string()) : "null");
    if (report.kept) {
        return line + "," + jsonField("skipped", "true") + "," +
               jsonField("message", jsonString(OutputExists().what())) + "}\n";
    }
    const int32_t result = report.ok ? FILTER_OK : report.result;
    line += "," + jsonField("result", std::to_string(result)) + "," +
            jsonField("status", jsonString(describeResult(result).name));
    if (report.ok) return line + report.fields + "}\n";
    return line + "," + jsonField("message", jsonString(report.message)) + "}\n";
}

std::string summaryJson(size_t ok, size_t failed, size_t skipped)
{
    return "{\"summary\":{" + jsonField("ok", std::to_string(ok)) + "," +
           jsonField("failed", std::to_string(failed)) + "," + jsonField("skipped", std::to_string(skipped)) +
           "}}\n";
}

int reportSingle(const std::filesystem::path& input, const std::filesystem::path& output,
                 const ItemReport& report, const BatchOptions& options)
{
    Tally tally;
    tally.print({.input = input, .output = output}, report, options, false);
    if (options.json) tally.summarize(options, {});
    return tally.failed == 0 ? EXIT_OK : EXIT_FAILED;
}

int runBatch(const std::vector<BatchItem>& items, const BatchOptions& options, std::string_view doneWord,
             bool durable, const std::function<ItemReport(const BatchItem& item, unsigned threads)>& work)
{
    const unsigned jobs = options.jobCount();
    const unsigned atOnce = static_cast<unsigned>(
        std::min<size_t>({jobs, std::max<size_t>(items.size(), 1), jobsTheDescriptorsAllow()}));
    const unsigned threadsEach = std::max(1u, jobs / atOnce);

    // The output folders are made before the work, one after the other, so no two jobs race to.
    std::vector<std::string> folderProblems(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        if (!options.outputFolder || !items[i].problem.empty()) continue;
        const std::error_code error = makeFolders(items[i].output.parent_path());
        if (error) folderProblems[i] = "cannot make its folder: " + error.message();
    }

    std::vector<ItemReport> reports(items.size());
    std::atomic<uint64_t> bytesDone{0};
    std::atomic<size_t> filesDone{0};
    uint64_t totalBytes = 0;
    for (const BatchItem& item : items) totalBytes += item.bytes;
    ProgressLine progress(!options.quiet && isatty(STDERR_FILENO) == 1, items.size(), totalBytes);
    Tally tally;

    const OrderedPool pool{.workers = atOnce, .tick = [&] { progress.show(filesDone, bytesDone); }};
    runInOrder(
        items.size(), pool,
        [&](size_t i) {
            const BatchItem& item = items[i];
            ItemReport& report = reports[i];
            if (!item.problem.empty()) {
                report = {.err = failureLine(item.input, item.problem, HOST_ERR_OPEN),
                          .result = HOST_ERR_OPEN,
                          .message = item.problem};
            } else if (!folderProblems[i].empty()) {
                report = {.err = failureLine(item.output, folderProblems[i], HOST_ERR_OUTPUT),
                          .result = HOST_ERR_OUTPUT,
                          .message = folderProblems[i]};
            } else {
                try {
                    report = work(item, threadsEach);
                } catch (...) {
                    report = caughtReport(item.input);
                }
            }
            bytesDone += item.bytes;
            ++filesDone;
        },
        [&](size_t i, std::exception_ptr) {
            ItemReport& report = reports[i];
            progress.clear();
            tally.print(items[i], report, options);
            report = {};
            progress.show(filesDone, bytesDone);
        });
    progress.clear();

    if (durable && !tally.written.empty()) {
        try {
            makeDurable(tally.written);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "clp: %s (HOST_ERR_OUTPUT)\n", error.what());
            tally.failed += tally.done;
            tally.done = 0;
        }
    }
    tally.summarize(options, doneWord);
    return tally.failed == 0 ? EXIT_OK : EXIT_FAILED;
}

}  // namespace clp
