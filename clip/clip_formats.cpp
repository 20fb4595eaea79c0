#include "clip/clip_formats.h"

#include <array>

namespace {

constexpr std::array<std::string_view, 18> predefinedNames{
    "",        "CF_TEXT",        "CF_BITMAP",      "CF_METAFILEPICT", "CF_SYLK",    "CF_DIF",
    "CF_TIFF", "CF_OEMTEXT",     "CF_DIB",         "CF_PALETTE",      "CF_PENDATA", "CF_RIFF",
    "CF_WAVE", "CF_UNICODETEXT", "CF_ENHMETAFILE", "CF_HDROP",        "CF_LOCALE",  "CF_DIBV5",
};

}  // namespace

std::string_view standardFormatName(uint32_t formatCode)
{
    if (formatCode < predefinedNames.size()) return predefinedNames[formatCode];
    switch (formatCode) {
    case 0x80: return "CF_OWNERDISPLAY";
    case 0x81: return "CF_DSPTEXT";
    case 0x82: return "CF_DSPBITMAP";
    case 0x83: return "CF_DSPMETAFILEPICT";
    case 0x8E: return "CF_DSPENHMETAFILE";
    default: return "";
    }
}

bool isDecodedFormat(uint32_t formatCode) { return formatCode == CF_TEXT || formatCode == CF_DIB; }
