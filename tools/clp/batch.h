// What clp decode, text and info share when they take many files: the batch options, the
// output each input is written to, the parallel run that reports in input order, the progress
// line and the summary.
// The planning and option functions keep no state; runBatch is called from one thread, and calls
// work on its pool's threads at once, each with an item of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/clp/cli.h"

namespace clp {

// The most files a batch works on at once; every one may hold an output being written.
constexpr unsigned MAX_JOBS = 1024;

struct BatchOptions {
    std::optional<std::filesystem::path> outputFolder{};  // -o DIR
    bool recursive = false;                               // -r
    unsigned jobs = 0;                                    // --jobs N; 0 for the processors available
    bool quiet = false;                                   // --quiet
    bool json = false;                                    // --json
    bool noClobber = false;                               // --no-clobber, -n
    bool summary = true;                                  // the "N done, M failed" line, unless quiet

    // The jobs asked for, or the processors available when none were.
    unsigned jobCount() const;
    // Whether the command streams its one result to standard output: -o -.
    bool streams() const { return outputFolder && *outputFolder == "-"; }
};

// The options every command that writes files takes: --json and --no-clobber (-n).
bool takeOutputOption(Arguments args, size_t& at, BatchOptions& options);

// Why -o - cannot stream the inputs given (several, or -r, or --json, which wants standard
// output too), or an empty string.
std::string streamProblem(const BatchOptions& options, size_t inputs);

// Reads --jobs N or -j N (alone, as --jobs=N, or as -jN) at args[at], moving at past what it took.
bool takeJobsOption(Arguments args, size_t& at, unsigned& jobs, std::string& problem);
// Reads -o DIR, -r, --jobs N, --quiet, --json or --no-clobber at args[at], moving at past what it took.
bool takeBatchOption(Arguments args, size_t& at, BatchOptions& options, std::string& problem);

// Raises the soft limit on open files to the hard one: the usual soft limit of 1,024 is kept for
// programs that select() on their descriptors, which clp does not, and would hold a batch back.
void raiseDescriptorLimit();

// The most jobs that can run at once without one of them being refused a descriptor, at four
// each beside those the process keeps; a command that asks for more runs that many, which
// changes nothing it writes or reports.
unsigned jobsTheDescriptorsAllow();

// Whether the path is "-", standard input or output.
bool isStandardStream(const std::filesystem::path& path);

struct BatchItem {
    std::filesystem::path input{};   // as given, or as found below a folder given with -r
    std::filesystem::path output{};  // where it is written
    std::string problem{};           // why the item fails before any work (a folder without -r, or one
                                     // that cannot be listed)
    uint64_t bytes = 0;              // the input's size, for the progress line
};

// The items that inputs name, each with its output: STEM + extension in the output folder (the
// folders given with -r mirrored below it), or beside the input without one; a folder below -r
// that cannot be listed is an item that fails, naming the folder. Returns the usage
// problem (standard input in a list, two inputs writing one output, an output replacing an
// input), or an empty string.
std::string planBatch(const std::vector<std::filesystem::path>& inputs, const BatchOptions& options,
                      std::string_view extension, std::vector<BatchItem>& items);

// What one item's work leaves to print, in input order.
struct ItemReport {
    bool ok = false;
    std::string out{};  // for standard output: the item's line
    std::string err{};  // for standard error: why it failed
    bool kept = false;  // the output existed and --no-clobber kept it (err says so)
    // For --json: the failure's result and message, and what a success wrote as JSON fields
    // (",\"width\":32"), which follow the item's file, output, result and status.
    int32_t result = 1;  // FILTER_OK
    std::string message{};
    std::string fields{};
    // An item that writes an output for each of its parts (clp extract's entries) says so: its
    // out and err are both printed, the outputs it wrote are made durable in place of the item's,
    // and the summary counts its parts done and failed in place of the item.
    bool hasParts = false;
    std::vector<std::filesystem::path> written{};
    size_t partsDone = 0;
    size_t partsFailed = 0;
    size_t partsKept = 0;
};

// Called in a catch block: the report of an item that failed on file, or whose output was kept
// (OutputExists).
ItemReport caughtReport(const std::filesystem::path& file);

// "clp: FILE: exists, kept (--no-clobber)", for standard error.
std::string keptLine(const std::filesystem::path& file);

// With --json: the item's object, on a line: file (and fileBytes when its name is not UTF-8),
// output, result and status as clp info names them, then what it wrote or why it failed.
std::string itemJson(const std::filesystem::path& input, const std::filesystem::path& output,
                     const ItemReport& report);

// With --json: the last line, {"summary":{"ok":N,"failed":M,"skipped":K}}.
std::string summaryJson(size_t ok, size_t failed, size_t skipped);

// Prints the report of the one item a command worked on, as a batch prints each (a JSON line
// and the summary with --json), and returns the exit status.
int reportSingle(const std::filesystem::path& input, const std::filesystem::path& output,
                 const ItemReport& report, const BatchOptions& options);

// Runs work on every item, as many at once as the jobs and the open files allowed allow, each told how many threads of its
// own it may use; prints each item's report in input order (failures only when quiet) with a
// progress line on standard error when that is a terminal; makes the outputs durable once at the
// end when durable is set; prints "N <done>, M failed" (and ", K kept" when any output was kept)
// unless quiet or the summary is left out, or with --json a JSON line per item and the summary.
// Only kept outputs leave the exit status 0.
// Returns the exit status.
int runBatch(const std::vector<BatchItem>& items, const BatchOptions& options, std::string_view doneWord,
             bool durable, const std::function<ItemReport(const BatchItem& item, unsigned threads)>& work);

}  // namespace clp
