// How much memory one load of a probed picture takes, worked out from the probe before anything
// is allocated, and the refusal of a load beyond a budget. Desktop plug-ins load pictures that
// file managers hand them unasked, so each load is held to a budget of its own.
// Any thread may call these at once: they only read the report they are given.
#pragma once

#include <cstdint>
#include <string>

#include "host/toolkit/file_probe.h"

namespace toolkit {

// The budget of one plug-in load unless its program names another: Qt 6's default allocation
// limit.
constexpr uint64_t LOAD_BUDGET_DEFAULT_BYTES = uint64_t{256} << 20;
// A budget that refuses nothing.
constexpr uint64_t LOAD_BUDGET_NONE = UINT64_MAX;

// The size a picture is loaded at and the depth of what the caller makes of it.
struct LoadOutput {
    int32_t width = 0;
    int32_t height = 0;
    // Bits per pixel of the caller's picture (24 for RGB, 8 for one byte of palette index), its
    // rows padded to four bytes as in a pixbuf, a QImage or a DIB.
    int32_t bitsPerPixel = 0;
};

// Whether a load at that size keeps only scaled rows: it is smaller than the probed picture in
// one direction and larger in neither.
bool isScaledLoad(const FileInfoRecord& probed, const LoadOutput& output);

// The bytes a load of the probed file at that output allocates, all counted as held at once:
// the module's largest entry (a text entry's one-bit work bitmap of the whole picture, its text
// twice and a row; a DIB entry's block of rows), the target (whole, or for a scaled load the
// scaled picture at the probed depth and its row and column maps) and the caller's output. Worked
// in 64 bits, saturating, so no size can wrap it. The probe must have succeeded.
uint64_t loadBytesNeeded(const ProbeReport& probe, const LoadOutput& output);

// Throws ToolkitError(HOST_ERR_TOO_LARGE), naming the picture's size, the bytes needed and the
// budget, when loadBytesNeeded exceeds the budget; budgetName says whose budget it is.
void checkLoadBudget(const ProbeReport& probe, const LoadOutput& output, uint64_t budgetBytes,
                     const std::string& budgetName = "the memory budget");

// "256 MiB", "5.1 GiB", "300 bytes": binary units, one decimal place at most, rounded up, so that
// a figure over a limit never reads as the limit.
std::string byteSizeText(uint64_t bytes);

}  // namespace toolkit
