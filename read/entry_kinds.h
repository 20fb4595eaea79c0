// What a module built from these readers reads: the clipboard file layouts it accepts and the
// kinds of directory entry it decodes, one row each, naming the format code, how fltInfo
// describes such an entry and how fltLoad delivers it. Entries of any other format are passed
// over. The tables are constant: any thread may look them up at any time.
//
// Which entry is the picture: the first entry of a first-choice kind (CF_TEXT, CF_DIB, the
// kinds the module was designed for), and a load then delivers every first-choice entry in
// directory order, one pass each. A module that reads further kinds falls back, when there is
// no such entry or it cannot be described, to the first entry of any kind that can be, and a
// load delivers that entry alone.
#pragma once

#include <cstdint>

#include "read/readers.h"

struct EntryKind {
    uint32_t formatCode;
    // Fills the host's FileInfoRecord for the picture the entry loads as.
    FilterResult (*describe)(const ClipDirEntry& entry, InfoRequest* request);
    // Puts the entry's palette in the target and hands its rows to RowCallback.
    FilterResult (*load)(LoadRequest* request, LoadPalettes* palettes, int32_t handle,
                         const ClipDirEntry& entry);
};

struct ReadableFiles {
    const uint16_t* identifiers;  // of the layouts accepted
    uint32_t identifierCount;
    const EntryKind* kinds;  // the first-choice kinds first
    uint32_t kindCount;
    uint32_t firstChoiceCount;

    bool readsBeyondFirstChoice() const { return kindCount > firstChoiceCount; }
};

template <typename T, uint32_t N> constexpr uint32_t countOf(const T (&)[N]) { return N; }

// mfclp12n reads what it was designed to: Windows 3.x files, their CF_TEXT and CF_DIB entries.
extern const ReadableFiles DESIGNED_FILES;
// mfclp12x reads every clipboard file this code knows: the Windows NT layouts too.
extern const ReadableFiles EVERY_CLIP_FILE;

// The layout of a file with this identifier, or null for a file these readers refuse.
const ClipDirLayout* findLayout(const ReadableFiles& readable, uint16_t identifier);
// The row for an entry of this format, or null for one these readers pass over.
const EntryKind* findEntryKind(const ReadableFiles& readable, uint32_t formatCode);
// The same among the first-choice kinds only.
const EntryKind* findFirstChoiceKind(const ReadableFiles& readable, uint32_t formatCode);
