// The depths a DIB section can be made at: those CreateDIBSection takes for an uncompressed
// (BI_RGB) bitmap. The kernel makes every bitmap it hands out as a section, and the Win32
// stand-in makes sections at these depths and no other, so both ask this one rule. It is wider
// than the depths a clipboard file stores, which clip/clip_layout.h's savedBitsPerPixel decides.
// Safe to call from several threads at once: it reads nothing but its argument.
#pragma once

#include <cstdint>

inline bool dibSectionDepth(int32_t bitsPerPixel)
{
    switch (bitsPerPixel) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: return true;
    default: return false;
    }
}
