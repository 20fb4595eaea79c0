// Regions as GDI keeps them: disjoint device rectangles in bands from the top, each band's
// rectangles from the left, bands of the same spans one above another merged into one. Every
// region the library makes is in that form, so two regions are equal when their lists are.
// Plain functions of their arguments: any thread may call them.
#pragma once

#include <cstdint>
#include <vector>

#include "drawing_state.h"
#include "object_registry.h"

namespace win32 {

// Polygon regions are worked out only within this many pixels of the origin on each axis, since
// they cost a row at a time: ample for any picture the library draws (the 16-bit coordinates of
// a Windows metafile lie well within it), and a polygon of absurd extent costs at most 2^17 rows.
constexpr int64_t REGION_REACH = int64_t{1} << 16;

// The most rectangles a region may hold (32 MB of them): more, and the call making it fails as if
// memory had run out, so a polygon of a million zigzags cannot ask for gigabytes.
constexpr size_t REGION_MOST_RECTS = size_t{1} << 20;

// The functions below throw std::bad_alloc for a region past that. The region of a and b combined by an RGN_ mode (RGN_COPY takes a).
std::vector<PixelRect> combineRects(const std::vector<PixelRect>& a, const std::vector<PixelRect>& b,
                                    int mode);
// The pixels whose centres lie inside the closed figures by the fill mode, ALTERNATE or WINDING.
std::vector<PixelRect> polygonRects(const std::vector<std::vector<DevicePoint>>& figures, int fillMode);
// The pixels whose centres lie inside a rectangle, less its right and bottom edges, with corners
// rounded by a width by height ellipse; an ellipse when the corners take the whole rectangle.
std::vector<PixelRect> roundedRects(int64_t left, int64_t top, int64_t right, int64_t bottom, int64_t width,
                                    int64_t height);
// The smallest rectangle holding them all; empty for none.
PixelRect boundsOf(const std::vector<PixelRect>& rects);
void offsetRects(std::vector<PixelRect>& rects, int64_t dx, int64_t dy);

// A DC's clip combined with device rectangles by an RGN_ mode, the whole surface standing for
// no clip; the new clip's region type. The caller holds lockObjects().
int selectClip(HDC dc, DrawingState& state, const std::vector<PixelRect>& rects, int mode);

}  // namespace win32
