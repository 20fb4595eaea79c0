// Builds enhanced metafiles in memory, well-formed or deliberately broken, for tests and the
// fuzz corpus: a header of the right sizes, then records by type and parameters, then EMR_EOF.
// Plain values: any thread may build at once.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace fixture {

// Record types by their stored numbers (the platform headers name them as macros, so these
// names differ).
enum EmfRecordType : uint32_t {
    EMF_POLYBEZIER = 2,
    EMF_POLYGON = 3,
    EMF_POLYLINE = 4,
    EMF_POLYPOLYGON = 8,
    EMF_SETWINDOWEXTEX = 9,
    EMF_SETWINDOWORGEX = 10,
    EMF_SETVIEWPORTEXTEX = 11,
    EMF_SETVIEWPORTORGEX = 12,
    EMF_EOF = 14,
    EMF_SETMAPMODE = 17,
    EMF_SETBKMODE = 18,
    EMF_SETPOLYFILLMODE = 19,
    EMF_SETROP2 = 20,
    EMF_SETBKCOLOR = 25,
    EMF_OFFSETCLIPRGN = 26,
    EMF_MOVETOEX = 27,
    EMF_EXCLUDECLIPRECT = 29,
    EMF_INTERSECTCLIPRECT = 30,
    EMF_SCALEVIEWPORTEXTEX = 31,
    EMF_SCALEWINDOWEXTEX = 32,
    EMF_SAVEDC = 33,
    EMF_RESTOREDC = 34,
    EMF_SETWORLDTRANSFORM = 35,
    EMF_MODIFYWORLDTRANSFORM = 36,
    EMF_SELECTOBJECT = 37,
    EMF_CREATEPEN = 38,
    EMF_CREATEBRUSHINDIRECT = 39,
    EMF_DELETEOBJECT = 40,
    EMF_ANGLEARC = 41,
    EMF_ELLIPSE = 42,
    EMF_RECTANGLE = 43,
    EMF_ROUNDRECT = 44,
    EMF_ARC = 45,
    EMF_CHORD = 46,
    EMF_PIE = 47,
    EMF_LINETO = 54,
    EMF_ARCTO = 55,
    EMF_POLYDRAW = 56,
    EMF_SETARCDIRECTION = 57,
    EMF_SETMITERLIMIT = 58,
    EMF_BEGINPATH = 59,
    EMF_ENDPATH = 60,
    EMF_CLOSEFIGURE = 61,
    EMF_FILLPATH = 62,
    EMF_STROKEANDFILLPATH = 63,
    EMF_STROKEPATH = 64,
    EMF_FLATTENPATH = 65,
    EMF_WIDENPATH = 66,
    EMF_SELECTCLIPPATH = 67,
    EMF_ABORTPATH = 68,
    EMF_FILLRGN = 71,
    EMF_FRAMERGN = 72,
    EMF_INVERTRGN = 73,
    EMF_PAINTRGN = 74,
    EMF_EXTSELECTCLIPRGN = 75,
    EMF_POLYBEZIER16 = 85,
    EMF_POLYGON16 = 86,
    EMF_POLYLINE16 = 87,
    EMF_POLYBEZIERTO16 = 88,
    EMF_POLYLINETO16 = 89,
    EMF_POLYPOLYLINE16 = 90,
    EMF_POLYPOLYGON16 = 91,
    EMF_POLYDRAW16 = 92,
    EMF_EXTCREATEPEN = 95,
    // Bitmaps and raster operations.
    EMF_SETBRUSHORGEX = 13,
    EMF_SETPIXELV = 15,
    EMF_SETSTRETCHBLTMODE = 21,
    EMF_BITBLT = 76,
    EMF_STRETCHBLT = 77,
    EMF_SETDIBITSTODEVICE = 80,
    EMF_STRETCHDIBITS = 81,
    EMF_CREATEMONOBRUSH = 93,
    EMF_CREATEDIBPATTERNBRUSHPT = 94,
};

// The text records.
enum EmfTextRecordType : uint32_t {
    EMF_SETMAPPERFLAGS = 16,
    EMF_SETTEXTALIGN = 22,
    EMF_SETTEXTCOLOR = 24,
    EMF_EXTCREATEFONTINDIRECTW = 82,
    EMF_EXTTEXTOUTA = 83,
    EMF_EXTTEXTOUTW = 84,
    EMF_POLYTEXTOUTW = 97,
    EMF_SMALLTEXTOUT = 108,
    EMF_SETTEXTJUSTIFICATION = 120,
};

