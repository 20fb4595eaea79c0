// Block transfers between bitmaps: PatBlt, BitBlt and StretchBlt, the pixel calls, and the DC
// settings they draw with (text colour, stretch mode, brush origin).
//
// A transfer walks the destination's rows through the clip and, for each pixel, takes the
// source pixel its position maps to (the one under its centre, the pixels a shrink drops ANDed or
// ORed, or for HALFTONE a blend of the neighbours), the brush pixel where it lands, and the pixel
// there, and stores the ternary operation of the three. SRCCOPY between pixels of one format and
// one size copies rows whole.
#include "raster_operations.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "drawing_state.h"
#include "object_registry.h"
#include "section_pixels.h"

using namespace win32;

namespace {

constexpr unsigned SOURCE_COPY_TABLE = 0xCC;

// a * b / c rounded down, in 128 bits so that no device extent wraps.
int64_t scaled(int64_t a, int64_t b, int64_t c)
{
    __int128 product = __int128{a} * b;
    __int128 quotient = product / c;
    if (product % c != 0 && (product < 0) != (c < 0)) {
        --quotient;
    }
    return int64_t(quotient);
}

// The range of source pixels [from, to) destination pixel i of extent stretches over, pixels a
// dropping shrink combines; a growing stretch repeats one.
struct Span {
    int64_t from;
    int64_t to;
};

Span sourceSpan(int64_t i, int64_t destination, int64_t source, bool mirrored)
{
    if (mirrored) {
        i = destination - 1 - i;
    }
    int64_t from = scaled(i, source, destination);
    int64_t to = std::max(from + 1, scaled(i + 1, source, destination));
    return {from, to};
}

// The one source pixel under the centre of destination pixel i.
int64_t sourceNearest(int64_t i, int64_t destination, int64_t source, bool mirrored)
{
    if (mirrored) {
        i = destination - 1 - i;
    }
    return scaled(2 * i + 1, source, 2 * destination);
}

// Where HALFTONE samples for destination pixel i: between two neighbouring source pixels, the
// second's share in 16 bits, at i * source / destination.
struct Sample {
    int64_t first;
    int64_t second;
    uint32_t share;
};

Sample halftoneSample(int64_t i, int64_t destination, int64_t source, bool mirrored)
{
    if (mirrored) {
        i = destination - 1 - i;
    }
    // The whole part and the share apart, so that no extents the mapping makes overflow.
    __int128 product = __int128{i} * source;
    auto first = int64_t(product / destination);
    auto share = uint32_t(product % destination * 65536 / destination);
    return {first, first + 1 < source ? first + 1 : first, share};
}

COLORREF blend(COLORREF a, COLORREF b, uint32_t share)
{
    auto channel = [&](int shift) {
        uint32_t from = a >> shift & 0xFF, to = b >> shift & 0xFF;
        return (from * (65536 - share) + to * share + 32768) >> 16 << shift;
    };
    return COLORREF(channel(0) | channel(8) | channel(16));
}

// Channels of bit fields, widened to 8 bits by repeating their high bits, as GDI widens 5-5-5.
struct Channel {
    int shift = 0;
    int bits = 0;
};

Channel channelOf(uint32_t mask)
{
    Channel channel;
    if (mask == 0) {
        return channel;
    }
    while ((mask >> channel.shift & 1) == 0) ++channel.shift;
    while (channel.shift + channel.bits < 32 && (mask >> (channel.shift + channel.bits) & 1) != 0)
        ++channel.bits;
    return channel;
}

int widened(uint32_t pixel, Channel channel)
{
    if (channel.bits == 0) {
        return 0;
    }
    uint32_t value = (pixel >> channel.shift) & ((uint64_t{1} << channel.bits) - 1);
    if (channel.bits >= 8) {
        return int(value >> (channel.bits - 8));
    }
    uint32_t repeated = 0;
    int have = 0;
    while (have < 8) {
        repeated = repeated << channel.bits | value;
        have += channel.bits;
    }
    return int(repeated >> (have - 8) & 0xFF);
}

COLORREF colourOfSectionPixel(const DibSection& section, PixelValue value)
{
    SourceImage image = sectionImage(section);
    return colourOfPixel(image, value, RGB(0, 0, 0), RGB(255, 255, 255));
}

// The rows of a section that a transfer onto itself reads, copied first, so that no pixel is read
// after the transfer has written it.
struct HeldRows {
    std::vector<uint8_t> bytes;
    SourceImage image;
};

void holdRows(const SourceImage& from, int64_t top, int64_t bottom, HeldRows* held)
{
    held->image = from;
    top = std::max<int64_t>(top, 0);
    bottom = std::min(bottom, from.rows);
    if (top >= bottom) {
        held->image.held = 0;
        return;
    }
    int64_t first = from.topDown ? top : from.rows - bottom;
    int64_t count = bottom - top;
    held->bytes.assign(from.bits + uint64_t(first) * from.stride,
                       from.bits + uint64_t(first + count) * from.stride);
    held->image.bits = held->bytes.data();
    held->image.firstHeld = first;
    held->image.held = count;
}

// Runs body on a live DC's state; failure when there is none.
template <typename Result, typename Body> Result withState(HDC dc, Result failure, Body body)
{
    return failOnNoMemory<Result>(failure, [&]() -> Result {
        auto lock = lockObjects();
        DrawingContext* context = findDrawingContext(dc);
        return context ? body(context->state) : failure;
    });
}

// A destination rectangle in logical units made device pixels, keeping the extents' signs.
struct DeviceBlock {
    int64_t x, y, width, height;
};

DeviceBlock deviceBlock(const DrawingState& state, int x, int y, int width, int height)
{
    DevicePoint from = toDevice(state, x, y);
    DevicePoint to = toDevice(state, double(x) + width, double(y) + height);
    int64_t left = wholeRound(from.x), top = wholeRound(from.y);
    return {left, top, wholeRound(to.x) - left, wholeRound(to.y) - top};
}

const Brush* brushOf(const DrawingState& state) { return findObject<Brush>(state.brush); }

}  // namespace

