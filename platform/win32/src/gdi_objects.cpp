// Deleting GDI objects of any kind.
#include <windows.h>

#include "object_registry.h"

using namespace win32;

// Palettes, regions, fonts, and bitmaps, pens and brushes that no DC holds. DCs have DeleteDC and
// ReleaseDC; stock objects stay.
BOOL WINAPI DeleteObject(HGDIOBJ object)
{
    auto lock = lockObjects();
    GdiObject* found = findObject(object);
    if (!found) {
        return FALSE;
    }
    if (auto* bitmap = std::get_if<DibSection>(found)) {
        if (bitmap->stock) {
            return TRUE;
        }
        if (bitmap->selectedInto) {
            return FALSE;
        }
    } else if (auto* pen = std::get_if<Pen>(found)) {
        if (pen->stock) {
            return TRUE;
        }
        if (isSelectedSomewhere(object)) {
            return FALSE;
        }
    } else if (auto* brush = std::get_if<Brush>(found)) {
        if (brush->stock) {
            return TRUE;
        }
        if (isSelectedSomewhere(object)) {
            return FALSE;
        }
    } else if (auto* font = std::get_if<Font>(found)) {
        if (font->stock) {
            return TRUE;
        }
        // As GDI does, a font some DC still holds is deleted when the last one lets it go, and
        // the call succeeds: the documentation's failure for a selected object is not what GDI
        // does with fonts, which programs delete while a DC still holds them.
        if (fontHeldSomewhere(object)) {
            font->deleted = true;
            return TRUE;
        }
    } else if (!std::holds_alternative<Palette>(*found) && !std::holds_alternative<Region>(*found)) {
        return FALSE;
    }
    removeObject(object);
    return TRUE;
}
