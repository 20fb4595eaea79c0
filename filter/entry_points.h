// The module's exported operations, as a host that links them directly declares them. A host
// that loads the module finds them by name (or, on Windows, by ordinal) instead.
// The module keeps no state: any thread may call any of them at once, each on its own request.
#pragma once

#include "abi/host_records.h"

#if defined(_WIN32)
#define FILTER_EXPORT  // the .def file names the exports and their ordinals
#else
#define FILTER_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
FILTER_EXPORT BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);
FILTER_EXPORT FilterResult FILTER_CALL fltInfo(InfoRequest* request);
FILTER_EXPORT FilterResult FILTER_CALL fltLoad(LoadRequest* request);
FILTER_EXPORT FilterResult FILTER_CALL fltSave(SaveRequest* request);
}
