// The library's fault hooks: each operation asks whether its nth call has come.
// Any thread may ask at once: exactly one call fails each time a fault is armed.
#pragma once

#include "win32_diagnostics.h"

namespace win32 {

// True when this call of the operation behind `fault` is the one a test asked to fail.
bool faultFires(Win32Fault fault);

}  // namespace win32
