// Cairo, mapped into the process the first time a curve or a wide pen is drawn. Listing a file or
// converting a picture draws none, so a process that does only that never loads Cairo nor the
// libraries Cairo needs. cairo() may be called from several threads at once.
#pragma once

#include <cairo.h>

namespace win32 {

// The Cairo calls the library makes, resolved from the one shared object.
struct CairoCalls {
    decltype(&cairo_format_stride_for_width) formatStrideForWidth;
    decltype(&cairo_image_surface_create_for_data) imageSurfaceCreateForData;
    decltype(&cairo_surface_flush) surfaceFlush;
    decltype(&cairo_surface_destroy) surfaceDestroy;
    decltype(&cairo_create) create;
    decltype(&cairo_destroy) destroy;
    decltype(&cairo_status) status;
    decltype(&cairo_set_antialias) setAntialias;
    decltype(&cairo_set_operator) setOperator;
    decltype(&cairo_set_source_rgba) setSourceRgba;
    decltype(&cairo_set_fill_rule) setFillRule;
    decltype(&cairo_set_line_width) setLineWidth;
    decltype(&cairo_set_line_cap) setLineCap;
    decltype(&cairo_set_line_join) setLineJoin;
    decltype(&cairo_translate) translate;
    decltype(&cairo_scale) scale;
    decltype(&cairo_save) save;
    decltype(&cairo_restore) restore;
    decltype(&cairo_new_path) newPath;
    decltype(&cairo_move_to) moveTo;
    decltype(&cairo_line_to) lineTo;
    decltype(&cairo_arc) arc;
    decltype(&cairo_arc_negative) arcNegative;
    decltype(&cairo_close_path) closePath;
    decltype(&cairo_fill) fill;
    decltype(&cairo_stroke) stroke;
    // From libm, which Cairo maps: the library links no maths of its own.
    double (*atan2)(double y, double x);
};

// Loaded on first use and kept for the life of the process; null when the shared object or one
// of its calls is missing, which is said once on standard error.
const CairoCalls* cairo();

}  // namespace win32
