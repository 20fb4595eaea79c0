// PNG and BMP files read into a picture to be saved, as a user hands them to clp encode.
//
// PNG: every colour type and depth becomes 24-bit colour, rows top first; alpha (and a tRNS
// transparent colour) is composited over white; pHYs in pixels per metre gives the resolution.
// BMP: 1, 4, 8, 24 and 32 bits per pixel, uncompressed, bottom-up or top-down, read as stored
// with the colour table and the resolution; a 32-bit alpha channel that the header declares
// is composited over white.
//
// Malformed or unsupported input throws ToolkitError(HOST_ERR_INPUT) saying what is wrong;
// pixels beyond the host's limit, ToolkitError(HOST_ERR_TOO_LARGE), decided from the header.
//
// A file is read front to back, once, and no further than its picture reaches, so a pipe or a
// device serves as well as a file. Memory grows with the rows actually decoded, never with what
// a header claims: a PNG's rows join the picture as they arrive (an interlaced one's passes are
// kept, three bytes a pixel, until the last has arrived), and a BMP's pixel bytes are stored as
// they are read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "host/toolkit/picture.h"

Picture decodePngFile(std::span<const uint8_t> bytes);
Picture decodeBmpFile(std::span<const uint8_t> bytes);

// Reads the file and decodes it by its first bytes, PNG or BMP; anything else is refused after
// those few bytes. Throws ToolkitError: also HOST_ERR_OPEN with the system's reason when it
// cannot be read.
Picture readPictureFile(const std::filesystem::path& path);
