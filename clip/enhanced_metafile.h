// The header of an enhanced metafile (CF_ENHMETAFILE), as far as sizing its picture needs it.
// All integers little-endian:
//
//   offset 0    record type (u32, 1 for the header), record size (u32, at least 88)
//   offset 8    rclBounds: left, top, right, bottom (i32 each), inclusive, in the pixels of the
//               device the metafile was made on
//   offset 24   rclFrame: the same, in hundredths of a millimetre
//   offset 40   signature (u32, the bytes " EMF")
//   offset 48   nBytes (u32): the whole metafile's length
//
// Plain functions over plain values: any thread may call any of them.
#pragma once

#include <cstdint>

#include "abi/host_records.h"

constexpr uint32_t EMF_HEADER_MIN_SIZE = 88;

// A picture's size in pixels: its frame shown at 96 pixels to the inch.
struct EmfPictureSize {
    int32_t width;
    int32_t height;
};

// The size of the metafile whose first `available` bytes (of a block of blockLength) are at
// bytes: from the frame, or from the bounds where the frame is empty or less than a pixel.
// FILTER_ERR_FORMAT when the header is no enhanced metafile's, claims more bytes than the block
// holds, or neither rectangle has a size.
FilterResult emfPictureSize(const uint8_t* bytes, uint32_t available, uint64_t blockLength,
                            EmfPictureSize* size);
