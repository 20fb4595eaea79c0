// PlayEnhMetaFile: the records of an enhanced metafile, each played by the one GDI call it
// stands for, onto a DC.
//
// A metafile's records are in its own logical units, which its own world transform and mapping
// records carry onto the pixels of the device it was made on (the reference device of the
// header). As PlayEnhMetaFile documents, the picture frame, converted to reference pixels through
// the header's szlDevice and szlMillimeters, lands on the caller's rectangle, which is in the
// caller's logical units: the play runs in GM_ADVANCED, and the DC's world transform is the
// metafile's world transform, then its mapping, then the frame onto the rectangle, then the
// caller's own world transform. The caller's window and viewport stay as they are and map the
// result onto the device, so a picture the caller rotates or maps its own way is drawn so. The
// player keeps the metafile's world transform and mapping itself, as the records set them, and
// composes them in doubles; the DC holds the composition as the documented XFORM of floats.
#include <windows.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "drawing_state.h"
#include "emf_format.h"
#include "metafile_bitmaps.h"
#include "object_registry.h"
#include "win32_diagnostics.h"
#include "win32_raster.h"

using namespace win32;
using namespace win32::emf;

namespace {

thread_local uint32_t lastPlaySkipped = 0;

// Transforms beyond these, in pixels to a logical unit, are refused: the DC's floats would not
// place a pixel by them.
constexpr double LARGEST_SCALE = 0x1p30;
constexpr double SMALLEST_SCALE = 0x1p-30;
constexpr double FARTHEST_ORIGIN = 0x1p30;

// Logical units to the inch of the fixed mapping modes, MM_LOMETRIC to MM_TWIPS, and tenths of
// a millimetre to the inch.
constexpr int64_t UNITS_PER_INCH[] = {254, 2540, 100, 1000, 1440};
constexpr int64_t TENTHS_OF_MM_PER_INCH = 254;

// ModifyWorldTransform's mode that sets the transform, which only a metafile record has.
constexpr uint32_t MWT_SET = 4;

// One axis of the metafile's own mapping, logical units to reference pixels: as on a DC, the
// point at the window origin goes to the viewport origin, and window extents to viewport ones.
struct PageAxis {
    int64_t windowOrigin = 0;
    int64_t windowExtent = 1;
    int64_t viewportOrigin = 0;
    int64_t viewportExtent = 1;
};

// A plane transform as XFORM lays it out, in doubles: (x, y) goes to
// (x m11 + y m21 + dx, x m12 + y m22 + dy).
struct Affine {
    double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
};

// First a, then b.
Affine then(const Affine& a, const Affine& b)
{
    return {a.m11 * b.m11 + a.m12 * b.m21,      a.m11 * b.m12 + a.m12 * b.m22,
            a.m21 * b.m11 + a.m22 * b.m21,      a.m21 * b.m12 + a.m22 * b.m22,
            a.dx * b.m11 + a.dy * b.m21 + b.dx, a.dx * b.m12 + a.dy * b.m22 + b.dy};
}

Affine fromXform(const XFORM& x) { return {x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy}; }

// What the metafile's records set of the mapping, kept with each SAVEDC: its mapping, its world
// transform, and whether it has clipped (so that OFFSETCLIPRGN moves only its own clip).
struct Page {
    int mode = MM_TEXT;
    PageAxis x;
    PageAxis y;
    Affine world;
    bool clipped = false;
};

bool scalable(int mode) { return mode == MM_ISOTROPIC || mode == MM_ANISOTROPIC; }

// The metafile's mapping as a transform of logical units to reference pixels.
Affine pageTransform(const Page& page)
{
    double sx = double(page.x.viewportExtent) / double(page.x.windowExtent);
    double sy = double(page.y.viewportExtent) / double(page.y.windowExtent);
    return {sx,
            0,
            0,
            sy,
            double(page.x.viewportOrigin) - double(page.x.windowOrigin) * sx,
            double(page.y.viewportOrigin) - double(page.y.windowOrigin) * sy};
}

// The transform as the DC holds it; false where the floats could not place pixels by it or it
// cannot be undone.
bool holdable(const Affine& a, XFORM& out)
{
    auto within = [](double v, double limit) { return v <= limit && v >= -limit; };
    double determinant = a.m11 * a.m22 - a.m12 * a.m21;
    double size = determinant < 0 ? -determinant : determinant;
    if (!within(a.m11, LARGEST_SCALE) || !within(a.m12, LARGEST_SCALE) || !within(a.m21, LARGEST_SCALE) ||
        !within(a.m22, LARGEST_SCALE) || !within(a.dx, FARTHEST_ORIGIN) || !within(a.dy, FARTHEST_ORIGIN) ||
        !(size >= SMALLEST_SCALE * SMALLEST_SCALE)) {
        return false;
    }
    out = {FLOAT(a.m11), FLOAT(a.m12), FLOAT(a.m21), FLOAT(a.m22), FLOAT(a.dx), FLOAT(a.dy)};
    return double(out.eM11) * out.eM22 - double(out.eM12) * out.eM21 != 0;
}

// MM_ISOTROPIC keeps a logical unit as long on x as on y: the viewport's extent shrinks on the
// axis that would scale more, keeping its sign.
void keepIsotropic(Page& page)
{
    if (page.mode != MM_ISOTROPIC) {
        return;
    }
    // Extents of the fixed modes measured on the reference device may pass 32 bits: the
    // products are taken in doubles, exact enough to choose an axis.
    double wx = double(std::llabs(page.x.windowExtent)), wy = double(std::llabs(page.y.windowExtent));
    double vx = double(std::llabs(page.x.viewportExtent)), vy = double(std::llabs(page.y.viewportExtent));
    if (vx * wy > vy * wx) {
        auto shrunk = int64_t(vy * wx / wy + 0.5);
        page.x.viewportExtent = page.x.viewportExtent < 0 ? -shrunk : shrunk;
    } else if (vx * wy < vy * wx) {
        auto shrunk = int64_t(vx * wy / wx + 0.5);
        page.y.viewportExtent = page.y.viewportExtent < 0 ? -shrunk : shrunk;
    }
}

// The records a metafile holds before its end, as far as their sizes are sound, and what playing
// them needs at most: the handle table, room for the points and counts of one figure, for the
// point types of one POLYDRAW and for the rectangles of one region, and the depth of saved states.
struct Survey {
    uint32_t handles = 1;  // index 0 stands for the metafile itself
    uint64_t points = 0;
    uint64_t counts = 0;
    uint64_t types = 0;
    uint64_t regionRects = 0;
    uint64_t saves = 0;
};

bool createsObject(uint32_t type)
{
    switch (type) {
    case CREATEPEN:
    case CREATEBRUSHINDIRECT:
    case CREATEPALETTE:
    case EXTCREATEFONTINDIRECTW:
    case CREATEMONOBRUSH:
    case CREATEDIBPATTERNBRUSHPT:
    case EXTCREATEPEN:
    case CREATECOLORSPACE:
    case CREATECOLORSPACEW: return true;
    default: return false;
    }
}

bool holdsPoints(uint32_t type)
{
    return (type >= POLYBEZIER && type <= POLYPOLYGON) || (type >= POLYBEZIER16 && type <= POLYPOLYGON16);
}

bool holdsRegion(uint32_t type) { return type == EXTSELECTCLIPRGN || (type >= FILLRGN && type <= PAINTRGN); }

// Where a record's size is unsound the walk stops: play fails there.
Survey survey(const uint8_t* bytes, uint32_t length, uint32_t first, uint32_t handleLimit)
{
    Survey s;
    for (uint32_t at = first; length - at >= RECORD_HEADER_SIZE;) {
        uint32_t type = u32(bytes + at);
        uint32_t size = u32(bytes + at + 4);
        if (size < RECORD_HEADER_SIZE || size % 4 != 0 || size > length - at || type == END_OF_FILE) {
            break;
        }
        if (createsObject(type) && size >= 12) {
            uint32_t index = u32(bytes + at + 8);
            if (index < handleLimit) {
                s.handles = std::max(s.handles, index + 1);
            }
        } else if (holdsPoints(type)) {
            // A point takes at least 4 bytes, a count 4.
            s.points = std::max<uint64_t>(s.points, size / 4);
            s.counts = std::max<uint64_t>(s.counts, size / 4);
        } else if (type == POLYDRAW || type == POLYDRAW16) {
            // A point and its type take at least 5 bytes.
            s.points = std::max<uint64_t>(s.points, size / 4);
            s.types = std::max<uint64_t>(s.types, size);
        } else if (holdsRegion(type)) {
            // The region's header takes two rectangles' room, each rectangle 16 bytes.
            s.regionRects = std::max<uint64_t>(s.regionRects, size / 16 + 2);
        } else if (type == SAVEDC) {
            ++s.saves;
        }
        at += size;
    }
    return s;
}

// A play-created object in the handle table. One the metafile deleted while the DC still held
// it stays alive until the end of the play, but can no longer be selected.
struct Slot {
    HGDIOBJ object = nullptr;
    bool deleted = false;
};

enum class Step { PLAYED, SKIPPED, MALFORMED };

// Room for a text record's characters and spacing, grown to the longest so far.
struct TextScratch {
    std::vector<WCHAR> characters;
    std::vector<INT> spacing;
};

class Player {
public:
    Player(HDC dc, const uint8_t* bytes, uint32_t length) : dc_(dc), bytes_(bytes), length_(length) {}

