// Many threads probing, loading and saving at once through one loaded module, as desktop hosts
// and a batch of clp loads do: every result must be the one a lone thread gets, and nothing may
// stay open. Run under ThreadSanitizer (the linux-tsan preset), these tests also prove that the
// module, the kernel and the platform share no state unlocked.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/images/image_writers.h"
#include "host/kernel/kernel_diagnostics.h"
#include "host/toolkit/file_probe.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/picture_loader.h"
#include "host/toolkit/save_conversion.h"
#include "host/toolkit/toolkit_error.h"
#include "host/workers/ordered_pool.h"
#include "tests/host/picture_fixture.h"
#include "tests/support/clip_builder.h"
#include "tests/support/platform_objects.h"
#include "tests/tools/clp/clp_process.h"
#include "tools/clp/clip_text.h"

using namespace clp;
using namespace images;
using namespace workers;
using namespace toolkit;

namespace {

using fixture::Bytes;
using fixture::ClipBuilder;
using fixture::DibImage;

constexpr int THREADS = 12;
constexpr int ROUNDS = 2;  // each thread walks every file this many times

// Everything a host sees of one probe and load.
struct Outcome {
    int32_t probeResult = 0;
    int32_t probedWidth = 0, probedHeight = 0, probedBits = 0;
    int32_t loadResult = 0;  // FILTER_OK, the load's or the host's failure, or 0 when not loaded
    int32_t width = 0, height = 0, bitsPerPixel = 0;
    uint32_t stride = 0;
    bool bottomUp = false, blueFirst = false;
    Bytes rows;
    std::vector<Rgb> palette;
    bool operator==(const Outcome&) const = default;
};

std::string summary(const Outcome& o)
{
    return "probe " + std::to_string(o.probeResult) + " " + std::to_string(o.probedWidth) + "x" +
           std::to_string(o.probedHeight) + "x" + std::to_string(o.probedBits) + ", load " +
           std::to_string(o.loadResult) + " " + std::to_string(o.width) + "x" + std::to_string(o.height) +
           "x" + std::to_string(o.bitsPerPixel) + ", " + std::to_string(o.rows.size()) + " row bytes, " +
           std::to_string(o.palette.size()) + " colours";
}

// Probes, then loads what the probe accepted, as clp decode does.
Outcome probeAndLoad(const FilterModule& module, const std::filesystem::path& file)
{
    Outcome outcome;
    const ProbeReport probe = probeFile(module, file);
    outcome.probeResult = probe.result;
    outcome.probedWidth = probe.info.Width;
    outcome.probedHeight = probe.info.Height;
    outcome.probedBits = probe.info.BitsPerPixel;
    if (probe.result != FILTER_OK) return outcome;
    try {
        const Picture picture = loadPicture(module, file, probe);
        outcome.loadResult = FILTER_OK;
        outcome.width = picture.width;
        outcome.height = picture.height;
        outcome.bitsPerPixel = picture.bitsPerPixel;
        outcome.stride = picture.stride;
        outcome.bottomUp = picture.bottomUp;
        outcome.blueFirst = picture.blueFirst;
        outcome.rows = picture.rows;
        outcome.palette = picture.palette;
    } catch (const ToolkitError& error) {
        outcome.loadResult = error.code();
    }
    return outcome;
}

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder, const std::string& extension)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file() && (extension.empty() || entry.path().extension() == extension)) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Text clips: the platform's font set-up, glyph cache and text drawing.
std::vector<Bytes> textClips()
{
    std::string everyByte;
    for (int byte = 1; byte < 256; ++byte) everyByte += static_cast<char>(byte);
    return {
        ClipBuilder().addText("Hello, world").build(),
        ClipBuilder().addText("line one\r\nline two\r\n\r\n\tlast line").build(),
        ClipBuilder().addText(everyByte).build(),
        ClipBuilder().addText(std::string(600, 'W') + "\r\n" + std::string(40, '_')).build(),
    };
}

