// Pens, brushes and the stock objects.
#include <windows.h>

#include <cstdlib>

#include "object_registry.h"

using namespace win32;

namespace {

bool dashed(int style) { return style >= PS_DASH && style <= PS_DASHDOTDOT; }

template <typename Handle, typename Object> Handle addDrawingObject(Object object)
{
    return failOnNoMemory<Handle>(nullptr, [&] {
        auto lock = lockObjects();
        return static_cast<Handle>(addObject(std::move(object)));
    });
}

}  // namespace

// Dashes and dots are for one-pixel pens: a wider one of those styles is made solid.
HPEN WINAPI CreatePen(int style, int width, COLORREF colour)
{
    int kind = style & PS_STYLE_MASK;
    if (kind > PS_INSIDEFRAME) {
        return nullptr;
    }
    width = std::abs(width);
    if (width > 1 && dashed(kind)) {
        kind = PS_SOLID;
    }
    return addDrawingObject<HPEN>(Pen{.style = kind, .width = width, .colour = colour & 0xFFFFFF});
}

HPEN WINAPI ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount,
                         const DWORD* styles)
{
    if (!brush || styleCount != 0 || styles || (brush->lbStyle != BS_SOLID && brush->lbStyle != BS_NULL)) {
        return nullptr;
    }
    int kind = int(style & PS_STYLE_MASK);
    DWORD type = style & PS_TYPE_MASK;
    int endCap = int(style & PS_ENDCAP_MASK);
    int join = int(style & PS_JOIN_MASK);
    if (kind > PS_INSIDEFRAME || endCap > PS_ENDCAP_FLAT || join > PS_JOIN_MITER ||
        (type != PS_COSMETIC && type != PS_GEOMETRIC) || width > 0x7FFFFFFF) {
        return nullptr;
    }
    if (type == PS_COSMETIC && width != 1) {
        return nullptr;  // a cosmetic pen is one pixel wide
    }
    if (type == PS_GEOMETRIC && dashed(kind)) {
        return nullptr;
    }
    if (brush->lbStyle == BS_NULL) {
        kind = PS_NULL;
    }
    return addDrawingObject<HPEN>(Pen{.style = kind,
                                      .width = type == PS_COSMETIC ? 0 : int(width),
                                      .colour = brush->lbColor & 0xFFFFFF,
                                      .endCap = endCap,
                                      .join = join});
}

HBRUSH WINAPI CreateSolidBrush(COLORREF colour)
{
    return addDrawingObject<HBRUSH>(Brush{.hollow = false, .hatch = -1, .colour = colour & 0xFFFFFF});
}

HBRUSH WINAPI CreateHatchBrush(int hatch, COLORREF colour)
{
    if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) {
        return nullptr;
    }
    return addDrawingObject<HBRUSH>(Brush{.hollow = false, .hatch = hatch, .colour = colour & 0xFFFFFF});
}

HGDIOBJ WINAPI GetStockObject(int object)
{
    return failOnNoMemory<HGDIOBJ>(nullptr, [&] {
        auto lock = lockObjects();
        return stockObject(object);
    });
}
