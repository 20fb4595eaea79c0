// A clipboard file's directory as the host lists it: header, then every entry it could read.
// Any thread may list a directory at once, each through a KernelFile of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "clip/clip_layout.h"
#include "host/toolkit/kernel_file.h"

namespace toolkit {

struct ClipDirectory {
    uint16_t identifier = 0;  // the header's first two bytes, when there were two
    bool isClipFile = false;  // the header was read and carries a clipboard file's identifier
    uint16_t entryCount = 0;  // as the header states it
    std::vector<ClipDirEntry> entries;

    // Every entry the header promises was read.
    bool complete() const { return isClipFile && entries.size() == entryCount; }
    // An entry's stored name in UTF-8: a Windows 3.x name is Windows-1252, an NT name was UTF-16.
    std::string nameOf(const ClipDirEntry& entry) const;
    // The same, safe to print on a terminal: control characters as \xNN, a backslash as \\.
    std::string printableNameOf(const ClipDirEntry& entry) const;
};

ClipDirectory readClipDirectory(const KernelFile& file);

}  // namespace toolkit