namespace win32 {

BrushPixels::BrushPixels(const Brush& brush, const DibSection& target, const DrawingState& state)
    : hollow_(brush.hollow), hatch_(brush.hatch), opaque_(state.backgroundMode == OPAQUE),
      origin_(state.brushOrigin), colour_(pixelValue(target, rgbOf(brush.colour))),
      background_(pixelValue(target, rgbOf(state.background)))
{
    if (!brush.pattern || hollow_) {
        return;
    }
    const BrushPattern& pattern = *brush.pattern;
    width_ = pattern.width;
    height_ = pattern.height;
    PixelValue text = pixelValue(target, rgbOf(state.textColour));
    std::unordered_map<COLORREF, PixelValue> matched;
    tile_.reserve(pattern.pixels.size());
    for (COLORREF pixel : pattern.pixels) {
        if (pattern.monochrome) {
            tile_.push_back(pixel != 0 ? background_ : text);
            continue;
        }
        auto [at, added] = matched.try_emplace(pixel, 0);
        if (added) {
            at->second = pixelValue(target, rgbOf(pixel));
        }
        tile_.push_back(at->second);
    }
}

SourceImage sectionImage(const DibSection& section)
{
    SourceImage image;
    image.bits = section.bits.get();
    image.width = section.width;
    image.rows = std::llabs(int64_t{section.height});
    image.topDown = section.height < 0;
    image.stride = section.bytesPerLine;
    image.bitsPerPixel = section.bitsPerPixel;
    image.colours = section.colours;
    image.monochromeDevice = section.monochromeDevice;
    image.masks[0] = section.bitsPerPixel == 16 ? 0x7C00 : 0xFF0000;
    image.masks[1] = section.bitsPerPixel == 16 ? 0x03E0 : 0x00FF00;
    image.masks[2] = section.bitsPerPixel == 16 ? 0x001F : 0x0000FF;
    image.held = image.rows;
    return image;
}

PixelValue rawPixel(const SourceImage& image, const uint8_t* row, int64_t x)
{
    if (image.bitsPerPixel == 32) {
        const uint8_t* at = row + size_t(x) * 4;
        return PixelValue(at[0]) | PixelValue(at[1]) << 8 | PixelValue(at[2]) << 16 | PixelValue(at[3]) << 24;
    }
    return loadPixel(row, x, image.bitsPerPixel);
}

COLORREF colourOfPixel(const SourceImage& image, PixelValue raw, COLORREF zero, COLORREF one)
{
    if (image.monochromeDevice) {
        return raw != 0 ? one : zero;
    }
    if (image.bitsPerPixel <= 8) {
        if (raw >= image.colours.size()) {
            return RGB(0, 0, 0);
        }
        const RGBQUAD& entry = image.colours[raw];
        return RGB(entry.rgbRed, entry.rgbGreen, entry.rgbBlue);
    }
    if (image.bitsPerPixel == 24) {
        return RGB(raw >> 16, raw >> 8, raw);
    }
    return RGB(widened(raw, channelOf(image.masks[0])), widened(raw, channelOf(image.masks[1])),
               widened(raw, channelOf(image.masks[2])));
}

PixelTranslation::PixelTranslation(const SourceImage& source, const DibSection& target, COLORREF text,
                                   COLORREF background, const COLORREF* sourceBackground)
    : source_(source), target_(target), text_(text), background_(background),
      byBackground_(sourceBackground != nullptr), sourceBackground_(sourceBackground ? *sourceBackground : 0)
{
    int bits = source.bitsPerPixel;
    if (bits == target.bitsPerPixel && source.monochromeDevice == target.monochromeDevice) {
        auto sameEntry = [](const RGBQUAD& a, const RGBQUAD& b) {
            return a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen && a.rgbBlue == b.rgbBlue;
        };
        SourceImage plain = sectionImage(target);
        identity_ = bits <= 8 ? source.monochromeDevice ||
                                    std::equal(source.colours.begin(), source.colours.end(),
                                               target.colours.begin(), target.colours.end(), sameEntry)
                    : bits == 24 ? true
                                 : std::equal(std::begin(source.masks), std::end(source.masks), plain.masks);
    }
    bool eightEightEight = bits == 24 || (bits == 32 && source.masks[0] == 0xFF0000 &&
                                          source.masks[1] == 0x00FF00 && source.masks[2] == 0x0000FF);
    packed_ = !identity_ && eightEightEight && target.bitsPerPixel >= 24;
    for (int c = 0; c < 3; ++c) {
        Channel channel = bits > 8 && bits != 24 ? channelOf(source.masks[c]) : Channel{};
        channelShift_[c] = channel.shift;
        channelBits_[c] = channel.bits;
    }
    if (!identity_ && bits <= 8) {
        table_.resize(size_t{1} << bits);
        for (size_t i = 0; i < table_.size(); ++i) {
            table_[i] = toTarget(colourOfPixel(source, PixelValue(i), text, background));
        }
    }
}

PixelValue PixelTranslation::toTarget(COLORREF colour) const
{
    if (target_.monochromeDevice && byBackground_) {
        return colour == sourceBackground_ ? 1 : 0;
    }
    if (target_.bitsPerPixel > 8) {
        return pixelValue(target_, rgbOf(colour));
    }
    auto [at, added] = matched_.try_emplace(colour, 0);
    if (added) {
        at->second = pixelValue(target_, rgbOf(colour));
    }
    return at->second;
}

PixelValue PixelTranslation::operator()(PixelValue raw) const
{
    if (identity_) {
        return raw;
    }
    if (packed_) {
        return raw & 0xFFFFFF;
    }
    if (!table_.empty()) {
        return table_[raw & (table_.size() - 1)];
    }
    if (source_.bitsPerPixel == 24) {
        return toTarget(RGB(raw >> 16, raw >> 8, raw));
    }
    auto channel = [&](int c) { return widened(raw, Channel{channelShift_[c], channelBits_[c]}); };
    return toTarget(RGB(channel(0), channel(1), channel(2)));
}

void transferBlock(const BlockTransfer& t)
{
    DibSection& target = *t.target;
    const DrawingState& state = *t.state;
    int64_t x = t.x, y = t.y, width = t.width, height = t.height;
    int64_t sourceX = t.sourceX, sourceY = t.sourceY, sourceWidth = t.sourceWidth,
            sourceHeight = t.sourceHeight;
    bool mirrorX = false, mirrorY = false;
    // A negative extent runs back from the corner's pixel, which it covers, as GDI's does.
    auto normalise = [](int64_t& start, int64_t& extent, bool& mirror) {
        if (extent < 0) {
            start += extent + 1;
            extent = -extent;
            mirror = !mirror;
        }
    };
    normalise(x, width, mirrorX);
    normalise(y, height, mirrorY);
    if (t.source) {
        normalise(sourceX, sourceWidth, mirrorX);
        normalise(sourceY, sourceHeight, mirrorY);
    } else {
        sourceWidth = width;
        sourceHeight = height;
    }
    if (width == 0 || height == 0 || sourceWidth == 0 || sourceHeight == 0) {
        return;
    }
    int64_t rows = std::llabs(int64_t{target.height});
    PixelRect box{std::max<int64_t>(x, 0), std::max<int64_t>(y, 0),
                  std::min<int64_t>(x + width, target.width), std::min(y + height, rows)};
    if (state.clipped) {
        PixelRect reach{box.right, box.bottom, box.left, box.top};
        for (const PixelRect& r : state.clip) {
            reach = {std::min(reach.left, r.left), std::min(reach.top, r.top), std::max(reach.right, r.right),
                     std::max(reach.bottom, r.bottom)};
        }
        box = {std::max(box.left, reach.left), std::max(box.top, reach.top), std::min(box.right, reach.right),
               std::min(box.bottom, reach.bottom)};
    }
    if (box.empty()) {
        return;
    }

    // A transfer of a section onto itself reads from a copy of the rows it needs, and the row
    // after them that HALFTONE blends with the last.
    const SourceImage* source = t.source;
    HeldRows copy;
    if (source && source->bits == target.bits.get()) {
        Span top = sourceSpan(box.top - y, height, sourceHeight, mirrorY);
        Span bottom = sourceSpan(box.bottom - 1 - y, height, sourceHeight, mirrorY);
        holdRows(*source, sourceY + std::min(top.from, bottom.from),
                 sourceY + std::max(top.to, bottom.to) + 1, &copy);
        source = &copy.image;
    }

    int bits = target.bitsPerPixel;
    PixelValue all = pixelBits(bits);
    int shrinking = state.stretchMode == BLACKONWHITE ? 1 : state.stretchMode == WHITEONBLACK ? 2 : 0;
    bool combineX = shrinking != 0 && sourceWidth > width;
    bool combineY = shrinking != 0 && sourceHeight > height;
    std::vector<Span> columns;
    if (source) {
        columns.reserve(size_t(box.right - box.left));
        for (int64_t column = box.left; column < box.right; ++column) {
            if (combineX) {
                Span span = sourceSpan(column - x, width, sourceWidth, mirrorX);
                columns.push_back({sourceX + span.from, sourceX + span.to});
            } else {
                int64_t nearest = sourceX + sourceNearest(column - x, width, sourceWidth, mirrorX);
                columns.push_back({nearest, nearest + 1});
            }
        }
    }
    // HALFTONE interpolates between the neighbouring source pixels on each axis, as Wine's GDI
    // does; Windows averages the pixels a shrink drops, and matches paletted targets by dithering.
    bool halftone =
        source && state.stretchMode == HALFTONE && (width != sourceWidth || height != sourceHeight);
    std::vector<Sample> samples;
    if (halftone) {
        samples.reserve(size_t(box.right - box.left));
        for (int64_t column = box.left; column < box.right; ++column) {
            Sample sample = halftoneSample(column - x, width, sourceWidth, mirrorX);
            samples.push_back({sourceX + sample.first, sourceX + sample.second, sample.share});
        }
    }
    bool rowCopy = source && !source->written && t.table == SOURCE_COPY_TABLE && t.translation->identity() &&
                   bits >= 8 && width == sourceWidth && height == sourceHeight && !mirrorX;
    // The same between 8-8-8 pixels of 24 and 32 bits, blue, green and red byte by byte.
    bool bytesCopy = source && !source->written && t.table == SOURCE_COPY_TABLE && t.translation->packed() &&
                     width == sourceWidth && height == sourceHeight && !mirrorX;
    // And from a paletted source of 8 bits onto 24 or 32, a lookup a pixel.
    bool lookupCopy = source && !source->written && t.table == SOURCE_COPY_TABLE &&
                      source->bitsPerPixel == 8 && !t.translation->table().empty() && bits >= 24 &&
                      width == sourceWidth && height == sourceHeight && !mirrorX;
    // Stretching by the nearest pixel onto whole bytes: a row that takes the same source row as
    // the row above it, with no clip between them, is that row again.
    bool nearestCopy = source && !source->written && t.table == SOURCE_COPY_TABLE && !halftone && !combineX &&
                       !combineY && bits >= 8;
    const uint8_t* previousSource = nullptr;
    const uint8_t* previousPixels = nullptr;
    // The columns such a row writes: those whose source pixel the image has, which lie together.
    int64_t writtenLeft = box.right, writtenRight = box.left;
    if (nearestCopy) {
        for (int64_t column = box.left; column < box.right; ++column) {
            int64_t at = columns[size_t(column - box.left)].from;
            if (at >= 0 && at < source->width) {
                writtenLeft = std::min(writtenLeft, column);
                writtenRight = std::max(writtenRight, column + 1);
            }
        }
    }
    size_t pixelBytes = size_t(bits / 8);
    Rop3 rop(t.table);

    std::vector<std::pair<int64_t, int64_t>> open;
    std::vector<const uint8_t*> sourceRows;
    std::vector<const uint8_t*> writtenRows;  // beside sourceRows: null, or the row's marks
    for (int64_t row = box.top; row < box.bottom; ++row) {
        open.clear();
        if (state.clipped) {
            for (const PixelRect& r : state.clip) {
                if (row >= r.top && row < r.bottom) {
                    open.emplace_back(std::max(r.left, box.left), std::min(r.right, box.right));
                }
            }
        } else {
            open.emplace_back(box.left, box.right);
        }
        sourceRows.clear();
        writtenRows.clear();
        Sample down{};
        if (halftone) {
            down = halftoneSample(row - y, height, sourceHeight, mirrorY);
            const uint8_t* upper = source->row(sourceY + down.first);
            const uint8_t* lower = source->row(sourceY + down.second);
            if (!upper) {
                continue;
            }
            sourceRows.push_back(upper);
            sourceRows.push_back(lower ? lower : upper);
            writtenRows.push_back(source->writtenRow(sourceY + down.first));
            writtenRows.push_back(source->writtenRow(sourceY + (lower ? down.second : down.first)));
        } else if (source) {
            Span span = combineY ? sourceSpan(row - y, height, sourceHeight, mirrorY) : Span{};
            if (!combineY) {
                span.from = sourceNearest(row - y, height, sourceHeight, mirrorY);
                span.to = span.from + 1;
            }
            for (int64_t line = std::max<int64_t>(sourceY + span.from, 0);
                 line < std::min(sourceY + span.to, source->rows); ++line) {
                if (const uint8_t* held = source->row(line)) {
                    sourceRows.push_back(held);
                    writtenRows.push_back(source->writtenRow(line));
                }
            }
            if (sourceRows.empty()) {
                continue;
            }
        }
        int64_t stored = target.height > 0 ? rows - 1 - row : row;
        uint8_t* pixels = target.bits.get() + size_t(stored) * target.bytesPerLine;
        if (nearestCopy && !rowCopy && !bytesCopy && !lookupCopy && !state.clipped) {
            if (sourceRows[0] == previousSource) {
                if (writtenLeft < writtenRight) {
                    std::memcpy(pixels + size_t(writtenLeft) * pixelBytes,
                                previousPixels + size_t(writtenLeft) * pixelBytes,
                                size_t(writtenRight - writtenLeft) * pixelBytes);
                }
                continue;
            }
            previousSource = sourceRows[0];
            previousPixels = pixels;
        }
        for (auto [from, to] : open) {
            if (nearestCopy && !rowCopy && !bytesCopy && !lookupCopy) {
                // Each written column's source pixel, made a target value, stored byte by byte.
                const uint8_t* line = sourceRows[0];
                uint8_t* out = pixels + size_t(std::max(from, writtenLeft)) * pixelBytes;
                for (int64_t column = std::max(from, writtenLeft); column < std::min(to, writtenRight);
                     ++column, out += pixelBytes) {
                    PixelValue value =
                        (*t.translation)(rawPixel(*source, line, columns[size_t(column - box.left)].from));
                    for (size_t i = 0; i < pixelBytes; ++i) out[i] = uint8_t(value >> (8 * i));
                }
                continue;
            }
            if (lookupCopy) {
                int64_t first = std::max(from, x - sourceX);
                int64_t end = std::min(to, x - sourceX + source->width);
                const PixelValue* values = t.translation->table().data();
                const uint8_t* in = sourceRows[0] + size_t(first - x + sourceX);
                uint8_t* out = pixels + size_t(std::max<int64_t>(first, 0)) * pixelBytes;
                for (int64_t column = first; column < end; ++column, ++in, out += pixelBytes) {
                    PixelValue value = values[*in];
                    out[0] = uint8_t(value);
                    out[1] = uint8_t(value >> 8);
                    out[2] = uint8_t(value >> 16);
                    if (pixelBytes == 4) out[3] = 0;
                }
                continue;
            }
            if (bytesCopy) {
                int64_t first = std::max(from, x - sourceX);
                int64_t end = std::min(to, x - sourceX + source->width);
                auto sourceBytes = size_t(source->bitsPerPixel / 8);
                const uint8_t* in = sourceRows[0] + size_t(first - x + sourceX) * sourceBytes;
                uint8_t* out = pixels + size_t(std::max<int64_t>(first, 0)) * pixelBytes;
                for (int64_t column = first; column < end; ++column, in += sourceBytes, out += pixelBytes) {
                    out[0] = in[0];
                    out[1] = in[1];
                    out[2] = in[2];
                    if (pixelBytes == 4) out[3] = 0;
                }
                continue;
            }
            if (rowCopy) {
                // Whole runs of pixels the source holds, byte for byte.
                int64_t first = std::max(from, x - sourceX);
                int64_t end = std::min(to, x - sourceX + source->width);
                if (first < end) {
                    std::memcpy(pixels + size_t(first) * pixelBytes,
                                sourceRows[0] + size_t(first - x + sourceX) * pixelBytes,
                                size_t(end - first) * pixelBytes);
                }
                continue;
            }
            for (int64_t column = from; column < to; ++column) {
                PixelValue sourceValue = 0;
                if (halftone) {
                    Sample across = samples[size_t(column - box.left)];
                    if (across.first < 0 || across.first >= source->width ||
                        (writtenRows[0] && !writtenRows[0][across.first])) {
                        continue;
                    }
                    int64_t next = across.second < source->width ? across.second : across.first;
                    // A neighbour a run-length encoding skipped takes the sample's own colour.
                    COLORREF own = t.translation->colourOf(rawPixel(*source, sourceRows[0], across.first));
                    auto colourAt = [&](size_t line, int64_t at) {
                        if (writtenRows[line] && !writtenRows[line][at]) {
                            return own;
                        }
                        return t.translation->colourOf(rawPixel(*source, sourceRows[line], at));
                    };
                    COLORREF upper = blend(own, colourAt(0, next), across.share);
                    COLORREF lower = blend(colourAt(1, across.first), colourAt(1, next), across.share);
                    sourceValue = t.translation->toTarget(blend(upper, lower, down.share));
                } else if (source && !combineX && !combineY) {
                    int64_t at = columns[size_t(column - box.left)].from;
                    if (at < 0 || at >= source->width || (writtenRows[0] && !writtenRows[0][at])) {
                        continue;
                    }
                    sourceValue = (*t.translation)(rawPixel(*source, sourceRows[0], at));
                } else if (source) {
                    Span span = columns[size_t(column - box.left)];
                    bool any = false;
                    for (size_t line = 0; line < sourceRows.size(); ++line) {
                        for (int64_t at = std::max<int64_t>(span.from, 0);
                             at < std::min(span.to, source->width); ++at) {
                            if (writtenRows[line] && !writtenRows[line][at]) {
                                continue;
                            }
                            PixelValue value = (*t.translation)(rawPixel(*source, sourceRows[line], at));
                            sourceValue = !any             ? value
                                          : shrinking == 1 ? sourceValue & value
                                                           : sourceValue | value;
                            any = true;
                        }
                    }
                    if (!any) {
                        continue;
                    }
                }
                PixelValue patternValue = 0;
                if (t.brush && !t.brush->at(column, row, &patternValue)) {
                    continue;
                }
                PixelValue result = t.table == SOURCE_COPY_TABLE
                                        ? sourceValue
                                        : rop(patternValue, sourceValue, loadPixel(pixels, column, bits));
                storePixel(pixels, column, bits, result & all);
            }
        }
    }
}

std::shared_ptr<const BrushPattern> patternOf(const SourceImage& image)
{
    if (image.width <= 0 || image.rows <= 0 || image.rows > LARGEST_PATTERN_PIXELS / image.width) {
        return nullptr;
    }
    auto pattern = std::make_shared<BrushPattern>();
    pattern->width = int32_t(image.width);
    pattern->height = int32_t(image.rows);
    pattern->monochrome = image.monochromeDevice;
    pattern->pixels.reserve(size_t(image.width * image.rows));
    for (int64_t y = 0; y < image.rows; ++y) {
        const uint8_t* row = image.row(y);
        if (!row) {
            return nullptr;
        }
        for (int64_t x = 0; x < image.width; ++x) {
            PixelValue raw = rawPixel(image, row, x);
            pattern->pixels.push_back(image.monochromeDevice ? raw : colourOfPixel(image, raw, 0, 0));
        }
    }
    return pattern;
}

HBRUSH patternBrush(std::shared_ptr<const BrushPattern> pattern)
{
    if (!pattern) {
        return nullptr;
    }
    auto lock = lockObjects();
    return static_cast<HBRUSH>(
        addObject(Brush{.hollow = false, .hatch = -1, .colour = 0, .pattern = std::move(pattern)}));
}

DibSection* drawnSection(HDC dc)
{
    auto* memory = findObject<MemoryDC>(dc);
    DibSection* section = memory ? findObject<DibSection>(memory->selected) : nullptr;
    return section && !section->stock ? section : nullptr;
}

}  // namespace win32

