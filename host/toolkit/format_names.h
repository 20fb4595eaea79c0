// The standard Windows clipboard format names, for listing a file's directory.
#pragma once

#include <cstdint>
#include <string_view>

// "CF_DIB" for 8 and so on; empty for a code that has no standard name.
std::string_view standardFormatName(uint16_t formatCode);
