// A clipboard file's directory as the host lists it: header, then every entry it could read.
#pragma once

#include <cstdint>
#include <vector>

#include "clip/clip_layout.h"
#include "host/toolkit/kernel_file.h"

// The identifiers later Windows versions gave their own clipboard files, which hold 32-bit
// directories this module does not read.
constexpr uint16_t NT_CLIP_FILE_ID = 0xC351;
constexpr uint16_t NT5_CLIP_FILE_ID = 0xC352;

struct ClipDirectory {
    uint16_t identifier = 0;  // the header's first two bytes, when there were two
    bool isClipFile = false;  // the header was read and carries the clipboard identifier
    uint16_t entryCount = 0;  // as the header states it
    std::vector<ClipDirEntry> entries;

    // Every entry the header promises was read.
    bool complete() const { return isClipFile && entries.size() == entryCount; }
};

ClipDirectory readClipDirectory(const KernelFile& file);
