// What the second module reads: every layout, the designed module's kinds as its first
// choices, and then every other kind it can draw.
#include "clip/clip_formats.h"
#include "read/entry_kinds.h"

namespace {

constexpr EntryKind EVERY_KIND[] = {
    // The first choices: as the designed module reads them, and every other DIB besides.
    {CF_TEXT, probeTextEntry, renderTextClip},
    {CF_DIB, probeAnyDibEntry, decodeAnyDibEntry},
    // Then the rest, the picture of a file that has no first choice to draw.
    {CF_BITMAP, probeBitmapEntry, decodeBitmapEntry},
    {CF_DSPBITMAP, probeBitmapEntry, decodeBitmapEntry},
    {CF_METAFILEPICT, probeMetafileEntry, drawMetafileEntry},
    {CF_DSPMETAFILEPICT, probeMetafileEntry, drawMetafileEntry},
    {CF_ENHMETAFILE, probeEnhancedMetafileEntry, drawEnhancedMetafileEntry},
    {CF_DSPENHMETAFILE, probeEnhancedMetafileEntry, drawEnhancedMetafileEntry},
    {CF_DIBV5, probeAnyDibEntry, decodeAnyDibEntry},
    {CF_UNICODETEXT, probeUnicodeTextEntry, renderUnicodeTextClip},
    {CF_OEMTEXT, probeTextEntry, renderOemTextClip},  // one byte a character, as CF_TEXT
    {CF_DSPTEXT, probeTextEntry, renderTextClip},
};

constexpr uint16_t EVERY_LAYOUT[] = {CLIP_FILE_ID, NT_CLIP_FILE_ID, NT5_CLIP_FILE_ID};
constexpr uint32_t FIRST_CHOICES = 2;  // CF_TEXT and CF_DIB

}  // namespace

const ReadableFiles EVERY_CLIP_FILE = {EVERY_LAYOUT, countOf(EVERY_LAYOUT), EVERY_KIND, countOf(EVERY_KIND),
                                       FIRST_CHOICES};
