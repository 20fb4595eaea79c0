// Compiled once per layout: the header asserts every offset for the width it is built for.
#include "abi/host_records.h"
#include "kernel/kernel.h"

// Taking the address of the save's Flags is an ordinary aligned pointer, warnings as errors.
uint32_t* saveFlags(SaveRequest* request) { return &request->Flags; }

static_assert(sizeof(void*) == 4 || sizeof(void*) == 8, "a 32-bit or 64-bit build");