// Only the operations of pattern and destination: one that takes a source fails.
BOOL WINAPI PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop)
{
    unsigned table = ropTable(rop);
    if (ropUsesSource(table)) {
        return FALSE;
    }
    return withState(dc, FALSE, [&](const DrawingState& state) -> BOOL {
        DibSection* target = drawnSection(dc);
        const Brush* brush = brushOf(state);
        if (!target || !brush) {
            return TRUE;
        }
        BrushPixels pattern(*brush, *target, state);
        DeviceBlock block = deviceBlock(state, x, y, width, height);
        transferBlock({target, &state, block.x, block.y, block.width, block.height, nullptr, nullptr, 0, 0, 0,
                       0, table, ropUsesPattern(table) ? &pattern : nullptr});
        return TRUE;
    });
}

// The source rectangle is in the source DC's logical units, through its own mapping; where the
// two rectangles differ in size the source is stretched by the destination DC's stretch mode.
BOOL WINAPI StretchBlt(HDC dc, int x, int y, int width, int height, HDC sourceDc, int sourceX, int sourceY,
                       int sourceWidth, int sourceHeight, DWORD rop)
{
    unsigned table = ropTable(rop);
    return withState(dc, FALSE, [&](const DrawingState& state) -> BOOL {
        const DrawingState* sourceState = nullptr;
        const DibSection* sourceSection = nullptr;
        if (ropUsesSource(table)) {
            DrawingContext* context = findDrawingContext(sourceDc);
            auto* memory = findObject<MemoryDC>(sourceDc);
            sourceSection = memory ? findObject<DibSection>(memory->selected) : nullptr;
            if (!context || !sourceSection) {
                return FALSE;  // the screen has no pixels here to copy
            }
            sourceState = &context->state;
        }
        DibSection* target = drawnSection(dc);
        const Brush* brush = brushOf(state);
        if (!target || !brush) {
            return TRUE;
        }
        BrushPixels pattern(*brush, *target, state);
        DeviceBlock block = deviceBlock(state, x, y, width, height);
        BlockTransfer transfer{target,      &state,
                               block.x,     block.y,
                               block.width, block.height,
                               nullptr,     nullptr,
                               0,           0,
                               0,           0,
                               table,       ropUsesPattern(table) ? &pattern : nullptr};
        if (!sourceState) {
            transferBlock(transfer);
            return TRUE;
        }
        SourceImage source = sectionImage(*sourceSection);
        PixelTranslation translation(source, *target, state.textColour, state.background,
                                     &sourceState->background);
        DeviceBlock from = deviceBlock(*sourceState, sourceX, sourceY, sourceWidth, sourceHeight);
        transfer.source = &source;
        transfer.translation = &translation;
        transfer.sourceX = from.x;
        transfer.sourceY = from.y;
        transfer.sourceWidth = from.width;
        transfer.sourceHeight = from.height;
        transferBlock(transfer);
        return TRUE;
    });
}

