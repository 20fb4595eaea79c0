// Fontconfig, mapped into the process the first time a logical font is chosen: a process that
// draws only with the DC's own font (the designed module's text) never loads it.
// fontconfig() may be called from several threads at once.
#pragma once

#include <fontconfig/fontconfig.h>

namespace win32 {

// The fontconfig calls the library makes, resolved from the one shared object.
struct FontconfigCalls {
    decltype(&FcInitLoadConfigAndFonts) initLoadConfigAndFonts;
    decltype(&FcPatternCreate) patternCreate;
    decltype(&FcPatternDestroy) patternDestroy;
    decltype(&FcPatternAddString) patternAddString;
    decltype(&FcPatternAddInteger) patternAddInteger;
    decltype(&FcPatternGetString) patternGetString;
    decltype(&FcPatternGetInteger) patternGetInteger;
    decltype(&FcConfigSubstitute) configSubstitute;
    decltype(&FcDefaultSubstitute) defaultSubstitute;
    decltype(&FcFontMatch) fontMatch;
    FcConfig* config;  // the configuration loaded once, with its fonts
};

// Loaded on first use and kept for the life of the process; null when the shared object, one of
// its calls or its configuration is missing, which is said once on standard error.
const FontconfigCalls* fontconfig();

}  // namespace win32
