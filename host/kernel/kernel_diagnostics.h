// What the kernel has open, and faults it can be told to inject, for tests and the host.
// These are not part of what the filter imports.
// Any thread may call these at once. A fault counts the calls of every thread together, so the
// nth call from any thread fails; a row address is used as the bitmap is, by one thread at a time.
#pragma once

#include "kernel/kernel.h"

struct KernelCounts {
    int32_t Files;
    int32_t Bitmaps;
    int32_t DCs;
};

enum KernelFault : int32_t {
    KRN_FAULT_OPEN,             // krnOpen returns -1
    KRN_FAULT_READ,             // krnRead transfers half of what was asked (rounded down)
    KRN_FAULT_WRITE,            // krnWrite transfers half of what was asked (rounded down)
    KRN_FAULT_FLUSH,            // the system refuses the next buffered write: krnClose reports it
    KRN_FAULT_ALLOCATE_BITMAP,  // krnAllocateBitmap returns KRN_ERR_NOMEM
    KRN_FAULT_FILL_BITMAP,      // krnFillBitmap returns KRN_ERR_ARGUMENT
    KRN_FAULT_CREATE_DC,        // krnCreateBitmapDC returns 0
    KRN_FAULT_GET_ROW,          // krnGetBitmapRow returns KRN_ERR_ARGUMENT
    KRN_FAULT_COUNT
};

extern "C" {
KERNEL_API KernelCounts FILTER_CALL krnOpenCounts(void);
// The nth call of that operation from now fails (1 = the next one); 0 disarms it.
KERNEL_API void FILTER_CALL krnFailNth(KernelFault fault, uint32_t nth);
KERNEL_API void FILTER_CALL krnClearFaults(void);

// System read calls the kernel's files have made so far; two readings show how many calls a
// run of reads cost.
KERNEL_API uint64_t FILTER_CALL krnSystemReadCount(void);
// The pixels of row rowFromTop of a kernel bitmap, counted from the top of the picture as
// drawing sees it (row 0 is krnGetBitmapRow's row Height - 1); null for a row it does not have.
// Lets tests mark pixels without a drawing call.
KERNEL_API uint8_t* FILTER_CALL krnBitmapRowAddress(const BitmapDescriptor* bitmap, int32_t rowFromTop);
}