BOOL WINAPI BitBlt(HDC dc, int x, int y, int width, int height, HDC sourceDc, int sourceX, int sourceY,
                   DWORD rop)
{
    return StretchBlt(dc, x, y, width, height, sourceDc, sourceX, sourceY, width, height, rop);
}

int WINAPI SetStretchBltMode(HDC dc, int mode)
{
    if (mode < BLACKONWHITE || mode > HALFTONE) {
        return 0;
    }
    return withState(dc, 0, [&](DrawingState& state) { return std::exchange(state.stretchMode, mode); });
}

int WINAPI GetStretchBltMode(HDC dc)
{
    return withState(dc, 0, [](const DrawingState& state) { return state.stretchMode; });
}

BOOL WINAPI SetBrushOrgEx(HDC dc, int x, int y, POINT* previous)
{
    return withState(dc, FALSE, [&](DrawingState& state) {
        if (previous) *previous = state.brushOrigin;
        state.brushOrigin = {x, y};
        return TRUE;
    });
}

BOOL WINAPI GetBrushOrgEx(HDC dc, POINT* origin)
{
    if (!origin) {
        return FALSE;
    }
    return withState(dc, FALSE, [&](const DrawingState& state) {
        *origin = state.brushOrigin;
        return TRUE;
    });
}

