// Result codes that the host itself reports, for failures the module and the kernel cannot
// have caused or cannot name. Far below the module's and kernel's codes so none can collide.
// Constants only: any thread may use them.
#pragma once

#include <cstdint>

constexpr int32_t HOST_ERR_OPEN = -1001;        // the host could not open the input file
constexpr int32_t HOST_ERR_MODULE = -1002;      // the filter module could not be loaded
constexpr int32_t HOST_ERR_ROW_RANGE = -1003;   // a row arrived outside the target bitmap
constexpr int32_t HOST_ERR_CALLBACK = -1004;    // a row arrived with arguments the host never gave
constexpr int32_t HOST_ERR_DEPTH = -1005;       // the probed bits per pixel cannot be loaded
constexpr int32_t HOST_ERR_EMPTY = -1006;       // the probed picture has no rows to load
constexpr int32_t HOST_ERR_TOO_LARGE = -1007;   // the probed picture is beyond the host's limit
constexpr int32_t HOST_ERR_INCOMPLETE = -1008;  // the load ended without filling the target
constexpr int32_t HOST_ERR_OUTPUT = -1009;      // the output file could not be written
constexpr int32_t HOST_ERR_INPUT = -1010;       // the input is not a picture file the host can read
