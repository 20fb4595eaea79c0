// The kinds of directory entry the module decodes: one row each, naming the format code, how
// fltInfo describes such an entry and how fltLoad delivers it. The probe describes the first
// entry that has a row; a load delivers every one, in directory order. Entries of any other
// format are passed over. The table is constant: any thread may look it up at any time.
#pragma once

#include <cstdint>

#include "read/readers.h"

struct EntryKind {
    uint16_t formatCode;
    // Fills the host's FileInfoRecord for the picture the entry loads as.
    FilterResult (*describe)(const ClipDirEntry& entry, InfoRequest* request);
    // Puts the entry's palette in the target and hands its rows to RowCallback.
    FilterResult (*load)(LoadRequest* request, LoadPalettes* palettes, int32_t handle,
                         const ClipDirEntry& entry);
};

// The row for an entry of this format, or null for one the module passes over.
const EntryKind* findEntryKind(uint16_t formatCode);
