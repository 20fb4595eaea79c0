// Deleting GDI objects of any kind.
#include <windows.h>

#include "object_registry.h"

using namespace win32;

// Palettes and bitmaps that no DC holds. DCs have DeleteDC and ReleaseDC; stock objects stay.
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
    } else if (!std::holds_alternative<Palette>(*found)) {
        return FALSE;
    }
    removeObject(object);
    return TRUE;
}
