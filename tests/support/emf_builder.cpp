#include "tests/support/emf_builder.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace fixture {
namespace {

constexpr uint32_t HEADER_SIZE = 108;

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

void put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void putRect(std::vector<uint8_t>& out, EmfRect r)
{
    for (int32_t v : {r.left, r.top, r.right, r.bottom}) put32(out, uint32_t(v));
}

bool narrow(uint32_t type) { return type >= EMF_POLYBEZIER16; }

EmfRect boundsOf(const std::vector<EmfPoint>& points)
{
    if (points.empty()) return {0, 0, -1, -1};
    EmfRect r{points[0].x, points[0].y, points[0].x, points[0].y};
    for (const EmfPoint& p : points) {
        r = {std::min(r.left, p.x), std::min(r.top, p.y), std::max(r.right, p.x), std::max(r.bottom, p.y)};
    }
    return r;
}

void putPoints(std::vector<uint8_t>& out, uint32_t type, const std::vector<EmfPoint>& points)
{
    for (const EmfPoint& p : points) {
        if (narrow(type)) {
            put16(out, uint16_t(p.x));
            put16(out, uint16_t(p.y));
        } else {
            put32(out, uint32_t(p.x));
            put32(out, uint32_t(p.y));
        }
    }
}

bool createsObject(uint32_t type)
{
    return type == EMF_CREATEPEN || type == EMF_CREATEBRUSHINDIRECT || type == EMF_EXTCREATEPEN ||
           type == EMF_EXTCREATEFONTINDIRECTW || type == EMF_CREATEMONOBRUSH ||
           type == EMF_CREATEDIBPATTERNBRUSHPT;
}

}  // namespace

