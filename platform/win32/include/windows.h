// The part of the Win32 API that the filter, the kernel and the host call, for Linux.
//
// Declared from the public documentation of each call; implemented over FreeType, with a
// built-in font and the faces fontconfig chooses for logical fonts, and over Cairo for curves and
// wide pens, by the win32 library, which the filter, the kernel and the host share so that a
// handle means the same thing to all three.
//
// Any thread may make any of these calls at once: the objects live in one locked registry, and
// each font's face and glyphs are set up once. A DIB section's pixels are not guarded: one thread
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
typedef int INT;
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
DECLARE_HANDLE(HPEN);
DECLARE_HANDLE(HBRUSH);
DECLARE_HANDLE(HRGN);
DECLARE_HANDLE(HENHMETAFILE);

typedef DWORD COLORREF;
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)(c))
#define GetGValue(c) ((BYTE)((c) >> 8))
#define GetBValue(c) ((BYTE)((c) >> 16))

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT;

typedef struct tagSIZE {
    LONG cx;
    LONG cy;
} SIZE;

typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT;

typedef float FLOAT;

// A world transform: x' = x * eM11 + y * eM21 + eDx, y' = x * eM12 + y * eM22 + eDy.
typedef struct tagXFORM {
    FLOAT eM11;
    FLOAT eM12;
    FLOAT eM21;
    FLOAT eM22;
    FLOAT eDx;
    FLOAT eDy;
} XFORM;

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

// Fonts and text: the logical font a program asks for, and what the chosen font measures.
typedef struct tagTEXTMETRICW {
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
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
} TEXTMETRICW;

#define LF_FACESIZE 32

typedef struct tagLOGFONTA {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    CHAR lfFaceName[LF_FACESIZE];
} LOGFONTA;

typedef struct tagLOGFONTW {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
} LOGFONTW;

// Weights.
#define FW_DONTCARE   0
#define FW_THIN       100
#define FW_EXTRALIGHT 200
#define FW_LIGHT      300
#define FW_NORMAL     400
#define FW_MEDIUM     500
#define FW_SEMIBOLD   600
#define FW_BOLD       700
#define FW_EXTRABOLD  800
#define FW_HEAVY      900

// Character sets.
#define ANSI_CHARSET        0
#define DEFAULT_CHARSET     1
#define SYMBOL_CHARSET      2
#define MAC_CHARSET         77
#define SHIFTJIS_CHARSET    128
#define HANGUL_CHARSET      129
#define JOHAB_CHARSET       130
#define GB2312_CHARSET      134
#define CHINESEBIG5_CHARSET 136
#define GREEK_CHARSET       161
#define TURKISH_CHARSET     162
#define VIETNAMESE_CHARSET  163
#define HEBREW_CHARSET      177
#define ARABIC_CHARSET      178
#define BALTIC_CHARSET      186
#define RUSSIAN_CHARSET     204
#define THAI_CHARSET        222
#define EASTEUROPE_CHARSET  238
#define OEM_CHARSET         255

// Output and clipping precision, and quality: taken and kept, but not used to choose.
#define OUT_DEFAULT_PRECIS     0
#define OUT_TT_PRECIS          4
#define CLIP_DEFAULT_PRECIS    0
#define DEFAULT_QUALITY        0
#define DRAFT_QUALITY          1
#define PROOF_QUALITY          2
#define NONANTIALIASED_QUALITY 3
#define ANTIALIASED_QUALITY    4

// Pitch, in the low two bits of lfPitchAndFamily, and family, in the high four.
#define DEFAULT_PITCH  0
#define FIXED_PITCH    1
#define VARIABLE_PITCH 2
#define FF_DONTCARE    0x00
#define FF_ROMAN       0x10
#define FF_SWISS       0x20
#define FF_MODERN      0x30
#define FF_SCRIPT      0x40
#define FF_DECORATIVE  0x50

// tmPitchAndFamily bits: TMPF_FIXED_PITCH is set for a variable-pitch font.
#define TMPF_FIXED_PITCH 0x01
#define TMPF_VECTOR      0x02
#define TMPF_TRUETYPE    0x04
#define TMPF_DEVICE      0x08

