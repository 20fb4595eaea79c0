// The module's readers: the probe, the load driver and the entry kinds they both walk. Plain
// functions over the host's records; each returns 1 or the first failure, passed up unchanged.
// They keep no state of their own: calls on different requests may run on several threads at once.
#pragma once

#include <cstdint>

#include "abi/host_records.h"
#include "clip/clip_layout.h"
#include "dib/dib_layout.h"

struct ReadableFiles;

// Probe (fltInfo): reads through the host's handle, never opens or closes it.
FilterResult probeFile(const ReadableFiles& readable, InfoRequest* request);
FilterResult probeDirectory(const ReadableFiles& readable, const ClipDirLayout& layout,
                            const ClipFileHeader& header, InfoRequest* request);
// Describes the first entry, of any kind the readers decode, that can be described; its result,
// or the first failure when none can be, or FILTER_ERR_FORMAT when there is no such entry.
// Running out of memory ends the search.
FilterResult describeAnyEntry(const ReadableFiles& readable, const ClipDirLayout& layout,
                              const uint8_t* directory, uint16_t entryCount, InfoRequest* request);
// What every entry kind's describe fills in: the picture's size and depth, its uncompressed
// bottom-up blue-first rows, and their image size.
void describePicture(FileInfoRecord* info, int32_t width, int32_t height, int32_t bitsPerPixel);

// Load (fltLoad): opens the named file and decodes every entry it can, in directory order.
FilterResult loadFile(const ReadableFiles& readable, LoadRequest* request);
FilterResult readDirectory(uint8_t* directory, int32_t handle, const ClipDirLayout& layout,
                           uint16_t entryCount);
// Reads entries first to entryCount - 1 from where the handle stands.
FilterResult readDirectoryFrom(uint8_t* directory, int32_t handle, const ClipDirLayout& layout,
                               uint32_t first, uint16_t entryCount);

// The palettes of one load. Each entry puts a palette of its own in the target; the one the
// last entry put there is unseen until a row goes out with it.
struct LoadPalettes {
    HPALETTE unseen = nullptr;
};
// Puts an entry's palette in the target, first deleting the one it replaces if no row went out
// with it: the host would never learn of that one.
void setTargetPalette(LoadRequest* request, LoadPalettes* palettes, HPALETTE palette);
// Hands row rowIndex of rowCount to RowCallback, with its first- and last-row flags.
FilterResult deliverRow(LoadRequest* request, LoadPalettes* palettes, const uint8_t* row, int32_t rowIndex,
                        int32_t rowCount);

// The entry kinds, each a describe and a load in a file of its own, listed in the table of
// entry_kinds.cpp.

// text_entry.cpp: CF_TEXT entries, drawn black on white into a one-bit picture the size of the
// text in the screen's default font.
FilterResult probeTextEntry(const ClipDirEntry& entry, InfoRequest* request);
FilterResult renderTextClip(LoadRequest* request, LoadPalettes* palettes, int32_t handle,
                            const ClipDirEntry& entry);

// dib_entry.cpp: CF_DIB entries, their rows delivered as stored.
FilterResult probeDibEntry(const ClipDirEntry& entry, InfoRequest* request);
FilterResult decodeDibEntry(LoadRequest* request, LoadPalettes* palettes, int32_t handle,
                            const ClipDirEntry& entry);
FilterResult readDibHeader(DibHeader* header, int32_t handle, uint32_t dataOffset);
FilterResult readColorTable(uint8_t* table, int32_t handle, uint32_t dataOffset, uint32_t colourCount);
FilterResult createDibPalette(const DibHeader& header, const uint8_t* table, uint32_t colourCount,
                              HPALETTE* palette);
FilterResult deliverDibRows(LoadRequest* request, LoadPalettes* palettes, int32_t handle,
                            const ClipDirEntry& entry, const DibHeader& header, uint32_t colourCount,
                            HPALETTE palette);

// any_dib_entry.cpp: CF_DIB and CF_DIBV5 entries of every header size, compression and row
// order, as the second module reads them; a DIB the designed reader reads is read by it.
FilterResult probeAnyDibEntry(const ClipDirEntry& entry, InfoRequest* request);
FilterResult decodeAnyDibEntry(LoadRequest* request, LoadPalettes* palettes, int32_t handle,
                               const ClipDirEntry& entry);

// wide_text_entry.cpp: CF_UNICODETEXT and CF_OEMTEXT entries, drawn with the wide-character call.
FilterResult probeUnicodeTextEntry(const ClipDirEntry& entry, InfoRequest* request);
FilterResult renderUnicodeTextClip(LoadRequest* request, LoadPalettes* palettes, int32_t handle,
                                   const ClipDirEntry& entry);
FilterResult renderOemTextClip(LoadRequest* request, LoadPalettes* palettes, int32_t handle,
                               const ClipDirEntry& entry);

// bitmap_entry.cpp: CF_BITMAP and CF_DSPBITMAP entries, device-dependent bitmaps made DIB rows.
FilterResult probeBitmapEntry(const ClipDirEntry& entry, InfoRequest* request);
FilterResult decodeBitmapEntry(LoadRequest* request, LoadPalettes* palettes, int32_t handle,
                               const ClipDirEntry& entry);

// metafile_entry.cpp: CF_METAFILEPICT and CF_DSPMETAFILEPICT entries, a Windows metafile played
// with GDI onto a white 24-bit picture of the size its METAFILEPICT or its window gives.
FilterResult probeMetafileEntry(const ClipDirEntry& entry, InfoRequest* request);
FilterResult drawMetafileEntry(LoadRequest* request, LoadPalettes* palettes, int32_t handle,
                               const ClipDirEntry& entry);

// enhanced_metafile_entry.cpp: CF_ENHMETAFILE and CF_DSPENHMETAFILE entries, an enhanced metafile
// played with GDI onto a white 24-bit picture of the size its header's frame or bounds gives.
FilterResult probeEnhancedMetafileEntry(const ClipDirEntry& entry, InfoRequest* request);
FilterResult drawEnhancedMetafileEntry(LoadRequest* request, LoadPalettes* palettes, int32_t handle,
                                       const ClipDirEntry& entry);

// The first entry of this format in the file the handle reads, its directory read anew;
// FILTER_ERR_FORMAT when there is none, FILTER_ERR_READ when the directory cannot be read.
FilterResult findClipEntry(int32_t handle, uint32_t formatCode, ClipDirEntry* found);

// Reads count bytes at offset, an offset worked out in 64 bits: one that the 32-bit file layout
// cannot reach is a short read.
FilterResult readAt(int32_t handle, uint64_t offset, void* buffer, uint32_t count);
// Whether a block's last byte can be read, checked before a buffer is sized by its length.
bool blockIsReadable(int32_t handle, uint64_t offset, uint64_t length);