// The builder's mix beside the samples and the corpus: DIBs of every depth both ways up, text,
// several entries in one file, and broken files.
std::vector<Bytes> generatedClips()
{
    std::vector<Bytes> clips = textClips();
    for (uint16_t bits : {1, 2, 4, 8, 16, 24, 32}) {
        for (int32_t height : {7, -5}) {
            clips.push_back(ClipBuilder().addDib({.width = 13, .height = height, .bitCount = bits}).build());
        }
    }
    clips.push_back(ClipBuilder()
                        .addDib({.width = 9, .height = 3, .bitCount = 8, .clrUsed = 5, .tableEntries = 5})
                        .build());
    clips.push_back(ClipBuilder().addDib({.width = 4, .height = 4, .bitCount = 8, .compression = 1}).build());
    clips.push_back(ClipBuilder().addText("first").addDib({.width = 5, .height = 2, .bitCount = 4}).build());
    clips.push_back(
        ClipBuilder().addDib({.width = 6, .height = 3, .bitCount = 24}).addText("second").build());
    clips.push_back(ClipBuilder()
                        .add(0x81, Bytes(10), "Display")
                        .addDib({.width = 3, .height = 3, .bitCount = 1})
                        .addDib({.width = 8, .height = 8, .bitCount = 8})
                        .build());
    // Broken: foreign and later identifiers, short blocks, blocks past the end, a cut directory.
    clips.push_back(ClipBuilder().identifier(0x1234).addText("x").build());
    clips.push_back(
        ClipBuilder().identifier(0xC351).addDib({.width = 2, .height = 2, .bitCount = 8}).build());
    clips.push_back(ClipBuilder().addDib({.width = 16, .height = 16, .bitCount = 8}).withLength(100).build());
    clips.push_back(ClipBuilder().addDib({.width = 2, .height = 2, .bitCount = 24}).withOffset(5000).build());
    clips.push_back(ClipBuilder().addText("hello").withLength(0xFFFFFFFF).build());
    clips.push_back(ClipBuilder().add(7, {}).storedEntryCount(3).build());
    Bytes cut = ClipBuilder().addDib({.width = 20, .height = 20, .bitCount = 24}).build();
    cut.resize(cut.size() - 700);  // the rows end early
    clips.push_back(cut);
    clips.push_back(ClipBuilder().addText("").build());  // a picture of no rows
    clips.push_back(Bytes{0x50, 0xC3});
    clips.push_back(Bytes{});
    return clips;
}

// Runs body(thread) on THREADS threads released at the same moment, and collects the failures
// they report, so that no assertion is made off the test's own thread.
class Failures {
public:
    void add(const std::string& failure)
    {
        const std::lock_guard lock(mutex_);
        if (list_.size() < 20) list_.push_back(failure);
        ++count_;
    }
    size_t count() const { return count_; }
    std::string text() const
    {
        std::string all;
        for (const std::string& f : list_) all += f + "\n";
        return all;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> list_;
    size_t count_ = 0;
};

template <typename Body> void onManyThreads(Body body)
{
    std::latch start(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            body(t);
        });
    }
    for (std::thread& thread : threads) thread.join();
}

class StressTest : public ::testing::Test {
protected:
    void SetUp() override { krnClearFaults(); }

    void TearDown() override
    {
        krnClearFaults();
        EXPECT_EQ(krnOpenCounts().Files, 0);
        EXPECT_EQ(krnOpenCounts().Bitmaps, 0);
        EXPECT_EQ(krnOpenCounts().DCs, 0);
        EXPECT_EQ(fixture::platformObjects(), platformBefore_) << "a platform object outlived its load";
    }

    std::vector<std::filesystem::path> writeAll(const std::vector<Bytes>& clips,
                                                const std::string& prefix) const
    {
        std::vector<std::filesystem::path> files;
        for (size_t i = 0; i < clips.size(); ++i) {
            files.push_back(dir_.write(prefix + std::to_string(i) + ".clp", clips[i]));
        }
        return files;
    }

    std::vector<std::filesystem::path> everyInput() const
    {
        std::vector<std::filesystem::path> files = filesIn(SAMPLES_DIR, ".clp");
        const auto corpus = filesIn(FUZZ_CORPUS_DIR, "");
        files.insert(files.end(), corpus.begin(), corpus.end());
        const auto generated = writeAll(generatedClips(), "mix");
        files.insert(files.end(), generated.begin(), generated.end());
        return files;
    }

    const FilterModule module_{MODULE_PATH};
    fixture::TempDir dir_;
    fixture::PlatformObjects platformBefore_ = fixture::platformObjects();
};

// The first text a process measures and draws sets up the font and renders the glyph cache.
// ctest runs each test in a process of its own, so here every thread asks for them at the same
// moment, before anything else has; each must still get the pixels of a later, lone load. The
// lone loads come last for that reason.
TEST_F(StressTest, TheFontIsSetUpOnceWhenEveryThreadNeedsItFirst)
{
    const auto files = writeAll(textClips(), "text");
    std::vector<std::vector<Outcome>> seen(THREADS, std::vector<Outcome>(files.size()));
    onManyThreads([&](int t) {
        for (size_t n = 0; n < files.size(); ++n) {
            const size_t i = (n + size_t(t)) % files.size();
            seen[size_t(t)][i] = probeAndLoad(module_, files[i]);
        }
    });
    for (size_t i = 0; i < files.size(); ++i) {
        const Outcome alone = probeAndLoad(module_, files[i]);
        ASSERT_EQ(alone.loadResult, FILTER_OK) << files[i];
        for (int t = 0; t < THREADS; ++t) {
            const Outcome& concurrent = seen[size_t(t)][i];
            EXPECT_TRUE(concurrent == alone) << "thread " << t << ", " << files[i].filename() << ": "
                                             << summary(concurrent) << " instead of " << summary(alone);
        }
    }
}