    BOOL play(const RECT& bounds);

private:
    bool mapFrame(const RECT& bounds);
    bool applyPage(const Page& page);
    Step record(uint32_t type, const uint8_t* r, uint32_t size);
    Step poly(uint32_t type, const uint8_t* r, uint32_t size);
    Step polyPoly(uint32_t type, const uint8_t* r, uint32_t size);
    Step polyDraw(uint32_t type, const uint8_t* r, uint32_t size);
    Step setExtent(bool window, const uint8_t* r);
    Step scaleExtent(bool window, const uint8_t* r);
    Step setMapMode(int mode);
    Step setWorld(const uint8_t* r, uint32_t mode);
    Step restore(int32_t relative);
    Step create(uint32_t index, HGDIOBJ object);
    Step createPen(const uint8_t* r);
    Step createBrush(const uint8_t* r);
    Step extCreatePen(const uint8_t* r, uint32_t size);
    Step select(uint32_t index);
    Step remove(uint32_t index);
    HGDIOBJ objectAt(uint32_t index) const;
    Step region(const uint8_t* r, uint32_t size, uint32_t sizeAt, uint32_t dataAt, const XFORM* transform,
                HRGN* out);
    Step selectClipRegion(const uint8_t* r, uint32_t size);
    Step paintRegion(uint32_t type, const uint8_t* r, uint32_t size);
    void clipped(int result);
    void releaseObjects();

