// PlayMetaFile's record walk: each record of a Windows metafile is the one GDI call its function
// names, with its parameters stored last first. Records are walked by their size in words, each
// checked against what remains; objects the records make go into a table of the header's size,
// each into its lowest free slot, and are named by slot; what the play made is deleted at its end
// and the DC's state put back as it was.
#include "metafile_player.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <vector>

#include "metafile_bitmaps.h"
#include "object_registry.h"
#include "win32_raster.h"

using namespace win32;

namespace {

// The record functions, as the metafile format numbers them: the low byte tells the call, the
// high byte how many parameter words it usually takes.
enum MetaFunction : uint16_t {
    META_EOF = 0x0000,
    META_SAVEDC = 0x001E,
    META_SETBKMODE = 0x0102,
    META_SETMAPMODE = 0x0103,
    META_SETROP2 = 0x0104,
    META_SETPOLYFILLMODE = 0x0106,
    META_SETTEXTCHAREXTRA = 0x0108,
    META_SETTEXTALIGN = 0x012E,
    META_SETTEXTCOLOR = 0x0209,
    META_SETTEXTJUSTIFICATION = 0x020A,
    META_SETMAPPERFLAGS = 0x0231,
    META_RESTOREDC = 0x0127,
    META_SELECTCLIPREGION = 0x012C,
    META_SELECTOBJECT = 0x012D,
    META_DELETEOBJECT = 0x01F0,
    META_SETBKCOLOR = 0x0201,
    META_SETWINDOWORG = 0x020B,
    META_SETWINDOWEXT = 0x020C,
    META_SETVIEWPORTORG = 0x020D,
    META_SETVIEWPORTEXT = 0x020E,
    META_OFFSETWINDOWORG = 0x020F,
    META_OFFSETVIEWPORTORG = 0x0211,
    META_SCALEWINDOWEXT = 0x0410,
    META_SCALEVIEWPORTEXT = 0x0412,
    META_OFFSETCLIPRGN = 0x0220,
    META_FILLREGION = 0x0228,
    META_FRAMEREGION = 0x0429,
    META_INVERTREGION = 0x012A,
    META_PAINTREGION = 0x012B,
    META_LINETO = 0x0213,
    META_MOVETO = 0x0214,
    META_CREATEPENINDIRECT = 0x02FA,
    META_CREATEFONTINDIRECT = 0x02FB,
    META_CREATEBRUSHINDIRECT = 0x02FC,
    META_CREATEPALETTE = 0x00F7,
    META_CREATEPATTERNBRUSH = 0x01F9,
    META_DIBCREATEPATTERNBRUSH = 0x0142,
    META_POLYGON = 0x0324,
    META_POLYLINE = 0x0325,
    META_EXCLUDECLIPRECT = 0x0415,
    META_INTERSECTCLIPRECT = 0x0416,
    META_ELLIPSE = 0x0418,
    META_RECTANGLE = 0x041B,
    META_TEXTOUT = 0x0521,
    META_POLYPOLYGON = 0x0538,
    META_ROUNDRECT = 0x061C,
    META_CREATEREGION = 0x06FF,
    META_ARC = 0x0817,
    META_PIE = 0x081A,
    META_CHORD = 0x0830,
    META_EXTTEXTOUT = 0x0A32,
    // Bitmaps and raster operations.
    META_SETSTRETCHBLTMODE = 0x0107,
    META_SETPIXEL = 0x041F,
    META_PATBLT = 0x061D,
    META_BITBLT = 0x0922,
    META_DIBBITBLT = 0x0940,
    META_STRETCHBLT = 0x0B23,
    META_DIBSTRETCHBLT = 0x0B41,
    META_SETDIBTODEV = 0x0D33,
    META_STRETCHDIB = 0x0F43,
};

// ExtTextOut's options that put a rectangle before the text, and the one that makes its spacing
// pairs of x and y.
constexpr uint16_t TEXT_OPAQUED = ETO_OPAQUE;
constexpr uint16_t TEXT_CLIPPED = ETO_CLIPPED;
constexpr uint16_t TEXT_PAIRED = ETO_PDY;

// Brush styles of a LOGBRUSH, as the header defines them.
constexpr uint16_t BRUSH_SOLID = BS_SOLID;
constexpr uint16_t BRUSH_NULL = BS_NULL;
constexpr uint16_t BRUSH_HATCHED = BS_HATCHED;

constexpr uint64_t RECORD_HEAD_WORDS = 3;  // the size (two words) and the function

std::atomic<uint32_t> recordsSkipped{0};

// One record's parameters, the words after its function.
struct Record {
    uint16_t function;
    const uint8_t* parameters;
    uint64_t count;  // words

