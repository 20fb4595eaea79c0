// What the picture readers share: the size check made from a header, compositing over white,
// growing a buffer with the bytes that arrive, and the readers themselves, which the table of
// input formats names and a BMP holding a PNG or a JPEG hands its source on to. Private to the
// readers. Plain functions: any thread may call them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/toolkit/picture.h"

namespace images {

class ByteSource;

[[noreturn]] void failInput(const std::string& what);

// The limit on the picture's pixel bytes is the one a load has, so whatever is read can be
// loaded again; the limit on its pixels is the source's. Both are checked from the header,
// before anything is allocated for the pixels.
void checkPixelBytes(const ByteSource& source, int32_t width, int32_t height, int32_t bits);

// Colour c seen through alpha a over a white background.
inline uint8_t overWhite(uint8_t c, uint8_t a)
{
    return static_cast<uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
}

// Makes bytes size long, its capacity growing at most to whole (what the header says will come):
// doubling while it is under an eighth of the whole, then the whole, so that memory follows the
// bytes that have arrived within a factor of eight and growing never holds more than 1.125 times
// the whole.
void growTo(std::vector<uint8_t>& bytes, size_t size, size_t whole);

// How many bytes are read and stored at a time where a file holds many.
constexpr size_t READ_CHUNK = size_t{1} << 20;

// Each reader reads from where the source stands, in its own file.
toolkit::Picture decodePng(ByteSource& source);
toolkit::Picture decodeBmp(ByteSource& source);
toolkit::Picture decodeJpeg(ByteSource& source);
toolkit::Picture decodeGif(ByteSource& source);

}  // namespace images
