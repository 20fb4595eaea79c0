// A DC's drawing state as the drawing calls use it: the mapping from logical units to device
// pixels, and the clip. The callers hold lockObjects().
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "object_registry.h"

namespace win32 {

// A point in device pixels, not yet rounded, so that curves keep their fractions.
struct DevicePoint {
    double x;
    double y;
};

// Whole pixels of device positions. Worked out here rather than by libm, which nothing else in the
// library needs: linked, libm would be loaded by every process that loads the library.
constexpr double FARTHEST_PIXEL = 0x1p60;

inline int64_t wholeFloor(double v)
{
    v = std::clamp(v, -FARTHEST_PIXEL, FARTHEST_PIXEL);
    auto i = int64_t(v);
    return double(i) > v ? i - 1 : i;
}

inline int64_t wholeCeil(double v)
{
    v = std::clamp(v, -FARTHEST_PIXEL, FARTHEST_PIXEL);
    auto i = int64_t(v);
    return double(i) < v ? i + 1 : i;
}

// The nearest whole number, halves away from zero.
inline int64_t wholeRound(double v) { return v < 0 ? -wholeFloor(0.5 - v) : wholeFloor(v + 0.5); }

// A logical point through the world transform (in GM_ADVANCED) and the window and viewport, to
// device pixels: what every drawing call, text included, places its points by.
DevicePoint toDevice(const DrawingState& state, double x, double y);
// A device point back to logical units; the origin when the mapping cannot be undone.
DevicePoint toLogical(const DrawingState& state, double x, double y);
// True when logical rectangles stay rectangles on the device: no rotation or shear.
bool axisAligned(const DrawingState& state);
// A logical length along x in device pixels, for a pen's width: never negative.
double deviceLengthX(const DrawingState& state, double length);
// The same along y.
double deviceLengthY(const DrawingState& state, double length);
// SIMPLEREGION for one rectangle, COMPLEXREGION for several, NULLREGION for none.
int regionType(const std::vector<PixelRect>& rects);
// The device pixels a logical rectangle covers, whichever way round its corners are given.
PixelRect deviceRect(const DrawingState& state, int left, int top, int right, int bottom);

}  // namespace win32
