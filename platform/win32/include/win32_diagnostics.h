// Live objects of the win32 library, and faults it can be told to inject, for tests.
// Any thread may call these at once. A fault counts the calls of every thread together, so the
// nth call from any thread fails.
#pragma once

#include <windows.h>

struct Win32ObjectCounts {
    int32_t DCs;  // screen DCs not yet released, memory DCs not yet deleted
    int32_t Bitmaps;
    int32_t Palettes;
    int32_t LocalBlocks;
    int32_t DrawingObjects;  // pens, brushes, regions and Windows metafiles, the stock ones left out
    int32_t EnhMetafiles;
};

enum Win32Fault : int32_t {
    WIN32_FAULT_LOCAL_ALLOC,         // LocalAlloc returns NULL
    WIN32_FAULT_CREATE_PALETTE,      // CreatePalette returns NULL
    WIN32_FAULT_GET_DC,              // GetDC returns NULL
    WIN32_FAULT_CREATE_DC,           // CreateCompatibleDC returns NULL
    WIN32_FAULT_CREATE_DIB_SECTION,  // CreateDIBSection returns NULL
    WIN32_FAULT_COUNT
};

WIN32_API Win32ObjectCounts win32ObjectCounts(void);
// The nth call of that function from now fails (1 = the next one); 0 disarms it.
WIN32_API void win32FailNth(Win32Fault fault, uint32_t nth);
WIN32_API void win32ClearFaults(void);
// How many of the default font's 256 glyphs this process has rendered so far.
WIN32_API int32_t win32GlyphsRendered(void);

// Windows metafiles: how many records PlayMetaFile has skipped in this process so far, every
// thread's together: records of functions the player does not draw, and records too short for
// their parameters or naming no object.
WIN32_API uint32_t win32MetafileRecordsSkipped(void);
// How many records the calling thread's last PlayEnhMetaFile skipped as of kinds it does not play.
WIN32_API uint32_t win32EnhMetafileRecordsSkipped(void);
