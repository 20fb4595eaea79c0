// Any bytes as a clipboard file: probe them as a host does and, when the probe accepts them,
// load them into a target of the probed size. Nothing may crash, leak or write outside the
// target, whatever the bytes are; once the palettes the load handed over are deleted, every
// platform and kernel object the input made must be gone.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "clip/clip_layout.h"
#include "dib/dib_layout.h"
#include "filter/entry_points.h"
#include "fuzz/live_objects.h"
#include "host/toolkit/memory_file.h"
#include "kernel/kernel.h"

namespace {

// Larger pictures are skipped: they cost time, not coverage. The row limit keeps zero-width
// pictures, whose rows are empty, from making billions of calls.
constexpr uint64_t MAX_TARGET_BYTES = 16u << 20;
constexpr int32_t MAX_TARGET_ROWS = 1 << 16;

struct Target {
    BitmapDescriptor bitmap{};
    std::vector<uint8_t> pixels;
    fuzz::HandedPalettes palettes;
};

int32_t FILTER_CALL storeRow(uintptr_t context, BitmapDescriptor* bitmap, const uint8_t* rowData, uint32_t,
                             int32_t rowIndex, int32_t lines, uintptr_t)
{
    auto* target = reinterpret_cast<Target*>(context);
    if (bitmap != &target->bitmap || lines != 1 || rowIndex < 0 || rowIndex >= bitmap->Height)
        std::abort();  // the module promised rows inside the target
    target->palettes.note(bitmap->Palette);
    if (bitmap->BytesPerLine == 0) return 1;  // a zero-width picture has empty rows
    std::memcpy(target->pixels.data() + uint64_t(rowIndex) * bitmap->BytesPerLine, rowData,
                static_cast<size_t>(bitmap->BytesPerLine));
    return 1;
}

// Probes and loads the file; everything it takes is released or deleted on return.
void probeAndLoad(const char* path)
{
    FileInfoRecord info{};
    InfoRequest probe{};
    probe.Info = &info;
    probe.FileHandle = krnOpen(path, KRN_O_BINARY, KRN_S_IREAD);
    const FilterResult probed = fltInfo(&probe);
    krnClose(probe.FileHandle);
    if (probed != FILTER_OK || info.Width < 0 || info.Height < 0 || info.Height > MAX_TARGET_ROWS) return;

    const uint64_t stride = dibStride(info.Width, static_cast<uint32_t>(info.BitsPerPixel));
    if (stride > INT32_MAX || stride * static_cast<uint64_t>(info.Height) > MAX_TARGET_BYTES) return;

    Target target;
    target.bitmap.Width = info.Width;
    target.bitmap.Height = info.Height;
    target.bitmap.BitsPerPixel = info.BitsPerPixel;
    target.bitmap.BytesPerLine = static_cast<int32_t>(stride);
    target.pixels.resize(stride * static_cast<uint64_t>(info.Height));

    LoadRequest load{};
    load.FileName = path;
    load.Bitmap = &target.bitmap;
    load.RowCallback = &storeRow;
    load.CallbackContext = reinterpret_cast<uintptr_t>(&target);
    fltLoad(&load);
    target.palettes.note(target.bitmap.Palette);
    target.palettes.deleteAll();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The input is a file in memory that the module opens by name like one on disk: the millions
    // of inputs a fuzzing run makes leave no file behind, even when one of them crashes.
    const toolkit::MemoryFile input =
        toolkit::MemoryFile::fromBytes(std::span(data, size), std::numeric_limits<uint64_t>::max());
    const std::string path = input.path().string();
    const fuzz::LiveObjects before = fuzz::liveObjects();
    probeAndLoad(path.c_str());
    fuzz::requireReleased(before);
    return 0;
}