// Text alignment: where the reference point sits on the text's cell.
#define TA_NOUPDATECP 0
#define TA_UPDATECP   1
#define TA_LEFT       0
#define TA_RIGHT      2
#define TA_CENTER     6
#define TA_TOP        0
#define TA_BOTTOM     8
#define TA_BASELINE   24
#define TA_RTLREADING 256
#define GDI_ERROR     0xFFFFFFFF

// ExtTextOut's options.
#define ETO_OPAQUE      0x0002
#define ETO_CLIPPED     0x0004
#define ETO_GLYPH_INDEX 0x0010
#define ETO_PDY         0x2000

// Mapping modes: logical units to device pixels. The fixed modes take the device as 96 pixels
// to the inch, with y growing upwards.
#define MM_TEXT        1
#define MM_LOMETRIC    2
#define MM_HIMETRIC    3
#define MM_LOENGLISH   4
#define MM_HIENGLISH   5
#define MM_TWIPS       6
#define MM_ISOTROPIC   7
#define MM_ANISOTROPIC 8

// Pen styles.
#define PS_SOLID       0
#define PS_DASH        1
#define PS_DOT         2
#define PS_DASHDOT     3
#define PS_DASHDOTDOT  4
#define PS_NULL        5
#define PS_INSIDEFRAME 6
#define PS_USERSTYLE   7
#define PS_ALTERNATE   8
#define PS_STYLE_MASK  0x0000000F

// ExtCreatePen's kinds of pen, ends and joins.
#define PS_COSMETIC      0x00000000
#define PS_GEOMETRIC     0x00010000
#define PS_TYPE_MASK     0x000F0000
#define PS_ENDCAP_ROUND  0x00000000
#define PS_ENDCAP_SQUARE 0x00000100
#define PS_ENDCAP_FLAT   0x00000200
#define PS_ENDCAP_MASK   0x00000F00
#define PS_JOIN_ROUND    0x00000000
#define PS_JOIN_BEVEL    0x00001000
#define PS_JOIN_MITER    0x00002000
#define PS_JOIN_MASK     0x0000F000

// Brush styles, of LOGBRUSH.
#define BS_SOLID   0
#define BS_NULL    1
#define BS_HOLLOW  BS_NULL
#define BS_HATCHED 2

typedef uintptr_t ULONG_PTR;

typedef struct tagLOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    ULONG_PTR lbHatch;
} LOGBRUSH;

// Hatch styles.
#define HS_HORIZONTAL 0
#define HS_VERTICAL   1
#define HS_FDIAGONAL  2
#define HS_BDIAGONAL  3
#define HS_CROSS      4
#define HS_DIAGCROSS  5

// Stock objects.
#define WHITE_BRUSH  0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH   2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH  4
#define NULL_BRUSH   5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN    6
#define BLACK_PEN    7
#define NULL_PEN     8
// Stock fonts. The DC's own font is SYSTEM_FONT, the built-in one, as are DEVICE_DEFAULT_FONT
// and SYSTEM_FIXED_FONT; the others are logical fonts chosen as any other.
#define OEM_FIXED_FONT      10
#define ANSI_FIXED_FONT     11
#define ANSI_VAR_FONT       12
#define SYSTEM_FONT         13
#define DEVICE_DEFAULT_FONT 14
#define SYSTEM_FIXED_FONT   16
#define DEFAULT_GUI_FONT    17

// Background modes.
#define TRANSPARENT 1
#define OPAQUE      2

// Binary raster operations: how the pen or brush colour P and the pixel D combine.
#define R2_BLACK       1
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN  3
#define R2_NOTCOPYPEN  4
#define R2_MASKPENNOT  5
#define R2_NOT         6
#define R2_XORPEN      7
#define R2_NOTMASKPEN  8
#define R2_MASKPEN     9
#define R2_NOTXORPEN   10
#define R2_NOP         11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN     13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN    15
#define R2_WHITE       16

// Polygon fill modes.
#define ALTERNATE 1
#define WINDING   2

// Arc directions.
#define AD_COUNTERCLOCKWISE 1
#define AD_CLOCKWISE        2

// Region results and how SelectClipRgn combines.
#define ERROR         0
#define NULLREGION    1
#define SIMPLEREGION  2
#define COMPLEXREGION 3
#define RGN_AND       1
#define RGN_OR        2
#define RGN_XOR       3
#define RGN_DIFF      4
#define RGN_COPY      5

#define CLR_INVALID 0xFFFFFFFF

