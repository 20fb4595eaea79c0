// How many files, bitmaps and bitmap DCs the kernel has open, for its diagnostics.
// Each takes the lock of the table it counts, so any thread may call them at once.
#pragma once

#include "host/kernel/kernel_diagnostics.h"

namespace krn {

int32_t openFileCount();
// Bitmaps and DCs together, from one lock, so the two agree with each other.
KernelCounts bitmapCounts();

}  // namespace krn