// The samples, the fuzz corpus and the mix, each probed and loaded by every thread in turn.
TEST_F(StressTest, EveryFileLoadsFromManyThreadsAsItDoesAlone)
{
    const auto files = everyInput();
    ASSERT_GT(files.size(), 250u);  // the samples, the corpus and the mix were all found
    std::vector<Outcome> alone;
    for (const auto& file : files) alone.push_back(probeAndLoad(module_, file));
    // The mix reaches the decoders and the text renderer, and their failures, not only the probe.
    const auto loaded =
        std::count_if(alone.begin(), alone.end(), [](const Outcome& o) { return o.loadResult == FILTER_OK; });
    const auto failed = std::count_if(alone.begin(), alone.end(), [](const Outcome& o) {
        return o.probeResult != FILTER_OK || o.loadResult != FILTER_OK;
    });
    EXPECT_GT(loaded, 20);
    EXPECT_GT(failed, 20);

    Failures failures;
    onManyThreads([&](int t) {
        // Each thread starts at its own place, so different files are in flight together.
        const size_t first = files.size() * size_t(t) / THREADS;
        for (size_t n = 0; n < files.size() * ROUNDS; ++n) {
            const size_t i = (first + n) % files.size();
            const Outcome outcome = probeAndLoad(module_, files[i]);
            if (!(outcome == alone[i])) {
                failures.add("thread " + std::to_string(t) + ", " + files[i].filename().string() + ": " +
                             summary(outcome) + " instead of " + summary(alone[i]));
            }
        }
    });
    EXPECT_EQ(failures.count(), 0u) << failures.text();
}

// Fault hooks count calls from every thread together: an armed open fails exactly one open,
// whichever thread makes it, and every other load still gets its picture.
TEST_F(StressTest, AnArmedFaultFailsExactlyOneOfTheConcurrentOpens)
{
    const auto files = writeAll(generatedClips(), "mix");
    std::vector<Outcome> alone;
    for (const auto& file : files) alone.push_back(probeAndLoad(module_, file));

    krnFailNth(KRN_FAULT_OPEN, 150);
    Failures failures;
    std::atomic<int> openFailures{0};
    onManyThreads([&](int t) {
        for (size_t n = 0; n < files.size(); ++n) {
            const size_t i = (n + size_t(t) * 3) % files.size();
            const Outcome outcome = probeAndLoad(module_, files[i]);
            if (outcome == alone[i]) continue;
            if (outcome.probeResult == HOST_ERR_OPEN || outcome.loadResult == FILTER_ERR_OPEN) {
                ++openFailures;
            } else {
                failures.add(files[i].filename().string() + ": " + summary(outcome));
            }
        }
    });
    EXPECT_EQ(openFailures.load(), 1);
    EXPECT_EQ(failures.count(), 0u) << failures.text();
}

// Saves of every depth from several threads at once, each into files of its own, write the same
// bytes as a lone save; reduction to a palette with dithering is among them.
TEST_F(StressTest, SavesFromManyThreadsWriteWhatALoneSaveWrites)
{
    struct Job {
        Picture picture;
        int32_t depth;
    };
    std::vector<Job> jobs;
    for (int32_t sourceBits : {1, 4, 8, 24, 32}) {
        const size_t colours = sourceBits <= 8 ? size_t{1} << sourceBits : 300;
        const Picture picture =
            fixture::numberedPicture(sourceBits, 29, 17, colours, sourceBits != 8, sourceBits != 4);
        for (int32_t depth : {1, 4, 8, 16, 24, 32}) jobs.push_back({picture, depth});
    }
    std::vector<Bytes> alone;
    for (size_t j = 0; j < jobs.size(); ++j) {
        const auto path = dir_.path() / ("alone" + std::to_string(j) + ".clp");
        savePicture(module_, jobs[j].picture, path, jobs[j].depth);
        alone.push_back(fixture::readFile(path));
        ASSERT_GT(alone.back().size(), 100u);
    }

    Failures failures;
    onManyThreads([&](int t) {
        for (int round = 0; round < ROUNDS; ++round) {
            for (size_t n = 0; n < jobs.size(); ++n) {
                const size_t j = (n + size_t(t) * 5) % jobs.size();
                const auto path = dir_.path() / ("t" + std::to_string(t) + "-" + std::to_string(j) + ".clp");
                try {
                    savePicture(module_, jobs[j].picture, path, jobs[j].depth);
                    if (fixture::readFile(path) != alone[j])
                        failures.add(path.filename().string() + " differs");
                } catch (const ToolkitError& error) {
                    failures.add(path.filename().string() + ": " + error.what());
                }
            }
        }
    });
    EXPECT_EQ(failures.count(), 0u) << failures.text();
}

}  // namespace