// Graphics modes, and how ModifyWorldTransform changes the world transform.
#define GM_COMPATIBLE     1
#define GM_ADVANCED       2
#define MWT_IDENTITY      1
#define MWT_LEFTMULTIPLY  2
#define MWT_RIGHTMULTIPLY 3

// The kinds of path point GetPath gives.
#define PT_CLOSEFIGURE 0x01
#define PT_LINETO      0x02
#define PT_BEZIERTO    0x04
#define PT_MOVETO      0x06

// Device contexts. GetDC(NULL) is the screen's; a memory DC draws into the bitmap selected
// into it. Every DC starts with the default font, black text, an opaque white background, the
// stock black pen and white brush, MM_TEXT, R2_COPYPEN, ALTERNATE filling and no clip.
WIN32_API HDC WINAPI GetDC(HWND window);
WIN32_API int WINAPI ReleaseDC(HWND window, HDC dc);
WIN32_API HDC WINAPI CreateCompatibleDC(HDC dc);
WIN32_API BOOL WINAPI DeleteDC(HDC dc);
// Bitmaps go into memory DCs only, one DC at a time; pens and brushes into any number of DCs,
// and a region selects a copy of itself as the clip (returning its type, not a handle).
WIN32_API HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object);
WIN32_API BOOL WINAPI GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);
// Draws count bytes of text at (x, y), as ExtTextOutA does with no options: the bytes in the
// code page of the font's character set (Windows-1252 for the DC's own font), placed by the DC's
// alignment (by default the top left of the cell). FALSE for a bad DC, count < 0, or no text
// when count > 0.
WIN32_API BOOL WINAPI TextOutA(HDC dc, int x, int y, LPCSTR text, int count);
// The same for count UTF-16 code units: a surrogate pair is one character, and one without its
// partner, like a character the font lacks, draws the font's missing glyph.
WIN32_API BOOL WINAPI TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);

// Fonts. A logical font is chosen when text is first measured or drawn with it: the face by
// name, through the metric-compatible substitutes for the common Windows faces, then by weight,
// slant, character set, pitch and family. Height: negative is the em, positive the cell, 0 the
// default, in logical units; a width other than 0 stretches the face to that average width.
// The escapement turns the run counter-clockwise in tenths of a degree, each glyph with it, as
// in GDI's compatible graphics mode, which takes no separate orientation. SelectObject of a font returns the previous font; DeleteObject of a
// font some DC holds succeeds, and the font goes once no DC (or saved state) holds it.
WIN32_API HFONT WINAPI CreateFontIndirectA(const LOGFONTA* font);
WIN32_API HFONT WINAPI CreateFontIndirectW(const LOGFONTW* font);
WIN32_API HFONT WINAPI CreateFontA(int height, int width, int escapement, int orientation, int weight,
                                   DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                                   DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                                   DWORD pitchAndFamily, LPCSTR face);
WIN32_API HFONT WINAPI CreateFontW(int height, int width, int escapement, int orientation, int weight,
                                   DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                                   DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                                   DWORD pitchAndFamily, LPCWSTR face);
// The text colour, alignment (TA_) and the extra space after every character, in logical units.
WIN32_API COLORREF WINAPI SetTextColor(HDC dc, COLORREF colour);
WIN32_API COLORREF WINAPI GetTextColor(HDC dc);
WIN32_API UINT WINAPI SetTextAlign(HDC dc, UINT align);
WIN32_API UINT WINAPI GetTextAlign(HDC dc);
WIN32_API int WINAPI SetTextCharacterExtra(HDC dc, int extra);
WIN32_API int WINAPI GetTextCharacterExtra(HDC dc);
// Extra logical units shared out over count spaces of the text drawn or measured after it,
// where no spacing array is given; a count of 0 takes the justification away.
WIN32_API BOOL WINAPI SetTextJustification(HDC dc, int extra, int count);
WIN32_API BOOL WINAPI GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);
// The width and height of a text in the DC's font, in logical units.
WIN32_API BOOL WINAPI GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, SIZE* size);
WIN32_API BOOL WINAPI GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size);
// Text at the reference point (x, y) placed by the DC's alignment, in its font and colours:
// ETO_OPAQUE fills rect with the background colour, ETO_CLIPPED clips to it, and spacing, when
// given, moves the pen on by spacing[i] logical units after character i (pairs of x and y with
// ETO_PDY). The A call reads bytes in the code page of the font's character set. Text of glyph
// indices (ETO_GLYPH_INDEX) fills the rectangle but draws no glyphs.
WIN32_API BOOL WINAPI ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text,
                                  UINT count, const INT* spacing);
