// What a fuzz target checks after each input: every palette the module handed over is deleted
// by the target as a host would, and then nothing else the input made is still alive, in the
// platform (DCs, bitmaps, palettes, local blocks, pens, brushes, regions, metafiles) or in the kernel (files, bitmaps, DCs).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <win32_diagnostics.h>
#include <windows.h>

#include "host/kernel/kernel_diagnostics.h"

namespace fuzz {

struct LiveObjects {
    Win32ObjectCounts platform;
    KernelCounts kernel;
};

inline LiveObjects liveObjects() { return {win32ObjectCounts(), krnOpenCounts()}; }

// Aborts, saying what stayed alive, unless the counts are back where they were.
inline void requireReleased(const LiveObjects& before)
{
    const LiveObjects now = liveObjects();
    const Win32ObjectCounts& p = now.platform;
    const Win32ObjectCounts& b = before.platform;
    const KernelCounts& k = now.kernel;
    const KernelCounts& kb = before.kernel;
    if (p.DCs == b.DCs && p.Bitmaps == b.Bitmaps && p.Palettes == b.Palettes &&
        p.LocalBlocks == b.LocalBlocks && p.DrawingObjects == b.DrawingObjects && k.Files == kb.Files &&
        k.Bitmaps == kb.Bitmaps && k.DCs == kb.DCs)
        return;
    std::fprintf(
        stderr,
        "objects left alive after the input (before -> after): platform DCs %d -> %d, bitmaps %d -> %d, "
        "palettes %d -> %d, local blocks %d -> %d, drawing objects %d -> %d; kernel files %d -> %d, bitmaps "
        "%d -> %d, DCs %d -> %d\n",
        b.DCs, p.DCs, b.Bitmaps, p.Bitmaps, b.Palettes, p.Palettes, b.LocalBlocks, p.LocalBlocks,
        b.DrawingObjects, p.DrawingObjects, kb.Files, k.Files, kb.Bitmaps, k.Bitmaps, kb.DCs, k.DCs);
    std::abort();
}

// The distinct palette handles a load handed over: each one seen in a row callback's target,
// and the one the target holds when the load returns. The host owns them all.
class HandedPalettes {
public:
    HandedPalettes() = default;
    HandedPalettes(const HandedPalettes&) = delete;
    HandedPalettes& operator=(const HandedPalettes&) = delete;
    ~HandedPalettes() { deleteAll(); }

    void note(HPALETTE palette)
    {
        if (!palette) return;
        for (HPALETTE known : handles_)
            if (known == palette) return;
        handles_.push_back(palette);
    }

    // A handle that will not delete was deleted under the host by the module.
    void deleteAll()
    {
        for (HPALETTE palette : handles_) {
            if (!DeleteObject(palette)) {
                std::fprintf(stderr, "a palette the module handed over was no longer alive\n");
                std::abort();
            }
        }
        handles_.clear();
    }

private:
    std::vector<HPALETTE> handles_;
};

}  // namespace fuzz
