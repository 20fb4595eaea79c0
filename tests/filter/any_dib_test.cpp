// Every DIB through the second module's readers: each variant loads as the same picture stored
// as a plain DIB loads through the designed reader (40-byte header, uncompressed, bottom row
// first), rows, palette and all.
#include <algorithm>
#include <string>
#include <vector>

#include "clip/clip_formats.h"
#include "dib/dib_layout.h"
#include "filter_test_support.h"

using fixture::Bytes;
using fixture::ClipBuilder;

namespace {

// Bound once at start-up. Tests pass it to read() for the variant under test, while plain() passes
// the linked entry points for the reference.
const fixture::ReadEntryPoints& EVERY_FILE = everyFileEntryPoints();

// Low byte first; bits above the sixteenth are dropped, which is how a 32-bit width gets into a
// core header's 16-bit field.
void put16(Bytes& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
// Low half first, so the four bytes come out little-endian: 0x00FF0000 is stored as 00 00 FF 00.
void put32(Bytes& b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// A DIB block laid out field by field: any header size, masks inside the header or after it,
// a table of 3- or 4-byte entries, the pixels as given.
struct RawDib {
    // Designated initialisers must name these fields in the order declared here, so moving one
    // breaks the cases below.
    uint32_t headerSize = 40;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bits = 8;
    uint32_t compression = 0;
    // Written to the header as it stands. The table's real length comes from the table vector, so
    // a case has to keep the two in step.
    uint32_t clrUsed = 0;
    std::vector<uint32_t> masks{};  // inside a header of 52 bytes or more
    std::vector<uint32_t> masksAfter{};
    std::vector<fixture::Colour> table{};
    // At 4 a zero byte follows each colour; at any other value only blue, green and red are
    // written, as a core header needs.
    uint32_t entrySize = 4;
    Bytes pixels{};
};

// Appends the block in stored order: header, masks after it, table, pixels. Nothing is checked for
// consistency, so blocks that a reader must refuse can be built too.
Bytes rawDib(const RawDib& d)
{
    Bytes b;
    put32(b, d.headerSize);
    // The core header is the size and four 16-bit fields, 12 bytes in all. It has no place for
    // compression, colours used or masks, so those members are ignored here.
    if (d.headerSize == 12) {
        put16(b, static_cast<uint32_t>(d.width));
        put16(b, static_cast<uint32_t>(d.height));
        put16(b, 1);
        put16(b, d.bits);
    } else {
        for (uint32_t v : {static_cast<uint32_t>(d.width), static_cast<uint32_t>(d.height)}) put32(b, v);
        put16(b, 1);
        put16(b, d.bits);
        // The image size is the length of the pixels as given, so for a run-length DIB it is the
        // length of the stream and not of the decoded rows.
        for (uint32_t v :
             {d.compression, static_cast<uint32_t>(d.pixels.size()), 2835u, 2835u, d.clrUsed, 0u})
            put32(b, v);
        // These land at offset 40, where a V4 or V5 header keeps its red, green, blue and alpha
        // masks.
        for (uint32_t m : d.masks) put32(b, m);
        // Fills a longer header with zeros. It would also cut one that is too short for its masks:
        // three masks need 52 bytes. At 40 bytes without masks it changes nothing.
        b.resize(d.headerSize, 0);
    }
    for (uint32_t m : d.masksAfter) put32(b, m);
    for (const fixture::Colour& c : d.table) {
        b.insert(b.end(), {c.blue, c.green, c.red});
        if (d.entrySize == 4) b.push_back(0);
    }
    b.insert(b.end(), d.pixels.begin(), d.pixels.end());
    return b;
}

// The first component steps by 37, an odd number, so modulo 256 it takes a different value for
// each of up to 256 entries. No two colours are alike, and a shifted or misread table cannot match
// by chance.
std::vector<fixture::Colour> palette(uint32_t entries)
{
    std::vector<fixture::Colour> colours;
    for (uint32_t i = 0; i < entries; ++i)
        colours.push_back({static_cast<uint8_t>(i * 37 + 5), static_cast<uint8_t>(255 - i * 11),
                           static_cast<uint8_t>(i * 3)});
    return colours;
}

// Rows given top row first, each padded; stored bottom row first or, top-down, as given.
Bytes storedRows(const std::vector<Bytes>& topFirst, uint32_t stride, bool topDown)
{
    Bytes all;
    for (size_t i = 0; i < topFirst.size(); ++i) {
        // With four rows stored bottom row first, i = 0 takes row 3 and i = 3 takes row 0.
        const Bytes& row = topFirst[topDown ? i : topFirst.size() - 1 - i];
        all.insert(all.end(), row.begin(), row.end());
        // The row is already in, so this adds only the padding: 11 bytes at a stride of 12 get one
        // zero. A row longer than the stride would lose its tail here.
        all.resize(all.size() + stride - row.size(), 0);
    }
    return all;
}

// The outcome of one probe and one load, copied out so that it outlives the host and two readers
// can be compared.
struct Loaded {
    FilterResult probe = 0;
    FileInfoRecord info{};
    // Keeps this initial value when the probe fails, since no load is tried then; look at the
    // probe's result first.
    FilterResult load = 0;
    // In the order the host received them; when a load fails part way, these are the rows
    // delivered before the failure.
    std::vector<Bytes> rows;
    std::vector<PALETTEENTRY> palette;
};

class AnyDib : public FilterTest {
protected:
    // Probes the file and then loads it into a host sized by what the probe reported, so a wrong
    // description also shows up in the load.
    Loaded read(const Bytes& file, const fixture::ReadEntryPoints& entry)
    {
        const auto path = write(file);
        Loaded loaded;
        const fixture::ProbeOutcome probe = fixture::probePath(path, 0xA5, entry);
        loaded.probe = probe.result;
        loaded.info = probe.info;
        // After a failed probe there are no dimensions to build a host from.
        if (probe.result != FILTER_OK) return loaded;
        {
            // The host lives only in this inner scope: it must be destroyed before
            // expectAllReleased() looks for what is still held.
            fixture::RecordingHost host(probe.info.Width, probe.info.Height, probe.info.BitsPerPixel, entry);
            loaded.load = host.load(path);
            for (size_t i = 0; i < host.rows.size(); ++i) {
                // Rows must arrive numbered from 0 without gaps or repeats; the vector alone would
                // not show a wrong number.
                EXPECT_EQ(host.rows[i].index, static_cast<int32_t>(i));
                loaded.rows.push_back(host.rows[i].bytes);
            }
            // The entries are read while the host is alive, because the palette handle is reached
            // through its target. Without a palette the vector stays empty.
            if (host.target.Palette) loaded.palette = paletteEntriesOf(host.target.Palette);
        }
        expectAllReleased();
        return loaded;
    }
    // The plain DIB through the designed reader.
    Loaded plain(const fixture::DibImage& image)
    {
        return read(ClipBuilder().addDib(image).build(), fixture::linkedEntryPoints());
    }

    // The assertions on the reference come first: if both readers failed, their empty rows and
    // palettes would compare equal. A failed ASSERT leaves only this function, so the caller goes
    // on to its next case.
    void expectSame(const Loaded& variant, const Loaded& reference, const std::string& what)
    {
        ASSERT_EQ(reference.probe, FILTER_OK) << what;
        ASSERT_EQ(reference.load, FILTER_OK) << what;
        ASSERT_EQ(variant.probe, FILTER_OK) << what;
        EXPECT_EQ(variant.load, FILTER_OK) << what;
        EXPECT_EQ(variant.info.Width, reference.info.Width) << what;
        EXPECT_EQ(variant.info.Height, reference.info.Height) << what;
        EXPECT_EQ(variant.info.BitsPerPixel, reference.info.BitsPerPixel) << what;
        EXPECT_EQ(variant.info.ImageSize, reference.info.ImageSize) << what;
        // Compared inside EXPECT_TRUE, so a mismatch reports the case's name and not a dump of
        // every row.
        EXPECT_TRUE(variant.rows == reference.rows) << what;
        EXPECT_EQ(variant.palette.size(), reference.palette.size()) << what;
        // The form with both end iterators returns false when the lengths differ and so never
        // reads past the shorter palette. The flags of an entry are left out of the comparison;
        // only its colour counts.
        EXPECT_TRUE(std::equal(variant.palette.begin(), variant.palette.end(), reference.palette.begin(),
                               reference.palette.end(),
                               [](const PALETTEENTRY& a, const PALETTEENTRY& b) {
                                   return a.peRed == b.peRed && a.peGreen == b.peGreen &&
                                          a.peBlue == b.peBlue;
                               }))
            << what;
    }
};

// Wraps the block as the single entry of a clipboard file, so no other entry can be picked as the
// picture.
Bytes file(const Bytes& dib, uint32_t format = CF_DIB) { return ClipBuilder().add(format, dib).build(); }

TEST_F(AnyDib, IndexedVariantsLoadAsThePlainDib)
{
    // 11 x 4 at 8 bits and 4 bits, top row first.
    std::vector<Bytes> rows8, rows4, rows1;
    // One picture is built at three depths in step. Rows start zeroed where pixels share a byte,
    // as those pixels are only ORed in.
    for (uint32_t y = 0; y < 4; ++y) {
        Bytes r8, r4((11 + 1) / 2), r1(2);
        for (uint32_t x = 0; x < 11; ++x) {
            // Indexes reach 85, past the 20 colours of the short tables below. That does not
            // disturb the comparison, which is of indexes in rows and not of colours looked up.
            r8.push_back(static_cast<uint8_t>((x * 7 + y * 5) % 200));
            // An even x goes to the high half of the byte, an odd one to the low: x = 3, y = 1
            // puts 6 into the low half of byte 1.
            r4[x / 2] |= static_cast<uint8_t>(((x + 3 * y) % 16) << (x % 2 ? 0 : 4));
            // The leftmost pixel is the top bit: x = 9 sets 0x40 in the second byte.
            if ((x + y) % 3 == 0) r1[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
        rows8.push_back(r8);
        rows4.push_back(r4);
        rows1.push_back(r1);
    }
    // The expected picture is always stored bottom row first, whatever the order of the variant. A
    // clrUsed of 0 stands for the full table of 2^bits colours.
    const auto reference = [&](uint16_t bits, const std::vector<Bytes>& rows, uint32_t clrUsed = 0) {
        const uint32_t entries = clrUsed ? clrUsed : 1u << bits;
        return plain({.width = 11,
                      .height = 4,
                      .bitCount = bits,
                      .clrUsed = clrUsed,
                      .colours = palette(entries),
                      .pixels = storedRows(rows, dibStride(11, bits), false),
                      .tableEntries = entries});
    };
    // Stores the same rows behind another header. A core header is never asked for top-down here,
    // since its height is unsigned and -4 would read as 65532.
    const auto variant = [&](uint32_t headerSize, uint16_t bits, const std::vector<Bytes>& rows, bool topDown,
                             uint32_t clrUsed = 0) {
        RawDib d{.headerSize = headerSize, .width = 11, .height = topDown ? -4 : 4, .bits = bits};
        d.clrUsed = clrUsed;
        d.table = palette(clrUsed ? clrUsed : 1u << bits);
        d.entrySize = headerSize == 12 ? 3 : 4;
        d.pixels = storedRows(rows, static_cast<uint32_t>(dibStride(11, bits)), topDown);
        return rawDib(d);
    };
    // Loaded once up front; the cases hold references to these three, so they must outlive the
    // table.
    const Loaded plain8 = reference(8, rows8), plain4 = reference(4, rows4), plain1 = reference(1, rows1);
    const struct {
        const char* what;
        Bytes dib;
        const Loaded& expected;
    } cases[] = {
        {"top-down, 40 bytes", variant(40, 8, rows8, true), plain8},
        {"core header, 3-byte colours", variant(12, 8, rows8, false), plain8},
        {"core header, 1 bit", variant(12, 1, rows1, false), plain1},
        {"OS/2 2.x header of 64 bytes", variant(64, 4, rows4, false), plain4},
        {"V4 header", variant(108, 8, rows8, false), plain8},
        {"V5 header, top-down", variant(124, 4, rows4, true), plain4},
    };
    for (const auto& c : cases) {
        // Each block goes in under both formats, so the header's own size has to decide how it is
        // read and not the format of the entry.
        expectSame(read(file(c.dib), EVERY_FILE), c.expected, c.what);
        expectSame(read(file(c.dib, CF_DIBV5), EVERY_FILE), c.expected, std::string(c.what) + ", CF_DIBV5");
    }
    // A table of biClrUsed entries where the entry's length is exactly the header, it and the rows.
    expectSame(read(file(variant(124, 8, rows8, false, 20)), EVERY_FILE), reference(8, rows8, 20),
               "V5, a short table");
    // 40 + 20 * 4 + 4 * 12 = 168 bytes, exactly what is stored; with a byte more or less the table
    // would count as the full 256 entries.
    expectSame(read(file(variant(40, 8, rows8, true, 20)), EVERY_FILE), reference(8, rows8, 20),
               "top-down, a short table");
}

// The run-length streams and the rows they make, top row first.
struct RunLength {
    const char* what;
    // Also picks the compression: 1 for 8 bits, 2 for 4 bits.
    uint16_t bits;
    int32_t width;
    // Pairs of bytes: a count and a value, or 0 and then 0 for the end of a row, 1 for the end of
    // the bitmap, 2 for a delta of columns and rows, 3 or more for that many literal pixels,
    // padded to an even number of bytes.
    Bytes stream;
    // Streams begin at the bottom row, so the last row listed is the first one decoded. Each row
    // is written with its padding where the width falls short of the stride.
    std::vector<Bytes> rows;
};

// In the RLE4 case 3, 0x12 gives pixels 1 2 1, and the five literals 3 4 5 6 7 take three bytes
// and one of padding, which makes 0x12 0x13 0x45 0x67. The delta then moves from row 1 to column 3
// of row 2, where a run of nine alternates A and B for the five pixels that fit.
std::vector<RunLength> runLengthCases()
{
    // In the first stream 3, 5 gives three 5s, the literals 1 2 3 follow with a pad byte, and 4, 9
    // has room for only two of its four 9s. After the end of the row, the delta 2, 1 goes from row
    // 1 to column 2 of row 2 for two 7s, so row 1 stays zero. Row 3 takes four literals and zeros
    // for the rest.
    return {
        {"RLE8: runs, an odd absolute run, a run past the row's end, a delta up a row, the end",
         8,
         8,
         {3, 5, 0, 3, 1, 2, 3, 0, 4, 9, 0, 0, 0, 2, 2, 1, 2, 7, 0, 0, 0, 4, 1, 2, 3, 4, 0, 1},
         {{1, 2, 3, 4, 0, 0, 0, 0},
          {0, 0, 7, 7, 0, 0, 0, 0},
          {0, 0, 0, 0, 0, 0, 0, 0},
          {5, 5, 5, 1, 2, 3, 9, 9}}},
        {"RLE8: the bitmap ends early", 8, 3, {2, 4, 0, 1}, {{0, 0, 0, 0}, {0, 0, 0, 0}, {4, 4, 0, 0}}},
        {"RLE4: runs of two colours, an absolute run of five padded, a delta, a run past the end",
         4,
         8,
         {3, 0x12, 0, 5, 0x34, 0x56, 0x70, 0, 0, 0, 0, 2, 3, 1, 9, 0xAB, 0, 1},
         {{0x00, 0x0A, 0xBA, 0xBA}, {0, 0, 0, 0}, {0x12, 0x13, 0x45, 0x67}}},
    };
}

TEST_F(AnyDib, RunLengthRowsAreDecodedAtTheirDepth)
{
    for (const RunLength& c : runLengthCases()) {
        // The height comes from the rows listed, so a case cannot state one that disagrees with
        // them.
        const auto height = static_cast<int32_t>(c.rows.size());
        const uint32_t entries = 1u << c.bits;
        // The decoded rows stored uncompressed at the same depth: the variant must come out as
        // indexed pixels with its palette and not be widened to 24 bits.
        const Loaded expected = plain({.width = c.width,
                                       .height = height,
                                       .bitCount = c.bits,
                                       .colours = palette(entries),
                                       .pixels = storedRows(c.rows, dibStride(c.width, c.bits), false)});
        RawDib d{.width = c.width, .height = height, .bits = c.bits, .compression = c.bits == 8 ? 1u : 2u};
        d.table = palette(entries);
        d.pixels = c.stream;
        expectSame(read(file(rawDib(d)), EVERY_FILE), expected, c.what);
        // The designed module describes it and refuses it at load.
        const Loaded designed = read(file(rawDib(d)), fixture::linkedEntryPoints());
        // read() loads only after a successful probe, so this result also shows that the probe
        // accepted the file.
        EXPECT_EQ(designed.load, FILTER_ERR_COMPRESSION) << c.what;
    }
}

TEST_F(AnyDib, ARunLengthStreamCutShortDeliversTheRowsItHolds)
{
    // Row 0 whole, then row 1 ends inside an absolute run: row 0 goes out, then the failure.
    RawDib d{.width = 4, .height = 3, .bits = 8, .compression = 1};
    d.table = palette(256);
    // Four 1s fill row 0 and 0, 0 ends it. Then 0, 4 announces four literals, but only two are
    // there; the half-decoded row 1 must not reach the host.
    d.pixels = {4, 1, 0, 0, 0, 4, 1, 2};
    const Loaded cut = read(file(rawDib(d)), EVERY_FILE);
    ASSERT_EQ(cut.probe, FILTER_OK);
    EXPECT_EQ(cut.load, FILTER_ERR_READ);
    EXPECT_EQ(cut.rows, (std::vector<Bytes>{{1, 1, 1, 1}}));
    // A stream that stops without the end of the bitmap is cut short where it stops.
    d.pixels = {4, 1, 0, 0};
    // The two missing rows are not made up as zeros. That happens only after an explicit 0, 1, as
    // in the RLE8 case whose bitmap ends early.
    const Loaded noEnd = read(file(rawDib(d)), EVERY_FILE);
    EXPECT_EQ(noEnd.load, FILTER_ERR_READ);
    EXPECT_EQ(noEnd.rows, (std::vector<Bytes>{{1, 1, 1, 1}}));
}

// Rounds to the nearest value by adding half the divisor: 16 of 31 gives (4080 + 15) / 31 = 132,
// where plain division gives 131. The full value gives 255.
uint8_t scaled(uint32_t v, uint32_t max) { return static_cast<uint8_t>((v * 255 + max / 2) / max); }

TEST_F(AnyDib, SixteenAndThirtyTwoBitsAndBitFieldsLoadAs24Bits)
{
    // 5 x 3 pixels of red r, green g, blue b at 5 bits each (6 for 5-6-5 green).
    constexpr int32_t W = 5, H = 3;
    // The channel c is 0 for red, 1 for green and 2 for blue. Results stay below 32, so each fits
    // five bits, and the differing steps make swapped channels or axes show.
    const auto value = [](uint32_t x, uint32_t y, uint32_t c) { return (x * 7 + y * 11 + c * 13) % 32; };
    // Unpadded rows in blue, green, red order. A depthOf of 8 takes the stored bytes as they are;
    // any other value scales from five bits, or six for green.
    const auto expectedRows = [&](bool sixBitGreen, uint32_t depthOf) {
        std::vector<Bytes> rows;
        for (uint32_t y = 0; y < H; ++y) {
            Bytes row;
            for (uint32_t x = 0; x < W; ++x) {
                if (depthOf == 8) {
                    // Times 8 is also how stored() writes these values at 32 bits, so 31 must
                    // arrive as 248 and not be stretched to 255.
                    row.insert(row.end(), {static_cast<uint8_t>(value(x, y, 2) * 8),
                                           static_cast<uint8_t>(value(x, y, 1) * 8),
                                           static_cast<uint8_t>(value(x, y, 0) * 8)});
                } else {
                    // Six-bit green is the value doubled, so it is scaled by 63: 31 becomes 62 and
                    // then 251, where the five-bit form gives 255. Reading with the wrong green
                    // mask would therefore show.
                    row.insert(row.end(),
                               {scaled(value(x, y, 2), 31),
                                scaled(value(x, y, 1) * (sixBitGreen ? 2 : 1), sixBitGreen ? 63 : 31),
                                scaled(value(x, y, 0), 31)});
                }
            }
            rows.push_back(row);
        }
        return rows;
    };
    const auto stored = [&](uint16_t bits, bool sixBitGreen, bool topDown, bool alphaJunk) {
        std::vector<Bytes> rows;
        for (uint32_t y = 0; y < H; ++y) {
            Bytes row;
            for (uint32_t x = 0; x < W; ++x) {
                const uint32_t r = value(x, y, 0), g = value(x, y, 1), b = value(x, y, 2);
                if (bits == 16) {
                    // Shifts bind tighter than the bars. With all three values at 1, 5-6-5 gives
                    // 0x0841 and 5-5-5 gives 0x0421.
                    put16(row, sixBitGreen ? r << 11 | g * 2 << 5 | b : r << 10 | g << 5 | b);
                } else {
                    // The junk in the top byte differs from both 0 and 255, so a reader that
                    // blended or copied it would not match the reference.
                    put32(row, (alphaJunk ? 0x7F000000u : 0) | (r * 8) << 16 | (g * 8) << 8 | b * 8);
                }
            }
            rows.push_back(row);
        }
        return storedRows(rows, static_cast<uint32_t>(dibStride(W, bits)), topDown);
    };
    const auto reference = [&](bool sixBitGreen, uint32_t depthOf) {
        return plain({.width = W,
                      .height = H,
                      .bitCount = 24,
                      .pixels = storedRows(expectedRows(sixBitGreen, depthOf), dibStride(W, 24), false)});
    };
    // One reference for each way of scaling; variants at 16 and 32 bits are all held to these
    // 24-bit pictures.
    const Loaded five = reference(false, 5), sixGreen = reference(true, 5), eight = reference(false, 8);
    const std::vector<uint32_t> rgb565{0xF800, 0x07E0, 0x001F}, rgb888{0xFF0000, 0xFF00, 0xFF};
    // Compression 3 says that masks define the pixels. The last case carries them twice: its
    // length of 124 + 12 + 3 * 12 = 172 shows that 12 more bytes stand before the rows. Skipping
    // none would shift the picture by a row.
    const struct {
        const char* what;
        RawDib dib;
        const Loaded& expected;
    } cases[] = {
        {"16 bits, 5-5-5 without masks",
         {.width = W, .height = H, .bits = 16, .pixels = stored(16, false, false, false)},
         five},
        {"32 bits without masks, the fourth byte unused",
         {.width = W, .height = H, .bits = 32, .pixels = stored(32, false, false, true)},
         eight},
        {"bit fields 5-6-5 after a 40-byte header",
         {.width = W,
          .height = H,
          .bits = 16,
          .compression = 3,
          .masksAfter = rgb565,
          .pixels = stored(16, true, false, false)},
         sixGreen},
        {"bit fields of 32 bits after a 40-byte header, top-down",
         {.width = W,
          .height = -H,
          .bits = 32,
          .compression = 3,
          .masksAfter = rgb888,
          .pixels = stored(32, false, true, false)},
         eight},
        {"V4 header, 5-6-5 masks inside",
         {.headerSize = 108,
          .width = W,
          .height = H,
          .bits = 16,
          .compression = 3,
          .masks = rgb565,
          .pixels = stored(16, true, false, false)},
         sixGreen},
        {"V5 header, 32-bit masks inside with alpha, top-down",
         {.headerSize = 124,
          .width = W,
          .height = -H,
          .bits = 32,
          .compression = 3,
          .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
          .pixels = stored(32, false, true, true)},
         eight},
        {"V5 header, masks repeated after it as the length says",
         {.headerSize = 124,
          .width = W,
          .height = H,
          .bits = 16,
          .compression = 3,
          .masks = {0xF800, 0x07E0, 0x001F, 0},
          .masksAfter = rgb565,
          .pixels = stored(16, true, false, false)},
         sixGreen},
    };
    for (const auto& c : cases) {
        expectSame(read(file(rawDib(c.dib)), EVERY_FILE), c.expected, c.what);
        // This also puts blocks with a 40-byte header under the V5 format, so masks must be found
        // by the header's size here too.
        expectSame(read(file(rawDib(c.dib), CF_DIBV5), EVERY_FILE), c.expected,
                   std::string(c.what) + ", CF_DIBV5");
    }
}

TEST_F(AnyDib, DibsNoReaderDeliversAreRefused)
{
    // The first mask has bits at both ends and a gap between them. RLE8 needs 8 bits, and
    // run-length rows may not be top-down. Those contradict the format, while JPEG is a valid
    // compression that is merely not decoded, hence its different error.
    const struct {
        const char* what;
        RawDib dib;
        FilterResult expected;
    } cases[] = {
        {"masks that are not contiguous",
         {.width = 2,
          .height = 1,
          .bits = 16,
          .compression = 3,
          .masksAfter = {0xF00F, 0x0FF0, 0},
          .pixels = Bytes(4)},
         FILTER_ERR_FORMAT},
        {"RLE8 at 4 bits",
         {.width = 2, .height = 1, .bits = 4, .compression = 1, .pixels = {0, 1}},
         FILTER_ERR_FORMAT},
        {"RLE8, top-down",
         {.width = 2, .height = -1, .bits = 8, .compression = 1, .pixels = {0, 1}},
         FILTER_ERR_FORMAT},
        {"JPEG inside",
         {.headerSize = 124, .width = 2, .height = 1, .bits = 0, .compression = 4, .pixels = Bytes(8)},
         FILTER_ERR_COMPRESSION},
    };
    // The refusal has to come at the probe, before a host would set up anything; no load is tried.
    for (const auto& c : cases)
        EXPECT_EQ(read(file(rawDib(c.dib), CF_DIBV5), EVERY_FILE).probe, c.expected) << c.what;
}

// Counts the allocations of a good load, then repeats the load once for each with that one made to
// fail.
TEST_F(AnyDib, EveryAllocationFailureIsReportedAndReleased)
{
    RawDib rle{.width = 8, .height = 4, .bits = 8, .compression = 1};
    rle.table = palette(256);
    rle.pixels = runLengthCases()[0].stream;
    // Six pixels at 16 bits make 12 bytes, so three rows are 36 bytes with no padding.
    RawDib fields{.headerSize = 124,
                  .width = 6,
                  .height = -3,
                  .bits = 16,
                  .compression = 3,
                  .masks = {0xF800, 0x07E0, 0x001F, 0},
                  .pixels = Bytes(36, 0x5A)};
    // Nine pixels at 4 bits take 5 bytes and pad to 8, so two rows are 16 bytes.
    RawDib core{.headerSize = 12,
                .width = 9,
                .height = 2,
                .bits = 4,
                .table = palette(16),
                .entrySize = 3,
                .pixels = Bytes(16, 0x21)};
    for (const RawDib& d : {rle, fields, core}) {
        const auto path = write(file(rawDib(d)));
        const fixture::ProbeOutcome probe = fixture::probePath(path, 0xA5, EVERY_FILE);
        ASSERT_EQ(probe.result, FILTER_OK);
        uint32_t allocations;
        {
            fixture::RecordingHost host(probe.info.Width, probe.info.Height, probe.info.BitsPerPixel,
                                        EVERY_FILE);
            // Reset once the host exists, so that neither its own allocations nor the probe's are
            // counted.
            test_heap::reset();
            ASSERT_EQ(host.load(path), FILTER_OK);
            // Read before the host is destroyed, and declared outside the scope because the loop
            // below needs it.
            allocations = test_heap::allocationsSinceReset();
        }
        ASSERT_GE(allocations, 3u);  // the directory, a row, and a decoder, a block or a table
        // Counted from 1 up to and including the last allocation; one further would let the load
        // succeed and fail the test.
        for (uint32_t n = 1; n <= allocations; ++n) {
            SCOPED_TRACE(n);
            {
                // A fresh host each time, so no rows or palette from an earlier attempt are left
                // in it.
                fixture::RecordingHost host(probe.info.Width, probe.info.Height, probe.info.BitsPerPixel,
                                            EVERY_FILE);
                test_heap::reset();
                // Armed after the reset and right before the load, so n counts from the load's
                // first allocation.
                test_heap::failNth(n);
                EXPECT_EQ(host.load(path), FILTER_ERR_NOMEM);
            }
            test_heap::reset();
            // Runs after the host is gone, so what is still held was leaked by the failed load;
            // the trace names the allocation.
            expectAllReleased();
        }
    }
}

}  // namespace