    bool has(uint64_t words) const { return count >= words; }
    uint16_t word(uint64_t i) const { return metaWord(parameters + 2 * i); }
    int16_t at(uint64_t i) const { return static_cast<int16_t>(word(i)); }
    uint32_t dword(uint64_t i) const { return word(i) | uint32_t{word(i + 1)} << 16; }
};

// The bitmap records: a raster operation (two words, low first), rectangles, then the bitmap in
// the words left, which the readers check against the record before reading it.

// The bytes of the record from parameter word `first` on.
const uint8_t* bytesFrom(const Record& r, uint64_t first) { return r.parameters + 2 * first; }
uint64_t bytesLeft(const Record& r, uint64_t first) { return 2 * (r.count - first); }

// BITBLT and STRETCHBLT, with a device-dependent bitmap, and DIBBITBLT and DIBSTRETCHBLT, with a
// packed DIB: the operation, the source's size (the stretching ones only), its corner, the
// destination's size and corner, then the bitmap. A record of no bitmap, told by its size being
// the one its function gives, holds a reserved word before the destination and is a pattern
// operation on the destination alone.
bool playBlit(HDC dc, const Record& r)
{
    const bool stretch = r.function == META_STRETCHBLT || r.function == META_DIBSTRETCHBLT;
    const uint64_t sourceAt = stretch ? 4 : 2;  // the source's corner, y first
    if (r.count == r.function >> 8) {
        const uint64_t at = sourceAt + 3;  // past the corner and the reserved word
        return PatBlt(dc, r.at(at + 3), r.at(at + 2), r.at(at + 1), r.at(at), r.dword(0));
    }
    const uint64_t bitmapAt = sourceAt + 6;
    if (!r.has(bitmapAt + 1)) {
        return false;
    }
    const int x = r.at(sourceAt + 5), y = r.at(sourceAt + 4);
    const int width = r.at(sourceAt + 3), height = r.at(sourceAt + 2);
    const int sourceX = r.at(sourceAt + 1), sourceY = r.at(sourceAt);
    const int sourceWidth = stretch ? r.at(3) : width;
    const int sourceHeight = stretch ? r.at(2) : height;
    const uint8_t* bitmap = bytesFrom(r, bitmapAt);
    const uint64_t bytes = bytesLeft(r, bitmapAt);
    if (r.function == META_DIBBITBLT || r.function == META_DIBSTRETCHBLT) {
        HeldDib dib;
        return splitPackedDib(bitmap, bytes, DIB_RGB_COLORS, &dib) &&
               blitDib(dc, x, y, width, height, sourceX, sourceY, sourceWidth, sourceHeight, dib,
                       DIB_RGB_COLORS, r.dword(0));
    }
    // The device-dependent bitmap's header, then its rows.
    Bitmap16 device;
    return readBitmap16(bitmap, bytes, 10, &device) &&
           blitBitmap16(dc, x, y, width, height, sourceX, sourceY, sourceWidth, sourceHeight, device,
                        r.dword(0));
}

// The operation, how the colour table is read, the source's size and corner (as StretchDIBits
// takes it), the destination's size and corner, then the packed DIB.
bool playStretchDib(HDC dc, const Record& r)
{
    constexpr uint64_t DIB_AT = 11;
    HeldDib dib;
    if (!r.has(DIB_AT) || !splitPackedDib(bytesFrom(r, DIB_AT), bytesLeft(r, DIB_AT), r.word(2), &dib)) {
        return false;
    }
    return stretchDib(dc, r.at(10), r.at(9), r.at(8), r.at(7), r.at(6), r.at(5), r.at(4), r.at(3), dib,
                      r.word(2), r.dword(0)) > 0;
}

// How the colour table is read, the scan lines held and the first of them, the source's corner,
// the size, the destination's corner, then the packed DIB.
bool playSetDibToDevice(HDC dc, const Record& r)
{
    constexpr uint64_t DIB_AT = 9;
    HeldDib dib;
    if (!r.has(DIB_AT) || r.at(5) < 0 || r.at(6) < 0 ||
        !splitPackedDib(bytesFrom(r, DIB_AT), bytesLeft(r, DIB_AT), r.word(0), &dib)) {
        return false;
    }
    return win32SetDIBitsToDeviceChecked(dc, r.at(8), r.at(7), DWORD(r.at(6)), DWORD(r.at(5)), r.at(4),
                                         r.at(3), r.word(2), r.word(1), dib.bits, dib.bitsBytes, dib.info,
                                         dib.infoBytes, r.word(0)) > 0;
}

// The brush's style and how the colour table is read, then a packed DIB: a BS_PATTERN brush's
// table holds colours whatever the second word says.
HBRUSH dibCreatePatternBrush(const Record& r)
{
    if (!r.has(2)) {
        return nullptr;
    }
    const UINT usage = r.word(0) == BS_PATTERN ? UINT{DIB_RGB_COLORS} : UINT{r.word(1)};
    return win32CreateDIBPatternBrushChecked(bytesFrom(r, 2), bytesLeft(r, 2), usage);
}

// A device-dependent bitmap's header, the four bytes that stood for its rows' address and 18
// reserved ones, then its rows.
HBRUSH createPatternBrush(const Record& r)
{
    Bitmap16 bitmap;
    return readBitmap16(r.parameters, bytesLeft(r, 0), 32, &bitmap) ? bitmap16Brush(bitmap) : nullptr;
}

// The free slots of an object table of up to 65535: the lowest one is found in a few steps however
// full the table is, so that a metafile of millions of records spends no time per record on it.
class FreeSlots {
public:
    explicit FreeSlots(uint32_t count) : count_(count), words_((count + 63) / 64, ~uint64_t{0})
    {
        if (count % 64 != 0) {
            words_.back() = (uint64_t{1} << (count % 64)) - 1;
        }
        summary_.assign((words_.size() + 63) / 64, 0);
        for (size_t w = 0; w < words_.size(); ++w) mark(w);
    }

