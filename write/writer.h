// The module's writer: fltSave's clipboard file of one CF_DIB entry. Plain functions over the
// host's records; each returns 1 or the first failure, passed up unchanged.
// It keeps no state of its own: saves of different requests may run on several threads at once.
#pragma once

#include <cstdint>

#include "abi/host_records.h"

// The save (fltSave): lets the host convert, writes the file front to back in one pass, and
// calls FinishCallback exactly once whenever PrepareCallback was called.
FilterResult saveFile(SaveRequest* request);
