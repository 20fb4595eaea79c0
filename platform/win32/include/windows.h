// The part of the Win32 API that the filter, the kernel and the host call, for Linux.
//
// Declared from the public documentation of each call; implemented over FreeType, with a
// built-in font, by the win32 library, which the filter, the kernel and the host share so that a
// handle means the same thing to all three.
//
// Any thread may make any of these calls at once: the objects live in one locked registry, and
// the font and its glyphs are set up once. A DIB section's pixels are not guarded: one thread
// draws on or touches a bitmap at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define WIN32_API extern "C" __attribute__((visibility("default")))

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef int32_t BOOL;
typedef uint32_t UINT;
typedef char CHAR;
typedef size_t SIZE_T;
typedef void* LPVOID;
typedef const char* LPCSTR;
typedef char16_t WCHAR;  // a UTF-16 code unit, as on Windows
typedef const WCHAR* LPCWSTR;
typedef void* HANDLE;
typedef void* HGDIOBJ;
typedef HANDLE HLOCAL;

#define TRUE  1
#define FALSE 0

#define DECLARE_HANDLE(name)                                                                                 \
    struct name##__ {                                                                                        \
        int unused;                                                                                          \
    };                                                                                                       \
    typedef struct name##__* name
DECLARE_HANDLE(HWND);
DECLARE_HANDLE(HDC);
DECLARE_HANDLE(HBITMAP);
DECLARE_HANDLE(HPALETTE);
DECLARE_HANDLE(HFONT);
DECLARE_HANDLE(HINSTANCE);

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH  2
#define DLL_THREAD_DETACH  3

#define LMEM_FIXED    0x0000
#define LMEM_ZEROINIT 0x0040
#define LPTR          (LMEM_FIXED | LMEM_ZEROINIT)

#define BI_RGB         0
#define DIB_RGB_COLORS 0

typedef struct tagRGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
} RGBQUAD;

typedef struct tagBITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER;

typedef struct tagBITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
} BITMAPINFO;

typedef struct tagPALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
} PALETTEENTRY;

typedef struct tagLOGPALETTE {
    WORD palVersion;
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[1];
} LOGPALETTE;

typedef struct tagTEXTMETRICA {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
} TEXTMETRICA;
typedef TEXTMETRICA TEXTMETRIC;

// Device contexts. GetDC(NULL) is the screen's; a memory DC draws into the bitmap selected
// into it. Every DC starts with the default font, black text and an opaque white background.
WIN32_API HDC WINAPI GetDC(HWND window);
WIN32_API int WINAPI ReleaseDC(HWND window, HDC dc);
WIN32_API HDC WINAPI CreateCompatibleDC(HDC dc);
WIN32_API BOOL WINAPI DeleteDC(HDC dc);
WIN32_API HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object);
WIN32_API BOOL WINAPI GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);
// Draws count bytes of Windows-1252 text with the top of its cell at (x, y), in the DC's font and
// colours, background included. FALSE for a bad DC, count < 0, or no text when count > 0.
WIN32_API BOOL WINAPI TextOutA(HDC dc, int x, int y, LPCSTR text, int count);
// The same for count UTF-16 code units: a surrogate pair is one character, and one without its
// partner, like a character the font lacks, draws the font's missing glyph.
WIN32_API BOOL WINAPI TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);

// Bitmaps: uncompressed DIB sections of 1, 4, 8, 16, 24 or 32 bits per pixel.
WIN32_API HBITMAP WINAPI CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits,
                                          HANDLE section, DWORD offset);

// Palettes.
WIN32_API HPALETTE WINAPI CreatePalette(const LOGPALETTE* palette);
WIN32_API UINT WINAPI GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);
WIN32_API BOOL WINAPI DeleteObject(HGDIOBJ object);

// Local memory: LocalFree returns NULL on success.
WIN32_API HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes);
WIN32_API HLOCAL WINAPI LocalFree(HLOCAL memory);
