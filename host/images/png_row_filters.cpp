#include "host/images/png_row_filters.h"

#include <algorithm>
#include <cstdlib>

namespace images {

using namespace toolkit;

namespace {

enum Filter : uint8_t { FILTER_NONE, FILTER_SUB, FILTER_UP, FILTER_AVERAGE, FILTER_PAETH, FILTER_KINDS };

// The predictor of the same name in the PNG format, without branches so that loops over it
// vectorise.
inline uint8_t paeth(int a, int b, int c)
{
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    const int bOrC = pb <= pc ? b : c;
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : bOrC);
}

// The row filtered by one filter against the row above it, into out. Samples left of the first
// pixel count as 0; each filter has its own loop, with no test inside it.
void applyFilter(Filter filter, const uint8_t* row, const uint8_t* above, size_t bytes, size_t distance,
                 uint8_t* out)
{
    const size_t lead = std::min(distance, bytes);
    switch (filter) {
    case FILTER_NONE: std::copy_n(row, bytes, out); break;
    case FILTER_SUB:
        std::copy_n(row, lead, out);
        for (size_t i = lead; i < bytes; ++i) out[i] = static_cast<uint8_t>(row[i] - row[i - distance]);
        break;
    case FILTER_UP:
        for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(row[i] - above[i]);
        break;
    case FILTER_AVERAGE:
        for (size_t i = 0; i < lead; ++i) out[i] = static_cast<uint8_t>(row[i] - above[i] / 2);
        for (size_t i = lead; i < bytes; ++i) {
            out[i] = static_cast<uint8_t>(row[i] - (row[i - distance] + above[i]) / 2);
        }
        break;
    case FILTER_PAETH:
        for (size_t i = 0; i < lead; ++i) out[i] = static_cast<uint8_t>(row[i] - above[i]);
        for (size_t i = lead; i < bytes; ++i) {
            out[i] = static_cast<uint8_t>(row[i] - paeth(row[i - distance], above[i], above[i - distance]));
        }
        break;
    default: break;
    }
}

// libpng's heuristic: the filter whose output, read as signed bytes, sums smallest.
uint64_t signedSum(const uint8_t* bytes, size_t count)
{
    uint64_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
        const auto value = static_cast<int8_t>(bytes[i]);
        sum += static_cast<uint32_t>(value < 0 ? -value : value);
    }
    return sum;
}

}  // namespace

RowShape rowShape(const Picture& picture)
{
    const auto width = static_cast<size_t>(picture.width);
    if (picture.bitsPerPixel == 24) return {3 * width, 3, picture.blueFirst, true};
    return {(width * static_cast<size_t>(picture.bitsPerPixel) + 7) / 8, 1, false, false};
}

FilterSet libpngFilters(const Picture& picture)
{
    FilterSet filters = ALL_FILTERS;
    if (picture.height == 1)
        filters &= static_cast<FilterSet>(~(1 << FILTER_UP | 1 << FILTER_AVERAGE | 1 << FILTER_PAETH));
    if (picture.width == 1)
        filters &= static_cast<FilterSet>(~(1 << FILTER_SUB | 1 << FILTER_AVERAGE | 1 << FILTER_PAETH));
    return filters;
}

RowSource::RowSource(const Picture& picture, const RowShape& shape)
    : picture_(picture), shape_(shape), swapped_(shape.bytes)
{
}

const uint8_t* RowSource::row(int32_t y)
{
    const uint8_t* stored = picture_.row(y).data();
    if (!shape_.swapColours) return stored;
    for (size_t i = 0; i + 2 < shape_.bytes; i += 3) {
        swapped_[i] = stored[i + 2];
        swapped_[i + 1] = stored[i + 1];
        swapped_[i + 2] = stored[i];
    }
    return swapped_.data();
}

RowFilter::RowFilter(const Picture& picture, const RowShape& shape, FilterSet filters, int32_t first)
    : source_(picture, shape), shape_(shape), filters_(filters), next_(first), above_(shape.bytes, 0),
      current_(shape.bytes), trial_(shape.bytes)
{
    if (first > 0) std::copy_n(source_.row(first - 1), shape.bytes, above_.begin());
}

void RowFilter::filterUntil(int32_t end, std::vector<uint8_t>& out)
{
    for (; next_ < end; ++next_) {
        std::copy_n(source_.row(next_), shape_.bytes, current_.begin());
        const size_t at = out.size();
        out.resize(at + 1 + shape_.bytes);
        out[at] = filterRow(out.data() + at + 1);
        std::swap(above_, current_);
    }
}

uint8_t RowFilter::filterRow(uint8_t* out)
{
    const size_t bytes = shape_.bytes;
    if (!shape_.filtered) {
        std::copy(current_.begin(), current_.end(), out);
        return FILTER_NONE;
    }
    // The first filter of the set goes straight into out, and is the choice when it is the only
    // one; each other goes there only when it sums smaller than all before it.
    Filter chosen = FILTER_KINDS;
    uint64_t best = 0;
    for (uint8_t f = FILTER_NONE; f < FILTER_KINDS; ++f) {
        if ((filters_ >> f & 1) == 0) continue;
        if (chosen == FILTER_KINDS) {
            applyFilter(Filter(f), current_.data(), above_.data(), bytes, shape_.distance, out);
            chosen = Filter(f);
            if (filters_ >> (f + 1) == 0) return chosen;
            best = signedSum(out, bytes);
            continue;
        }
        applyFilter(Filter(f), current_.data(), above_.data(), bytes, shape_.distance, trial_.data());
        const uint64_t sum = signedSum(trial_.data(), bytes);
        if (sum < best) {
            best = sum;
            chosen = Filter(f);
            std::copy(trial_.begin(), trial_.end(), out);
        }
    }
    return chosen;
}

}  // namespace images
