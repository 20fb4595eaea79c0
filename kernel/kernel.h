// The imaging kernel's operations that the filter imports (module MVKRN12n). On Windows they are
// imported by ordinal; the ordinals are in MVKRN12n.def beside this file.
//
// Results: 1 is success; a negative value is one of the kernel's errors below, which the filter
// passes back to its host unchanged. Offsets and byte counts are unsigned 32-bit, as the
// clipboard file layout stores them.
//
// Any thread may call any of these at once. Calls on one file handle take turns and share its
// position; handle numbers are reused as descriptors are, so none may be used once closed.
// Bitmap calls take one lock, which drawing through a bitmap's DC does not: one thread uses a
// bitmap at a time.
#pragma once

#include <cstdint>

#include "abi/host_records.h"

#if defined(_WIN32)
#if defined(MVKRN12N_BUILD)
#define KERNEL_API __declspec(dllexport)
#else
#define KERNEL_API __declspec(dllimport)
#endif
#else
#define KERNEL_API __attribute__((visibility("default")))
#endif

constexpr int32_t KRN_OK = 1;
constexpr int32_t KRN_ERR_NOMEM = -1;     // no memory for a bitmap or a file buffer
constexpr int32_t KRN_ERR_ARGUMENT = -2;  // a bad handle, bitmap, size or row index
constexpr int32_t KRN_ERR_IO = -3;        // the system refused a seek or a buffered write

// Open flags and permissions take the values of the Windows runtime's low-level open call.
constexpr int32_t KRN_O_RDONLY = 0x0000;
constexpr int32_t KRN_O_WRONLY = 0x0001;
constexpr int32_t KRN_O_RDWR = 0x0002;
constexpr int32_t KRN_O_APPEND = 0x0008;
constexpr int32_t KRN_O_CREAT = 0x0100;
constexpr int32_t KRN_O_TRUNC = 0x0200;
constexpr int32_t KRN_O_EXCL = 0x0400;
constexpr int32_t KRN_O_BINARY = 0x8000;
constexpr int32_t KRN_S_IREAD = 0x0100;
constexpr int32_t KRN_S_IWRITE = 0x0080;

constexpr int32_t KRN_SEEK_SET = 0;
constexpr int32_t KRN_SEEK_CUR = 1;
constexpr int32_t KRN_SEEK_END = 2;

// krnAllocateBitmap's second argument: a bitmap held in a device-independent section.
constexpr int32_t KRN_BITMAP_DIB = 1;

extern "C" {

// Files. A handle is a small non-negative integer; negative when the open failed.
KERNEL_API int32_t FILTER_CALL krnOpen(const char* path, int32_t openFlags, int32_t permission);
// 1, or KRN_ERR_IO when buffered writes could not all reach the file.
KERNEL_API int32_t FILTER_CALL krnClose(int32_t handle);
// Bytes transferred; any other number than asked is a short read or write.
KERNEL_API uint32_t FILTER_CALL krnRead(int32_t handle, void* buffer, uint32_t count);
KERNEL_API uint32_t FILTER_CALL krnWrite(int32_t handle, const void* buffer, uint32_t count);
// 1 or an error. Seeking past the end is allowed; the next read is then short.
KERNEL_API int32_t FILTER_CALL krnSeek(int32_t handle, uint32_t offset, int32_t origin);

// Bitmaps, stored bottom-up like a DIB: row 0 is the bottom row. colourTable holds colourCount
// four-byte entries (blue, green, red, 0). Fills Width, Height, BitsPerPixel, BytesPerLine,
// ViewPerspective and Order of the descriptor, and leaves Palette alone.
KERNEL_API int32_t FILTER_CALL krnAllocateBitmap(BitmapDescriptor* bitmap, int32_t kind, int32_t width,
                                                 int32_t height, int32_t planes, int32_t bitsPerPixel,
                                                 const void* colourTable, int32_t colourCount, int32_t flags,
                                                 int32_t reserved);
// colour is a Windows colour value 0x00BBGGRR; paletted bitmaps take the nearest table entry.
KERNEL_API int32_t FILTER_CALL krnFillBitmap(BitmapDescriptor* bitmap, uint32_t colour);
// A device context whose drawing lands in the bitmap; 0 on failure.
KERNEL_API HDC FILTER_CALL krnCreateBitmapDC(BitmapDescriptor* bitmap);
KERNEL_API void FILTER_CALL krnDeleteBitmapDC(HDC dc);
KERNEL_API void FILTER_CALL krnFreeBitmap(BitmapDescriptor* bitmap);
// Copies byteCount bytes of row rowIndex into buffer: the bitmap's own row, then zeros when more
// is asked than a row holds. 1 on success, an error below 1 otherwise.
KERNEL_API int32_t FILTER_CALL krnGetBitmapRow(const BitmapDescriptor* bitmap, void* buffer, int32_t rowIndex,
                                               int32_t byteCount);

// A palette from entryCount four-byte entries (blue, green, red, 0); null on failure.
KERNEL_API HPALETTE FILTER_CALL krnCreatePalette(const void* colourTable, int32_t entryCount);
}
