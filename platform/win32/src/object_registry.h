// Every live GDI object of the library, by handle.
//
// One registry serves the module, the kernel and the host, so a handle means the same thing to
// all of them, and a wrong or stale handle is simply not found. Handles are never reused.
// The registry itself is not guarded: every call holds lockObjects() while it uses it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

#include "win32_diagnostics.h"

namespace win32 {

// A rectangle of device pixels, right and bottom excluded.
struct PixelRect {
    int64_t left;
    int64_t top;
    int64_t right;
    int64_t bottom;

    bool empty() const { return left >= right || top >= bottom; }
};

// A point of a path, in device pixels, and what it does: PT_MOVETO, PT_LINETO or PT_BEZIERTO,
// with PT_CLOSEFIGURE on the last point of a closed figure.
struct PathPoint {
    double x;
    double y;
    BYTE type;
};

// No path; one being recorded, so drawing calls add to it; or one ended, waiting to be used.
enum class PathStage : uint8_t { NONE, OPEN, CLOSED };

// What SaveDC keeps and RestoreDC puts back.
struct DrawingState {
    HPEN pen;
    HBRUSH brush;
    int mapMode = MM_TEXT;
    POINT windowOrigin{0, 0};
    SIZE windowExtent{1, 1};
    POINT viewportOrigin{0, 0};
    SIZE viewportExtent{1, 1};
    POINT position{0, 0};  // the current position, in logical units
    COLORREF background = RGB(255, 255, 255);
    int backgroundMode = OPAQUE;
    int rop2 = R2_COPYPEN;
    int fillMode = ALTERNATE;
    int arcDirection = AD_COUNTERCLOCKWISE;
    bool clipped = false;         // without a clip, the whole bitmap is drawn on
    std::vector<PixelRect> clip;  // disjoint, in device pixels, when clipped
    // World space, used in GM_ADVANCED only, maps into the window's logical units.
    int graphicsMode = GM_COMPATIBLE;
    XFORM world{1, 0, 0, 1, 0, 0};
    // The path BeginPath opens: points in device pixels, PT_ types; ended when EndPath closes it.
    std::vector<PathPoint> path;
    PathStage pathStage = PathStage::NONE;
    // Text: the font (the stock SYSTEM_FONT until another is selected), colour, alignment, the
    // extra logical units after each character, and the justification's over the spaces.
    HFONT font = nullptr;
    COLORREF textColour = RGB(0, 0, 0);
    UINT textAlign = 0;
    int characterExtra = 0;
    int breakExtra = 0;  // SetTextJustification's logical units, over breakCount spaces
    int breakCount = 0;

    // Raster operations: how stretched blocks drop or keep pixels, and where pattern and hatch
    // brushes start their tiles, in device pixels. A monochrome bitmap takes the text colour above.
    int stretchMode = BLACKONWHITE;
    POINT brushOrigin{0, 0};
};

// Every DC draws with a state of its own and a stack of saved ones.
struct DrawingContext {
    DrawingState state;
    std::vector<DrawingState> saved;
};

struct ScreenDC : DrawingContext {};

struct MemoryDC : DrawingContext {
    HBITMAP selected;  // the stock bitmap until another is selected
};

struct DibSection {
    int32_t width;
    int32_t height;  // negative: top-down rows
    uint16_t bitsPerPixel;
    uint32_t bytesPerLine;
    std::unique_ptr<uint8_t[]> bits;
    std::vector<RGBQUAD> colours;  // for 8 bits per pixel or fewer
    HDC selectedInto = nullptr;    // the memory DC holding it; never set for the stock bitmap
    bool stock = false;
    // A monochrome device-dependent bitmap (CreateBitmap, CreateCompatibleBitmap, the stock
    // one): its colour table is black and white, and blits map its bits to and from the DCs'
    // text and background colours rather than through the table.
    bool monochromeDevice = false;
};

struct Palette {
    std::vector<PALETTEENTRY> entries;
};

struct Pen {
    int style;
    int width;  // in logical units; 0 is one pixel whatever the mapping
    COLORREF colour;
    bool stock = false;
    int endCap = PS_ENDCAP_ROUND;  // of pens wider than a pixel
    int join = PS_JOIN_ROUND;
};

// The pixels of a pattern brush, row by row from the top, as colours; a monochrome pattern
// holds 0 and 1, drawn in the text and background colours of the DC it fills on.
struct BrushPattern {
    int32_t width;
    int32_t height;
    bool monochrome;
    std::vector<COLORREF> pixels;
};

struct Brush {
    bool hollow;
    int hatch;  // -1 for a solid brush
    COLORREF colour;
    bool stock = false;
    std::shared_ptr<const BrushPattern> pattern = nullptr;  // for pattern brushes only
};

// A region of device pixels, as disjoint rectangles.
struct Region {
    std::vector<PixelRect> rects;
};

// A Windows metafile's bytes, shared so that a play goes on reading them after the lock is let go
// even if another thread deletes the metafile meanwhile.
struct Metafile {
    std::shared_ptr<const std::vector<uint8_t>> bytes;
};

// An enhanced metafile's bytes, header to last record. Shared, so that a play reads them without
// the lock while another thread may delete the handle.
struct EnhMetafile {
    std::shared_ptr<const uint8_t[]> bytes;
    uint32_t size;
};

// A logical font, as the program asked for it; builtIn for the DC's own font, which the stock
// SYSTEM_FONT, DEVICE_DEFAULT_FONT and SYSTEM_FIXED_FONT are. A font deleted while some DC
// still holds it is only marked, and goes when the last DC lets it go.
struct Font {
    LOGFONTW logical;
    bool builtIn = false;
    bool stock = false;
    bool deleted = false;
};

using GdiObject =
    std::variant<ScreenDC, MemoryDC, DibSection, Palette, Pen, Brush, Region, Metafile, EnhMetafile, Font>;

// Callers hold this lock for the whole of a call, so no other thread deletes what they use.
std::unique_lock<std::mutex> lockObjects();

// The functions below expect the lock to be held. addObject may throw std::bad_alloc.
HGDIOBJ addObject(GdiObject object);
GdiObject* findObject(const void* handle);
void removeObject(const void* handle);
// DCs, bitmaps (not the stock one), palettes, and pens, brushes, regions and Windows metafiles
// that are not stock; enhanced metafiles; LocalBlocks is left 0.
Win32ObjectCounts countObjects();
// A stock pen or brush by its GetStockObject number, made on first use, never counted; null for
// a number that names none.
HGDIOBJ stockObject(int number);
// A DC's drawing state, holding the stock black pen and white brush.
DrawingContext newDrawingContext();
// The screen or memory DC behind a handle.
DrawingContext* findDrawingContext(const void* handle);
// True when a pen or brush is the current one of some DC.
bool isSelectedSomewhere(const void* handle);
// True when a DC's current or saved state holds the font.
bool fontHeldSomewhere(const void* handle);
// A font a DC has let go of is removed if it was deleted and no DC holds it any more.
void releaseFont(HFONT font);
// The 1x1 one-bit bitmap every memory DC starts with; made on first use, never counted.
HBITMAP stockBitmap();

template <typename T> T* findObject(const void* handle)
{
    GdiObject* object = findObject(handle);
    return object ? std::get_if<T>(object) : nullptr;
}

// Runs body, turning an allocation failure into the call's failure result, since nothing may
// throw across the C interface.
template <typename Result, typename Body> Result failOnNoMemory(Result failure, Body body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return failure;
    }
}

}  // namespace win32
