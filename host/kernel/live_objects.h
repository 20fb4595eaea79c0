// How many files, bitmaps and bitmap DCs the kernel has open, for its diagnostics.
#pragma once

#include "host/kernel/kernel_diagnostics.h"

namespace krn {

int32_t openFileCount();
// Bitmaps and DCs together, from one lock, so the two agree with each other.
KernelCounts bitmapCounts();

}  // namespace krn
