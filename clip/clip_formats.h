// The clipboard's format codes: the ones Windows defines, their standard names, and which of
// them the module decodes. Plain functions over plain values: any thread may call any of them.
#pragma once

#include <cstdint>
#include <string_view>

// windows.h spells the codes as macros of the same values; where it is not included, these do.
#ifndef CF_TEXT
#define CF_TEXT 1
#endif
#ifndef CF_BITMAP
#define CF_BITMAP 2
#endif
#ifndef CF_METAFILEPICT
#define CF_METAFILEPICT 3
#endif
#ifndef CF_OEMTEXT
#define CF_OEMTEXT 7  // text in the OEM character set, code page 437 on the systems that wrote these files
#endif
#ifndef CF_DIB
#define CF_DIB 8
#endif
#ifndef CF_PALETTE
#define CF_PALETTE 9
#endif
#ifndef CF_UNICODETEXT
#define CF_UNICODETEXT 13
#endif
#ifndef CF_ENHMETAFILE
#define CF_ENHMETAFILE 14
#endif
#ifndef CF_LOCALE
#define CF_LOCALE 16
#endif
#ifndef CF_DIBV5
#define CF_DIBV5 17
#endif
#ifndef CF_DSPTEXT
#define CF_DSPTEXT 0x81
#endif
#ifndef CF_DSPBITMAP
#define CF_DSPBITMAP 0x82
#endif
#ifndef CF_DSPMETAFILEPICT
#define CF_DSPMETAFILEPICT 0x83
#endif
#ifndef CF_DSPENHMETAFILE
#define CF_DSPENHMETAFILE 0x8E
#endif

// "CF_DIB" for 8 and so on; empty for a code that has no standard name.
std::string_view standardFormatName(uint32_t formatCode);

// Whether the module decodes an entry of this format: the first such entry of a file is the one
// the probe describes and a load's first pass delivers.
bool isDecodedFormat(uint32_t formatCode);
