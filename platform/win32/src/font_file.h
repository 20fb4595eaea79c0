// The default font's file, built into the library.
// Read-only bytes: any thread may read them at any time.
#pragma once

#include <cstddef>
#include <span>

namespace win32 {

// DejaVu Sans Mono, as fonts-dejavu-core ships it. Built in so that a text looks the same on
// every machine, whatever fonts it has, and no font configuration is read to find it. The
// file carries its own copyright and licence in its name table.
std::span<const std::byte> defaultFontFile();

}  // namespace win32
