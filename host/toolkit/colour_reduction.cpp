/*
 * Turns a picture into palette form in three independent steps. distinctColours collects the exact
 * colours if they are few enough; medianCutPalette otherwise derives representative ones by
 * splitting a colour histogram into boxes and averaging each; ditherToPalette maps the pixels to a
 * given palette and spreads the rounding error to neighbours. The palette's order fixes the
 * meaning of the indices, so the same vector must accompany them. No state is kept between calls.
 */
#include "host/toolkit/colour_reduction.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_set>

#include "clip/clip_layout.h"
#include "dib/dib_layout.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/pixel_colour.h"
#include "host/toolkit/target_bitmap.h"
#include "host/toolkit/toolkit_error.h"

namespace toolkit {

namespace {

uint32_t keyOf(Rgb c) { return uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | c.blue; }

// The median cut's histogram: 5 bits per channel, red highest.
constexpr int HISTOGRAM_BITS = 5;
constexpr uint32_t HISTOGRAM_BINS = 1u << (3 * HISTOGRAM_BITS);

// Keeps the top five bits of each channel. Red 200, green 100, blue 50 give 25, 12 and 6, so the
// bin is 25 * 1024 + 12 * 32 + 6 = 25990.
uint32_t histogramBin(Rgb c)
{
    constexpr int drop = 8 - HISTOGRAM_BITS;
    return uint32_t{c.red} >> drop << (2 * HISTOGRAM_BITS) | uint32_t{c.green} >> drop << HISTOGRAM_BITS |
           uint32_t{c.blue} >> drop;
}

// Channel 0 red, 1 green, 2 blue of a bin's place in the histogram.
uint32_t binCoordinate(uint32_t bin, int channel)
{
    return bin >> (HISTOGRAM_BITS * (2 - channel)) & ((1u << HISTOGRAM_BITS) - 1);
}

struct Bin {
    uint64_t pixels = 0;
    std::array<uint64_t, 3> sums{};  // of the exact colours that fell into it
};

// A group of occupied bins; each occupied bin belongs to exactly one box. The other fields are
// derived from bins and are stale after a change until measure runs.
struct Box {
    std::vector<uint32_t> bins;
    uint64_t pixels = 0;
    int longestChannel = 0;
    uint32_t longestSide = 0;  // in bins; 0 when the box cannot be cut
};

// The box must hold at least one bin, or high - low would wrap round to a nonzero side. On equal
// sides the earlier channel wins, red before green before blue.
void measure(Box& box, const std::vector<Bin>& histogram)
{
    std::array<uint32_t, 3> low{~0u, ~0u, ~0u}, high{};
    box.pixels = 0;
    for (uint32_t bin : box.bins) {
        box.pixels += histogram[bin].pixels;
        for (int c = 0; c < 3; ++c) {
            low[c] = std::min(low[c], binCoordinate(bin, c));
            high[c] = std::max(high[c], binCoordinate(bin, c));
        }
    }
    box.longestSide = 0;
    for (int c = 0; c < 3; ++c) {
        if (high[c] - low[c] > box.longestSide) {
            box.longestSide = high[c] - low[c];
            box.longestChannel = c;
        }
    }
}

// The box to cut next: the one with the most pixels spread over the longest side.
Box* fullestBox(std::vector<Box>& boxes)
{
    Box* chosen = nullptr;
    uint64_t best = 0;
    for (Box& box : boxes) {
        // A single-bin box has side 0 and so weight 0, which never beats best; null therefore
        // means that nothing is left to cut.
        const uint64_t weight = box.pixels * box.longestSide;
        if (weight > best) {
            best = weight;
            chosen = &box;
        }
    }
    return chosen;
}

// Cuts the box along its longest side where half of its pixels lie on either side.
Box cutAtMedian(Box& box, const std::vector<Bin>& histogram)
{
    // Needs a longestSide above 0: two different coordinates guarantee a boundary, so neither half
    // is empty.
    const int channel = box.longestChannel;
    std::sort(box.bins.begin(), box.bins.end(), [channel](uint32_t a, uint32_t b) {
        return binCoordinate(a, channel) < binCoordinate(b, channel);
    });
    // Cut between two coordinates, never inside one, so that each half is narrower.
    size_t cut = 0;
    uint64_t below = 0;
    for (size_t i = 0; i + 1 < box.bins.size(); ++i) {
        below += histogram[box.bins[i]].pixels;
        if (binCoordinate(box.bins[i], channel) == binCoordinate(box.bins[i + 1], channel)) continue;
        // Recorded before the test so that the last boundary stands when the half is never
        // reached. Pixels 1, 1 and 98 at coordinates 1, 2 and 3 cut before the 98, though only 2
        // lie below.
        cut = i + 1;
        if (2 * below >= box.pixels) break;
    }
    Box upper;
    upper.bins.assign(box.bins.begin() + static_cast<std::ptrdiff_t>(cut), box.bins.end());
    box.bins.resize(cut);
    measure(box, histogram);
    measure(upper, histogram);
    return upper;
}

Rgb meanColour(const Box& box, const std::vector<Bin>& histogram)
{
    std::array<uint64_t, 3> sums{};
    for (uint32_t bin : box.bins) {
        for (int c = 0; c < 3; ++c) sums[c] += histogram[bin].sums[c];
    }
    // Adding half the divisor rounds to nearest: a sum of 301 over 2 pixels gives 151. The divisor
    // is not zero because boxes hold only occupied bins.
    auto mean = [&](int c) { return static_cast<uint8_t>((sums[c] + box.pixels / 2) / box.pixels); };
    return {mean(0), mean(1), mean(2)};
}

// The nearest palette colour, remembered for each colour at 6 bits per channel: dithering asks
// for every pixel, and neighbouring colours almost always share their nearest entry.
class NearestColour {
public:
    // Keeps a reference, so the palette must outlive this object and stay unchanged while answers
    // are remembered. -1 marks a cell not yet searched.
    explicit NearestColour(const std::vector<Rgb>& palette) : palette_(palette), known_(1u << 18, -1) {}

