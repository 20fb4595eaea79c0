// Screen and memory device contexts.
#include <windows.h>

#include <cstring>
#include <utility>
#include <vector>

#include "drawing_state.h"
#include "faults.h"
#include "object_registry.h"

using namespace win32;

namespace {

// A bitmap that leaves a DC is free to be deleted or selected elsewhere.
void releaseSelection(HBITMAP bitmap)
{
    if (auto* section = findObject<DibSection>(bitmap)) {
        section->selectedInto = nullptr;
    }
}

// The fonts a DC's states hold, to be let go once the DC is gone.
std::vector<HFONT> heldFonts(const DrawingContext& context)
{
    std::vector<HFONT> fonts{context.state.font};
    for (const DrawingState& saved : context.saved) fonts.push_back(saved.font);
    return fonts;
}

}  // namespace

HDC WINAPI GetDC(HWND window)
{
    if (faultFires(WIN32_FAULT_GET_DC) || window) {
        return nullptr;  // no windows exist here, only the screen
    }
    return failOnNoMemory<HDC>(nullptr, [] {
        auto lock = lockObjects();
        return static_cast<HDC>(addObject(ScreenDC{newDrawingContext()}));
    });
}

// A screen DC belongs to no window, so the window argument does not matter.
int WINAPI ReleaseDC(HWND, HDC dc)
{
    auto lock = lockObjects();
    auto* screen = findObject<ScreenDC>(dc);
    if (!screen) {
        return 0;
    }
    std::vector<HFONT> fonts = heldFonts(*screen);
    removeObject(dc);
    for (HFONT font : fonts) releaseFont(font);
    return 1;
}

HDC WINAPI CreateCompatibleDC(HDC)
{
    if (faultFires(WIN32_FAULT_CREATE_DC)) {
        return nullptr;
    }
    return failOnNoMemory<HDC>(nullptr, [] {
        auto lock = lockObjects();
        return static_cast<HDC>(addObject(MemoryDC{newDrawingContext(), stockBitmap()}));
    });
}

// Deletes a memory DC but not the bitmap selected into it. Screen DCs go back with ReleaseDC.
BOOL WINAPI DeleteDC(HDC dc)
{
    auto lock = lockObjects();
    auto* memory = findObject<MemoryDC>(dc);
    if (!memory) {
        return FALSE;
    }
    releaseSelection(memory->selected);
    std::vector<HFONT> fonts = heldFonts(*memory);
    removeObject(dc);
    for (HFONT font : fonts) releaseFont(font);
    return TRUE;
}

// Pens, brushes and fonts into any DC, regions as its clip; bitmaps only into memory DCs, one at a time.
HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object)
{
    auto lock = lockObjects();
    if (DrawingContext* context = findDrawingContext(dc)) {
        DrawingState& state = context->state;
        if (findObject<Pen>(object)) {
            return std::exchange(state.pen, static_cast<HPEN>(object));
        }
        if (findObject<Brush>(object)) {
            return std::exchange(state.brush, static_cast<HBRUSH>(object));
        }
        if (findObject<Font>(object)) {
            HFONT previous = std::exchange(state.font, static_cast<HFONT>(object));
            releaseFont(previous);
            return previous;
        }
        if (const auto* region = findObject<Region>(object)) {
            return failOnNoMemory<HGDIOBJ>(nullptr, [&] {
                state.clipped = true;
                state.clip = region->rects;
                return reinterpret_cast<HGDIOBJ>(intptr_t{regionType(state.clip)});
            });
        }
    }
    auto* memory = findObject<MemoryDC>(dc);
    auto* bitmap = findObject<DibSection>(object);
    if (!memory || !bitmap) {
        return nullptr;
    }
    HBITMAP previous = memory->selected;
    if (previous == object) {
        return previous;
    }
    if (bitmap->selectedInto) {
        return nullptr;
    }
    releaseSelection(previous);
    if (!bitmap->stock) {
        bitmap->selectedInto = dc;
    }
    memory->selected = static_cast<HBITMAP>(object);
    return previous;
}
