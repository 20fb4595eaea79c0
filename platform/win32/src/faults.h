// The library's fault hooks: each operation asks whether its nth call has come.
#pragma once

#include "win32_diagnostics.h"

namespace win32 {

// True when this call of the operation behind `fault` is the one a test asked to fail.
bool faultFires(Win32Fault fault);

}  // namespace win32