WIN32_API BOOL WINAPI ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text,
                                  UINT count, const INT* spacing);

// Drawing state of a DC. SaveDC returns the new depth of the DC's stack of saved states, or 0;
// RestoreDC takes a depth, or a negative count of states back from the newest.
WIN32_API int WINAPI SaveDC(HDC dc);
WIN32_API BOOL WINAPI RestoreDC(HDC dc, int saved);
WIN32_API int WINAPI SetMapMode(HDC dc, int mode);
WIN32_API int WINAPI GetMapMode(HDC dc);
WIN32_API BOOL WINAPI SetWindowOrgEx(HDC dc, int x, int y, POINT* previous);
WIN32_API BOOL WINAPI SetWindowExtEx(HDC dc, int x, int y, SIZE* previous);
WIN32_API BOOL WINAPI SetViewportOrgEx(HDC dc, int x, int y, POINT* previous);
WIN32_API BOOL WINAPI SetViewportExtEx(HDC dc, int x, int y, SIZE* previous);
WIN32_API BOOL WINAPI LPtoDP(HDC dc, POINT* points, int count);
WIN32_API COLORREF WINAPI SetBkColor(HDC dc, COLORREF colour);
WIN32_API int WINAPI SetBkMode(HDC dc, int mode);
WIN32_API int WINAPI SetROP2(HDC dc, int mode);
WIN32_API int WINAPI SetPolyFillMode(HDC dc, int mode);
WIN32_API int WINAPI SetArcDirection(HDC dc, int direction);

// Pens, brushes and the stock objects. A pen wider than one device pixel is drawn with round
// ends and joins; dashed styles are for one-pixel pens only, and wider ones are solid.
WIN32_API HPEN WINAPI CreatePen(int style, int width, COLORREF colour);
// Cosmetic pens one pixel wide, and geometric ones of a width in logical units with the ends and
// joins asked for; both of a solid colour or null. Dashed geometric, user-styled, alternate and
// hatched pens are not made here.
WIN32_API HPEN WINAPI ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount,
                                   const DWORD* styles);
WIN32_API HBRUSH WINAPI CreateSolidBrush(COLORREF colour);
WIN32_API HBRUSH WINAPI CreateHatchBrush(int hatch, COLORREF colour);
WIN32_API HGDIOBJ WINAPI GetStockObject(int object);

// Lines and filled shapes, in logical units, outlined with the pen and filled with the brush.
WIN32_API BOOL WINAPI MoveToEx(HDC dc, int x, int y, POINT* previous);
WIN32_API BOOL WINAPI LineTo(HDC dc, int x, int y);
WIN32_API BOOL WINAPI Polyline(HDC dc, const POINT* points, int count);
WIN32_API BOOL WINAPI PolyBezier(HDC dc, const POINT* points, DWORD count);
WIN32_API BOOL WINAPI PolyBezierTo(HDC dc, const POINT* points, DWORD count);
WIN32_API BOOL WINAPI Polygon(HDC dc, const POINT* points, int count);
WIN32_API BOOL WINAPI PolyPolygon(HDC dc, const POINT* points, const int* counts, int polygons);
WIN32_API BOOL WINAPI Rectangle(HDC dc, int left, int top, int right, int bottom);
WIN32_API BOOL WINAPI Ellipse(HDC dc, int left, int top, int right, int bottom);
WIN32_API BOOL WINAPI RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height);
WIN32_API BOOL WINAPI Arc(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd,
                          int yEnd);
WIN32_API BOOL WINAPI Chord(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart,
                            int xEnd, int yEnd);
WIN32_API BOOL WINAPI Pie(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd,
                          int yEnd);

// Clipping: rectangles in logical units, kept in device pixels. Each returns the region type.
WIN32_API HRGN WINAPI CreateRectRgn(int left, int top, int right, int bottom);
WIN32_API int WINAPI SelectClipRgn(HDC dc, HRGN region);
WIN32_API int WINAPI IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
WIN32_API int WINAPI ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);