    // The lowest free slot, or the table's size when every slot is taken.
    uint32_t lowest() const
    {
        for (size_t s = 0; s < summary_.size(); ++s) {
            if (summary_[s] != 0) {
                const size_t w = s * 64 + size_t(std::countr_zero(summary_[s]));
                return uint32_t(w * 64 + size_t(std::countr_zero(words_[w])));
            }
        }
        return count_;
    }
    void take(uint32_t slot)
    {
        words_[slot / 64] &= ~(uint64_t{1} << (slot % 64));
        mark(slot / 64);
    }
    void give(uint32_t slot)
    {
        words_[slot / 64] |= uint64_t{1} << (slot % 64);
        mark(slot / 64);
    }

private:
    void mark(size_t w)
    {
        const uint64_t bit = uint64_t{1} << (w % 64);
        summary_[w / 64] = words_[w] != 0 ? summary_[w / 64] | bit : summary_[w / 64] & ~bit;
    }

    uint32_t count_;
    std::vector<uint64_t> words_;    // a set bit: a free slot
    std::vector<uint64_t> summary_;  // a set bit: a word with a free slot
};

// A slot holds an object, or is taken by one the player cannot make (a palette, a font the layer
// refused, a brush of a bitmap it cannot read), so that the slots of the objects after it are the
// ones the metafile names.
struct Slot {
    HGDIOBJ object = nullptr;
    bool taken = false;
};

class Player {
public:
    Player(HDC dc, uint16_t objects) : dc_(dc), slots_(objects), free_(objects) {}
    ~Player() { finish(); }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Saves the DC's state, to be put back at the end; false for a DC that has none.
    bool begin()
    {
        level_ = SaveDC(dc_);
        return level_ > 0;
    }
    // Whether the record was drawn; false for one skipped.
    bool play(const Record& r);

private:
    bool add(HGDIOBJ object);
    // The object in the slot that parameter `at` names; null for an empty or missing slot.
    HGDIOBJ objectAt(const Record& r, size_t at = 0) const;
    bool release(const Record& r);
    void deleteLater(HGDIOBJ object);
    bool restore(const Record& r);
    bool readPoints(const Record& r, uint64_t first, uint64_t count);
    bool polyPolygon(const Record& r);
    bool textOut(const Record& r);
    bool extTextOut(const Record& r);
    bool createPen(const Record& r);
    bool createBrush(const Record& r);
    bool createRegion(const Record& r);
    bool createFont(const Record& r);
    void finish();

