// What the designed module reads, and the look-ups both modules' tables share; the second
// module's table is in every_clip_file.cpp, so that the designed module links none of the kinds
// only the second reads. Each kind's describe and load live in a file of their own
// (text_entry.cpp, dib_entry.cpp, ...).
#include "read/entry_kinds.h"

#include "clip/clip_formats.h"

namespace {

constexpr EntryKind DESIGNED_KINDS[] = {
    {CF_TEXT, probeTextEntry, renderTextClip},
    {CF_DIB, probeDibEntry, decodeDibEntry},
};

constexpr uint16_t DESIGNED_LAYOUTS[] = {CLIP_FILE_ID};

const EntryKind* findAmong(const EntryKind* kinds, uint32_t count, uint32_t formatCode)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (kinds[i].formatCode == formatCode) return &kinds[i];
    }
    return nullptr;
}

}  // namespace

const ReadableFiles DESIGNED_FILES = {DESIGNED_LAYOUTS, countOf(DESIGNED_LAYOUTS), DESIGNED_KINDS,
                                      countOf(DESIGNED_KINDS), countOf(DESIGNED_KINDS)};

const ClipDirLayout* findLayout(const ReadableFiles& readable, uint16_t identifier)
{
    for (uint32_t i = 0; i < readable.identifierCount; ++i) {
        if (readable.identifiers[i] == identifier) return clipDirLayout(identifier);
    }
    return nullptr;
}

const EntryKind* findEntryKind(const ReadableFiles& readable, uint32_t formatCode)
{
    return findAmong(readable.kinds, readable.kindCount, formatCode);
}

const EntryKind* findFirstChoiceKind(const ReadableFiles& readable, uint32_t formatCode)
{
    return findAmong(readable.kinds, readable.firstChoiceCount, formatCode);
}
