#include "fontconfig_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <optional>

namespace win32 {
namespace {

// The soname of the fontconfig the headers describe: Debian's libfontconfig1.
constexpr const char* FONTCONFIG_SONAME = "libfontconfig.so.1";

template <typename Call> bool resolve(void* library, const char* name, Call& call)
{
    call = reinterpret_cast<Call>(dlsym(library, name));
    return call != nullptr;
}

std::optional<FontconfigCalls> loadFontconfig()
{
    // Local, so that fontconfig's names do not stand in for another copy a host may have linked.
    void* library = dlopen(FONTCONFIG_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "win32: fonts are not chosen, text draws in the default font: %s\n", dlerror());
        return std::nullopt;
    }
    FontconfigCalls calls{};
    if (!resolve(library, "FcInitLoadConfigAndFonts", calls.initLoadConfigAndFonts) ||
        !resolve(library, "FcPatternCreate", calls.patternCreate) ||
        !resolve(library, "FcPatternDestroy", calls.patternDestroy) ||
        !resolve(library, "FcPatternAddString", calls.patternAddString) ||
        !resolve(library, "FcPatternAddInteger", calls.patternAddInteger) ||
        !resolve(library, "FcPatternGetString", calls.patternGetString) ||
        !resolve(library, "FcPatternGetInteger", calls.patternGetInteger) ||
        !resolve(library, "FcConfigSubstitute", calls.configSubstitute) ||
        !resolve(library, "FcDefaultSubstitute", calls.defaultSubstitute) ||
        !resolve(library, "FcFontMatch", calls.fontMatch)) {
        std::fprintf(stderr, "win32: fonts are not chosen, text draws in the default font: %s\n", dlerror());
        dlclose(library);
        return std::nullopt;
    }
    // A configuration of our own, so that a host's use of the default one is not disturbed.
    calls.config = calls.initLoadConfigAndFonts();
    if (!calls.config) {
        std::fprintf(stderr,
                     "win32: fonts are not chosen, text draws in the default font: no configuration\n");
        dlclose(library);
        return std::nullopt;
    }
    // The library and the configuration stay loaded until the process ends.
    return calls;
}

}  // namespace

const FontconfigCalls* fontconfig()
{
    // Made once, by the first caller; the others wait for it.
    static const std::optional<FontconfigCalls> calls = loadFontconfig();
    return calls ? &*calls : nullptr;
}

}  // namespace win32
