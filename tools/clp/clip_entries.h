// What each entry of a clipboard file is, as clp info lists it and clp extract writes it, and
// stored names made safe to be part of a file name.
// Plain functions: any thread may call them at once; entryIsRead opens a memory file of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "clip/clip_layout.h"
#include "host/toolkit/clip_directory.h"
#include "host/toolkit/filter_module.h"
#include "host/toolkit/kernel_file.h"

namespace clp {

enum class EntryKind {
    Bitmap,            // CF_BITMAP, CF_DSPBITMAP: drawn by the module
    Dib,               // CF_DIB, CF_DIBV5: drawn by the module
    Text,              // CF_TEXT, CF_OEMTEXT, CF_UNICODETEXT, CF_DSPTEXT
    Metafile,          // CF_METAFILEPICT, CF_DSPMETAFILEPICT: a Windows metafile
    EnhancedMetafile,  // CF_ENHMETAFILE, CF_DSPENHMETAFILE
    Palette,           // CF_PALETTE
    Locale,            // CF_LOCALE
    Picture,           // a private format named for a picture file it holds: PNG, JFIF, GIF, image/...
    Rtf,               // "Rich Text Format"
    Html,              // "HTML Format"
    Data,              // anything else
};

EntryKind entryKindOf(const toolkit::ClipDirectory& directory, const ClipDirEntry& entry);

// "bitmap", "dib", "text", "metafile", "palette", "locale", "picture", "rtf", "html", "data".
std::string_view kindName(EntryKind kind);

// Whether the entry is of a kind the module may draw: a bitmap, a DIB, a text or a metafile,
// Windows or enhanced.
bool isDrawnKind(EntryKind kind);

// Whether the module draws the entry: a file holding just it (and the file's first CF_PALETTE,
// for a CF_BITMAP) probes with FILTER_OK. Only bitmaps, DIBs, texts and metafiles are asked
// about; the module draws nothing else.
bool entryIsRead(const toolkit::FilterModule& module, const toolkit::KernelFile& file,
                 const toolkit::ClipDirectory& directory, size_t index);

// The most bytes of a stored name that go into a file name.
constexpr size_t SAFE_NAME_BYTES = 64;

// A stored name (UTF-8) as part of a file name: path separators, dots, colons, control
// characters and bytes that are not UTF-8 each become "_", and the name is cut to
// SAFE_NAME_BYTES at a character's end, so that it names no other folder, hides no file and
// cannot be told apart from the dots of the name around it.
std::string safeName(std::string_view storedName);

}  // namespace clp
