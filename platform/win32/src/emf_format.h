// The enhanced metafile as stored: records of a type and a size (u32 each, little-endian), the
// size a multiple of 4 that counts the whole record, the header record first and EMR_EOF last.
// Fields are read one by one at their offsets, never by casting the bytes to a struct.
#pragma once

#include <cstdint>

namespace win32::emf {

// The record types the player knows, by their stored numbers.
enum RecordType : uint32_t {
    HEADER = 1,
    POLYBEZIER = 2,
    POLYGON = 3,
    POLYLINE = 4,
    POLYBEZIERTO = 5,
    POLYLINETO = 6,
    POLYPOLYLINE = 7,
    POLYPOLYGON = 8,
    SETWINDOWEXTEX = 9,
    SETWINDOWORGEX = 10,
    SETVIEWPORTEXTEX = 11,
    SETVIEWPORTORGEX = 12,
    END_OF_FILE = 14,
    SETMAPMODE = 17,
    SETBKMODE = 18,
    SETPOLYFILLMODE = 19,
    SETROP2 = 20,
    SETBKCOLOR = 25,
    OFFSETCLIPRGN = 26,
    MOVETOEX = 27,
    EXCLUDECLIPRECT = 29,
    INTERSECTCLIPRECT = 30,
    SCALEVIEWPORTEXTEX = 31,
    SCALEWINDOWEXTEX = 32,
    SAVEDC = 33,
    RESTOREDC = 34,
    SETWORLDTRANSFORM = 35,
    MODIFYWORLDTRANSFORM = 36,
    SELECTOBJECT = 37,
    CREATEPEN = 38,
    CREATEBRUSHINDIRECT = 39,
    DELETEOBJECT = 40,
    ANGLEARC = 41,
    ELLIPSE = 42,
    RECTANGLE = 43,
    ROUNDRECT = 44,
    ARC = 45,
    CHORD = 46,
    PIE = 47,
    CREATEPALETTE = 49,
    LINETO = 54,
    ARCTO = 55,
    POLYDRAW = 56,
    SETARCDIRECTION = 57,
    SETMITERLIMIT = 58,
    BEGINPATH = 59,
    ENDPATH = 60,
    CLOSEFIGURE = 61,
    FILLPATH = 62,
    STROKEANDFILLPATH = 63,
    STROKEPATH = 64,
    FLATTENPATH = 65,
    WIDENPATH = 66,
    SELECTCLIPPATH = 67,
    ABORTPATH = 68,
    FILLRGN = 71,
    FRAMERGN = 72,
    INVERTRGN = 73,
    PAINTRGN = 74,
    EXTSELECTCLIPRGN = 75,
    EXTCREATEFONTINDIRECTW = 82,
    POLYBEZIER16 = 85,
    POLYGON16 = 86,
    POLYLINE16 = 87,
    POLYBEZIERTO16 = 88,
    POLYLINETO16 = 89,
    POLYPOLYLINE16 = 90,
    POLYPOLYGON16 = 91,
    POLYDRAW16 = 92,
    CREATEMONOBRUSH = 93,
    CREATEDIBPATTERNBRUSHPT = 94,
    EXTCREATEPEN = 95,
    CREATECOLORSPACE = 99,
    CREATECOLORSPACEW = 122,
};

// The bitmap and raster operation records.
enum BitmapRecordType : uint32_t {
    SETBRUSHORGEX = 13,
    SETPIXELV = 15,
    SETSTRETCHBLTMODE = 21,
    BITBLT = 76,
    STRETCHBLT = 77,
    SETDIBITSTODEVICE = 80,
    STRETCHDIBITS = 81,
};

constexpr uint32_t RECORD_HEADER_SIZE = 8;  // type and size
// The header record up to szlMillimeters; later versions add the pixel format and micrometres.
constexpr uint32_t HEADER_BASE_SIZE = 88;
constexpr uint32_t SIGNATURE = 0x464D4520;  // " EMF"
// Where the header's fields are.
constexpr uint32_t HEADER_FRAME = 24;
constexpr uint32_t HEADER_SIGNATURE = 40;
constexpr uint32_t HEADER_BYTES = 48;
constexpr uint32_t HEADER_HANDLES = 56;
constexpr uint32_t HEADER_DEVICE = 72;
constexpr uint32_t HEADER_MILLIMETRES = 80;
// Stock objects are selected by their GetStockObject number with this bit set.
constexpr uint32_t STOCK_OBJECT = 0x80000000;

// The text records, and the options of text output that only metafiles store: no rectangle in
// the record, and characters stored as the low bytes of UTF-16 units.
enum TextRecordType : uint32_t {
    SETMAPPERFLAGS = 16,
    SETTEXTALIGN = 22,
    SETTEXTCOLOR = 24,
    EXTTEXTOUTA = 83,
    EXTTEXTOUTW = 84,
    POLYTEXTOUTA = 96,
    POLYTEXTOUTW = 97,
    SMALLTEXTOUT = 108,
    SETTEXTJUSTIFICATION = 120,
};
constexpr uint32_t TEXT_NO_RECT = 0x0100;
constexpr uint32_t TEXT_SMALL_CHARS = 0x0200;

inline uint32_t u32(const uint8_t* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline int32_t i32(const uint8_t* p) { return int32_t(u32(p)); }
inline uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline int16_t i16(const uint8_t* p) { return int16_t(u16(p)); }

// The length of the metafile whose header starts the `size` bytes at `bytes`: its nBytes, when
// the first record is a header of the right signature and every size in it fits; 0 otherwise.
inline uint32_t soundLength(const uint8_t* bytes, uint64_t size)
{
    if (!bytes || size < HEADER_BASE_SIZE || u32(bytes) != HEADER ||
        u32(bytes + HEADER_SIGNATURE) != SIGNATURE) {
        return 0;
    }
    uint32_t headerSize = u32(bytes + 4);
    uint32_t length = u32(bytes + HEADER_BYTES);
    if (headerSize < HEADER_BASE_SIZE || headerSize % 4 != 0 || length < headerSize || length > size ||
        length % 4 != 0) {
        return 0;
    }
    return length;
}

}  // namespace win32::emf