// What a batch does with one file: probe and load, the PNG on threads of its own, the text.
struct BatchOutcome {
    Outcome load{};
    Bytes png{};
    int32_t textResult = 0;
    std::string text{};
    bool operator==(const BatchOutcome&) const = default;
};

BatchOutcome batchWork(const FilterModule& module, const std::filesystem::path& file)
{
    BatchOutcome outcome{.load = probeAndLoad(module, file)};
    if (outcome.load.loadResult == FILTER_OK) {
        const Picture picture = loadPicture(module, file, probeFile(module, file));
        outcome.png = encodePng(picture, {.threads = 3});
    }
    try {
        outcome.text = readClipText(file).utf8;
        outcome.textResult = FILTER_OK;
    } catch (const ToolkitError& error) {
        outcome.textResult = error.code();
    }
    return outcome;
}

// The batch runner hands back, in order, what each file gives alone, with every worker loading,
// compressing and reading text through the one module at once.
TEST_F(StressTest, ABatchDeliversInOrderWhatEachFileGivesAlone)
{
    const auto files = everyInput();
    std::vector<BatchOutcome> seen(files.size());
    std::vector<size_t> order;
    runInOrder(
        files.size(), OrderedPool{.workers = THREADS},
        [&](size_t i) { seen[i] = batchWork(module_, files[i]); },
        [&](size_t i, std::exception_ptr failure) {
            EXPECT_FALSE(failure) << files[i];
            order.push_back(i);
        });
    ASSERT_EQ(order.size(), files.size());
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    for (size_t i = 0; i < files.size(); ++i) {
        const BatchOutcome alone = batchWork(module_, files[i]);
        EXPECT_TRUE(seen[i] == alone)
            << files[i].filename() << ": " << summary(seen[i].load) << " instead of " << summary(alone.load);
    }
}

// clp's batches of decode, text and info on many jobs print and write what one job at a time
// does; under ThreadSanitizer a race in any of them fails clp itself.
TEST_F(StressTest, ClpBatchesOnManyJobsMatchOneJobAtATime)
{
    std::vector<std::string> names;
    for (const auto& file : filesIn(SAMPLES_DIR, ".clp")) {
        std::filesystem::copy_file(file, dir_.path() / file.filename());
        names.push_back(file.filename().string());
    }
    for (const auto& file : writeAll(generatedClips(), "mix")) names.push_back(file.filename().string());
    const std::vector<std::vector<std::string>> commands{{"decode", "-o", "JOBS"},
                                                         {"decode", "--format", "bmp", "-o", "JOBS"},
                                                         {"text", "-o", "JOBS"},
                                                         {"info", "--json"},
                                                         {"info"}};
    for (const auto& command : commands) {
        std::vector<fixture::ClpProcess> runs;
        for (const std::string jobs : {"1", "8"}) {
            std::vector<std::string> args{command};
            for (std::string& arg : args) {
                if (arg == "JOBS") arg = "out" + jobs;
            }
            args.insert(args.end(), {"--jobs", jobs});
            args.insert(args.end(), names.begin(), names.end());
            runs.push_back(fixture::runClpProcess(args, dir_.path()));
        }
        const std::string what = ::testing::PrintToString(command);
        EXPECT_EQ(runs[1].err.find("ThreadSanitizer"), std::string::npos) << what << runs[1].err;
        EXPECT_EQ(runs[0].exitCode, runs[1].exitCode) << what;
        EXPECT_EQ(runs[0].err, runs[1].err) << what;
        std::string oneJob = runs[0].out;
        for (size_t at; (at = oneJob.find("out1/")) != std::string::npos;) oneJob.replace(at, 5, "out8/");
        EXPECT_EQ(oneJob, runs[1].out) << what;
        if (command[0] == "info") continue;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path() / "out1")) {
            EXPECT_EQ(fixture::readFile(entry.path()),
                      fixture::readFile(dir_.path() / "out8" / entry.path().filename()))
                << what << entry.path().filename();
        }
        std::filesystem::remove_all(dir_.path() / "out1");
        std::filesystem::remove_all(dir_.path() / "out8");
    }
}
