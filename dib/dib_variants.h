// The DIB headers other than the 40-byte BITMAPINFOHEADER that BMP files hold, read into the
// 40-byte header's fields (dib_layout.h) by dib_codec.h, all integers little-endian and unaligned:
//
//   BITMAPCOREHEADER (12 bytes, OS/2 1.x)  size, width, height (16-bit, unsigned), planes,
//                                          bits per pixel; colour table entries of 3 bytes
//   OS/2 2.x headers (16 to 64 bytes)      the 40-byte header's fields as far as they reach
//   BITMAPV2 to V5 (52 to 124 bytes)       the 40-byte header's fields, then the red, green,
//                                          blue and (from 56 bytes) alpha masks
//
// The masks of a 40-byte header compressed as bit fields follow it, where the longer headers
// hold theirs. Plain functions over plain values: any thread may call any of them.
#pragma once

#include <array>
#include <cstdint>

#include "dib/dib_codec.h"

// The colour masks just after the 40 bytes of a BITMAPINFOHEADER's fields: red, green, blue and,
// when count is 4, alpha (else 0).
std::array<uint32_t, 4> decodeDibMasks(const uint8_t* bytes, uint32_t count);