// Regions, in device pixels: a pixel of a polygon or ellipse region is in when its centre is.
WIN32_API HRGN WINAPI CreateRectRgnIndirect(const RECT* rect);
WIN32_API HRGN WINAPI CreatePolygonRgn(const POINT* points, int count, int fillMode);
WIN32_API HRGN WINAPI CreatePolyPolygonRgn(const POINT* points, const int* counts, int polygons,
                                           int fillMode);
WIN32_API HRGN WINAPI CreateEllipticRgn(int left, int top, int right, int bottom);
WIN32_API HRGN WINAPI CreateEllipticRgnIndirect(const RECT* rect);
WIN32_API HRGN WINAPI CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height);
WIN32_API int WINAPI CombineRgn(HRGN destination, HRGN first, HRGN second, int mode);
WIN32_API int WINAPI OffsetRgn(HRGN region, int x, int y);
WIN32_API int WINAPI GetRgnBox(HRGN region, RECT* box);
WIN32_API BOOL WINAPI PtInRegion(HRGN region, int x, int y);
WIN32_API BOOL WINAPI EqualRgn(HRGN a, HRGN b);
WIN32_API BOOL WINAPI SetRectRgn(HRGN region, int left, int top, int right, int bottom);
// A region as rectangles, as metafiles store it.
#define RDH_RECTANGLES 1
typedef struct _RGNDATAHEADER {
    DWORD dwSize;
    DWORD iType;
    DWORD nCount;
    DWORD nRgnSize;
    RECT rcBound;
} RGNDATAHEADER;
typedef struct _RGNDATA {
    RGNDATAHEADER rdh;
    char Buffer[1];
} RGNDATA;
WIN32_API DWORD WINAPI GetRegionData(HRGN region, DWORD count, RGNDATA* data);
WIN32_API HRGN WINAPI ExtCreateRegion(const XFORM* transform, DWORD count, const RGNDATA* data);
WIN32_API int WINAPI ExtSelectClipRgn(HDC dc, HRGN region, int mode);
WIN32_API int WINAPI OffsetClipRgn(HDC dc, int x, int y);
WIN32_API int WINAPI GetClipBox(HDC dc, RECT* box);
WIN32_API int WINAPI GetClipRgn(HDC dc, HRGN region);
// Regions drawn: their coordinates are logical units here.
WIN32_API BOOL WINAPI FillRgn(HDC dc, HRGN region, HBRUSH brush);
WIN32_API BOOL WINAPI PaintRgn(HDC dc, HRGN region);
WIN32_API BOOL WINAPI FrameRgn(HDC dc, HRGN region, HBRUSH brush, int width, int height);
WIN32_API BOOL WINAPI InvertRgn(HDC dc, HRGN region);

// World transforms, in GM_ADVANCED only; they apply before the window and viewport mapping.
WIN32_API int WINAPI SetGraphicsMode(HDC dc, int mode);
WIN32_API int WINAPI GetGraphicsMode(HDC dc);
WIN32_API BOOL WINAPI SetWorldTransform(HDC dc, const XFORM* transform);
WIN32_API BOOL WINAPI ModifyWorldTransform(HDC dc, const XFORM* transform, DWORD mode);
WIN32_API BOOL WINAPI GetWorldTransform(HDC dc, XFORM* transform);
WIN32_API BOOL WINAPI DPtoLP(HDC dc, POINT* points, int count);
WIN32_API BOOL WINAPI OffsetViewportOrgEx(HDC dc, int x, int y, POINT* previous);
WIN32_API BOOL WINAPI OffsetWindowOrgEx(HDC dc, int x, int y, POINT* previous);
WIN32_API BOOL WINAPI ScaleViewportExtEx(HDC dc, int xNumerator, int xDenominator, int yNumerator,
                                         int yDenominator, SIZE* previous);
WIN32_API BOOL WINAPI ScaleWindowExtEx(HDC dc, int xNumerator, int xDenominator, int yNumerator,
                                       int yDenominator, SIZE* previous);

// From the current position, which each moves to where it ends.
WIN32_API BOOL WINAPI PolylineTo(HDC dc, const POINT* points, DWORD count);
WIN32_API BOOL WINAPI ArcTo(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart,
                            int xEnd, int yEnd);
