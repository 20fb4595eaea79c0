// Paths: the figures the drawing calls add, in device pixels, between BeginPath and EndPath, and
// the same figures built for shapes a rotating world transform turns. The callers hold
// lockObjects().
#pragma once

#include <windows.h>

#include <vector>

#include "drawing_state.h"
#include "object_registry.h"

namespace win32 {

using PathPoints = std::vector<PathPoint>;

// A new figure starts at p.
void pathMoveTo(PathPoints& path, DevicePoint p);
// A line to p; a figure starts first at `from` when none is open.
void pathLineTo(PathPoints& path, DevicePoint from, DevicePoint p);
void pathCloseFigure(PathPoints& path);

// Polyline's, Polygon's and the Béziers' points, in logical units; Polygon's figure is closed.
// PolyBezierTo's and PolylineTo's start at the current position.
void pathPolyline(const DrawingState& state, PathPoints& path, const POINT* points, size_t count);
void pathPolylineTo(const DrawingState& state, PathPoints& path, const POINT* points, size_t count);
void pathPolygon(const DrawingState& state, PathPoints& path, const POINT* points, size_t count);
void pathBeziers(const DrawingState& state, PathPoints& path, const POINT* points, size_t count);
void pathBeziersTo(const DrawingState& state, PathPoints& path, const POINT* points, size_t count);

enum class ArcShape { ARC, ARC_TO, CHORD, PIE, ELLIPSE };

// Closed figures of a rectangle given in logical units, running the DC's arc direction. Within a
// GM_COMPATIBLE or unrotated mapping the right and bottom device edges are left out, as drawing
// leaves them out.
void pathRectangle(const DrawingState& state, PathPoints& path, int left, int top, int right, int bottom);
void pathRoundRect(const DrawingState& state, PathPoints& path, int left, int top, int right, int bottom,
                   int width, int height);
// Arc's open figure, Chord's and Pie's closed ones, or a whole ellipse, as Bézier curves; ArcTo's
// from the current position on. The device point the figure ends at.
DevicePoint pathArc(const DrawingState& state, PathPoints& path, int left, int top, int right, int bottom,
                    int xStart, int yStart, int xEnd, int yEnd, ArcShape shape);
// AngleArc's line from the current position and arc of a circle, angles in degrees; where it ends.
DevicePoint pathAngleArc(const DrawingState& state, PathPoints& path, int x, int y, DWORD radius,
                         double start, double sweep);

// PolyDraw's points: true when each type is PT_MOVETO, PT_LINETO or a run of three PT_BEZIERTO,
// those ending a figure marked PT_CLOSEFIGURE.
bool validPolyDraw(const BYTE* types, size_t count);
// Adds them, from the current position; the device point they end at.
DevicePoint pathPolyDraw(const DrawingState& state, PathPoints& path, const POINT* points, const BYTE* types,
                         size_t count);

// A path's figures as polylines of whole device pixels, the curves in steps of about a pixel.
struct FlatFigure {
    std::vector<DevicePoint> points;
    bool closed;
};
std::vector<FlatFigure> flatFigures(const PathPoints& path);

}  // namespace win32