    uint8_t operator()(Rgb c)
    {
        const uint32_t cell =
            uint32_t{c.red} >> 2 << 12 | uint32_t{c.green} >> 2 << 6 | uint32_t{c.blue} >> 2;
        // The first colour to reach a cell settles the answer for all 64 colours in it, so results
        // can depend on the order of the calls. Indices are returned in a byte, which limits the
        // palette to 256 entries.
        if (known_[cell] < 0) known_[cell] = static_cast<int16_t>(search(c));
        return static_cast<uint8_t>(known_[cell]);
    }

private:
    size_t search(Rgb c) const
    {
        size_t best = 0;
        int32_t bestDistance = INT32_MAX;
        for (size_t i = 0; i < palette_.size(); ++i) {
            const int32_t red = c.red - palette_[i].red, green = c.green - palette_[i].green;
            const int32_t blue = c.blue - palette_[i].blue;
            const int32_t distance = red * red + green * green + blue * blue;
            // The strict comparison gives ties to the lower index. The largest distance, 3 * 255 *
            // 255 = 195075, fits easily.
            if (distance < bestDistance) {
                bestDistance = distance;
                best = i;
            }
        }
        return best;
    }

    const std::vector<Rgb>& palette_;
    std::vector<int16_t> known_;
};

uint8_t clampChannel(int32_t value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

}  // namespace

// Colours come back in order of first appearance. Exactly limit colours are accepted; the next new
// one ends the scan with nullopt.
std::optional<std::vector<Rgb>> distinctColours(const Picture& picture, size_t limit)
{
    std::vector<Rgb> colours;
    std::unordered_set<uint32_t> seen;
    // A palette picture's index seen once brings no colour again, so most of its pixels cost a
    // table look-up instead of a hash.
    const bool indexed = picture.bitsPerPixel <= 8;
    std::array<bool, 256> seenIndex{};
    for (int32_t y = 0; y < picture.height; ++y) {
        const auto row = picture.row(y);
        for (int32_t x = 0; x < picture.width; ++x) {
            if (indexed) {
                const size_t index = pixelIndex(picture, row, x);
                if (seenIndex[index]) continue;
                seenIndex[index] = true;
            }
            const Rgb c = pixelColour(picture, row, x);
            // Still needed for palette pictures, where two indices may hold the same colour.
            if (!seen.insert(keyOf(c)).second) continue;
            if (colours.size() == limit) return std::nullopt;
            colours.push_back(c);
        }
    }
    return colours;
}

// May return fewer than count colours, when the picture occupies fewer bins, and none for an empty
// picture or a count of 0.
std::vector<Rgb> medianCutPalette(const Picture& picture, size_t count)
{
    std::vector<Bin> histogram(HISTOGRAM_BINS);
    for (int32_t y = 0; y < picture.height; ++y) {
        const auto row = picture.row(y);
        for (int32_t x = 0; x < picture.width; ++x) {
            const Rgb c = pixelColour(picture, row, x);
            Bin& bin = histogram[histogramBin(c)];
            ++bin.pixels;
            bin.sums[0] += c.red;
            bin.sums[1] += c.green;
            bin.sums[2] += c.blue;
        }
    }
    Box all;
    for (uint32_t bin = 0; bin < HISTOGRAM_BINS; ++bin) {
        if (histogram[bin].pixels != 0) all.bins.push_back(bin);
    }
    if (all.bins.empty() || count == 0) return {};
    measure(all, histogram);

    std::vector<Box> boxes{std::move(all)};
    while (boxes.size() < count) {
        Box* box = fullestBox(boxes);
        if (!box) break;  // every box is a single bin
        Box upper = cutAtMedian(*box, histogram);
        // push_back may reallocate boxes and leave box dangling, so the cut is finished first and
        // box is not used afterwards.
        boxes.push_back(std::move(upper));
    }
    std::vector<Rgb> palette;
    for (const Box& box : boxes) palette.push_back(meanColour(box, histogram));
    return palette;
}

// Packed depths put the leftmost pixel in the highest bits: at 1 bit, x = 10 is bit 5 of byte 1.
// The bits are ORed in, so the row must start zeroed, each pixel be written once, and index fit
// the depth.
void putIndex(uint8_t* row, int32_t bits, size_t x, uint8_t index)
{
    switch (bits) {
    case 1: row[x / 8] |= static_cast<uint8_t>(index << (7 - x % 8)); break;
    case 4: row[x / 2] |= static_cast<uint8_t>(index << (x % 2 ? 0 : 4)); break;
    default: row[x] = index; break;
    }
}

// Floyd-Steinberg dithering, row by row and left to right. The palette may have no more entries
// than bits can number. An empty one yields all-zero indices.
std::vector<uint8_t> ditherToPalette(const Picture& picture, const std::vector<Rgb>& palette, int32_t bits)
{
    if (!withinTargetLimit(picture.width, picture.height, bits)) {
        throw ToolkitError(HOST_ERR_TOO_LARGE, "the picture is too large to reduce to a palette (" +
                                                   pictureSizeText(picture.width, picture.height, bits) +
                                                   ")");
    }
    const auto width = static_cast<size_t>(std::max(picture.width, 0));
    const auto stride = static_cast<size_t>(dibStride(picture.width, static_cast<uint32_t>(bits)));
    std::vector<uint8_t> indices(stride * static_cast<size_t>(std::max(picture.height, 0)));
    if (palette.empty()) return indices;
    NearestColour nearest(palette);
    // Errors waiting for this row and the next, in sixteenths, with a spare slot at either end
    // so that the edges need no test.
    using Error = std::array<int32_t, 3>;
    std::vector<Error> thisRow(width + 2), nextRow(width + 2);
    for (int32_t y = 0; y < picture.height; ++y) {
        const auto row = picture.row(y);
        // The output keeps the picture's row order: in a bottom-up picture of height 10, y = 0 is
        // stored as row 9.
        const int32_t stored = picture.bottomUp ? picture.height - 1 - y : y;
        uint8_t* out = indices.data() + static_cast<size_t>(stored) * stride;
        for (size_t x = 0; x < width; ++x) {
            const Rgb c = pixelColour(picture, row, static_cast<int32_t>(x));
            const Error& carried = thisRow[x + 1];
            const Rgb wanted{clampChannel(c.red + carried[0] / 16), clampChannel(c.green + carried[1] / 16),
                             clampChannel(c.blue + carried[2] / 16)};
            const uint8_t index = nearest(wanted);
            putIndex(out, bits, x, index);
            const Rgb got = palette[index];
            // Measured from the clamped colour, so what clamping cut off is not carried on. An
            // error of 10 leaves 70, 30, 50 and 10 sixteenths, together the full 160; the
            // right-hand neighbour then gains 70 / 16 = 4.
            const Error error{wanted.red - got.red, wanted.green - got.green, wanted.blue - got.blue};
            for (int ch = 0; ch < 3; ++ch) {
                thisRow[x + 2][ch] += 7 * error[ch];
                nextRow[x][ch] += 3 * error[ch];
                nextRow[x + 1][ch] += 5 * error[ch];
                nextRow[x + 2][ch] += error[ch];
            }
        }
        std::swap(thisRow, nextRow);
        // After the swap nextRow holds the errors already used, which would otherwise be added
        // again two rows further down.
        std::fill(nextRow.begin(), nextRow.end(), Error{});
    }
    return indices;
}

}  // namespace toolkit
