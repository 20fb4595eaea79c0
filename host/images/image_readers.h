// Picture files read into a picture to be saved, as a user hands them to clp encode: one reader
// for each format of the table in input_formats.h. What each reader makes of its format:
//
// PNG: a palette or grey picture without an alpha channel, not interlaced, keeps its samples as
// indices (2 bits become 4, 16-bit grey 8) of the colours they stand for; every other becomes
// 24-bit colour; rows top first; alpha (and a tRNS transparent colour) is composited over white;
// pHYs in pixels per metre gives the resolution. Such indices say nothing of a palette's order:
// the picture is saved as the same colours at 24 bits would be (Picture::paletteOrderKept).
// BMP: every header size (OS/2 1.x and 2.x, Windows 40 to 124 bytes); 1, 2, 4, 8, 16, 24 and 32
// bits per pixel, uncompressed, RLE8, RLE4, bit fields, or a JPEG or PNG inside; bottom-up or
// top-down; indices and 24-bit pixels read as stored, other depths scaled to 8 bits a channel;
// alpha composited over white. OS/2 Huffman 1D and RLE24 are refused.
// JPEG (libjpeg): greyscale becomes 8-bit indices of a grey palette, colour and CMYK 24-bit
// colour, turned as the EXIF orientation says; the JFIF density gives the resolution.
// GIF (giflib): the first frame on its logical screen, at 1, 4 or 8 bits with the file's colour
// table in its order; transparency made white.
//
// Malformed or unsupported input throws ToolkitError(HOST_ERR_INPUT) saying what is wrong;
// pixel bytes beyond the host's limit, or more than maxPixels pixels, ToolkitError(HOST_ERR_TOO_LARGE),
// decided from the header before anything is allocated for the pixels.
//
// A file is read front to back, once, in blocks of at most 64 KiB after a first read of only the
// few bytes that tell its format. A read takes what has arrived, and none is made once the
// picture has been read, so a pipe or a device serves as well as a file: nothing past the end of
// the picture is waited for. Memory grows with the rows actually decoded, never with what
// a header claims: a PNG's rows join the picture as they arrive (an interlaced one's first four
// passes, an eighth of it, are kept at three bytes a pixel until the fifth begins), and a BMP's
// pixel bytes are stored as they are read. Rows a file never delivers (a run-length BMP's that
// it skips or ends before, a GIF screen's outside its frame) are held once, as the picture's
// fill, not once each. Reading and then saving takes the picture at its file's depth, an eighth
// more while it grows, and a progressive JPEG's coefficients (libjpeg keeps two bytes a sample
// for its scans), beside buffers of a few rows.
// Any thread may call these at once: each call reads its own file or bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "host/toolkit/picture.h"

namespace images {

// The most pixels a picture may have unless the caller says otherwise: a header claiming more is
// refused before anything is allocated, as image libraries refuse a decompression bomb (the
// figure is Pillow's MAX_IMAGE_PIXELS).
constexpr uint64_t DEFAULT_MAX_PIXELS = 178956970;

// Each with DEFAULT_MAX_PIXELS, or with the limit given.
toolkit::Picture decodePngFile(std::span<const uint8_t> bytes);
toolkit::Picture decodeBmpFile(std::span<const uint8_t> bytes);
toolkit::Picture decodeJpegFile(std::span<const uint8_t> bytes);
toolkit::Picture decodeGifFile(std::span<const uint8_t> bytes);

toolkit::Picture decodePngFile(std::span<const uint8_t> bytes, uint64_t maxPixels);
toolkit::Picture decodeBmpFile(std::span<const uint8_t> bytes, uint64_t maxPixels);
toolkit::Picture decodeJpegFile(std::span<const uint8_t> bytes, uint64_t maxPixels);
toolkit::Picture decodeGifFile(std::span<const uint8_t> bytes, uint64_t maxPixels);

// Reads the file and decodes it by its first bytes, PNG, BMP, JPEG or GIF; anything else is refused after
// those few bytes. Throws ToolkitError: also HOST_ERR_OPEN with the system's reason when it
// cannot be read.
toolkit::Picture readPictureFile(const std::filesystem::path& path, uint64_t maxPixels = DEFAULT_MAX_PIXELS);

}  // namespace images