    HDC dc_;
    int level_ = 0;      // the DC's depth of saved states once the play saved its own
    int64_t depth_ = 0;  // the metafile's own saved states on top of it
    std::vector<Slot> slots_;
    FreeSlots free_;
    // Objects deleted while the DC held them: GDI deletes those once they leave the DC. At most
    // a pen and a brush are held at once, so a few places suffice.
    std::array<HGDIOBJ, 4> pending_{};
    std::vector<POINT> points_;  // grown to the largest figure, never per record
    std::vector<int> counts_;
    std::vector<INT> spacing_;  // grown to the longest spacing array
};

bool Player::add(HGDIOBJ object)
{
    const uint32_t slot = free_.lowest();
    if (slot >= slots_.size()) {
        if (object) DeleteObject(object);
        return false;  // the table is full: the object is not made
    }
    free_.take(slot);
    slots_[slot] = {object, true};
    return object != nullptr;
}

HGDIOBJ Player::objectAt(const Record& r, size_t at) const
{
    if (!r.has(at + 1) || r.word(at) >= slots_.size()) {
        return nullptr;
    }
    return slots_[r.word(at)].object;
}

bool Player::release(const Record& r)
{
    if (!r.has(1) || r.word(0) >= slots_.size() || !slots_[r.word(0)].taken) {
        return false;
    }
    const uint16_t slot = r.word(0);
    if (HGDIOBJ object = slots_[slot].object; object && !DeleteObject(object)) {
        deleteLater(object);
    }
    slots_[slot] = {};
    free_.give(slot);
    return true;
}

void Player::deleteLater(HGDIOBJ object)
{
    for (HGDIOBJ& waiting : pending_) {
        if (waiting && DeleteObject(waiting)) waiting = nullptr;
    }
    for (HGDIOBJ& waiting : pending_) {
        if (!waiting) {
            waiting = object;
            return;
        }
    }
}

// RESTOREDC takes a depth of the metafile's own saved states, or a negative count back from the
// newest; it never reaches the state the play saved first.
bool Player::restore(const Record& r)
{
    if (!r.has(1)) {
        return false;
    }
    const int64_t n = r.at(0);
    int64_t left = 0;  // the metafile's saved states once restored
    if (n < 0 && -n <= depth_) {
        left = depth_ + n;
    } else if (n > 0 && n <= depth_) {
        left = n - 1;
    } else {
        return false;
    }
    if (!RestoreDC(dc_, int(level_ + left + 1))) {
        return false;
    }
    depth_ = left;
    return true;
}

bool Player::readPoints(const Record& r, uint64_t first, uint64_t count)
{
    if (r.count < first || (r.count - first) / 2 < count) {
        return false;
    }
    if (points_.size() < count) {
        points_.resize(std::max<uint64_t>(count, 2 * points_.size()));
    }
    for (uint64_t i = 0; i < count; ++i) {
        points_[i] = {r.at(first + 2 * i), r.at(first + 2 * i + 1)};
    }
    return true;
}

// The number of polygons, the number of points of each, then every point.
bool Player::polyPolygon(const Record& r)
{
    if (!r.has(1)) {
        return false;
    }
    const uint16_t polygons = r.word(0);
    if (!r.has(uint64_t{1} + polygons)) {
        return false;
    }
    if (counts_.size() < polygons) {
        counts_.resize(std::max<size_t>(polygons, 2 * counts_.size()));
    }
    uint64_t total = 0;
    for (uint16_t i = 0; i < polygons; ++i) {
        counts_[i] = r.word(1 + i);
        total += r.word(1 + i);
    }
    return readPoints(r, uint64_t{1} + polygons, total) &&
           PolyPolygon(dc_, points_.data(), counts_.data(), polygons);
}

// The length in bytes, the text padded to whole words, then y and x.
bool Player::textOut(const Record& r)
{
    if (!r.has(1) || r.at(0) < 0) {
        return false;
    }
    const int count = r.at(0);
    const uint64_t textWords = (uint64_t(count) + 1) / 2;
    if (!r.has(1 + textWords + 2)) {
        return false;
    }
    return TextOutA(dc_, r.at(2 + textWords), r.at(1 + textWords), reinterpret_cast<LPCSTR>(r.parameters + 2),
                    count);
}

// y, x, the length, the options, a rectangle (left, top, right, bottom) when the options ask for
// one, the text padded to whole words, then the spacing after each character when the record has
// room for it: a step for each byte, or an x and y step with ETO_PDY. Spacing the record is too
// short for is left out, and the text drawn as the font spaces it.
bool Player::extTextOut(const Record& r)
{
    if (!r.has(4) || r.at(2) < 0) {
        return false;
    }
    const int count = r.at(2);
    UINT options = r.word(3);
    const bool boxed = (options & (TEXT_OPAQUED | TEXT_CLIPPED)) != 0;
    const uint64_t textAt = boxed ? 8 : 4;
    const uint64_t spacingAt = textAt + (uint64_t(count) + 1) / 2;
    if (!r.has(spacingAt)) {
        return false;
    }
    const RECT box = boxed ? RECT{r.at(4), r.at(5), r.at(6), r.at(7)} : RECT{};
    const uint64_t steps = uint64_t(count) * ((options & TEXT_PAIRED) ? 2 : 1);
    const INT* spacing = nullptr;
    if (count > 0 && r.has(spacingAt + steps)) {
        if (spacing_.size() < steps) {
            spacing_.resize(std::max<uint64_t>(steps, 2 * spacing_.size()));
        }
        for (uint64_t i = 0; i < steps; ++i) spacing_[i] = r.at(spacingAt + i);
        spacing = spacing_.data();
    } else {
        options &= ~UINT{TEXT_PAIRED};
    }
    return ExtTextOutA(dc_, r.at(1), r.at(0), options, boxed ? &box : nullptr,
                       reinterpret_cast<LPCSTR>(r.parameters + 2 * textAt), UINT(count), spacing);
}

// A LOGPEN of 16-bit fields: the style, the width as a point whose x counts, and the colour.
bool Player::createPen(const Record& r)
{
    if (!r.has(5)) {
        return false;
    }
    HPEN pen = CreatePen(r.word(0), r.at(1), r.dword(3));
    return pen && add(pen);
}

// A LOGBRUSH of 16-bit fields: the style, the colour and the hatch.
bool Player::createBrush(const Record& r)
{
    if (!r.has(4)) {
        return false;
    }
    const uint16_t style = r.word(0);
    HGDIOBJ brush = nullptr;
    if (style == BRUSH_SOLID) {
        brush = CreateSolidBrush(r.dword(1));
    } else if (style == BRUSH_NULL) {
        brush = GetStockObject(NULL_BRUSH);
    } else if (style == BRUSH_HATCHED) {
        brush = CreateHatchBrush(r.word(3), r.dword(1));
    } else {
        return add(nullptr);  // a pattern brush's bitmap is not in this record: the slot is kept
    }
    return brush && add(brush);
}

// A region as its scans: after ten words of header and bounds, each scan is its count of x
// coordinates, its top and bottom, the left and right of each piece, and its count again. The
// pieces become the region's disjoint rectangles as they are; a region whose scans overlap,
// run backwards or run past the record keeps its slot but is not made.
bool Player::createRegion(const Record& r)
{
    constexpr uint64_t SCANS_START = 11;
    if (!r.has(SCANS_START)) {
        return add(nullptr);
    }
    const uint16_t scans = r.word(5);
    std::vector<PixelRect> rects;
    uint64_t at = SCANS_START;
    int64_t previousBottom = INT64_MIN;
    for (uint16_t s = 0; s < scans; ++s) {
        if (!r.has(at + 3)) {
            return add(nullptr);
        }
        const uint16_t xs = r.word(at);
        const int64_t top = r.at(at + 1);
        const int64_t bottom = r.at(at + 2);
        if (xs % 2 != 0 || !r.has(at + 3 + xs + 1) || top >= bottom || top < previousBottom) {
            return add(nullptr);
        }
        int64_t previousRight = INT64_MIN;
        for (uint64_t i = 0; i < xs; i += 2) {
            const int64_t left = r.at(at + 3 + i);
            const int64_t right = r.at(at + 4 + i);
            if (left >= right || left < previousRight) {
                return add(nullptr);
            }
            rects.push_back({left, top, right, bottom});
            previousRight = right;
        }
        previousBottom = bottom;
        at += 3 + xs + 1;
    }
    HGDIOBJ region = failOnNoMemory<HGDIOBJ>(nullptr, [&] {
        auto lock = lockObjects();
        return addObject(Region{std::move(rects)});
    });
    return region && add(region);
}

// A LOGFONT of 16-bit fields: the height, width, escapement, orientation and weight, a byte each
// for italic, underline, strike-out, character set, output and clipping precision, quality, and
// pitch and family, then the face name in up to 32 bytes, NUL-ended or cut short by the record. A
// record shorter than the fixed fields keeps its slot, as a font that could not be made does.
bool Player::createFont(const Record& r)
{
    constexpr uint64_t FACE_AT = 9;  // words
    if (!r.has(FACE_AT)) {
        return add(nullptr);
    }
    const uint8_t* bytes = r.parameters + 10;
    LOGFONTA font{};
    font.lfHeight = r.at(0);
    font.lfWidth = r.at(1);
    font.lfEscapement = r.at(2);
    font.lfOrientation = r.at(3);
    font.lfWeight = r.at(4);
    font.lfItalic = bytes[0];
    font.lfUnderline = bytes[1];
    font.lfStrikeOut = bytes[2];
    font.lfCharSet = bytes[3];
    font.lfOutPrecision = bytes[4];
    font.lfClipPrecision = bytes[5];
    font.lfQuality = bytes[6];
    font.lfPitchAndFamily = bytes[7];
    const uint8_t* face = r.parameters + 2 * FACE_AT;
    const uint64_t room = std::min<uint64_t>(2 * (r.count - FACE_AT), LF_FACESIZE - 1);
    for (uint64_t i = 0; i < room && face[i] != 0; ++i) font.lfFaceName[i] = CHAR(face[i]);
    return add(CreateFontIndirectA(&font));
}

bool Player::play(const Record& r)
{
    switch (r.function) {
    case META_SETMAPMODE: return r.has(1) && SetMapMode(dc_, r.at(0));
    case META_SETWINDOWORG: return r.has(2) && SetWindowOrgEx(dc_, r.at(1), r.at(0), nullptr);
    case META_SETWINDOWEXT: return r.has(2) && SetWindowExtEx(dc_, r.at(1), r.at(0), nullptr);
    case META_SETVIEWPORTORG: return r.has(2) && SetViewportOrgEx(dc_, r.at(1), r.at(0), nullptr);
    case META_SETVIEWPORTEXT: return r.has(2) && SetViewportExtEx(dc_, r.at(1), r.at(0), nullptr);
    case META_OFFSETWINDOWORG: return r.has(2) && OffsetWindowOrgEx(dc_, r.at(1), r.at(0), nullptr);
    case META_OFFSETVIEWPORTORG: return r.has(2) && OffsetViewportOrgEx(dc_, r.at(1), r.at(0), nullptr);
    case META_SCALEWINDOWEXT:
        return r.has(4) && ScaleWindowExtEx(dc_, r.at(3), r.at(2), r.at(1), r.at(0), nullptr);
    case META_SCALEVIEWPORTEXT:
        return r.has(4) && ScaleViewportExtEx(dc_, r.at(3), r.at(2), r.at(1), r.at(0), nullptr);
    case META_SAVEDC:
        if (SaveDC(dc_) <= 0) return false;
        ++depth_;
        return true;
    case META_RESTOREDC: return restore(r);
    case META_SETBKCOLOR: return r.has(2) && SetBkColor(dc_, r.dword(0)) != CLR_INVALID;
    case META_SETBKMODE: return r.has(1) && SetBkMode(dc_, r.at(0));
    case META_SETROP2: return r.has(1) && SetROP2(dc_, r.at(0));
    case META_SETPOLYFILLMODE: return r.has(1) && SetPolyFillMode(dc_, r.at(0));
    case META_CREATEPENINDIRECT: return createPen(r);
    case META_CREATEBRUSHINDIRECT: return createBrush(r);
    case META_CREATEREGION: return createRegion(r);
    case META_CREATEFONTINDIRECT: return createFont(r);
    // Objects the layer cannot make yet keep their slots; their records are counted as skipped.
    case META_CREATEPALETTE: return add(nullptr);
    // Pattern brushes; one whose bitmap cannot be read keeps its slot and is counted as skipped.
    case META_CREATEPATTERNBRUSH: return add(createPatternBrush(r));
    case META_DIBCREATEPATTERNBRUSH: return add(dibCreatePatternBrush(r));
    case META_SELECTOBJECT: {
        HGDIOBJ object = objectAt(r);
        return object && SelectObject(dc_, object);
    }
    case META_SELECTCLIPREGION: {
        HGDIOBJ region = objectAt(r);
        return region && SelectClipRgn(dc_, static_cast<HRGN>(region)) != ERROR;
    }
    case META_DELETEOBJECT: return release(r);
    case META_MOVETO: return r.has(2) && MoveToEx(dc_, r.at(1), r.at(0), nullptr);
    case META_LINETO: return r.has(2) && LineTo(dc_, r.at(1), r.at(0));
    case META_POLYLINE:
        return r.has(1) && r.at(0) >= 0 && readPoints(r, 1, uint64_t(r.at(0))) &&
               Polyline(dc_, points_.data(), r.at(0));
    case META_POLYGON:
        return r.has(1) && r.at(0) >= 0 && readPoints(r, 1, uint64_t(r.at(0))) &&
               Polygon(dc_, points_.data(), r.at(0));
    case META_POLYPOLYGON: return polyPolygon(r);
    case META_RECTANGLE: return r.has(4) && Rectangle(dc_, r.at(3), r.at(2), r.at(1), r.at(0));
    case META_ELLIPSE: return r.has(4) && Ellipse(dc_, r.at(3), r.at(2), r.at(1), r.at(0));
    case META_ROUNDRECT:
        return r.has(6) && RoundRect(dc_, r.at(5), r.at(4), r.at(3), r.at(2), r.at(1), r.at(0));
    case META_ARC:
        return r.has(8) && Arc(dc_, r.at(7), r.at(6), r.at(5), r.at(4), r.at(3), r.at(2), r.at(1), r.at(0));
    case META_CHORD:
        return r.has(8) && Chord(dc_, r.at(7), r.at(6), r.at(5), r.at(4), r.at(3), r.at(2), r.at(1), r.at(0));
    case META_PIE:
        return r.has(8) && Pie(dc_, r.at(7), r.at(6), r.at(5), r.at(4), r.at(3), r.at(2), r.at(1), r.at(0));
    case META_INTERSECTCLIPRECT:
        return r.has(4) && IntersectClipRect(dc_, r.at(3), r.at(2), r.at(1), r.at(0)) != ERROR;
    case META_EXCLUDECLIPRECT:
        return r.has(4) && ExcludeClipRect(dc_, r.at(3), r.at(2), r.at(1), r.at(0)) != ERROR;
    // Regions by slot. FILLREGION and FRAMEREGION store their parameters last first, as most
    // records do (the brush's slot before the region's), which is how the metafiles that GDI
    // records and plays have them, though the format's description lists the region first.
    case META_OFFSETCLIPRGN: return r.has(2) && OffsetClipRgn(dc_, r.at(1), r.at(0)) != ERROR;
    case META_FILLREGION: {
        auto brush = static_cast<HBRUSH>(objectAt(r, 0));
        auto region = static_cast<HRGN>(objectAt(r, 1));
        return region && brush && FillRgn(dc_, region, brush);
    }
    case META_FRAMEREGION: {
        auto brush = static_cast<HBRUSH>(objectAt(r, 2));
        auto region = static_cast<HRGN>(objectAt(r, 3));
        return region && brush && FrameRgn(dc_, region, brush, r.at(1), r.at(0));
    }
    case META_INVERTREGION: {
        auto region = static_cast<HRGN>(objectAt(r, 0));
        return region && InvertRgn(dc_, region);
    }
    case META_PAINTREGION: {
        auto region = static_cast<HRGN>(objectAt(r, 0));
        return region && PaintRgn(dc_, region);
    }
    // Text in the DC's font and colours. The alignment's flags fill a word, though some programs
    // store them as a double word: the low word is read. The mapper's flags only steer the choice
    // of a font towards the device's aspect, which the layer's fonts have none of.
    case META_TEXTOUT: return textOut(r);
    case META_EXTTEXTOUT: return extTextOut(r);
    case META_SETTEXTCOLOR: return r.has(2) && SetTextColor(dc_, r.dword(0)) != CLR_INVALID;
    case META_SETTEXTALIGN: return r.has(1) && SetTextAlign(dc_, r.word(0)) != GDI_ERROR;
    case META_SETTEXTCHAREXTRA: return r.has(1) && SetTextCharacterExtra(dc_, r.at(0)) != int(0x80000000);
    case META_SETTEXTJUSTIFICATION: return r.has(2) && SetTextJustification(dc_, r.at(1), r.at(0));
    case META_SETMAPPERFLAGS: return r.has(2);
    // Bitmaps and raster operations.
    case META_SETSTRETCHBLTMODE: return r.has(1) && SetStretchBltMode(dc_, r.at(0));
    case META_PATBLT: return r.has(6) && PatBlt(dc_, r.at(5), r.at(4), r.at(3), r.at(2), r.dword(0));
    case META_SETPIXEL:
        // The colour a pixel outside the clip would have taken is no failure of the record.
        if (!r.has(4)) return false;
        SetPixel(dc_, r.at(3), r.at(2), r.dword(0));
        return true;
    case META_BITBLT:
    case META_STRETCHBLT:
    case META_DIBBITBLT:
    case META_DIBSTRETCHBLT: return playBlit(dc_, r);
    case META_STRETCHDIB: return playStretchDib(dc_, r);
    case META_SETDIBTODEV: return playSetDibToDevice(dc_, r);
    // Skipped and counted until the layer has their calls:
    // - palettes: SELECTPALETTE 0x0234, REALIZEPALETTE 0x0035, ANIMATEPALETTE 0x0436,
    //   SETPALENTRIES 0x0037, RESIZEPALETTE 0x0139; FLOODFILL 0x0419, EXTFLOODFILL 0x0548,
    //   SETRELABS 0x0105, SETLAYOUT 0x0149.
    // ESCAPE 0x0626 is never played: an embedded metafile in it is not drawn.
    default: return false;
    }
}

void Player::finish()
{
    if (level_ > 0) {
        RestoreDC(dc_, level_);
        level_ = 0;
    }
    // The DC holds none of the play's objects now.
    for (Slot& slot : slots_) {
        if (slot.object) DeleteObject(slot.object);
        slot = {};
    }
    for (HGDIOBJ& waiting : pending_) {
        if (waiting) DeleteObject(waiting);
        waiting = nullptr;
    }
}

}  // namespace

