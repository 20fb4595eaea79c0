// The picture formats clp encode reads, one row each: what the first bytes of such a file are,
// its name and usual extensions, and its reader. The dispatch by first bytes, clp's usage text
// and the words refusing any other file are all made from this one table, so adding a format is
// one reader file and one row.
// The table never changes: any thread may call any of these at once.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host/toolkit/picture.h"

namespace images {

class ByteSource;

struct InputFormat {
    std::string_view name;                       // as users know it: "PNG"
    std::array<std::string_view, 2> signatures;  // what every such file starts with; unused ones empty
    std::array<std::string_view, 2> extensions;  // without the dot, the most usual first; unused ones empty
    toolkit::Picture (*decode)(ByteSource& source);  // reads from where the source stands
};

std::span<const InputFormat> inputFormats();

// The formats' names as prose lists them: "PNG, BMP, JPEG or GIF".
std::string inputFormatList();

// One file name per format with its most usual extension, as usage text shows them:
// inputFileNames("IN") is "IN.png|IN.bmp|IN.jpg|IN.gif".
std::string inputFileNames(std::string_view stem);

// The format whose signature firstBytes starts with; null when none.
const InputFormat* inputFormatOf(std::span<const uint8_t> firstBytes);

}  // namespace images
