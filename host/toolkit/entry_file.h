// A clipboard file in memory that holds only some entries of another, so that the module, which
// reads the picture of a whole file, can be asked about one entry at a time.
// Any thread may make one at once, each from a KernelFile of its own.
#pragma once

#include <cstdint>
#include <span>

#include "clip/clip_layout.h"
#include "host/toolkit/kernel_file.h"
#include "host/toolkit/memory_file.h"

namespace toolkit {

// The header of a file with this identifier (3.x or NT layout), a directory of the entries in the
// order given, their names left empty in an NT file, and each entry's bytes read from file.
// Throws ToolkitError: FILTER_ERR_READ, in the module's words, when file ends before an entry
// does; HOST_ERR_TOO_LARGE when the whole would pass the memory file's limit; HOST_ERR_OPEN when
// the system makes no memory file.
MemoryFile entryFile(const KernelFile& file, uint16_t identifier, std::span<const ClipDirEntry> entries);

}  // namespace toolkit
