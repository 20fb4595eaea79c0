// Loading a probed file through the module: the row callback, the pass rule, the palettes, and
// loads that keep only the rows of a smaller picture.
// Any thread may call loadPicture and loadScaledPicture at once through one shared FilterModule;
// a RowSink serves one load, whose rows arrive on the thread that called fltLoad.
#pragma once

#include <filesystem>
#include <vector>

#include "abi/host_records.h"
#include "host/toolkit/file_probe.h"
#include "host/toolkit/filter_module.h"
#include "host/toolkit/palette.h"
#include "host/toolkit/picture.h"
#include "host/toolkit/target_bitmap.h"

namespace toolkit {

// Receives the rows of one load. A file with several decodable entries delivers one full pass
// of rows per entry into the same target; the first pass is the entry the probe described, so
// only its rows and its palette are kept, and later passes are accepted and dropped.
class RowSink {
public:
    explicit RowSink(TargetBitmap& target) : target_(target) {}
    RowSink(const RowSink&) = delete;
    RowSink& operator=(const RowSink&) = delete;
    virtual ~RowSink() = default;

    // Points the request's callback and both callback words at this sink.
    void attach(LoadRequest& request);
    // Takes note of the palette the load left in the target once fltLoad has returned.
    void loadEnded();

    // Every row of the first pass arrived and its last row said so.
    bool firstPassComplete() const;
    int64_t firstPassRows() const { return firstPassRows_; }
    const std::vector<Rgb>& firstPassPalette() const { return firstPassPalette_; }
    int32_t firstPassViewPerspective() const { return firstPassViewPerspective_; }
    int32_t firstPassOrder() const { return firstPassOrder_; }
    size_t paletteHandlesSeen() const { return palettes_.size(); }

    // The RowCallback the module calls; CallbackContext and CallbackUser both carry the sink.
    static int32_t FILTER_CALL receiveRows(uintptr_t context, BitmapDescriptor* bitmap, const uint8_t* rows,
                                           uint32_t flags, int32_t rowIndex, int32_t lines,
                                           uintptr_t user) noexcept;

protected:
    const BitmapDescriptor& descriptor() const { return target_.descriptor(); }
    // Keeps rows of the first pass, once the sink has checked that they lie inside the target;
    // a row may come again, and then replaces what it gave before.
    virtual void keepRows(int32_t rowIndex, int32_t lines, const uint8_t* rows);

private:
    int32_t accept(const BitmapDescriptor* bitmap, const uint8_t* rows, uint32_t flags, int32_t rowIndex,
                   int32_t lines);
    void endFirstPass(const BitmapDescriptor& bitmap);

    TargetBitmap& target_;
    PaletteHandles palettes_;
    int32_t passesBegun_ = 0;
    int64_t firstPassRows_ = 0;  // distinct rows of the first pass
    std::vector<bool> rowDelivered_;
    bool firstPassEnded_ = false;
    std::vector<Rgb> firstPassPalette_;
    int32_t firstPassViewPerspective_ = 0;
    int32_t firstPassOrder_ = 0;
};

// A sink that keeps a smaller picture: each row of the first pass that arrives is scaled
// straight into it, and the target itself keeps nothing (TargetBitmap::Rows::PassedOn). Scaling
// picks, for each pixel of the smaller picture, the pixel nearest the centre of the area it
// covers, rows counted in the order they are stored; pixels keep their depth and palette
// indices. Rows may arrive in any order, and the checks, counts and results are RowSink's.
class ScaledRowSink : public RowSink {
public:
    // Throws ToolkitError(HOST_ERR_TOO_LARGE) as blankPicture does; width and height are at
    // least 1.
    ScaledRowSink(TargetBitmap& target, int32_t width, int32_t height);

    // The smaller picture, its rows in the order of the target's, with the first pass's order,
    // colour order and palette. Call once, after the load.
    Picture takePicture();

protected:
    void keepRows(int32_t rowIndex, int32_t lines, const uint8_t* rows) override;

private:
    void scaleRow(const uint8_t* from, uint8_t* to) const;

    Picture scaled_;
    std::vector<int32_t> sourceRow_;     // for each stored row of scaled_, the target's row
    std::vector<int32_t> sourceColumn_;  // for each column of scaled_, the target's column
};

// Allocates the target as probed, loads the file into it and returns the first pass, with the
// resolution the probe found. Throws ToolkitError with the load's result, or a host code.
Picture loadPicture(const FilterModule& module, const std::filesystem::path& file, const ProbeReport& probe);

// Loads the file as loadPicture does, keeping only a picture of width x height (each at least
// 1) scaled from it through a ScaledRowSink; the whole picture is never held. The resolution is
// the probe's scaled with the picture, so that it still covers the same inches.
Picture loadScaledPicture(const FilterModule& module, const std::filesystem::path& file,
                          const ProbeReport& probe, int32_t width, int32_t height);

}  // namespace toolkit