    HDC dc_;
    const uint8_t* bytes_;
    uint32_t length_;
    // Reference pixels onto the caller's logical units, then the caller's world transform (in
    // GM_ADVANCED); and that followed by the caller's mapping, onto device pixels.
    Affine base_;
    Affine toDevice_;
    HRGN callerClip_ = nullptr;     // the clip the play started with, which every clip stays within
    int64_t referencePixels_[2]{};  // szlDevice
    int64_t referenceMillimetres_[2]{};
    Page page_;
    std::vector<Page> savedPages_;
    std::unique_ptr<Slot[]> slots_;
    uint32_t slotCount_ = 0;
    std::unique_ptr<POINT[]> points_;
    std::unique_ptr<int[]> counts_;
    TextScratch text_;
    std::unique_ptr<BYTE[]> types_;
    std::unique_ptr<RECT[]> regionRects_;  // a RGNDATA: its header takes the first two
    uint32_t skipped_ = 0;
};

// The frame in reference pixels onto the caller's rectangle in its logical units, followed by the
// caller's world transform; and the caller's mapping after that, for regions in device units.
bool Player::mapFrame(const RECT& bounds)
{
    for (int axis = 0; axis < 2; ++axis) {
        referencePixels_[axis] = i32(bytes_ + HEADER_DEVICE + 4 * axis);
        referenceMillimetres_[axis] = i32(bytes_ + HEADER_MILLIMETRES + 4 * axis);
        if (referencePixels_[axis] <= 0 || referenceMillimetres_[axis] <= 0) {
            return false;
        }
    }
    auto axis = [&](int a, int32_t frameLow, int32_t frameHigh, LONG low, LONG high, double& scale,
                    double& offset) {
        // Hundredths of a millimetre to reference pixels.
        double pixelsPerHundredth = double(referencePixels_[a]) / (double(referenceMillimetres_[a]) * 100);
        double frameLowPixels = frameLow * pixelsPerHundredth;
        double frameSpan = (double(frameHigh) - frameLow) * pixelsPerHundredth;
        if (frameSpan == 0) {
            return false;
        }
        scale = (double(high) - low) / frameSpan;
        offset = low - frameLowPixels * scale;
        return scale != 0;
    };
    const uint8_t* frame = bytes_ + HEADER_FRAME;
    Affine onBounds;
    if (!axis(0, i32(frame), i32(frame + 8), bounds.left, bounds.right, onBounds.m11, onBounds.dx) ||
        !axis(1, i32(frame + 4), i32(frame + 12), bounds.top, bounds.bottom, onBounds.m22, onBounds.dy)) {
        return false;
    }
    auto lock = lockObjects();
    DrawingContext* context = findDrawingContext(dc_);
    if (!context) {
        return false;
    }
    const DrawingState& state = context->state;
    base_ = state.graphicsMode == GM_ADVANCED ? then(onBounds, fromXform(state.world)) : onBounds;
    double sx = double(state.viewportExtent.cx) / state.windowExtent.cx;
    double sy = double(state.viewportExtent.cy) / state.windowExtent.cy;
    Affine callerPage{sx,
                      0,
                      0,
                      sy,
                      state.viewportOrigin.x - state.windowOrigin.x * sx,
                      state.viewportOrigin.y - state.windowOrigin.y * sy};
    toDevice_ = then(base_, callerPage);
    return true;
}

// The DC's world transform made the metafile's own, then its mapping, then the frame's and the
// caller's.
bool Player::applyPage(const Page& page)
{
    XFORM held{};
    return holdable(then(then(page.world, pageTransform(page)), base_), held) &&
           SetWorldTransform(dc_, &held);
}

BOOL Player::play(const RECT& bounds)
{
    uint32_t headerSize = u32(bytes_ + 4);
    uint32_t handleLimit = u16(bytes_ + HEADER_HANDLES);
    Survey needs = survey(bytes_, length_, headerSize, handleLimit);
    int saved = SaveDC(dc_);
    if (saved == 0) {
        return FALSE;
    }
    BOOL result = FALSE;
    bool ready = failOnNoMemory(false, [&] {
        slotCount_ = std::min(needs.handles, std::max<uint32_t>(handleLimit, 1));
        slots_ = std::make_unique<Slot[]>(slotCount_);
        points_ = std::make_unique<POINT[]>(size_t(needs.points));
        counts_ = std::make_unique<int[]>(size_t(needs.counts));
        types_ = std::make_unique<BYTE[]>(size_t(needs.types));
        regionRects_ = std::make_unique<RECT[]>(size_t(needs.regionRects));
        savedPages_.reserve(size_t(needs.saves));
        return true;
    });
    callerClip_ = CreateRectRgn(0, 0, 0, 0);
    ready = ready && callerClip_;
    if (callerClip_ && GetClipRgn(dc_, callerClip_) != 1) {
        DeleteObject(callerClip_);
        callerClip_ = nullptr;
    }
    if (ready && mapFrame(bounds) && SetGraphicsMode(dc_, GM_ADVANCED) && applyPage(page_)) {
        result = TRUE;
        for (uint32_t at = headerSize; length_ - at >= RECORD_HEADER_SIZE;) {
            uint32_t type = u32(bytes_ + at);
            uint32_t size = u32(bytes_ + at + 4);
            if (size < RECORD_HEADER_SIZE || size % 4 != 0 || size > length_ - at) {
                result = FALSE;
                break;
            }
            if (type == END_OF_FILE) {
                break;
            }
            Step step = record(type, bytes_ + at, size);
            if (step == Step::MALFORMED) {
                result = FALSE;
                break;
            }
            skipped_ += step == Step::SKIPPED ? 1 : 0;
            at += size;
        }
    }
    RestoreDC(dc_, saved);
    releaseObjects();
    if (callerClip_) {
        DeleteObject(callerClip_);
    }
    lastPlaySkipped = skipped_;
    return result;
}

void Player::releaseObjects()
{
    for (uint32_t i = 0; i < slotCount_; ++i) {
        if (slots_[i].object) {
            DeleteObject(slots_[i].object);
        }
    }
}

// Whether a record holds `needed` bytes.
bool fits(uint32_t size, uint64_t needed) { return size >= needed; }

RECT rectAt(const uint8_t* p) { return {i32(p), i32(p + 4), i32(p + 8), i32(p + 12)}; }

// A 32-bit float as stored, little-endian IEEE 754.
FLOAT f32(const uint8_t* p)
{
    uint32_t bits = u32(p);
    FLOAT value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// XFORM's six floats.
Affine xformAt(const uint8_t* p)
{
    return {f32(p), f32(p + 4), f32(p + 8), f32(p + 12), f32(p + 16), f32(p + 20)};
}

// Text. A record's string and spacing lie at offsets from its start, each checked against its
// size and copied out field by field, since neither need be aligned. Heights and positions are in
// the metafile's logical units, which the DC's mapping takes to pixels as it does for shapes.

// Whether the scratch holds n entries, grown if not; false when there is no memory for them,
// since nothing may throw out of a play that has state to put back.
template <typename T> bool makeRoom(std::vector<T>& scratch, uint64_t n)
{
    return n <= scratch.size() || failOnNoMemory(false, [&] {
               scratch.resize(size_t(std::max<uint64_t>(n, 2 * uint64_t{scratch.size()})));
               return true;
           });
}

// Index, then a LOGFONTW: height, width, escapement, orientation and weight, a byte each for
// italic, underline, strike-out, character set, output and clipping precision, quality, and pitch
// and family, and a face name of 32 UTF-16 units. A larger record holds an ENUMLOGFONTEXDV, which
// starts with the same LOGFONTW; its full name, style, script and design axes choose nothing.
constexpr uint32_t FONT_RECORD_SIZE = 12 + 92;

HFONT fontOf(const uint8_t* r)
{
    LOGFONTW font{};
    font.lfHeight = i32(r + 12);
    font.lfWidth = i32(r + 16);
    font.lfEscapement = i32(r + 20);
    font.lfOrientation = i32(r + 24);
    font.lfWeight = i32(r + 28);
    font.lfItalic = r[32];
    font.lfUnderline = r[33];
    font.lfStrikeOut = r[34];
    font.lfCharSet = r[35];
    font.lfOutPrecision = r[36];
    font.lfClipPrecision = r[37];
    font.lfQuality = r[38];
    font.lfPitchAndFamily = r[39];
    for (size_t i = 0; i + 1 < LF_FACESIZE && u16(r + 40 + 2 * i) != 0; ++i) {
        font.lfFaceName[i] = WCHAR(u16(r + 40 + 2 * i));
    }
    return CreateFontIndirectW(&font);
}

// An EMRTEXT at `at`: the reference point, the number of characters, the string's offset, the
// options, a rectangle unless ETO_NO_RECT leaves it out, and the spacing's offset, 0 for none;
// `end` is where it ends. The string is UTF-16 units (wide) or bytes in the font's code page,
// and the spacing a step per character, or an x and a y step with ETO_PDY.
Step drawText(HDC dc, TextScratch& scratch, bool wide, const uint8_t* r, uint32_t size, uint64_t at,
              uint64_t& end)
{
    constexpr uint64_t SHORTEST = 24;  // without the rectangle
    if (!fits(size, at + SHORTEST)) return Step::MALFORMED;
    const uint8_t* text = r + at;
    UINT options = u32(text + 16);
    bool boxed = (options & TEXT_NO_RECT) == 0;
    uint64_t spacingField = at + (boxed ? 36 : 20);
    if (!fits(size, spacingField + 4)) return Step::MALFORMED;
    end = spacingField + 4;
    uint32_t count = u32(text + 8);
    uint32_t stringAt = u32(text + 12);
    uint32_t spacingAt = u32(r + spacingField);
    uint64_t stringEnd = uint64_t{stringAt} + uint64_t{count} * (wide ? 2 : 1);
    uint64_t steps = uint64_t{count} * ((options & ETO_PDY) ? 2 : 1);
    if (count > 0 && !fits(size, stringEnd)) return Step::MALFORMED;
    if (count > 0 && spacingAt != 0 && !fits(size, uint64_t{spacingAt} + 4 * steps)) return Step::MALFORMED;
    const INT* spacing = nullptr;
    if (count > 0 && spacingAt != 0) {
        if (!makeRoom(scratch.spacing, steps)) return Step::SKIPPED;
        for (uint64_t i = 0; i < steps; ++i) scratch.spacing[i] = i32(r + spacingAt + 4 * i);
        spacing = scratch.spacing.data();
    }
    RECT box = boxed ? rectAt(text + 20) : RECT{};
    const RECT* rect = boxed ? &box : nullptr;
    options &= ~TEXT_NO_RECT;
    POINT reference{i32(text), i32(text + 4)};
    if (!wide) {
        const uint8_t* bytes = count > 0 ? r + stringAt : r;
        ExtTextOutA(dc, reference.x, reference.y, options, rect, reinterpret_cast<LPCSTR>(bytes), count,
                    spacing);
        return Step::PLAYED;
    }
    if (!makeRoom(scratch.characters, count)) return Step::SKIPPED;
    for (uint32_t i = 0; i < count; ++i) scratch.characters[i] = WCHAR(u16(r + stringAt + 2 * uint64_t{i}));
    ExtTextOutW(dc, reference.x, reference.y, options, rect, scratch.characters.data(), count, spacing);
    return Step::PLAYED;
}

// Bounds, the graphics mode and the scales that GM_COMPATIBLE recorded (the DC's mapping gives
// them here), then one EMRTEXT, or for POLYTEXTOUT a count of them, each drawn as ExtTextOut would.
Step textOut(HDC dc, TextScratch& scratch, uint32_t type, const uint8_t* r, uint32_t size)
{
    bool wide = type == EXTTEXTOUTW || type == POLYTEXTOUTW;
    uint64_t end = 0;
    if (type == EXTTEXTOUTA || type == EXTTEXTOUTW) {
        return drawText(dc, scratch, wide, r, size, 36, end);
    }
    if (!fits(size, 40)) return Step::MALFORMED;
    uint32_t strings = u32(r + 36);
    uint64_t at = 40;
    for (uint32_t i = 0; i < strings; ++i, at = end) {
        // Each EMRTEXT takes at least 24 bytes, so a count past the record ends here.
        Step step = drawText(dc, scratch, wide, r, size, at, end);
        if (step != Step::PLAYED) return step;
    }
    return Step::PLAYED;
}

// x, y, the number of characters, the options, the graphics mode and two scales, a rectangle
// unless ETO_NO_RECT leaves it out, then the characters: UTF-16 units, or with ETO_SMALL_CHARS
// their low bytes alone, the high ones 0. There is no spacing.
Step smallTextOut(HDC dc, TextScratch& scratch, const uint8_t* r, uint32_t size)
{
    if (!fits(size, 36)) return Step::MALFORMED;
    uint32_t count = u32(r + 16);
    UINT options = u32(r + 20);
    bool boxed = (options & TEXT_NO_RECT) == 0;
    bool small = (options & TEXT_SMALL_CHARS) != 0;
    uint64_t textAt = boxed ? 52 : 36;
    if (!fits(size, textAt + uint64_t{count} * (small ? 1 : 2))) return Step::MALFORMED;
    if (!makeRoom(scratch.characters, count)) return Step::SKIPPED;
    for (uint32_t i = 0; i < count; ++i) {
        scratch.characters[i] = small ? WCHAR(r[textAt + i]) : WCHAR(u16(r + textAt + 2 * uint64_t{i}));
    }
    RECT box = boxed ? rectAt(r + 36) : RECT{};
    ExtTextOutW(dc, i32(r + 8), i32(r + 12), options & ~(TEXT_NO_RECT | TEXT_SMALL_CHARS),
                boxed ? &box : nullptr, scratch.characters.data(), count, nullptr);
    return Step::PLAYED;
}

// The bitmap records give their DIBs as an info block and rows at offsets from the record's
// start, each with its length; a DIB that runs past its record loses the record, which is skipped.

// The DIB of the four fields (offset and length of the info block, then of the rows) at `at`.
bool recordDib(const uint8_t* r, uint32_t size, uint32_t at, HeldDib* dib)
{
    return dibInRecord(r, size, u32(r + at), u32(r + at + 4), u32(r + at + 8), u32(r + at + 12), dib);
}

// A source coordinate or extent in the bitmap's pixels, where an int holds it.
bool sourcePixels(double value, int* out)
{
    constexpr double LARGEST = 0x1p30;
    if (!(value < LARGEST && value > -LARGEST)) {
        return false;
    }
    *out = int(std::lround(value));
    return true;
}

// BITBLT and STRETCHBLT: bounds, the destination's corner and size, the operation, the source's
// corner, the transform of the source's logical units to its bitmap's pixels, its background
// colour, how its colour table is read, its DIB's fields, and (STRETCHBLT) the source's size.
// Without a DIB the record is a pattern operation on the destination. The source is drawn from
// its DIB as StretchDIBits draws it; its background colour, which only decides the bits of a
// monochrome destination drawn from a colour bitmap, is not used. A transform that turns or
// shears the source is not drawn.
Step playBlit(HDC dc, uint32_t type, const uint8_t* r, uint32_t size)
{
    const bool stretch = type == STRETCHBLT;
    if (!fits(size, stretch ? 108 : 100)) return Step::MALFORMED;
    const int x = i32(r + 24), y = i32(r + 28), width = i32(r + 32), height = i32(r + 36);
    const DWORD rop = u32(r + 40);
    if (u32(r + 88) == 0) {  // no info block: no source
        PatBlt(dc, x, y, width, height, rop);
        return Step::PLAYED;
    }
    HeldDib dib;
    if (!recordDib(r, size, 84, &dib)) return Step::SKIPPED;
    const double m11 = f32(r + 52), m12 = f32(r + 56), m21 = f32(r + 60), m22 = f32(r + 64);
    const double dx = f32(r + 68), dy = f32(r + 72);
    const double sourceExtentX = stretch ? i32(r + 100) : width;
    const double sourceExtentY = stretch ? i32(r + 104) : height;
    int sourceX = 0, sourceY = 0, sourceWidth = 0, sourceHeight = 0;
    if (m12 != 0 || m21 != 0 || !sourcePixels(m11 * i32(r + 44) + dx, &sourceX) ||
        !sourcePixels(m22 * i32(r + 48) + dy, &sourceY) || !sourcePixels(m11 * sourceExtentX, &sourceWidth) ||
        !sourcePixels(m22 * sourceExtentY, &sourceHeight)) {
        return Step::SKIPPED;
    }
    const UINT usage = u32(r + 80);
    blitDib(dc, x, y, width, height, sourceX, sourceY, sourceWidth, sourceHeight, dib, usage, rop);
    return Step::PLAYED;
}

// Bounds, the destination's corner, the source's corner and size (as StretchDIBits takes them),
// the DIB's fields, how its colour table is read, the operation and the destination's size.
Step playStretchDib(HDC dc, const uint8_t* r, uint32_t size)
{
    if (!fits(size, 80)) return Step::MALFORMED;
    HeldDib dib;
    if (!recordDib(r, size, 48, &dib)) return Step::SKIPPED;
    stretchDib(dc, i32(r + 24), i32(r + 28), i32(r + 72), i32(r + 76), i32(r + 32), i32(r + 36), i32(r + 40),
               i32(r + 44), dib, u32(r + 64), u32(r + 68));
    return Step::PLAYED;
}

// Bounds, the destination's corner, the source's corner and size, the DIB's fields, how its
// colour table is read, and the first of the scan lines it holds and their count.
Step playSetDibToDevice(HDC dc, const uint8_t* r, uint32_t size)
{
    if (!fits(size, 76)) return Step::MALFORMED;
    HeldDib dib;
    if (!recordDib(r, size, 48, &dib)) return Step::SKIPPED;
    win32SetDIBitsToDeviceChecked(dc, i32(r + 24), i32(r + 28), u32(r + 40), u32(r + 44), i32(r + 32),
                                  i32(r + 36), u32(r + 68), u32(r + 72), dib.bits, dib.bitsBytes, dib.info,
                                  dib.infoBytes, u32(r + 64));
    return Step::PLAYED;
}

Step Player::record(uint32_t type, const uint8_t* r, uint32_t size)
{
    // The records the layer has no call for yet, skipped and counted like any unknown one:
    //   bitmaps: MASKBLT, PLGBLT, ALPHABLEND, TRANSPARENTBLT (their masks, parallelograms,
    //     blending and transparent colour are not drawn), and EXTFLOODFILL;
    //   SETMETARGN, palettes, colour management, GDICOMMENT, escapes.
    // Each case checks the record holds its parameters before reading them.
    switch (type) {
    case SETMAPMODE:
        if (!fits(size, 12)) return Step::MALFORMED;
        return setMapMode(i32(r + 8));
    case SETWINDOWEXTEX:
    case SETVIEWPORTEXTEX:
        if (!fits(size, 16)) return Step::MALFORMED;
        return setExtent(type == SETWINDOWEXTEX, r);
    case SETWINDOWORGEX:
    case SETVIEWPORTORGEX: {
        if (!fits(size, 16)) return Step::MALFORMED;
        Page next = page_;
        PageAxis& x = next.x;
        PageAxis& y = next.y;
        (type == SETWINDOWORGEX ? x.windowOrigin : x.viewportOrigin) = i32(r + 8);
        (type == SETWINDOWORGEX ? y.windowOrigin : y.viewportOrigin) = i32(r + 12);
        if (applyPage(next)) page_ = next;
        return Step::PLAYED;
    }
    case SCALEVIEWPORTEXTEX:
    case SCALEWINDOWEXTEX:
        if (!fits(size, 24)) return Step::MALFORMED;
        return scaleExtent(type == SCALEWINDOWEXTEX, r);
    case SAVEDC:
        if (SaveDC(dc_) != 0) {
            savedPages_.push_back(page_);  // reserved for every SAVEDC the metafile holds
        }
        return Step::PLAYED;
    case RESTOREDC:
        if (!fits(size, 12)) return Step::MALFORMED;
        return restore(i32(r + 8));
    case SETBKCOLOR:
        if (!fits(size, 12)) return Step::MALFORMED;
        SetBkColor(dc_, u32(r + 8));
        return Step::PLAYED;
    case SETBKMODE:
        if (!fits(size, 12)) return Step::MALFORMED;
        SetBkMode(dc_, i32(r + 8));
        return Step::PLAYED;
    case SETROP2:
        if (!fits(size, 12)) return Step::MALFORMED;
        SetROP2(dc_, i32(r + 8));
        return Step::PLAYED;
    case SETPOLYFILLMODE:
        if (!fits(size, 12)) return Step::MALFORMED;
        SetPolyFillMode(dc_, i32(r + 8));
        return Step::PLAYED;
    case SETARCDIRECTION:
        if (!fits(size, 12)) return Step::MALFORMED;
        SetArcDirection(dc_, i32(r + 8));
        return Step::PLAYED;
    // Fonts and text. The mapper's flags only steer the choice of a font towards the device's
    // aspect ratio, which the layer's fonts have none of: the record is taken and does nothing.
    case EXTCREATEFONTINDIRECTW:
        if (!fits(size, FONT_RECORD_SIZE)) return Step::MALFORMED;
        return create(u32(r + 8), fontOf(r));
    case SETTEXTCOLOR:
        if (!fits(size, 12)) return Step::MALFORMED;
        SetTextColor(dc_, u32(r + 8));
        return Step::PLAYED;
    case SETTEXTALIGN:
        if (!fits(size, 12)) return Step::MALFORMED;
        SetTextAlign(dc_, u32(r + 8));
        return Step::PLAYED;
    case SETTEXTJUSTIFICATION:
        if (!fits(size, 16)) return Step::MALFORMED;
        SetTextJustification(dc_, i32(r + 8), i32(r + 12));
        return Step::PLAYED;
    case SETMAPPERFLAGS:
        if (!fits(size, 12)) return Step::MALFORMED;
        return Step::PLAYED;
    case EXTTEXTOUTA:
    case EXTTEXTOUTW:
    case POLYTEXTOUTA:
    case POLYTEXTOUTW: return textOut(dc_, text_, type, r, size);
    case SMALLTEXTOUT: return smallTextOut(dc_, text_, r, size);
    case CREATEPEN:
        if (!fits(size, 28)) return Step::MALFORMED;
        return createPen(r);
    case EXTCREATEPEN:
        if (!fits(size, 52)) return Step::MALFORMED;
        return extCreatePen(r, size);
    case CREATEBRUSHINDIRECT:
        if (!fits(size, 24)) return Step::MALFORMED;
        return createBrush(r);
    case SELECTOBJECT:
        if (!fits(size, 12)) return Step::MALFORMED;
        return select(u32(r + 8));
    case DELETEOBJECT:
        if (!fits(size, 12)) return Step::MALFORMED;
        return remove(u32(r + 8));
    case MOVETOEX:
        if (!fits(size, 16)) return Step::MALFORMED;
        MoveToEx(dc_, i32(r + 8), i32(r + 12), nullptr);
        return Step::PLAYED;
    case LINETO:
        if (!fits(size, 16)) return Step::MALFORMED;
        LineTo(dc_, i32(r + 8), i32(r + 12));
        return Step::PLAYED;
    case POLYBEZIER:
    case POLYGON:
    case POLYLINE:
    case POLYBEZIERTO:
    case POLYLINETO:
    case POLYBEZIER16:
    case POLYGON16:
    case POLYLINE16:
    case POLYBEZIERTO16:
    case POLYLINETO16: return poly(type, r, size);
    case POLYPOLYLINE:
    case POLYPOLYGON:
    case POLYPOLYLINE16:
    case POLYPOLYGON16: return polyPoly(type, r, size);
    case RECTANGLE:
    case ELLIPSE: {
        if (!fits(size, 24)) return Step::MALFORMED;
        RECT b = rectAt(r + 8);
        // In GM_ADVANCED, where the play runs, a rectangle takes in its right and bottom edges.
        (type == RECTANGLE ? Rectangle : Ellipse)(dc_, b.left, b.top, b.right, b.bottom);
        return Step::PLAYED;
    }
    case ROUNDRECT: {
        if (!fits(size, 32)) return Step::MALFORMED;
        RECT b = rectAt(r + 8);
        RoundRect(dc_, b.left, b.top, b.right, b.bottom, i32(r + 24), i32(r + 28));
        return Step::PLAYED;
    }
    case ARC:
    case CHORD:
    case PIE: {
        if (!fits(size, 40)) return Step::MALFORMED;
        RECT b = rectAt(r + 8);
        auto* draw = type == ARC ? Arc : type == CHORD ? Chord : Pie;
        draw(dc_, b.left, b.top, b.right, b.bottom, i32(r + 24), i32(r + 28), i32(r + 32), i32(r + 36));
        return Step::PLAYED;
    }
    // Bitmaps and raster operations.
    case SETBRUSHORGEX:
        if (!fits(size, 16)) return Step::MALFORMED;
        SetBrushOrgEx(dc_, i32(r + 8), i32(r + 12), nullptr);
        return Step::PLAYED;
    case SETSTRETCHBLTMODE:
        if (!fits(size, 12)) return Step::MALFORMED;
        SetStretchBltMode(dc_, i32(r + 8));
        return Step::PLAYED;
    case SETPIXELV:
        if (!fits(size, 20)) return Step::MALFORMED;
        SetPixel(dc_, i32(r + 8), i32(r + 12), u32(r + 16));
        return Step::PLAYED;
    case BITBLT:
    case STRETCHBLT: return playBlit(dc_, type, r, size);
    case STRETCHDIBITS: return playStretchDib(dc_, r, size);
    case SETDIBITSTODEVICE: return playSetDibToDevice(dc_, r, size);
    // The index, how the colour table is read, then the DIB's fields.
    case CREATEDIBPATTERNBRUSHPT:
    case CREATEMONOBRUSH: {
        if (!fits(size, 32)) return Step::MALFORMED;
        HeldDib dib;
        if (!recordDib(r, size, 16, &dib)) return Step::SKIPPED;
        const UINT usage = u32(r + 12);
        HBRUSH brush = type == CREATEMONOBRUSH ? monochromeBrush(dib, usage) : dibPatternBrush(dib, usage);
        return brush ? create(u32(r + 8), brush) : Step::SKIPPED;
    }
    case INTERSECTCLIPRECT:
    case EXCLUDECLIPRECT: {
        if (!fits(size, 24)) return Step::MALFORMED;
        RECT c = rectAt(r + 8);
        (type == INTERSECTCLIPRECT ? IntersectClipRect : ExcludeClipRect)(dc_, c.left, c.top, c.right,
                                                                          c.bottom);
        page_.clipped = true;
        return Step::PLAYED;
    }
    case SETWORLDTRANSFORM:
        if (!fits(size, 32)) return Step::MALFORMED;
        return setWorld(r + 8, MWT_SET);
    case MODIFYWORLDTRANSFORM:
        if (!fits(size, 36)) return Step::MALFORMED;
        return setWorld(r + 8, u32(r + 32));
    case BEGINPATH: BeginPath(dc_); return Step::PLAYED;
    case ENDPATH: EndPath(dc_); return Step::PLAYED;
    case CLOSEFIGURE: CloseFigure(dc_); return Step::PLAYED;
    case ABORTPATH: AbortPath(dc_); return Step::PLAYED;
    case FLATTENPATH: FlattenPath(dc_); return Step::PLAYED;
    case WIDENPATH: WidenPath(dc_); return Step::PLAYED;
    // The bounds these records carry are only what the recording device saw; the path is the DC's.
    case FILLPATH:
    case STROKEANDFILLPATH:
    case STROKEPATH:
        if (!fits(size, 24)) return Step::MALFORMED;
        (type == FILLPATH ? FillPath : type == STROKEPATH ? StrokePath : StrokeAndFillPath)(dc_);
        return Step::PLAYED;
    case SELECTCLIPPATH:
        if (!fits(size, 12)) return Step::MALFORMED;
        clipped(SelectClipPath(dc_, i32(r + 8)));
        return Step::PLAYED;
    case EXTSELECTCLIPRGN: return selectClipRegion(r, size);
    case OFFSETCLIPRGN:
        if (!fits(size, 16)) return Step::MALFORMED;
        // Only the metafile's own clip moves: the caller's stays where it was.
        if (page_.clipped) clipped(OffsetClipRgn(dc_, i32(r + 8), i32(r + 12)));
        return Step::PLAYED;
    case FILLRGN:
    case FRAMERGN:
    case INVERTRGN:
    case PAINTRGN: return paintRegion(type, r, size);
    case SETMITERLIMIT:
        // Mitred joins keep GDI's default limit of 10, which is also Cairo's.
        if (!fits(size, 12)) return Step::MALFORMED;
        return Step::PLAYED;
    case ANGLEARC:
        if (!fits(size, 28)) return Step::MALFORMED;
        AngleArc(dc_, i32(r + 8), i32(r + 12), u32(r + 16), f32(r + 20), f32(r + 24));
        return Step::PLAYED;
    case ARCTO: {
        if (!fits(size, 40)) return Step::MALFORMED;
        RECT b = rectAt(r + 8);
        ArcTo(dc_, b.left, b.top, b.right, b.bottom, i32(r + 24), i32(r + 28), i32(r + 32), i32(r + 36));
        return Step::PLAYED;
    }
    case POLYDRAW:
    case POLYDRAW16: return polyDraw(type, r, size);
    default: return Step::SKIPPED;
    }
}

// The figure's points into the scratch array, read as 16-bit or 32-bit pairs.
void readPoints(const uint8_t* p, uint32_t count, bool narrow, POINT* out)
{
    for (uint32_t i = 0; i < count; ++i) {
        out[i] =
            narrow ? POINT{i16(p + 4 * i), i16(p + 4 * i + 2)} : POINT{i32(p + 8 * i), i32(p + 8 * i + 4)};
    }
}

// Bounds (16 bytes), a count, then the points.
Step Player::poly(uint32_t type, const uint8_t* r, uint32_t size)
{
    constexpr uint32_t POINTS_AT = 28;
    if (!fits(size, POINTS_AT)) return Step::MALFORMED;
    bool narrow = type >= POLYBEZIER16;
    uint32_t count = u32(r + 24);
    if (uint64_t{count} * (narrow ? 4 : 8) > size - POINTS_AT) return Step::MALFORMED;
    readPoints(r + POINTS_AT, count, narrow, points_.get());
    const POINT* p = points_.get();
    switch (narrow ? type - (POLYBEZIER16 - POLYBEZIER) : type) {
    case POLYBEZIER: PolyBezier(dc_, p, count); break;
    case POLYGON: Polygon(dc_, p, int(count)); break;
    case POLYLINE: Polyline(dc_, p, int(count)); break;
    case POLYBEZIERTO: PolyBezierTo(dc_, p, count); break;
    default: PolylineTo(dc_, p, count); break;
    }
    return Step::PLAYED;
}

// Bounds (16 bytes), the number of figures, the number of points, each figure's count, then
// the points.
Step Player::polyPoly(uint32_t type, const uint8_t* r, uint32_t size)
{
    constexpr uint32_t COUNTS_AT = 32;
    if (!fits(size, COUNTS_AT)) return Step::MALFORMED;
    bool narrow = type >= POLYBEZIER16;
    uint32_t figures = u32(r + 24);
    uint32_t total = u32(r + 28);
    uint64_t pointsAt = COUNTS_AT + uint64_t{figures} * 4;
    if (pointsAt > size || uint64_t{total} * (narrow ? 4 : 8) > size - pointsAt) return Step::MALFORMED;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < figures; ++i) {
        uint32_t count = u32(r + COUNTS_AT + 4 * i);
        sum += count;
        if (count > INT32_MAX || sum > total) return Step::MALFORMED;
        counts_[i] = int(count);
    }
    readPoints(r + pointsAt, total, narrow, points_.get());
    if (type == POLYPOLYGON || type == POLYPOLYGON16) {
        PolyPolygon(dc_, points_.get(), counts_.get(), int(figures));
        return Step::PLAYED;
    }
    // PolyPolyline strokes each figure as Polyline would.
    const POINT* p = points_.get();
    for (uint32_t i = 0; i < figures; p += counts_[i], ++i) Polyline(dc_, p, counts_[i]);
    return Step::PLAYED;
}

// Bounds (16 bytes), a count, the points, then a PT_ type for each, as PolyDraw takes them.
Step Player::polyDraw(uint32_t type, const uint8_t* r, uint32_t size)
{
    constexpr uint32_t POINTS_AT = 28;
    if (!fits(size, POINTS_AT)) return Step::MALFORMED;
    bool narrow = type == POLYDRAW16;
    uint32_t count = u32(r + 24);
    if (uint64_t{count} * (narrow ? 5 : 9) > size - POINTS_AT) return Step::MALFORMED;
    readPoints(r + POINTS_AT, count, narrow, points_.get());
    std::memcpy(types_.get(), r + POINTS_AT + count * (narrow ? 4 : 8), count);
    PolyDraw(dc_, points_.get(), types_.get(), int(count));
    return Step::PLAYED;
}

// The transform a SETWORLDTRANSFORM or MODIFYWORLDTRANSFORM record gives, applied to the
// metafile's own world transform, inside the frame's; one the DC cannot hold is refused and the
// last kept, as SetWorldTransform refuses it.
Step Player::setWorld(const uint8_t* r, uint32_t mode)
{
    Page next = page_;
    Affine given = xformAt(r);
    switch (mode) {
    case MWT_IDENTITY: next.world = Affine{}; break;
    case MWT_LEFTMULTIPLY: next.world = then(given, page_.world); break;
    case MWT_RIGHTMULTIPLY: next.world = then(page_.world, given); break;
    case MWT_SET: next.world = given; break;
    default: return Step::PLAYED;  // refused, as ModifyWorldTransform refuses it
    }
    if (applyPage(next)) page_ = next;
    return Step::PLAYED;
}

Step Player::setMapMode(int mode)
{
    if (mode < MM_TEXT || mode > MM_ANISOTROPIC) {
        return Step::PLAYED;  // refused, as SetMapMode refuses it
    }
    Page next = page_;
    next.mode = mode;
    if (mode == MM_TEXT) {
        next.x.windowExtent = next.x.viewportExtent = 1;
        next.y.windowExtent = next.y.viewportExtent = 1;
    } else if (!scalable(mode)) {
        // A fixed unit measured on the reference device: inches × pixels per inch there.
        int64_t units = UNITS_PER_INCH[mode - MM_LOMETRIC];
        next.x.windowExtent = units * referenceMillimetres_[0] * 10;
        next.x.viewportExtent = referencePixels_[0] * TENTHS_OF_MM_PER_INCH;
        next.y.windowExtent = units * referenceMillimetres_[1] * 10;
        next.y.viewportExtent = -referencePixels_[1] * TENTHS_OF_MM_PER_INCH;
    }
    keepIsotropic(next);
    if (applyPage(next)) page_ = next;
    return Step::PLAYED;
}

Step Player::setExtent(bool window, const uint8_t* r)
{
    int32_t cx = i32(r + 8), cy = i32(r + 12);
    if (!scalable(page_.mode) || cx == 0 || cy == 0) {
        return Step::PLAYED;
    }
    Page next = page_;
    (window ? next.x.windowExtent : next.x.viewportExtent) = cx;
    (window ? next.y.windowExtent : next.y.viewportExtent) = cy;
    keepIsotropic(next);
    if (applyPage(next)) page_ = next;
    return Step::PLAYED;
}

// Each extent multiplied by its numerator and divided by its denominator.
Step Player::scaleExtent(bool window, const uint8_t* r)
{
    int64_t xNum = i32(r + 8), xDenom = i32(r + 12), yNum = i32(r + 16), yDenom = i32(r + 20);
    if (!scalable(page_.mode) || xDenom == 0 || yDenom == 0) {
        return Step::PLAYED;
    }
    Page next = page_;
    int64_t& x = window ? next.x.windowExtent : next.x.viewportExtent;
    int64_t& y = window ? next.y.windowExtent : next.y.viewportExtent;
    // Extents stay within 32 bits, so these products fit in 64.
    if (x > INT32_MAX || x < INT32_MIN || y > INT32_MAX || y < INT32_MIN) return Step::PLAYED;
    x = x * xNum / xDenom;
    y = y * yNum / yDenom;
    if (x == 0 || y == 0) return Step::PLAYED;
    keepIsotropic(next);
    if (applyPage(next)) page_ = next;
    return Step::PLAYED;
}

// A saved state counted back from the newest, never past the state the play started from.
Step Player::restore(int32_t relative)
{
    if (relative >= 0 || uint64_t(-int64_t{relative}) > savedPages_.size()) {
        return Step::PLAYED;
    }
    if (RestoreDC(dc_, relative)) {
        size_t keep = savedPages_.size() - size_t(-int64_t{relative});
        page_ = savedPages_[keep];
        savedPages_.resize(keep);
    }
    return Step::PLAYED;
}

// A new object at its index; the one there before is deleted first, and where the DC still
// holds that one, the new object is not kept.
Step Player::create(uint32_t index, HGDIOBJ object)
{
    if (!object) {
        return Step::PLAYED;
    }
    if (index == 0 || index >= slotCount_) {
        DeleteObject(object);
        return Step::PLAYED;
    }
    Slot& slot = slots_[index];
    if (slot.object && !DeleteObject(slot.object)) {
        DeleteObject(object);
        return Step::PLAYED;
    }
    slot = {object, false};
    return Step::PLAYED;
}

// Index, then LOGPEN: style, width as a point (its x counts), colour.
Step Player::createPen(const uint8_t* r)
{
    int style = i32(r + 12);
    int width = i32(r + 16);
    COLORREF colour = u32(r + 24);
    HPEN pen = CreatePen(style, width, colour);
    if (!pen) {
        pen = CreatePen(PS_SOLID, width, colour);  // a style the layer does not draw
    }
    return create(u32(r + 8), pen);
}

// Index, then LOGBRUSH32: style, colour, hatch.
Step Player::createBrush(const uint8_t* r)
{
    uint32_t style = u32(r + 12);
    COLORREF colour = u32(r + 16);
    HGDIOBJ brush = nullptr;
    if (style == BS_SOLID) {
        brush = CreateSolidBrush(colour);
    } else if (style == BS_HATCHED) {
        brush = CreateHatchBrush(i32(r + 20), colour);
    } else if (style == BS_NULL) {
        brush = GetStockObject(NULL_BRUSH);
    }
    return create(u32(r + 8), brush);
}

// Index, the offsets and sizes of a pattern's DIB (4 fields), then EXTLOGPEN32: style, width,
// brush style, colour, hatch, the number of style entries, the entries.
Step Player::extCreatePen(const uint8_t* r, uint32_t size)
{
    DWORD style = u32(r + 28);
    DWORD width = u32(r + 32);
    uint32_t brushStyle = u32(r + 36);
    COLORREF colour = u32(r + 40);
    uint32_t entries = u32(r + 48);
    if (uint64_t{entries} * 4 > size - 52) return Step::MALFORMED;
    // The layer draws pens of one colour: a hatched pen is drawn in its colour, and a dashed or
    // user-styled geometric pen solid.
    LOGBRUSH brush{brushStyle == BS_NULL ? UINT{BS_NULL} : UINT{BS_SOLID}, colour, 0};
    bool cosmetic = (style & PS_TYPE_MASK) == PS_COSMETIC;
    DWORD drawnWidth = cosmetic ? 1 : width;
    HPEN pen = nullptr;
    if ((style & PS_STYLE_MASK) != PS_USERSTYLE) {
        pen = ExtCreatePen(style, drawnWidth, &brush, 0, nullptr);
    }
    if (!pen) {
        pen = ExtCreatePen((style & ~DWORD{PS_STYLE_MASK}) | PS_SOLID, drawnWidth, &brush, 0, nullptr);
    }
    return create(u32(r + 8), pen);
}

Step Player::select(uint32_t index)
{
    if (index & STOCK_OBJECT) {
        if (HGDIOBJ stock = GetStockObject(int(index & ~STOCK_OBJECT))) {
            SelectObject(dc_, stock);
        }
        return Step::PLAYED;
    }
    if (index < slotCount_ && slots_[index].object && !slots_[index].deleted) {
        SelectObject(dc_, slots_[index].object);
    }
    return Step::PLAYED;
}

Step Player::remove(uint32_t index)
{
    if (index == 0 || index >= slotCount_ || !slots_[index].object) {
        return Step::PLAYED;
    }
    Slot& slot = slots_[index];
    if (DeleteObject(slot.object)) {
        slot = {};
    } else {
        slot.deleted = true;  // the DC still holds it: deleted when the play ends
    }
    return Step::PLAYED;
}

// The object a record names by its index: a stock one, or one the metafile made and has not
// deleted; null for none.
HGDIOBJ Player::objectAt(uint32_t index) const
{
    if (index & STOCK_OBJECT) {
        return GetStockObject(int(index & ~STOCK_OBJECT));
    }
    return index < slotCount_ && !slots_[index].deleted ? slots_[index].object : nullptr;
}

// Whatever the metafile's clip becomes, the picture stays within the clip the caller set, as if
// that were the metaregion the metafile's clip combines with.
void Player::clipped(int result)
{
    if (result == ERROR) {
        return;
    }
    page_.clipped = true;
    if (callerClip_) {
        ExtSelectClipRgn(dc_, callerClip_, RGN_AND);
    }
}

// The region of a record whose RgnDataSize is at sizeAt and its RegionData at dataAt, copied
// field by field into the scratch RGNDATA (room for every rectangle the largest region record can
// hold, and its header), and made through a transform; *out null for a record with no data. A
// region that runs past its record is malformed; one of a header that is not as the format lays
// it out, or holding more rectangles than its data, is skipped.
Step Player::region(const uint8_t* r, uint32_t size, uint32_t sizeAt, uint32_t dataAt, const XFORM* transform,
                    HRGN* out)
{
    constexpr uint32_t HEADER_SIZE = 32;  // RegionDataHeader: size, type, count, bytes, bounds
    constexpr uint32_t RECT_SIZE = 16;
    *out = nullptr;
    if (!fits(size, dataAt)) return Step::MALFORMED;
    uint32_t dataSize = u32(r + sizeAt);
    if (dataSize > size - dataAt) return Step::MALFORMED;
    if (dataSize == 0) return Step::PLAYED;
    const uint8_t* data = r + dataAt;
    if (dataSize < HEADER_SIZE) return Step::SKIPPED;
    uint32_t headerSize = u32(data), kind = u32(data + 4), count = u32(data + 8);
    if (headerSize != HEADER_SIZE || kind != RDH_RECTANGLES ||
        uint64_t{count} * RECT_SIZE > dataSize - HEADER_SIZE) {
        return Step::SKIPPED;
    }
    RECT* scratch = regionRects_.get();
    RGNDATAHEADER header{sizeof(RGNDATAHEADER), RDH_RECTANGLES, count, count * RECT_SIZE, rectAt(data + 16)};
    std::memcpy(scratch, &header, sizeof header);
    for (uint32_t i = 0; i < count; ++i) scratch[2 + i] = rectAt(data + HEADER_SIZE + RECT_SIZE * i);
    *out = ExtCreateRegion(transform, DWORD(sizeof header + uint64_t{count} * sizeof(RECT)),
                           reinterpret_cast<const RGNDATA*>(scratch));
    return *out ? Step::PLAYED : Step::SKIPPED;
}

// RgnDataSize, RegionMode, then the region, in pixels of the reference device as the recording
// DC's clip was, which the frame's mapping, the caller's world transform and its mapping carry
// onto the device, where ExtSelectClipRgn takes it. No region with RGN_COPY gives the clip back
// to the caller's.
Step Player::selectClipRegion(const uint8_t* r, uint32_t size)
{
    constexpr uint32_t DATA_AT = 16;
    if (!fits(size, DATA_AT)) return Step::MALFORMED;
    int mode = i32(r + 12);
    if (mode < RGN_AND || mode > RGN_COPY) return Step::SKIPPED;
    XFORM onDevice{};
    if (!holdable(toDevice_, onDevice)) return Step::SKIPPED;
    HRGN given = nullptr;
    Step step = region(r, size, 8, DATA_AT, &onDevice, &given);
    if (!given) {
        if (step != Step::PLAYED) return step;
        if (mode != RGN_COPY) return Step::SKIPPED;
        ExtSelectClipRgn(dc_, callerClip_, RGN_COPY);
        page_.clipped = false;
        return Step::PLAYED;
    }
    clipped(ExtSelectClipRgn(dc_, given, mode));
    DeleteObject(given);
    return Step::PLAYED;
}

// Bounds (16 bytes) and RgnDataSize, then for FILLRGN and FRAMERGN a brush's index and for
// FRAMERGN the frame's width and height, then the region, in the metafile's logical units as the
// calls take it.
Step Player::paintRegion(uint32_t type, const uint8_t* r, uint32_t size)
{
    uint32_t dataAt = type == FRAMERGN ? 40 : type == FILLRGN ? 32 : 28;
    HRGN given = nullptr;
    Step step = region(r, size, 24, dataAt, nullptr, &given);
    if (!given) return step == Step::MALFORMED ? step : Step::SKIPPED;
    auto brush = static_cast<HBRUSH>(type == FILLRGN || type == FRAMERGN ? objectAt(u32(r + 28)) : nullptr);
    if (type == FILLRGN && brush) {
        FillRgn(dc_, given, brush);
    } else if (type == FRAMERGN && brush) {
        FrameRgn(dc_, given, brush, i32(r + 32), i32(r + 36));
    } else if (type == INVERTRGN) {
        InvertRgn(dc_, given);
    } else if (type == PAINTRGN) {
        PaintRgn(dc_, given);
    }
    DeleteObject(given);
    return Step::PLAYED;
}

}  // namespace

BOOL WINAPI PlayEnhMetaFile(HDC dc, HENHMETAFILE metafile, const RECT* bounds)
{
    lastPlaySkipped = 0;
    if (!bounds) {
        return FALSE;
    }
    std::shared_ptr<const uint8_t[]> bytes;
    uint32_t length = 0;
    {
        auto lock = lockObjects();
        const auto* found = findObject<EnhMetafile>(metafile);
        if (!found || !findDrawingContext(dc)) {
            return FALSE;
        }
        bytes = found->bytes;
        length = found->size;
    }
    return failOnNoMemory<BOOL>(FALSE, [&] { return Player(dc, bytes.get(), length).play(*bounds); });
}

uint32_t win32EnhMetafileRecordsSkipped(void) { return lastPlaySkipped; }