// The colour of a pixel inside the bitmap and the clip; CLR_INVALID elsewhere.
COLORREF WINAPI GetPixel(HDC dc, int x, int y)
{
    return withState(dc, COLORREF{CLR_INVALID}, [&](const DrawingState& state) -> COLORREF {
        DibSection* section = drawnSection(dc);
        DeviceBlock at = deviceBlock(state, x, y, 0, 0);
        int64_t rows = section ? std::llabs(int64_t{section->height}) : 0;
        if (!section || at.x < 0 || at.y < 0 || at.x >= section->width || at.y >= rows) {
            return CLR_INVALID;
        }
        if (state.clipped && std::none_of(state.clip.begin(), state.clip.end(), [&](const PixelRect& r) {
                return at.x >= r.left && at.x < r.right && at.y >= r.top && at.y < r.bottom;
            })) {
            return CLR_INVALID;
        }
        int64_t stored = section->height > 0 ? rows - 1 - at.y : at.y;
        const uint8_t* row = section->bits.get() + size_t(stored) * section->bytesPerLine;
        SourceImage image = sectionImage(*section);
        return colourOfSectionPixel(*section, rawPixel(image, row, at.x));
    });
}

// Stores the nearest colour the bitmap holds, whatever the ROP2, and returns it; -1 outside the
// bitmap or the clip.
COLORREF WINAPI SetPixel(HDC dc, int x, int y, COLORREF colour)
{
    return withState(dc, COLORREF{CLR_INVALID}, [&](const DrawingState& state) -> COLORREF {
        DibSection* section = drawnSection(dc);
        DeviceBlock at = deviceBlock(state, x, y, 0, 0);
        int64_t rows = section ? std::llabs(int64_t{section->height}) : 0;
        if (!section || at.x < 0 || at.y < 0 || at.x >= section->width || at.y >= rows) {
            return CLR_INVALID;
        }
        if (state.clipped && std::none_of(state.clip.begin(), state.clip.end(), [&](const PixelRect& r) {
                return at.x >= r.left && at.x < r.right && at.y >= r.top && at.y < r.bottom;
            })) {
            return CLR_INVALID;
        }
        int64_t stored = section->height > 0 ? rows - 1 - at.y : at.y;
        uint8_t* row = section->bits.get() + size_t(stored) * section->bytesPerLine;
        PixelValue value = pixelValue(*section, rgbOf(colour));
        storePixel(row, at.x, section->bitsPerPixel, value);
        return colourOfSectionPixel(*section, value);
    });
}