// Stock objects are selected by their number with this bit set.
constexpr uint32_t EMF_STOCK = 0x80000000;

struct EmfPoint {
    int32_t x, y;
};

struct EmfRect {
    int32_t left, top, right, bottom;
};

// A float parameter as a record stores it, among 32-bit ones.
int32_t floatBits(float value);

class EmfBuilder {
public:
    // The device the metafile was made on; by default 1000 pixels to 100 mm each way, so that a
    // reference pixel is a tenth of a millimetre.
    EmfBuilder& device(int32_t pixelsX, int32_t pixelsY, int32_t millimetresX, int32_t millimetresY);
    // The picture frame in hundredths of a millimetre, and the bounds in reference pixels.
    EmfBuilder& frame(EmfRect frame);
    EmfBuilder& bounds(EmfRect bounds);
    // The handle table's size; by default one more than the largest index a record creates.
    EmfBuilder& handles(uint16_t count);

    // A record of 32-bit parameters after its type and size.
    EmfBuilder& add(uint32_t type, std::initializer_list<int32_t> parameters);
    EmfBuilder& add(uint32_t type, const std::vector<int32_t>& parameters);
    // A record of 32-bit parameters then bytes, padded to a multiple of 4: a bitmap's record,
    // whose offsets count from the record's start (8 bytes of type and size, then the parameters).
    EmfBuilder& add(uint32_t type, const std::vector<int32_t>& parameters, const std::vector<uint8_t>& tail);
    // POLYGON16 and its kind: bounds, count, 16-bit points; POLYGON and its kind 32-bit points.
    EmfBuilder& addPoints(uint32_t type, const std::vector<EmfPoint>& points);
    // POLYPOLYGON16 and its kind: bounds, figures, points, each figure's count, the points.
    EmfBuilder& addFigures(uint32_t type, const std::vector<std::vector<EmfPoint>>& figures);
    // POLYDRAW16 and POLYDRAW: bounds, count, the points, a PT_ type for each.
    EmfBuilder& addPolyDraw(uint32_t type, const std::vector<EmfPoint>& points,
                            const std::vector<uint8_t>& types);
    // A region record: `before` (its bounds), RgnDataSize, `after` (mode, brush, frame size as the
    // type has them), then a RegionData header and the rectangles.
    EmfBuilder& addRegion(uint32_t type, const std::vector<int32_t>& before,
                          const std::vector<int32_t>& after, const std::vector<EmfRect>& rects);
    // CREATEBRUSHINDIRECT of a solid colour (0x00BBGGRR) at a table index.
    EmfBuilder& addSolidBrush(uint32_t index, uint32_t colour);
    // EXTCREATEFONTINDIRECTW of a LOGFONTW of the height and face, drawn without antialiasing;
    // extended, the record holds an ENUMLOGFONTEXDV of which it is the start.
    EmfBuilder& addFont(uint32_t index, int32_t height, const char* face, bool extended = false);
    // EXTTEXTOUTW (or EXTTEXTOUTA, of the text's low bytes): bounds, graphics mode, scales, then
    // the EMRTEXT with the string and the spacing, if any, after it.
    EmfBuilder& addText(uint32_t type, EmfPoint at, uint32_t options, EmfRect rect,
                        const std::u16string& text, const std::vector<int32_t>& spacing = {});
    // Break the record added last: a size that is not its length.
    EmfBuilder& withSize(uint32_t size);
    // End without EMR_EOF.
    EmfBuilder& withoutEnd();

    // Header, records, EMR_EOF; the header's byte and record counts add up.
    std::vector<uint8_t> build() const;

private:
    struct Record {
        uint32_t type;
        std::vector<uint8_t> body;  // after the type and size
        std::optional<uint32_t> size;
    };
    int32_t device_[4] = {1000, 1000, 100, 100};
    EmfRect frame_{0, 0, 160, 160};
    EmfRect bounds_{0, 0, 15, 15};
    std::optional<uint16_t> handles_;
    bool end_ = true;
    std::vector<Record> records_;
};

}  // namespace fixture
