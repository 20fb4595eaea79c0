// Variants of the library's DIB calls for callers that know how long each buffer is, as the
// metafile players do: a DIB from a record is drawn only as far as the record holds it. These are
// not Win32 calls, so windows.h does not declare them; the library exports them beside it.
//
// Any thread may make any of these calls at once, as the Win32 calls.
#pragma once

#include <windows.h>

#include <cstdint>

// StretchDIBits, with the info block (header, masks, colour table) infoBytes long and the rows
// bitsBytes long. An info block that does not fit fails (0); rows past bitsBytes are not drawn.
WIN32_API int WINAPI win32StretchDIBitsChecked(HDC dc, int xDest, int yDest, int destWidth, int destHeight,
                                               int xSrc, int ySrc, int srcWidth, int srcHeight,
                                               const void* bits, uint64_t bitsBytes, const void* info,
                                               uint64_t infoBytes, UINT usage, DWORD rop);
// SetDIBitsToDevice, the same way: bits holds lines scan lines from startScan, as far as
// bitsBytes reaches.
WIN32_API int WINAPI win32SetDIBitsToDeviceChecked(HDC dc, int xDest, int yDest, DWORD width, DWORD height,
                                                   int xSrc, int ySrc, UINT startScan, UINT lines,
                                                   const void* bits, uint64_t bitsBytes, const void* info,
                                                   uint64_t infoBytes, UINT usage);
// CreateDIBPatternBrushPt from a packed DIB of bytes bytes; null when the DIB does not fit.
WIN32_API HBRUSH WINAPI win32CreateDIBPatternBrushChecked(const void* packedDib, uint64_t bytes, UINT usage);
// Where the rows of a packed DIB of bytes bytes start, after its header, masks and colour table
// (WORDs for DIB_PAL_COLORS): FALSE when those do not fit in it or GDI would not draw it.
WIN32_API BOOL WINAPI win32PackedDibBitsOffset(const void* packedDib, uint64_t bytes, UINT usage,
                                               uint64_t* offset);
