#include "font_file.h"

// The file's bytes go into read-only data as they are; CMake names the file and rebuilds this
// when it changes.
asm(".section .rodata.win32_default_font,\"a\"\n"
    ".balign 16\n"
    "win32DefaultFontStart:\n"
    ".incbin \"" WIN32_DEFAULT_FONT_FILE "\"\n"
    "win32DefaultFontEnd:\n"
    ".previous\n");

extern "C" {
__attribute__((visibility("hidden"))) extern const std::byte win32DefaultFontStart[];
__attribute__((visibility("hidden"))) extern const std::byte win32DefaultFontEnd[];
}

namespace win32 {

std::span<const std::byte> defaultFontFile() { return {win32DefaultFontStart, win32DefaultFontEnd}; }

}  // namespace win32
