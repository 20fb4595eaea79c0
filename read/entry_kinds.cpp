// One row for each kind of entry the module decodes; each kind's describe and load live in a
// file of their own (text_entry.cpp, dib_entry.cpp).
#include "read/entry_kinds.h"

#include "clip/clip_formats.h"

namespace {

constexpr EntryKind ENTRY_KINDS[] = {
    {CF_TEXT, probeTextEntry, renderTextClip},
    {CF_DIB, probeDibEntry, decodeDibEntry},
};

}  // namespace

const EntryKind* findEntryKind(uint16_t formatCode)
{
    for (const EntryKind& kind : ENTRY_KINDS) {
        if (kind.formatCode == formatCode) return &kind;
    }
    return nullptr;
}
