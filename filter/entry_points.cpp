// The module's export table: DllMain, fltInfo, fltLoad and fltSave. The module keeps no state.
#include "filter/entry_points.h"

#include "read/readers.h"
#include "write/writer.h"

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

FilterResult FILTER_CALL fltInfo(InfoRequest* request) { return probeFile(request); }

FilterResult FILTER_CALL fltLoad(LoadRequest* request) { return loadFile(request); }

FilterResult FILTER_CALL fltSave(SaveRequest* request) { return saveFile(request); }
}
