#include "tests/support/recording_host.h"

#include <cstring>

#include "clip/clip_layout.h"
#include "dib/dib_layout.h"
#include "filter/entry_points.h"
#include "host/kernel/kernel_diagnostics.h"
#include "kernel/kernel.h"
#include "tests/support/test_heap.h"

namespace fixture {

namespace {
constexpr uintptr_t CALLBACK_USER = 0x5EED'0001;
}

const ReadEntryPoints& linkedEntryPoints()
{
    static const ReadEntryPoints linked{fltInfo, fltLoad};
    return linked;
}

ProbeOutcome probePath(const std::filesystem::path& path, uint8_t pattern, const ReadEntryPoints& entry)
{
    ProbeOutcome outcome;
    std::memset(&outcome.info, pattern, sizeof outcome.info);
    InfoRequest request{};
    request.Info = &outcome.info;
    request.FileHandle = krnOpen(path.string().c_str(), KRN_O_BINARY | KRN_O_RDONLY, KRN_S_IREAD);
    outcome.result = entry.info(&request);
    if (request.FileHandle >= 0) krnClose(request.FileHandle);
    return outcome;
}

RecordingHost::RecordingHost(int32_t width, int32_t height, int32_t bitsPerPixel,
                             const ReadEntryPoints& entry)
    : entry_(entry)
{
    target.Width = width;
    target.Height = height;
    target.BitsPerPixel = bitsPerPixel;
    target.BytesPerLine = static_cast<int32_t>(dibStride(width, static_cast<uint32_t>(bitsPerPixel)));
}

RecordingHost::~RecordingHost()
{
    for (HPALETTE palette : palettesSeen) DeleteObject(palette);
}

FilterResult RecordingHost::load(const std::filesystem::path& path) { return load(path.string().c_str()); }

FilterResult RecordingHost::load(const char* fileName)
{
    LoadRequest request{};
    request.FileName = fileName;
    request.Bitmap = &target;
    request.RowCallback = &RecordingHost::onRow;
    request.CallbackUser = CALLBACK_USER;
    request.CallbackContext = reinterpret_cast<uintptr_t>(this);
    const FilterResult result = entry_.load(&request);
    if (target.Palette) palettesSeen.insert(target.Palette);
    return result;
}

void RecordingHost::refuseCall(size_t call, int32_t result)
{
    refuseAt_ = call;
    refusal_ = result;
}

int32_t FILTER_CALL RecordingHost::onRow(uintptr_t context, BitmapDescriptor* bitmap, const uint8_t* rowData,
                                         uint32_t flags, int32_t rowIndex, int32_t lines, uintptr_t user)
{
    auto* host = reinterpret_cast<RecordingHost*>(context);
    if (user != CALLBACK_USER || bitmap != &host->target) return -1000;  // the words went astray
    if (bitmap->Palette) host->palettesSeen.insert(bitmap->Palette);
    host->rows.push_back({flags, rowIndex, lines,
                          std::vector<uint8_t>(rowData, rowData + bitmap->BytesPerLine), bitmap->Palette});
    if (host->refuseAt_ && *host->refuseAt_ == host->rows.size() - 1) return host->refusal_;
    return 1;
}

LiveObjects liveObjects()
{
    const KernelCounts kernel = krnOpenCounts();
    return {kernel.Files, kernel.Bitmaps, kernel.DCs, platformObjects(), test_heap::liveBlocks()};
}

}  // namespace fixture
