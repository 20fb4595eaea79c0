#include "cairo_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <optional>

namespace win32 {
namespace {

// The soname of the Cairo the headers describe: Debian's libcairo2.
constexpr const char* CAIRO_SONAME = "libcairo.so.2";
constexpr const char* MATHS_SONAME = "libm.so.6";

template <typename Call> bool resolve(void* library, const char* name, Call& call)
{
    call = reinterpret_cast<Call>(dlsym(library, name));
    return call != nullptr;
}

std::optional<CairoCalls> loadCairo()
{
    // Local, so that Cairo's names do not stand in for another copy a host may have linked.
    void* library = dlopen(CAIRO_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "win32: no curves or wide lines can be drawn: %s\n", dlerror());
        return std::nullopt;
    }
    CairoCalls c{};
    if (!resolve(library, "cairo_format_stride_for_width", c.formatStrideForWidth) ||
        !resolve(library, "cairo_image_surface_create_for_data", c.imageSurfaceCreateForData) ||
        !resolve(library, "cairo_surface_flush", c.surfaceFlush) ||
        !resolve(library, "cairo_surface_destroy", c.surfaceDestroy) ||
        !resolve(library, "cairo_create", c.create) || !resolve(library, "cairo_destroy", c.destroy) ||
        !resolve(library, "cairo_status", c.status) ||
        !resolve(library, "cairo_set_antialias", c.setAntialias) ||
        !resolve(library, "cairo_set_operator", c.setOperator) ||
        !resolve(library, "cairo_set_source_rgba", c.setSourceRgba) ||
        !resolve(library, "cairo_set_fill_rule", c.setFillRule) ||
        !resolve(library, "cairo_set_line_width", c.setLineWidth) ||
        !resolve(library, "cairo_set_line_cap", c.setLineCap) ||
        !resolve(library, "cairo_set_line_join", c.setLineJoin) ||
        !resolve(library, "cairo_translate", c.translate) || !resolve(library, "cairo_scale", c.scale) ||
        !resolve(library, "cairo_save", c.save) || !resolve(library, "cairo_restore", c.restore) ||
        !resolve(library, "cairo_new_path", c.newPath) || !resolve(library, "cairo_move_to", c.moveTo) ||
        !resolve(library, "cairo_line_to", c.lineTo) || !resolve(library, "cairo_arc", c.arc) ||
        !resolve(library, "cairo_arc_negative", c.arcNegative) ||
        !resolve(library, "cairo_close_path", c.closePath) || !resolve(library, "cairo_fill", c.fill) ||
        !resolve(library, "cairo_stroke", c.stroke)) {
        std::fprintf(stderr, "win32: no curves or wide lines can be drawn: %s\n", dlerror());
        dlclose(library);
        return std::nullopt;
    }
    void* maths = dlopen(MATHS_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!maths || !resolve(maths, "atan2", c.atan2)) {
        std::fprintf(stderr, "win32: no curves or wide lines can be drawn: %s\n", dlerror());
        if (maths) {
            dlclose(maths);
        }
        dlclose(library);
        return std::nullopt;
    }
    // Both stay loaded until the process ends.
    return c;
}

}  // namespace

const CairoCalls* cairo()
{
    // Made once, by the first caller; the others wait for it.
    static const std::optional<CairoCalls> calls = loadCairo();
    return calls ? &*calls : nullptr;
}

}  // namespace win32