WIN32_API BOOL WINAPI AngleArc(HDC dc, int x, int y, DWORD radius, FLOAT start, FLOAT sweep);
WIN32_API BOOL WINAPI PolyDraw(HDC dc, const POINT* points, const BYTE* types, int count);

// Paths: between BeginPath and EndPath the drawing calls add figures instead of drawing.
WIN32_API BOOL WINAPI BeginPath(HDC dc);
WIN32_API BOOL WINAPI EndPath(HDC dc);
WIN32_API BOOL WINAPI AbortPath(HDC dc);
WIN32_API BOOL WINAPI CloseFigure(HDC dc);
WIN32_API BOOL WINAPI FlattenPath(HDC dc);
WIN32_API BOOL WINAPI WidenPath(HDC dc);
WIN32_API BOOL WINAPI StrokePath(HDC dc);
WIN32_API BOOL WINAPI FillPath(HDC dc);
WIN32_API BOOL WINAPI StrokeAndFillPath(HDC dc);
WIN32_API BOOL WINAPI SelectClipPath(HDC dc, int mode);
WIN32_API HRGN WINAPI PathToRegion(HDC dc);
WIN32_API int WINAPI GetPath(HDC dc, POINT* points, BYTE* types, int count);

// Bitmaps: uncompressed DIB sections of 1, 4, 8, 16, 24 or 32 bits per pixel.
WIN32_API HBITMAP WINAPI CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits,
                                          HANDLE section, DWORD offset);

// Palettes.
WIN32_API HPALETTE WINAPI CreatePalette(const LOGPALETTE* palette);
WIN32_API UINT WINAPI GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);
WIN32_API BOOL WINAPI DeleteObject(HGDIOBJ object);

// Windows metafiles: a metafile's bytes held as an object, and played onto a DC record by record.
DECLARE_HANDLE(HMETAFILE);
// A metafile of the size bytes given: its header of 9 words, of a memory or disk metafile, version
// 1.0 or 3.0; null for any other.
WIN32_API HMETAFILE WINAPI SetMetaFileBitsEx(UINT size, const BYTE* data);
// The metafile's size in bytes when data is null; else copies at most size bytes, returning how many.
WIN32_API UINT WINAPI GetMetaFileBitsEx(HMETAFILE metafile, UINT size, LPVOID data);
WIN32_API BOOL WINAPI DeleteMetaFile(HMETAFILE metafile);
// Makes the GDI call each record stands for, in order, and leaves the DC's state as it found it,
// deleting the objects the records made. FALSE when a record runs past the end of the metafile.
WIN32_API BOOL WINAPI PlayMetaFile(HDC dc, HMETAFILE metafile);

