// CF_METAFILEPICT entries: a METAFILEPICT, then a Windows metafile. Plain functions over bytes in
// memory, for the module and the host alike: any thread may call them at once.
#pragma once

#include <cstdint>

// The metafile's own header: type, its size in words, version, then sizes and counts.
constexpr uint32_t METAFILE_HEADER_SIZE = 18;
// Windows 3.x kept a 16-bit METAFILEPICT (mm, xExt, yExt, a 16-bit handle); 32-bit systems one
// of four 32-bit fields.
constexpr uint32_t METAFILEPICT16_SIZE = 8;
constexpr uint32_t METAFILEPICT32_SIZE = 16;
// The most bytes decodeMetafilePicture looks at.
constexpr uint32_t METAFILEPICT_PROBE_SIZE = METAFILEPICT32_SIZE + METAFILE_HEADER_SIZE;

struct MetafilePicture {
    int32_t mappingMode;
    int32_t xExt;  // in the mapping mode's units; HIMETRIC for the scalable modes
    int32_t yExt;
    uint32_t metafileOffset;  // where the metafile starts in the entry: 8 or 16
};

// Whether a metafile header starts the bytes: type 1 (memory) or 2 (disk), a header of 9 words,
// version 1.0 or 3.0.
bool isMetafileHeader(const uint8_t* bytes, uint64_t available);

// The METAFILEPICT at the start of an entry, told apart by where the metafile's header follows
// it: after 8 bytes for the 16-bit one, else after 16 for the 32-bit one. False when neither is.
bool decodeMetafilePicture(const uint8_t* bytes, uint64_t available, MetafilePicture* picture);

// The extent the metafile's first SETWINDOWEXT record sets, in its logical units, walking records
// by their sizes up to the end of the bytes, META_EOF or a record that does not fit. False when
// no such record comes first.
bool firstWindowExtent(const uint8_t* metafile, uint64_t size, int32_t* width, int32_t* height);
