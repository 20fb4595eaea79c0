// Probing one file as a host does: open it through the kernel, ask fltInfo, list its directory.
// Any thread may probe at once through one shared FilterModule: each probe opens its own handle.
#pragma once

#include <filesystem>
#include <string>

#include "abi/host_records.h"
#include "host/toolkit/clip_directory.h"
#include "host/toolkit/filter_module.h"

namespace toolkit {

struct ProbeReport {
    int32_t result = 0;     // fltInfo's result, or HOST_ERR_OPEN when the file would not open
    std::string detail;     // the system's reason for HOST_ERR_OPEN; empty otherwise
    FileInfoRecord info{};  // as fltInfo left it; meaningful when result is FILTER_OK
    ClipDirectory directory;
    // The resolution stored in the DIB header of the entry the probe described, which the
    // probe does not report; 0 when unknown, and always for a text entry.
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    // Of that entry's DIB header: its stored depth, and whether the second module decodes its
    // rows (run lengths, bit fields, 16 or 32 bits, top-down, another header size) rather than
    // handing them over as stored. 0 and false for an entry that is no DIB.
    uint32_t dibStoredBits = 0;
    bool dibDecoded = false;
    // Whether the module reads the layout of a later Windows at all; found out only when such a
    // file was refused as no clipboard file it reads, to say which of the two is true.
    bool laterLayoutsRead = false;

    // What went wrong, in words, for a report or an error line.
    std::string failureText() const;
    // Whether the picture is an 8-bit device-dependent bitmap in a file without a CF_PALETTE:
    // then only Windows' twenty reserved colours of its palette are known, and the rest guessed.
    bool coloursGuessed() const;
};

ProbeReport probeFile(const FilterModule& module, const std::filesystem::path& file);

// The entry fltInfo describes: the first CF_TEXT or CF_DIB entry, or, in a file with neither, the
// first of the kinds only the second module reads (its fallback, when that entry describes); null
// when there is none.
const ClipDirEntry* describedEntry(const std::vector<ClipDirEntry>& entries);

}  // namespace toolkit
