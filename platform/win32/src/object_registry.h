// Every live GDI object of the library, by handle.
//
// One registry serves the module, the kernel and the host, so a handle means the same thing to
// all of them, and a wrong or stale handle is simply not found. Handles are never reused.
// The registry itself is not guarded: every call holds lockObjects() while it uses it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

#include "win32_diagnostics.h"

namespace win32 {

struct ScreenDC {};

struct MemoryDC {
    HBITMAP selected;  // the stock bitmap until another is selected
};

struct DibSection {
    int32_t width;
    int32_t height;  // negative: top-down rows
    uint16_t bitsPerPixel;
    uint32_t bytesPerLine;
    std::unique_ptr<uint8_t[]> bits;
    std::vector<RGBQUAD> colours;  // for 8 bits per pixel or fewer
    HDC selectedInto = nullptr;    // the memory DC holding it; never set for the stock bitmap
    bool stock = false;
};

struct Palette {
    std::vector<PALETTEENTRY> entries;
};

using GdiObject = std::variant<ScreenDC, MemoryDC, DibSection, Palette>;

// Callers hold this lock for the whole of a call, so no other thread deletes what they use.
std::unique_lock<std::mutex> lockObjects();

// The functions below expect the lock to be held. addObject may throw std::bad_alloc.
HGDIOBJ addObject(GdiObject object);
GdiObject* findObject(const void* handle);
void removeObject(const void* handle);
// DCs, bitmaps (not the stock one) and palettes; LocalBlocks is left 0.
Win32ObjectCounts countObjects();
// The 1x1 one-bit bitmap every memory DC starts with; made on first use, never counted.
HBITMAP stockBitmap();

template <typename T> T* findObject(const void* handle)
{
    GdiObject* object = findObject(handle);
    return object ? std::get_if<T>(object) : nullptr;
}

// Runs body, turning an allocation failure into the call's failure result, since nothing may
// throw across the C interface.
template <typename Result, typename Body> Result failOnNoMemory(Result failure, Body body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return failure;
    }
}

}  // namespace win32
