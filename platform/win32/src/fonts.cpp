// Logical fonts: made from a LOGFONT or its fields, and chosen when text first uses them.
#include <windows.h>

#include <cstring>

#include "clip/code_pages.h"
#include "object_registry.h"

using namespace win32;

namespace {

HFONT addFont(const LOGFONTW& logical)
{
    return failOnNoMemory<HFONT>(nullptr, [&] {
        Font font{.logical = logical};
        font.logical.lfFaceName[LF_FACESIZE - 1] = 0;  // a name that fills the field ends there
        auto lock = lockObjects();
        return static_cast<HFONT>(addObject(font));
    });
}

// The narrow fields as they are, the name from the system's ANSI code page, Windows-1252 here.
LOGFONTW wideOf(const LOGFONTA& narrow)
{
    LOGFONTW wide{};
    std::memcpy(&wide, &narrow, offsetof(LOGFONTA, lfFaceName));
    for (size_t i = 0; i < LF_FACESIZE && narrow.lfFaceName[i]; ++i) {
        wide.lfFaceName[i] = codePageCharacter(DEFAULT_ANSI_CODE_PAGE, uint8_t(narrow.lfFaceName[i]));
    }
    return wide;
}

LOGFONTW logicalOf(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                   DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                   DWORD quality, DWORD pitchAndFamily)
{
    LOGFONTW logical{};
    logical.lfHeight = height;
    logical.lfWidth = width;
    logical.lfEscapement = escapement;
    logical.lfOrientation = orientation;
    logical.lfWeight = weight;
    logical.lfItalic = BYTE(italic != 0);
    logical.lfUnderline = BYTE(underline != 0);
    logical.lfStrikeOut = BYTE(strikeOut != 0);
    logical.lfCharSet = BYTE(charSet);
    logical.lfOutPrecision = BYTE(outPrecision);
    logical.lfClipPrecision = BYTE(clipPrecision);
    logical.lfQuality = BYTE(quality);
    logical.lfPitchAndFamily = BYTE(pitchAndFamily);
    return logical;
}

}  // namespace

HFONT WINAPI CreateFontIndirectW(const LOGFONTW* font) { return font ? addFont(*font) : nullptr; }

HFONT WINAPI CreateFontIndirectA(const LOGFONTA* font) { return font ? addFont(wideOf(*font)) : nullptr; }

HFONT WINAPI CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                         DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                         DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR face)
{
    LOGFONTA narrow{};
    LOGFONTW fields = logicalOf(height, width, escapement, orientation, weight, italic, underline, strikeOut,
                                charSet, outPrecision, clipPrecision, quality, pitchAndFamily);
    std::memcpy(&narrow, &fields, offsetof(LOGFONTA, lfFaceName));
    for (size_t i = 0; face && face[i] && i + 1 < LF_FACESIZE; ++i) narrow.lfFaceName[i] = face[i];
    return addFont(wideOf(narrow));
}

HFONT WINAPI CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                         DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                         DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCWSTR face)
{
    LOGFONTW logical = logicalOf(height, width, escapement, orientation, weight, italic, underline, strikeOut,
                                 charSet, outPrecision, clipPrecision, quality, pitchAndFamily);
    for (size_t i = 0; face && face[i] && i + 1 < LF_FACESIZE; ++i) logical.lfFaceName[i] = face[i];
    return addFont(logical);
}
