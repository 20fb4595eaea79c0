#include "host/toolkit/picture_loader.h"

#include <new>
#include <string>
#include <utility>

#include "host/toolkit/host_codes.h"
#include "host/toolkit/toolkit_error.h"

namespace toolkit {

namespace {

// The first pass as it arrived: its rows, their order and its palette.
Picture firstPassPicture(TargetBitmap& target, const RowSink& sink)
{
    const BitmapDescriptor& d = target.descriptor();
    Picture picture;
    picture.width = d.Width;
    picture.height = d.Height;
    picture.bitsPerPixel = d.BitsPerPixel;
    picture.stride = static_cast<uint32_t>(d.BytesPerLine);
    picture.rows = std::move(target.pixels());
    picture.bottomUp = sink.firstPassViewPerspective() == ROWS_BOTTOM_UP;
    picture.blueFirst = sink.firstPassOrder() == BYTES_BLUE_FIRST;
    picture.palette = sink.firstPassPalette();
    return picture;
}

}  // namespace

void RowSink::attach(LoadRequest& request)
{
    request.RowCallback = &RowSink::receiveRows;
    request.CallbackContext = reinterpret_cast<uintptr_t>(this);
    request.CallbackUser = reinterpret_cast<uintptr_t>(this);
}

void RowSink::loadEnded() { palettes_.note(target_.descriptor().Palette); }

bool RowSink::firstPassComplete() const
{
    return firstPassEnded_ && firstPassRows_ == target_.descriptor().Height;
}

int32_t FILTER_CALL RowSink::receiveRows(uintptr_t context, BitmapDescriptor* bitmap, const uint8_t* rows,
                                         uint32_t flags, int32_t rowIndex, int32_t lines,
                                         uintptr_t user) noexcept
{
    auto* sink = reinterpret_cast<RowSink*>(context);
    if (!sink || user != context) return HOST_ERR_CALLBACK;
    try {
        return sink->accept(bitmap, rows, flags, rowIndex, lines);
    } catch (const std::bad_alloc&) {
        return FILTER_ERR_NOMEM;
    }
}

int32_t RowSink::accept(const BitmapDescriptor* bitmap, const uint8_t* rows, uint32_t flags, int32_t rowIndex,
                        int32_t lines)
{
    if (bitmap != &target_.descriptor()) return HOST_ERR_CALLBACK;
    palettes_.note(bitmap->Palette);

    if (!target_.holdsRows(rowIndex, lines) || !rows) return HOST_ERR_ROW_RANGE;

    if (passesBegun_ == 0 || (flags & ROW_FIRST)) ++passesBegun_;
    if (passesBegun_ > 1 || firstPassEnded_) return FILTER_OK;

    target_.storeRows(rowIndex, lines, rows);
    // Rows are counted once each, so a row sent twice cannot stand in for one never sent.
    if (rowDelivered_.empty()) rowDelivered_.resize(static_cast<size_t>(target_.descriptor().Height));
    for (int32_t r = rowIndex; r < rowIndex + lines; ++r) {
        if (!rowDelivered_[static_cast<size_t>(r)]) ++firstPassRows_;
        rowDelivered_[static_cast<size_t>(r)] = true;
    }
    if (flags & ROW_LAST) endFirstPass(*bitmap);
    return FILTER_OK;
}

void RowSink::endFirstPass(const BitmapDescriptor& bitmap)
{
    firstPassEnded_ = true;
    if (bitmap.BitsPerPixel <= 8)
        firstPassPalette_ = paletteColours(bitmap.Palette, 1u << bitmap.BitsPerPixel);
    firstPassViewPerspective_ = bitmap.ViewPerspective;
    firstPassOrder_ = bitmap.Order;
}

Picture loadPicture(const FilterModule& module, const std::filesystem::path& file, const ProbeReport& probe)
{
    const FileInfoRecord& probed = probe.info;
    TargetBitmap target(probed.Width, probed.Height, probed.BitsPerPixel);
    // The row and colour order the probe reported stand until an entry's decoder sets its own;
    // a text entry's rows come bottom row first without saying so.
    target.descriptor().ViewPerspective = probed.ViewPerspective;
    target.descriptor().Order = probed.Order;
    RowSink sink(target);
    const std::string fileName = file.string();  // the module takes a narrow name on Windows too
    LoadRequest request{};
    request.FileName = fileName.c_str();
    request.Bitmap = &target.descriptor();
    sink.attach(request);

    const FilterResult result = module.load(request);
    sink.loadEnded();
    if (result != FILTER_OK) throw ToolkitError(result);
    if (!sink.firstPassComplete()) {
        throw ToolkitError(HOST_ERR_INCOMPLETE,
                           "the module delivered " + std::to_string(sink.firstPassRows()) +
                               " of the picture's " + std::to_string(probed.Height) + " rows");
    }
    Picture picture = firstPassPicture(target, sink);
    picture.xPelsPerMeter = probe.xPelsPerMeter;
    picture.yPelsPerMeter = probe.yPelsPerMeter;
    return picture;
}

}  // namespace toolkit
