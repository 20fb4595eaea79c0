/*
 * Keeps one countdown per kernel fault, armed from outside and consulted by kernel calls through
 * faultFires, and gathers the counts of open files, bitmaps and DCs.
 */
#include "host/kernel/kernel_diagnostics.h"

#include <array>

#include "base/fault_countdown.h"
#include "host/kernel/kernel_faults.h"
#include "host/kernel/live_objects.h"
#include "host/kernel/system_file.h"

namespace krn {
namespace {

std::array<base::FaultCountdown, KRN_FAULT_COUNT>& countdowns()
{
    static std::array<base::FaultCountdown, KRN_FAULT_COUNT> instance;
    return instance;
}

}  // namespace

bool faultFires(KernelFault fault) { return countdowns()[fault].fires(); }

}  // namespace krn

using namespace krn;

KernelCounts FILTER_CALL krnOpenCounts(void)
{
    // Files comes back zero and is filled next; each table is locked in turn, so the counts may
    // straddle a change.
    KernelCounts counts = bitmapCounts();
    counts.Files = openFileCount();
    return counts;
}

void FILTER_CALL krnFailNth(KernelFault fault, uint32_t nth)
{
    // Array indexing is unchecked, so an out-of-range fault is silently ignored here.
    if (fault >= 0 && fault < KRN_FAULT_COUNT) {
        countdowns()[fault].arm(nth);
    }
}

void FILTER_CALL krnClearFaults(void)
{
    for (base::FaultCountdown& countdown : countdowns()) {
        countdown.arm(0);
    }
}

uint64_t FILTER_CALL krnSystemReadCount(void) { return system::systemReadCount(); }
