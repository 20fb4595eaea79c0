// A host for tests: probes through a kernel handle, loads into a target it owns, and records
// every row callback so that one assertion compares a whole load.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "abi/host_records.h"
#include "tests/support/platform_objects.h"

namespace fixture {

struct RowCall {
    uint32_t flags;
    int32_t index;
    int32_t lines;
    std::vector<uint8_t> bytes;  // BytesPerLine bytes, as delivered
    HPALETTE palette;            // the target's palette when the row arrived
    bool operator==(const RowCall&) const = default;
};

struct ProbeOutcome {
    FilterResult result;
    FileInfoRecord info;
};

// The two entry points a host reads through: by default the ones the test links, or those of
// a built module the test opened.
struct ReadEntryPoints {
    FilterResult(FILTER_CALL* info)(InfoRequest*);
    FilterResult(FILTER_CALL* load)(LoadRequest*);
};
const ReadEntryPoints& linkedEntryPoints();

// Probes with fltInfo through a handle from krnOpen, as a host does. The record starts filled
// with `pattern`, so a test can see which bytes the probe wrote.
ProbeOutcome probePath(const std::filesystem::path& path, uint8_t pattern = 0xA5,
                       const ReadEntryPoints& entry = linkedEntryPoints());

class RecordingHost {
public:
    // A target of the size and depth the probe reported, stride by the DIB rule.
    RecordingHost(int32_t width, int32_t height, int32_t bitsPerPixel,
                  const ReadEntryPoints& entry = linkedEntryPoints());
    ~RecordingHost();  // deletes the palettes the load handed over
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    FilterResult load(const std::filesystem::path& path);
    FilterResult load(const char* fileName);

    // The callback answers `result` on the call with this index (0 = first call).
    void refuseCall(size_t call, int32_t result);

    BitmapDescriptor target{};
    std::vector<RowCall> rows;
    std::set<HPALETTE> palettesSeen;  // every non-null palette the load handed over

private:
    static int32_t FILTER_CALL onRow(uintptr_t context, BitmapDescriptor* bitmap, const uint8_t* rowData,
                                     uint32_t flags, int32_t rowIndex, int32_t lines, uintptr_t user);
    ReadEntryPoints entry_;
    std::optional<size_t> refuseAt_;
    int32_t refusal_ = 0;
};

// The kernel's, the platform's and the module heap's live objects, to show a call released
// everything it took.
struct LiveObjects {
    int32_t files, kernelBitmaps, kernelDCs;
    PlatformObjects platform;
    int64_t heapBlocks;
    bool operator==(const LiveObjects&) const = default;
};
LiveObjects liveObjects();

// Row flags as the filter sends them.
constexpr uint32_t firstRow = ROW_FLAGS_BASE | ROW_FIRST;
constexpr uint32_t middleRow = ROW_FLAGS_BASE;
constexpr uint32_t lastRow = ROW_FLAGS_BASE | ROW_LAST;
constexpr uint32_t onlyRow = ROW_FLAGS_BASE | ROW_FIRST | ROW_LAST;

}  // namespace fixture