namespace win32 {

BOOL playMetafileRecords(HDC dc, const uint8_t* bytes, uint64_t size)
{
    constexpr uint64_t OBJECT_COUNT_AT = 10;  // mtNoObjects, after the type, sizes and version
    uint32_t skipped = 0;
    const BOOL played = failOnNoMemory<BOOL>(FALSE, [&]() -> BOOL {
        Player player(dc, metaWord(bytes + OBJECT_COUNT_AT));
        if (!player.begin()) {
            return FALSE;
        }
        for (uint64_t at = META_HEADER_BYTES; at < size;) {
            if (size - at < 2 * RECORD_HEAD_WORDS) {
                return FALSE;
            }
            const uint64_t words = metaWord(bytes + at) | uint64_t{metaWord(bytes + at + 2)} << 16;
            if (words == 0) {
                return TRUE;  // a record of no size ends the metafile
            }
            if (words < RECORD_HEAD_WORDS || words > (size - at) / 2) {
                return FALSE;
            }
            const Record record{metaWord(bytes + at + 4), bytes + at + 2 * RECORD_HEAD_WORDS,
                                words - RECORD_HEAD_WORDS};
            if (record.function == META_EOF) {
                return TRUE;
            }
            if (!player.play(record)) {
                ++skipped;
            }
            at += 2 * words;
        }
        return TRUE;
    });
    recordsSkipped.fetch_add(skipped, std::memory_order_relaxed);
    return played;
}

}  // namespace win32

uint32_t win32MetafileRecordsSkipped(void) { return recordsSkipped.load(std::memory_order_relaxed); }
