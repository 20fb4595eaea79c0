// The kernel's fault hooks: each operation asks whether its nth call has come.
// Any thread may ask at once: exactly one call fails each time a fault is armed.
#pragma once

#include "host/kernel/kernel_diagnostics.h"

namespace krn {

// True when this call of the operation behind `fault` is the one a test asked to fail.
bool faultFires(KernelFault fault);

}  // namespace krn
