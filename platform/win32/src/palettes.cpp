// Logical palettes.
#include <windows.h>

#include <algorithm>

#include "faults.h"
#include "object_registry.h"

using namespace win32;

HPALETTE WINAPI CreatePalette(const LOGPALETTE* palette)
{
    if (faultFires(WIN32_FAULT_CREATE_PALETTE) || !palette || palette->palNumEntries == 0) {
        return nullptr;
    }
    return failOnNoMemory<HPALETTE>(nullptr, [&] {
        const PALETTEENTRY* first = palette->palPalEntry;
        Palette made{std::vector<PALETTEENTRY>(first, first + palette->palNumEntries)};
        auto lock = lockObjects();
        return static_cast<HPALETTE>(addObject(std::move(made)));
    });
}

// With no entries buffer, the number of entries the palette has.
UINT WINAPI GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries)
{
    auto lock = lockObjects();
    const auto* found = findObject<Palette>(palette);
    if (!found) {
        return 0;
    }
    UINT size = static_cast<UINT>(found->entries.size());
    if (!entries) {
        return size;
    }
    if (start >= size) {
        return 0;
    }
    UINT copied = std::min(count, size - start);
    std::copy_n(found->entries.begin() + start, copied, entries);
    return copied;
}
