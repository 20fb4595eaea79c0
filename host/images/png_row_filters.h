// PNG's row filters: each row of a picture as a filter byte and its samples filtered against the
// row above, the filter chosen per row from a set of them by libpng's heuristic, or Up for every
// row. Their loops are the writer's hottest code, so their file is built at -O3.
// A RowFilter is one thread's; any number of them may read the same picture at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/toolkit/picture.h"

namespace images {

// How the picture's rows look to the PNG filters.
struct RowShape {
    size_t bytes;      // bytes of one row, without the filter byte
    size_t distance;   // bytes back to the same sample of the pixel before
    bool swapColours;  // rows are stored blue first
    bool filtered;     // palette pictures are left unfiltered, as libpng leaves them
};

RowShape rowShape(const toolkit::Picture& picture);

// The filters a row may take, a bit for each filter type (1 << type), at least one, tried in
// the order of their types.
using FilterSet = uint8_t;
constexpr FilterSet ALL_FILTERS = 0x1F;
constexpr FilterSet ONLY_UP = 1 << 2;

// The filters libpng tries on the picture: none that reads the row above (Up, Average, Paeth)
// on a picture one row high, none that reads the pixel before (Sub, Average, Paeth) on one a
// pixel wide. Where they only see zeros, Up and Paeth repeat None and Sub, which win their ties,
// but Average may come out smaller, so that libpng's choice can differ from all five's.
FilterSet libpngFilters(const toolkit::Picture& picture);

// Upright row y as the PNG stores it, red first.
class RowSource {
public:
    RowSource(const toolkit::Picture& picture, const RowShape& shape);

    const uint8_t* row(int32_t y);

private:
    const toolkit::Picture& picture_;
    const RowShape& shape_;
    std::vector<uint8_t> swapped_;
};

// The picture's rows filtered one after another from a first row, the row above kept from one
// call to the next as the filters need it.
class RowFilter {
public:
    // Each row takes the filter of the set whose output sums smallest, by libpng's heuristic.
    RowFilter(const toolkit::Picture& picture, const RowShape& shape, FilterSet filters, int32_t first);

    int32_t next() const { return next_; }

    // Rows up to end - 1, each a filter byte and its filtered samples, appended to out.
    void filterUntil(int32_t end, std::vector<uint8_t>& out);

private:
    // The current row filtered into out; the filter byte of the filter it used.
    uint8_t filterRow(uint8_t* out);

    RowSource source_;
    const RowShape& shape_;
    FilterSet filters_;
    int32_t next_;
    std::vector<uint8_t> above_, current_, trial_;
};

}  // namespace images
