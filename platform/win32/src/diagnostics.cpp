#include "win32_diagnostics.h"

#include <array>

#include "base/fault_countdown.h"
#include "faults.h"
#include "glyph_cache.h"
#include "local_memory.h"
#include "object_registry.h"

namespace win32 {
namespace {

std::array<base::FaultCountdown, WIN32_FAULT_COUNT>& countdowns()
{
    static std::array<base::FaultCountdown, WIN32_FAULT_COUNT> instance;
    return instance;
}

bool known(Win32Fault fault) { return fault >= 0 && fault < WIN32_FAULT_COUNT; }

}  // namespace

bool faultFires(Win32Fault fault) { return countdowns()[fault].fires(); }

}  // namespace win32

using namespace win32;

Win32ObjectCounts win32ObjectCounts(void)
{
    Win32ObjectCounts counts;
    {
        auto lock = lockObjects();
        counts = countObjects();
    }
    counts.LocalBlocks = countLocalBlocks();
    return counts;
}

void win32FailNth(Win32Fault fault, uint32_t nth)
{
    if (known(fault)) {
        countdowns()[fault].arm(nth);
    }
}

void win32ClearFaults(void)
{
    for (base::FaultCountdown& countdown : countdowns()) {
        countdown.arm(0);
    }
}

int32_t win32GlyphsRendered(void)
{
    GlyphCache* cache = glyphCache();
    return cache ? cache->renderedCount() : 0;
}
