// The module's export table: DllMain, fltInfo, fltLoad and fltSave. The module keeps no state.
// Both modules are built from this file: the build names, as MODULE_READS, the table of
// read/entry_kinds.h that says which files the module reads.
#include "filter/entry_points.h"

#include "read/entry_kinds.h"
#include "read/readers.h"
#include "write/writer.h"

#ifndef MODULE_READS
#error "the build names the table of files this module reads as MODULE_READS"
#endif

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

FilterResult FILTER_CALL fltInfo(InfoRequest* request) { return probeFile(MODULE_READS, request); }

FilterResult FILTER_CALL fltLoad(LoadRequest* request) { return loadFile(MODULE_READS, request); }

FilterResult FILTER_CALL fltSave(SaveRequest* request) { return saveFile(request); }
}