// Enhanced metafiles. SetEnhMetaFileBits keeps a copy of a metafile whose header is sound;
// PlayEnhMetaFile maps its picture frame onto the rectangle given, in the DC's logical units,
// and leaves the DC's state as it found it, deleting every object the records created.
typedef struct _RECTL {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECTL;

typedef SIZE SIZEL;

#define ENHMETA_SIGNATURE 0x464D4520

typedef struct tagENHMETAHEADER {
    DWORD iType;
    DWORD nSize;
    RECTL rclBounds;
    RECTL rclFrame;
    DWORD dSignature;
    DWORD nVersion;
    DWORD nBytes;
    DWORD nRecords;
    WORD nHandles;
    WORD sReserved;
    DWORD nDescription;
    DWORD offDescription;
    DWORD nPalEntries;
    SIZEL szlDevice;
    SIZEL szlMillimeters;
    DWORD cbPixelFormat;
    DWORD offPixelFormat;
    DWORD bOpenGL;
    SIZEL szlMicrometers;
} ENHMETAHEADER;

WIN32_API HENHMETAFILE WINAPI SetEnhMetaFileBits(UINT size, const BYTE* data);
// The metafile's bytes: their count when data is null, else how many were copied.
WIN32_API UINT WINAPI GetEnhMetaFileBits(HENHMETAFILE metafile, UINT size, BYTE* data);
// The header record, up to sizeof(ENHMETAHEADER): its size when header is null, else how many
// bytes were copied.
WIN32_API UINT WINAPI GetEnhMetaFileHeader(HENHMETAFILE metafile, UINT size, ENHMETAHEADER* header);
WIN32_API BOOL WINAPI DeleteEnhMetaFile(HENHMETAFILE metafile);
WIN32_API BOOL WINAPI PlayEnhMetaFile(HDC dc, HENHMETAFILE metafile, const RECT* bounds);

// Raster operations, bitmaps and pattern brushes.
#define BI_RLE8        1
#define BI_RLE4        2
#define BI_BITFIELDS   3
#define DIB_PAL_COLORS 1

// Brush styles of bitmaps, of LOGBRUSH: BS_PATTERN's lbHatch is an HBITMAP, BS_DIBPATTERNPT's a
// packed DIB.
#define BS_PATTERN      3
#define BS_DIBPATTERNPT 6

// Ternary raster operations: bits 16 to 23 are the result for each pattern, source and
// destination bit, the rest GDI's encoding of the operation.
#define SRCCOPY     0x00CC0020
#define SRCPAINT    0x00EE0086
#define SRCAND      0x008800C6
#define SRCINVERT   0x00660046
#define SRCERASE    0x00440328
#define NOTSRCCOPY  0x00330008
#define NOTSRCERASE 0x001100A6
#define MERGECOPY   0x00C000CA
#define MERGEPAINT  0x00BB0226
#define PATCOPY     0x00F00021
#define PATPAINT    0x00FB0A09
#define PATINVERT   0x005A0049
#define DSTINVERT   0x00550009
#define BLACKNESS   0x00000042
#define WHITENESS   0x00FF0062

// Stretch modes: how a shrinking StretchBlt keeps the pixels it drops. HALFTONE interpolates
// between neighbouring pixels here, where Windows averages the pixels a shrink drops.
#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE     4

// Monochrome bitmaps draw their 0 bits in the DC's text colour (SetTextColor) and their 1 bits in
// its background colour onto colour bitmaps, and colour becomes 1 where it is the source DC's
// background colour.
WIN32_API int WINAPI SetStretchBltMode(HDC dc, int mode);
WIN32_API int WINAPI GetStretchBltMode(HDC dc);
// Where pattern and hatch brushes start their tiles, in device pixels.
WIN32_API BOOL WINAPI SetBrushOrgEx(HDC dc, int x, int y, POINT* previous);
WIN32_API BOOL WINAPI GetBrushOrgEx(HDC dc, POINT* origin);
// Rectangles in logical units through the mapping and the clip; the source of BitBlt and
// StretchBlt is the bitmap selected into a memory DC. Extents of different signs mirror.
WIN32_API BOOL WINAPI PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
WIN32_API BOOL WINAPI BitBlt(HDC dc, int x, int y, int width, int height, HDC sourceDc, int sourceX,
                             int sourceY, DWORD rop);
WIN32_API BOOL WINAPI StretchBlt(HDC dc, int x, int y, int width, int height, HDC sourceDc, int sourceX,
                                 int sourceY, int sourceWidth, int sourceHeight, DWORD rop);
// Uncompressed, bit-field and run-length encoded DIBs of 1 to 32 bits; the source rectangle's
// corner is its lower left in a bottom-up DIB. DIB_PAL_COLORS indexes the default palette.
WIN32_API int WINAPI StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc,
                                   int ySrc, int srcWidth, int srcHeight, const void* bits,
                                   const BITMAPINFO* info, UINT usage, DWORD rop);
WIN32_API int WINAPI SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc,
                                       int ySrc, UINT startScan, UINT lines, const void* bits,
                                       const BITMAPINFO* info, UINT usage);
WIN32_API COLORREF WINAPI GetPixel(HDC dc, int x, int y);
WIN32_API COLORREF WINAPI SetPixel(HDC dc, int x, int y, COLORREF colour);
// Monochrome bitmaps, and colour ones of 16, 24 and 32 bits per pixel.
WIN32_API HBITMAP WINAPI CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel,
                                      const void* bits);
WIN32_API HBITMAP WINAPI CreateCompatibleBitmap(HDC dc, int width, int height);
// Brushes of a copy of a bitmap's or a packed DIB's pixels, tiled from the brush origin.
WIN32_API HBRUSH WINAPI CreatePatternBrush(HBITMAP bitmap);
WIN32_API HBRUSH WINAPI CreateDIBPatternBrushPt(const void* packedDib, UINT usage);
WIN32_API HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH* brush);

// Local memory: LocalFree returns NULL on success.
WIN32_API HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes);
WIN32_API HLOCAL WINAPI LocalFree(HLOCAL memory);
