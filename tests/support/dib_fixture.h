// Packed DIBs for the metafile tests and fuzz seeds, as metafile records hold them: a
// BITMAPINFOHEADER, the colour table, then the rows, bottom row first. Header-only, so that the
// tests built for Windows use it too. Plain values: any thread may build at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixture {

struct PackedDib {
    std::vector<uint8_t> info;  // header and colour table
    std::vector<uint8_t> bits;  // the rows

    std::vector<uint8_t> packed() const
    {
        std::vector<uint8_t> out = info;
        out.insert(out.end(), bits.begin(), bits.end());
        return out;
    }
};

// A DIB of 1, 8 or 24 bits a pixel whose rows, from the top, are letters: each names the colour
// at its place in `letters`, an index into the colour table (colours as 0x00BBGGRR) or, at 24
// bits, the colour itself.
inline PackedDib packedDib(int bitCount, const std::vector<uint32_t>& colours, const std::string& letters,
                           const std::vector<std::string>& rows)
{
    auto put = [](std::vector<uint8_t>& to, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) to.push_back(uint8_t(v >> (8 * i)));
    };
    const int width = rows.empty() ? 0 : int(rows[0].size());
    const int height = int(rows.size());
    const bool paletted = bitCount <= 8;
    PackedDib dib;
    put(dib.info, 40, 4);
    put(dib.info, uint32_t(width), 4);
    put(dib.info, uint32_t(height), 4);
    put(dib.info, 1, 2);
    put(dib.info, uint32_t(bitCount), 2);
    put(dib.info, 0, 4);  // BI_RGB
    put(dib.info, 0, 4);
    put(dib.info, 0, 4);
    put(dib.info, 0, 4);
    put(dib.info, paletted ? uint32_t(colours.size()) : 0, 4);
    put(dib.info, 0, 4);
    if (paletted) {
        for (uint32_t c : colours) put(dib.info, (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF), 4);
    }
    const size_t stride = (size_t(width) * size_t(bitCount) + 31) / 32 * 4;
    for (int y = height - 1; y >= 0; --y) {
        std::vector<uint8_t> row(stride, 0);
        for (int x = 0; x < width; ++x) {
            const auto index = uint32_t(letters.find(rows[size_t(y)][size_t(x)]));
            if (bitCount == 1) {
                row[size_t(x) / 8] |= uint8_t((index & 1) << (7 - x % 8));
            } else if (bitCount == 8) {
                row[size_t(x)] = uint8_t(index);
            } else {
                const uint32_t c = colours[index];
                row[size_t(x) * 3] = uint8_t(c >> 16);
                row[size_t(x) * 3 + 1] = uint8_t(c >> 8);
                row[size_t(x) * 3 + 2] = uint8_t(c);
            }
        }
        dib.bits.insert(dib.bits.end(), row.begin(), row.end());
    }
    return dib;
}

}  // namespace fixture
