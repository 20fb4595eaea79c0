// CF_UNICODETEXT and CF_OEMTEXT entries, drawn as CF_TEXT is but with the wide-character
// drawing call, so that every character reaches the picture rather than its nearest in code
// page 1252. Unicode text is UTF-16LE: a unit is a character, a surrogate pair one character
// of two units, and LF, CR and NUL are the units of those values. OEM text is code page 437,
// one byte a character, made UTF-16 before it is drawn.
#include "clip/unicode_units.h"
#include "read/module_heap.h"
#include "read/readers.h"
#include "read/text_rendering.h"

namespace {

constexpr char16_t LF = 0x0A;
constexpr char16_t CR = 0x0D;

char16_t unitAt(const uint8_t* text, uint64_t i)
{
    return static_cast<char16_t>(text[2 * i] | text[2 * i + 1] << 8);
}

bool startsPair(const uint8_t* text, uint64_t i, uint64_t units)
{
    const char16_t unit = unitAt(text, i);
    if (unit < 0xD800 || unit > 0xDBFF || i + 1 >= units) return false;
    const char16_t next = unitAt(text, i + 1);
    return next >= 0xDC00 && next <= 0xDFFF;
}

// As CF_TEXT's bytes: every unit up to the first NUL after position 0, except that LF ends a
// line and CR takes no room; a surrogate pair counts once.
TextExtent measureUnicodeText(const uint8_t* text, uint64_t units)
{
    TextExtent extent{0, 0};
    uint64_t current = 0;
    for (uint64_t i = 0; i < units; ++i) {
        const char16_t unit = unitAt(text, i);
        if (i > 0 && unit == 0) break;
        if (unit == LF) {
            ++extent.lines;
            current = 0;
        } else if (unit != CR && unit != 0) {
            if (startsPair(text, i, units)) ++i;
            ++current;
            if (current > extent.widest) extent.widest = current;
        }
    }
    return extent;
}

// As CF_TEXT's lines, in units: the text ends at its last unit or before the first NUL unit that
// follows a unit.
void drawUnicodeLines(HDC dc, const uint8_t* text, uint64_t units, WCHAR* line, LONG lineHeight)
{
    uint64_t lineLength = 0;
    int64_t lineNumber = 0;
    for (uint64_t i = 0; i < units; ++i) {
        const char16_t unit = unitAt(text, i);
        if (unit != CR && unit != LF) line[lineLength++] = static_cast<WCHAR>(unit);
        const bool endOfText = i + 1 == units || unitAt(text, i + 1) == 0;
        if (unit == LF || endOfText) {
            const int64_t y = lineNumber * lineHeight;
            if (lineLength > 0 && y <= INT32_MAX) {
                const int count = lineLength > INT32_MAX ? INT32_MAX : static_cast<int>(lineLength);
                TextOutW(dc, 0, static_cast<int>(y), line, count);
            }
            ++lineNumber;
            lineLength = 0;
        }
        if (endOfText) break;
    }
}

FilterResult drawUnits(HDC dc, const uint8_t* text, uint64_t units)
{
    WCHAR* line = static_cast<WCHAR*>(moduleAllocate((units + 1) * sizeof(WCHAR)));
    if (!line) return 0;
    drawUnicodeLines(dc, text, units, line, screenFontMetrics().tmHeight);
    moduleRelease(line);
    return FILTER_OK;
}

// An odd last byte is no character.
FilterResult drawUnicodeText(HDC dc, const uint8_t* text, uint32_t length)
{
    return drawUnits(dc, text, length / 2);
}

// The bytes as the UTF-16LE of their code page 437 characters, then drawn as Unicode text: one
// unit a byte, so lines and the end of the text fall where CF_TEXT's rules put them.
FilterResult drawOemText(HDC dc, const uint8_t* text, uint32_t length)
{
    uint8_t* wide = static_cast<uint8_t*>(moduleAllocate(2 * uint64_t{length}));
    if (!wide) return 0;
    for (uint64_t i = 0; i < length; ++i) {
        const char16_t unit = codePage437Character(text[i]);
        wide[2 * i] = static_cast<uint8_t>(unit);
        wide[2 * i + 1] = static_cast<uint8_t>(unit >> 8);
    }
    const FilterResult result = drawUnits(dc, wide, length);
    moduleRelease(wide);
    return result;
}

}  // namespace

FilterResult probeUnicodeTextEntry(const ClipDirEntry& entry, InfoRequest* request)
{
    const int32_t handle = request->FileHandle;
    if (!blockIsReadable(handle, entry.DataOffset, entry.DataLength)) return FILTER_ERR_READ;
    uint8_t* text = static_cast<uint8_t*>(moduleAllocate(entry.DataLength));
    if (!text) return FILTER_ERR_NOMEM;
    if (readAt(handle, entry.DataOffset, text, entry.DataLength) != FILTER_OK) {
        moduleRelease(text);
        return FILTER_ERR_READ;
    }
    const TextExtent extent = measureUnicodeText(text, entry.DataLength / 2);
    moduleRelease(text);
    return describeTextPicture(request, extent);
}

FilterResult renderUnicodeTextClip(LoadRequest* request, LoadPalettes* palettes, int32_t handle,
                                   const ClipDirEntry& entry)
{
    return renderText(request, palettes, handle, entry, drawUnicodeText, 0);
}

FilterResult renderOemTextClip(LoadRequest* request, LoadPalettes* palettes, int32_t handle,
                               const ClipDirEntry& entry)
{
    return renderText(request, palettes, handle, entry, drawOemText, 0);
}
