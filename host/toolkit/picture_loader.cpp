#include "host/toolkit/picture_loader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "host/toolkit/host_codes.h"
#include "host/toolkit/toolkit_error.h"

namespace toolkit {

namespace {

// The first pass's row order, colour order and palette, for a picture of its rows.
void takeFirstPassTraits(Picture& picture, const RowSink& sink)
{
    picture.bottomUp = sink.firstPassViewPerspective() == ROWS_BOTTOM_UP;
    picture.blueFirst = sink.firstPassOrder() == BYTES_BLUE_FIRST;
    picture.palette = sink.firstPassPalette();
}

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
    takeFirstPassTraits(picture, sink);
    return picture;
}

// For each of `count` cells of a smaller line, the cell of `from` nearest its centre.
std::vector<int32_t> nearestCells(int32_t count, int32_t from)
{
    std::vector<int32_t> cells(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        cells[static_cast<size_t>(i)] =
            static_cast<int32_t>((int64_t{2} * i + 1) * from / (int64_t{2} * count));
    return cells;
}

// A target as probed, with the row and colour order the probe reported: they stand until an
// entry's decoder sets its own, and a text entry's rows come bottom row first without saying so.
void describeAsProbed(TargetBitmap& target, const FileInfoRecord& probed)
{
    target.descriptor().ViewPerspective = probed.ViewPerspective;
    target.descriptor().Order = probed.Order;
}

// Loads the file into the target through the sink; throws unless the whole first pass came.
void loadThrough(const FilterModule& module, const std::filesystem::path& file, const ProbeReport& probe,
                 TargetBitmap& target, RowSink& sink)
{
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
                               " of the picture's " + std::to_string(probe.info.Height) + " rows");
    }
}

// Pixels per metre of a picture scaled from `from` pixels to `to`, to the nearest; 0 stays
// unknown.
int32_t scaledResolution(int32_t pelsPerMeter, int32_t to, int32_t from)
{
    if (pelsPerMeter <= 0 || from <= 0) return 0;
    return static_cast<int32_t>((int64_t{pelsPerMeter} * to + from / 2) / from);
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

    keepRows(rowIndex, lines, rows);
    // Rows are counted once each, so a row sent twice cannot stand in for one never sent.
    if (rowDelivered_.empty()) rowDelivered_.resize(static_cast<size_t>(target_.descriptor().Height));
    for (int32_t r = rowIndex; r < rowIndex + lines; ++r) {
        if (!rowDelivered_[static_cast<size_t>(r)]) ++firstPassRows_;
        rowDelivered_[static_cast<size_t>(r)] = true;
    }
    if (flags & ROW_LAST) endFirstPass(*bitmap);
    return FILTER_OK;
}

void RowSink::keepRows(int32_t rowIndex, int32_t lines, const uint8_t* rows)
{
    target_.storeRows(rowIndex, lines, rows);
}

void RowSink::endFirstPass(const BitmapDescriptor& bitmap)
{
    firstPassEnded_ = true;
    if (bitmap.BitsPerPixel <= 8)
        firstPassPalette_ = paletteColours(bitmap.Palette, 1u << bitmap.BitsPerPixel);
    firstPassViewPerspective_ = bitmap.ViewPerspective;
    firstPassOrder_ = bitmap.Order;
}

ScaledRowSink::ScaledRowSink(TargetBitmap& target, int32_t width, int32_t height)
    : RowSink(target), scaled_(blankPicture(width, height, target.descriptor().BitsPerPixel)),
      sourceRow_(nearestCells(height, target.descriptor().Height)),
      sourceColumn_(nearestCells(width, target.descriptor().Width))
{
}

Picture ScaledRowSink::takePicture()
{
    takeFirstPassTraits(scaled_, *this);
    return std::move(scaled_);
}

void ScaledRowSink::keepRows(int32_t rowIndex, int32_t lines, const uint8_t* rows)
{
    const size_t stride = static_cast<size_t>(descriptor().BytesPerLine);
    for (int32_t r = rowIndex; r < rowIndex + lines; ++r) {
        // The rows of the smaller picture taken from this one, which are next to one another.
        const auto [first, last] = std::equal_range(sourceRow_.begin(), sourceRow_.end(), r);
        if (first == last) continue;
        uint8_t* out = scaled_.rows.data() + static_cast<size_t>(first - sourceRow_.begin()) * scaled_.stride;
        scaleRow(rows + static_cast<size_t>(r - rowIndex) * stride, out);
        for (auto again = first + 1; again != last; ++again)
            std::memcpy(out + static_cast<size_t>(again - first) * scaled_.stride, out, scaled_.stride);
    }
}

void ScaledRowSink::scaleRow(const uint8_t* from, uint8_t* to) const
{
    const int32_t bits = scaled_.bitsPerPixel;
    if (bits == 24) {
        for (size_t x = 0; x < sourceColumn_.size(); ++x)
            std::memcpy(to + 3 * x, from + 3 * static_cast<size_t>(sourceColumn_[x]), 3);
        return;
    }
    // Pixels below a byte are packed high bits first; each is written whole, so a row that comes
    // again leaves nothing of the one before.
    const auto perByte = static_cast<size_t>(8 / bits);
    const auto mask = static_cast<uint8_t>((1u << bits) - 1);
    for (size_t x = 0; x < sourceColumn_.size(); ++x) {
        const auto c = static_cast<size_t>(sourceColumn_[x]);
        const auto fromShift = static_cast<unsigned>(8 - bits * static_cast<int32_t>(c % perByte + 1));
        const auto toShift = static_cast<unsigned>(8 - bits * static_cast<int32_t>(x % perByte + 1));
        const auto value = static_cast<uint8_t>((from[c / perByte] >> fromShift) & mask);
        uint8_t& byte = to[x / perByte];
        byte = static_cast<uint8_t>((byte & ~(mask << toShift)) | (value << toShift));
    }
}

Picture loadPicture(const FilterModule& module, const std::filesystem::path& file, const ProbeReport& probe)
{
    const FileInfoRecord& probed = probe.info;
    TargetBitmap target(probed.Width, probed.Height, probed.BitsPerPixel);
    describeAsProbed(target, probed);
    RowSink sink(target);
    loadThrough(module, file, probe, target, sink);
    Picture picture = firstPassPicture(target, sink);
    picture.xPelsPerMeter = probe.xPelsPerMeter;
    picture.yPelsPerMeter = probe.yPelsPerMeter;
    return picture;
}

Picture loadScaledPicture(const FilterModule& module, const std::filesystem::path& file,
                          const ProbeReport& probe, int32_t width, int32_t height)
{
    const FileInfoRecord& probed = probe.info;
    TargetBitmap target(probed.Width, probed.Height, probed.BitsPerPixel, TargetBitmap::Rows::PassedOn);
    describeAsProbed(target, probed);
    ScaledRowSink sink(target, width, height);
    loadThrough(module, file, probe, target, sink);
    Picture picture = sink.takePicture();
    picture.xPelsPerMeter = scaledResolution(probe.xPelsPerMeter, width, probed.Width);
    picture.yPelsPerMeter = scaledResolution(probe.yPelsPerMeter, height, probed.Height);
    return picture;
}

}  // namespace toolkit
