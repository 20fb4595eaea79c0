// What the tests can see of the platform below the module and the kernel. The Linux stand-in
// counts its live objects of each kind and can be told to fail a call; real GDI (Windows, and
// Wine running the Windows build) counts only all of a process's GDI objects together, and
// gives no way to make a call fail.
#pragma once

#include <cstdint>
#include <ostream>

#include <windows.h>

#if defined(_WIN32)
#include <gtest/gtest.h>
#else
#include <win32_diagnostics.h>
#endif

namespace fixture {

struct PlatformObjects {
#if defined(_WIN32)
    int32_t gdiObjects;  // the system's count for this process; Wine's is always 0
#else
    int32_t dcs, bitmaps, palettes, localBlocks, drawingObjects, enhMetafiles;
#endif
    bool operator==(const PlatformObjects&) const = default;
};

inline PlatformObjects platformObjects()
{
#if defined(_WIN32)
    return {static_cast<int32_t>(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS))};
#else
    const Win32ObjectCounts counts = win32ObjectCounts();
    return {counts.DCs,         counts.Bitmaps,        counts.Palettes,
            counts.LocalBlocks, counts.DrawingObjects, counts.EnhMetafiles};
#endif
}

inline void PrintTo(const PlatformObjects& o, std::ostream* os)
{
#if defined(_WIN32)
    *os << "GDI objects " << o.gdiObjects;
#else
    *os << "DCs " << o.dcs << ", bitmaps " << o.bitmaps << ", palettes " << o.palettes << ", local blocks "
        << o.localBlocks << ", pens, brushes, regions and metafiles " << o.drawingObjects
        << ", enhanced metafiles " << o.enhMetafiles;
#endif
}

#if defined(_WIN32)
// Whether a palette handle still names a live palette: how a test on real GDI, which counts no
// palettes, sees that one it knows of was deleted.
inline bool isLivePalette(HPALETTE palette) { return GetObjectType(palette) == OBJ_PAL; }
#endif

// Whether tests can make the platform's calls fail (win32FailNth); the reason when they cannot.
#if defined(_WIN32)
constexpr bool PLATFORM_FAULTS = false;
#else
constexpr bool PLATFORM_FAULTS = true;
#endif
constexpr const char* NO_PLATFORM_FAULTS = "real GDI cannot be made to fail a call";

inline void clearPlatformFaults()
{
#if !defined(_WIN32)
    win32ClearFaults();
#endif
}

}  // namespace fixture

#if defined(_WIN32)
// The stand-in's fault names, so that tests that arm them compile; such a test skips itself on
// Windows before it would arm one.
enum Win32Fault : int32_t {
    WIN32_FAULT_LOCAL_ALLOC,
    WIN32_FAULT_CREATE_PALETTE,
    WIN32_FAULT_GET_DC,
    WIN32_FAULT_CREATE_DC,
    WIN32_FAULT_CREATE_DIB_SECTION,
    WIN32_FAULT_COUNT
};
inline void win32FailNth(Win32Fault, uint32_t) { ADD_FAILURE() << fixture::NO_PLATFORM_FAULTS; }
#endif