int32_t floatBits(float value)
{
    int32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

EmfBuilder& EmfBuilder::device(int32_t pixelsX, int32_t pixelsY, int32_t millimetresX, int32_t millimetresY)
{
    device_[0] = pixelsX;
    device_[1] = pixelsY;
    device_[2] = millimetresX;
    device_[3] = millimetresY;
    return *this;
}

EmfBuilder& EmfBuilder::frame(EmfRect frame)
{
    frame_ = frame;
    return *this;
}

EmfBuilder& EmfBuilder::bounds(EmfRect bounds)
{
    bounds_ = bounds;
    return *this;
}

EmfBuilder& EmfBuilder::handles(uint16_t count)
{
    handles_ = count;
    return *this;
}

EmfBuilder& EmfBuilder::add(uint32_t type, std::initializer_list<int32_t> parameters)
{
    return add(type, std::vector<int32_t>(parameters));
}

EmfBuilder& EmfBuilder::add(uint32_t type, const std::vector<int32_t>& parameters)
{
    Record record{type, {}, {}};
    for (int32_t v : parameters) put32(record.body, uint32_t(v));
    records_.push_back(std::move(record));
    return *this;
}

EmfBuilder& EmfBuilder::add(uint32_t type, const std::vector<int32_t>& parameters,
                            const std::vector<uint8_t>& tail)
{
    add(type, parameters);
    std::vector<uint8_t>& body = records_.back().body;
    body.insert(body.end(), tail.begin(), tail.end());
    while (body.size() % 4 != 0) body.push_back(0);
    return *this;
}

EmfBuilder& EmfBuilder::addPoints(uint32_t type, const std::vector<EmfPoint>& points)
{
    Record record{type, {}, {}};
    putRect(record.body, boundsOf(points));
    put32(record.body, uint32_t(points.size()));
    putPoints(record.body, type, points);
    while (record.body.size() % 4 != 0) record.body.push_back(0);
    records_.push_back(std::move(record));
    return *this;
}

EmfBuilder& EmfBuilder::addFigures(uint32_t type, const std::vector<std::vector<EmfPoint>>& figures)
{
    std::vector<EmfPoint> all;
    for (const auto& figure : figures) all.insert(all.end(), figure.begin(), figure.end());
    Record record{type, {}, {}};
    putRect(record.body, boundsOf(all));
    put32(record.body, uint32_t(figures.size()));
    put32(record.body, uint32_t(all.size()));
    for (const auto& figure : figures) put32(record.body, uint32_t(figure.size()));
    putPoints(record.body, type, all);
    while (record.body.size() % 4 != 0) record.body.push_back(0);
    records_.push_back(std::move(record));
    return *this;
}

EmfBuilder& EmfBuilder::addPolyDraw(uint32_t type, const std::vector<EmfPoint>& points,
                                    const std::vector<uint8_t>& types)
{
    Record record{type, {}, {}};
    putRect(record.body, boundsOf(points));
    put32(record.body, uint32_t(points.size()));
    bool small = type == EMF_POLYDRAW16;
    for (const EmfPoint& p : points) {
        if (small) {
            put16(record.body, uint16_t(p.x));
            put16(record.body, uint16_t(p.y));
        } else {
            put32(record.body, uint32_t(p.x));
            put32(record.body, uint32_t(p.y));
        }
    }
    record.body.insert(record.body.end(), types.begin(), types.end());
    while (record.body.size() % 4 != 0) record.body.push_back(0);
    records_.push_back(std::move(record));
    return *this;
}

EmfBuilder& EmfBuilder::addRegion(uint32_t type, const std::vector<int32_t>& before,
                                  const std::vector<int32_t>& after, const std::vector<EmfRect>& rects)
{
    std::vector<uint8_t> data;
    EmfRect box = rects.empty() ? EmfRect{0, 0, 0, 0} : rects[0];
    for (const EmfRect& r : rects) {
        box = {std::min(box.left, r.left), std::min(box.top, r.top), std::max(box.right, r.right),
               std::max(box.bottom, r.bottom)};
    }
    put32(data, 32);  // the header's size
    put32(data, 1);   // RDH_RECTANGLES
    put32(data, uint32_t(rects.size()));
    put32(data, uint32_t(rects.size() * 16));
    putRect(data, box);
    for (const EmfRect& r : rects) putRect(data, r);
    Record record{type, {}, {}};
    for (int32_t v : before) put32(record.body, uint32_t(v));
    put32(record.body, uint32_t(data.size()));
    for (int32_t v : after) put32(record.body, uint32_t(v));
    record.body.insert(record.body.end(), data.begin(), data.end());
    records_.push_back(std::move(record));
    return *this;
}

EmfBuilder& EmfBuilder::addSolidBrush(uint32_t index, uint32_t colour)
{
    return add(EMF_CREATEBRUSHINDIRECT, {int32_t(index), 0 /* BS_SOLID */, int32_t(colour), 0});
}

EmfBuilder& EmfBuilder::addFont(uint32_t index, int32_t height, const char* face, bool extended)
{
    Record record{EMF_EXTCREATEFONTINDIRECTW, {}, {}};
    put32(record.body, index);
    for (int32_t v : {height, 0, 0, 0, 400}) put32(record.body, uint32_t(v));
    for (uint8_t b : {0, 0, 0, 0 /* ANSI_CHARSET */, 0, 0, 3 /* NONANTIALIASED_QUALITY */, 0})
        record.body.push_back(b);
    for (size_t i = 0; i < 32; ++i) {
        bool within = i < std::char_traits<char>::length(face);
        put16(record.body, within ? uint16_t(uint8_t(face[i])) : 0);
    }
    // The full name, style and script, then a design vector of no axes.
    if (extended) record.body.resize(record.body.size() + 2 * (64 + 32 + 32) + 8, 0);
    records_.push_back(std::move(record));
    return *this;
}

EmfBuilder& EmfBuilder::addText(uint32_t type, EmfPoint at, uint32_t options, EmfRect rect,
                                const std::u16string& text, const std::vector<int32_t>& spacing)
{
    constexpr uint32_t STRING_AT = 76;
    bool wide = type == EMF_EXTTEXTOUTW;
    uint32_t stringBytes = uint32_t(text.size()) * (wide ? 2 : 1);
    uint32_t spacingAt = STRING_AT + (stringBytes + 3) / 4 * 4;
    Record record{type, {}, {}};
    putRect(record.body, {0, 0, -1, -1});
    put32(record.body, 1);  // GM_COMPATIBLE
    put32(record.body, 0);  // the scales, unused
    put32(record.body, 0);
    put32(record.body, uint32_t(at.x));
    put32(record.body, uint32_t(at.y));
    put32(record.body, uint32_t(text.size()));
    put32(record.body, STRING_AT);
    put32(record.body, options);
    putRect(record.body, rect);
    put32(record.body, spacing.empty() ? 0 : spacingAt);
    for (char16_t c : text) {
        if (wide) {
            put16(record.body, uint16_t(c));
        } else {
            record.body.push_back(uint8_t(c));
        }
    }
    while (record.body.size() % 4 != 0) record.body.push_back(0);
    for (int32_t v : spacing) put32(record.body, uint32_t(v));
    records_.push_back(std::move(record));
    return *this;
}

EmfBuilder& EmfBuilder::withSize(uint32_t size)
{
    if (!records_.empty()) records_.back().size = size;
    return *this;
}

EmfBuilder& EmfBuilder::withoutEnd()
{
    end_ = false;
    return *this;
}

std::vector<uint8_t> EmfBuilder::build() const
{
    std::vector<uint8_t> body;
    uint32_t largestIndex = 0;
    for (const Record& record : records_) {
        put32(body, record.type);
        put32(body, record.size.value_or(uint32_t(8 + record.body.size())));
        body.insert(body.end(), record.body.begin(), record.body.end());
        if (createsObject(record.type) && record.body.size() >= 4) {
            uint32_t index = uint32_t(record.body[0]) | uint32_t(record.body[1]) << 8 |
                             uint32_t(record.body[2]) << 16 | uint32_t(record.body[3]) << 24;
            if (index < 0x10000) largestIndex = std::max(largestIndex, index);
        }
    }
    uint32_t records = uint32_t(records_.size()) + 1;
    if (end_) {
        put32(body, EMF_EOF);
        put32(body, 20);
        put32(body, 0);   // palette entries
        put32(body, 16);  // where they would be
        put32(body, 20);  // this record's size again
        ++records;
    }
    std::vector<uint8_t> out;
    put32(out, 1);  // EMR_HEADER
    put32(out, HEADER_SIZE);
    putRect(out, bounds_);
    putRect(out, frame_);
    put32(out, 0x464D4520);  // " EMF"
    put32(out, 0x10000);
    put32(out, uint32_t(HEADER_SIZE + body.size()));
    put32(out, records);
    put16(out, handles_.value_or(uint16_t(largestIndex + 1)));
    put16(out, 0);
    put32(out, 0);  // no description
    put32(out, 0);
    put32(out, 0);  // no palette
    for (int32_t v : device_) put32(out, uint32_t(v));
    put32(out, 0);  // no pixel format
    put32(out, 0);
    put32(out, 0);  // not OpenGL
    put32(out, uint32_t(device_[2] * 1000));
    put32(out, uint32_t(device_[3] * 1000));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace fixture
