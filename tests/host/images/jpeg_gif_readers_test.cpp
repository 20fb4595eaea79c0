// Reading JPEG and GIF files made with libjpeg's and giflib's own writers: colour spaces, the
// EXIF orientation and JFIF density; GIF's palette, transparency, frame and background; and the
// damaged or oversized files refused with their reason.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/images/image_readers.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/toolkit_error.h"
#include "tests/host/picture_fixture.h"
#include "tests/support/clip_builder.h"

using namespace images;
using namespace toolkit;

namespace {

using fixture::Bytes;
using fixture::GifContent;
using fixture::JpegContent;
using fixture::uprightColours;

constexpr Rgb WHITE{255, 255, 255};
// RED, GREEN, BLUE and WHITE differ from one another by 255 in at least one channel, so even the
// widest tolerance used here, 8, cannot take one for another. NAVY, GOLD and GREY serve the GIF
// tables, where a test needs colours that are plainly not white.
constexpr Rgb NAVY{0, 0, 128}, GOLD{255, 200, 0}, GREY{90, 90, 90}, RED{255, 0, 0}, GREEN{0, 255, 0},
    BLUE{0, 0, 255};

// Takes its bytes by value, so the caller's file stays whole and can be cut again at another
// place. The size must not exceed the file's: resize would then append zeros instead of cutting.
Bytes cut(Bytes bytes, size_t size)
{
    bytes.resize(size);
    return bytes;
}

// Every sample the same, count pixels of components each.
Bytes flat(std::initializer_list<uint8_t> sample, size_t count)
{
    // The result holds count times the sample's length: flat({255, 128, 0}, 64) is 192 bytes,
    // enough for 8 x 8 pixels of three components.
    Bytes all;
    for (size_t i = 0; i < count; ++i) all.insert(all.end(), sample);
    return all;
}

// JPEG is lossy, so its colours are compared channel by channel within a tolerance, the bound
// itself included. The channels widen to int before the subtraction, so a difference may be
// negative and abs sees its true size. GIF is lossless and is compared exactly instead.
bool near(Rgb got, Rgb want, int tolerance = 3)
{
    return std::abs(got.red - want.red) <= tolerance && std::abs(got.green - want.green) <= tolerance &&
           std::abs(got.blue - want.blue) <= tolerance;
}

// to_string takes each channel as a number, where streaming a uint8_t would print it as a
// character.
std::string text(Rgb c)
{
    return "(" + std::to_string(c.red) + ", " + std::to_string(c.green) + ", " + std::to_string(c.blue) + ")";
}

// Every pixel of the picture is near the colour.
void expectFlat(const Picture& picture, Rgb want)
{
    // Stops at the first wrong pixel, so a picture that is wrong throughout gives one failure and
    // not one for each pixel. A picture with no pixels would pass, so its size has to be checked
    // apart from this.
    for (const Rgb& got : uprightColours(picture)) {
        if (!near(got, want)) {
            ADD_FAILURE() << text(got) << " where " << text(want) << " was due";
            return;
        }
    }
}

// The decoder is a plain function pointer of one argument. That type picks the matching overload
// when decodeGifFile is passed by name, and a lambda converts to it only if it captures nothing.
void expectRefused(const Bytes& file, Picture (*decode)(std::span<const uint8_t>), int32_t code,
                   const std::string& says)
{
    // A decoder that returns is a failure, reported with the size it claimed to read. Only
    // ToolkitError is caught: any other exception leaves the helper and fails the test by itself.
    try {
        const Picture picture = decode(file);
        ADD_FAILURE() << "read as " << picture.width << " x " << picture.height;
    } catch (const ToolkitError& error) {
        EXPECT_EQ(error.code(), code);
        // Looks for the words anywhere in the message, so callers can give just the part that
        // tells this refusal from others with the same code.
        EXPECT_NE(std::string(error.what()).find(says), std::string::npos) << error.what();
    }
}

// ---- JPEG ----

// Grey is kept as indices of a grey palette, a byte a pixel; the rest become 24-bit colour.
TEST(JpegReader, EveryColourSpaceReadsAsItsColours)
{
    // The CMYK samples work out to this orange. Without the marker, ink 0, 127, 255, 0 leaves red
    // 255 - 0, green 255 - 127 = 128 and blue 255 - 255 = 0. With it the same inks are stored
    // inverted, and a magenta of 127 gives a green of about 127, within the tolerance.
    constexpr Rgb ORANGE{255, 128, 0};
    const struct {
        const char* name;
        JpegContent content;
        Rgb colour;
        int32_t bits = 24;
    } cases[] = {
        {"greyscale", {.components = 1, .samples = flat({77}, 64)}, {77, 77, 77}, 8},
        {"colour", {.components = 3, .samples = flat({255, 128, 0}, 64)}, ORANGE},
        {"progressive colour",
         {.components = 3, .samples = flat({255, 128, 0}, 64), .progressive = true},
         ORANGE},
        // Adobe's writers store ink inverted, and say so with their marker: 255 is no ink.
        {"CMYK with the Adobe marker", {.components = 4, .samples = flat({255, 127, 0, 255}, 64)}, ORANGE},
        {"CMYK without it",
         {.components = 4, .samples = flat({0, 127, 255, 0}, 64), .adobeMarker = false},
         ORANGE},
    };
    // The cases give no width or height, and 64 samples fill the 8 x 8 picture expected below. The
    // depth is checked as well as the colour, since grey widened to 24 bits would show the same
    // colours.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture picture = decodeJpegFile(fixture::jpegFile(c.content));
        EXPECT_EQ(picture.bitsPerPixel, c.bits);
        EXPECT_EQ(picture.width, 8);
        EXPECT_EQ(picture.height, 8);
        expectFlat(picture, c.colour);
    }
}

// A 32 x 16 picture of four quadrants, red, green / blue, white, turned by each orientation.
TEST(JpegReader, TheExifOrientationIsApplied)
{
    // Each quadrant is 16 x 8 pixels. The four colours differ and the sides are unequal, so each
    // of the eight orientations gives a different arrangement of corners, and a missing swap of
    // width and height shows too.
    Bytes samples;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 32; ++x) {
            const Rgb c = y < 8 ? (x < 16 ? RED : GREEN) : (x < 16 ? BLUE : WHITE);
            samples.insert(samples.end(), {c.red, c.green, c.blue});
        }
    }
    // The corners are those of the upright result. Orientation 6, for one, turns the stored
    // picture a quarter clockwise: its bottom left, blue, comes to the top left, and its top left,
    // red, to the top right. 0 is outside EXIF's 1 to 8 and must leave the picture as stored.
    const struct {
        int orientation;
        Rgb topLeft, topRight, bottomLeft, bottomRight;
    } cases[] = {
        {1, RED, GREEN, BLUE, WHITE}, {2, GREEN, RED, WHITE, BLUE}, {3, WHITE, BLUE, GREEN, RED},
        {4, BLUE, WHITE, RED, GREEN}, {5, RED, BLUE, GREEN, WHITE}, {6, BLUE, RED, WHITE, GREEN},
        {7, WHITE, GREEN, BLUE, RED}, {8, GREEN, WHITE, RED, BLUE}, {0, RED, GREEN, BLUE, WHITE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("orientation " + std::to_string(c.orientation));
        const Picture picture = decodeJpegFile(
            fixture::jpegFile({.width = 32, .height = 16, .samples = samples, .orientation = c.orientation}));
        // Orientations 5 to 8 exchange rows and columns, so 32 x 16 becomes 16 x 32. The size is
        // asserted, not just expected, because the corner positions below are worked out from it.
        const bool turned = c.orientation >= 5;
        ASSERT_EQ(picture.width, turned ? 16 : 32);
        ASSERT_EQ(picture.height, turned ? 32 : 16);
        const std::vector<Rgb> all = uprightColours(picture);
        // The colours are in one list, top row first, so (3, 28) in a picture 16 wide is entry 28
        // * 16 + 3 = 451.
        const auto at = [&](int32_t x, int32_t y) { return all[static_cast<size_t>(y * picture.width + x)]; };
        // The corners are read a few pixels in from the edges, at 3 and at size - 4, which also
        // keeps them clear of the borders between quadrants, where JPEG blurs colours into each
        // other.
        const int32_t right = picture.width - 4, bottom = picture.height - 4;
        EXPECT_TRUE(near(at(3, 3), c.topLeft, 8)) << text(at(3, 3));
        EXPECT_TRUE(near(at(right, 3), c.topRight, 8)) << text(at(right, 3));
        EXPECT_TRUE(near(at(3, bottom), c.bottomLeft, 8)) << text(at(3, bottom));
        EXPECT_TRUE(near(at(right, bottom), c.bottomRight, 8)) << text(at(right, bottom));
    }
    // Grey, a byte a pixel, is turned the same way, each quadrant a grey of its own.
    const auto greyOf = [](Rgb c) {
        // The four greys are 70 apart, so the tolerance of 8 cannot confuse two of them. Whatever
        // is not red, green or blue falls to 240, so this serves the quadrant colours alone.
        const uint8_t v = c == RED ? 30 : c == GREEN ? 100 : c == BLUE ? 170 : 240;
        return Rgb{v, v, v};
    };
    Bytes greys;
    // Works from the exact samples made above and not from a decoded picture, as greyOf compares
    // for equality and a colour altered by JPEG would fall through to 240.
    for (size_t i = 0; i < samples.size(); i += 3)
        greys.push_back(greyOf({samples[i], samples[i + 1], samples[i + 2]}).red);
    for (const auto& c : cases) {
        SCOPED_TRACE("grey, orientation " + std::to_string(c.orientation));
        const Picture picture = decodeJpegFile(fixture::jpegFile(
            {.width = 32, .height = 16, .components = 1, .samples = greys, .orientation = c.orientation}));
        const bool turned = c.orientation >= 5;
        // The grey pictures go through the same table of corners. The depth of 8 shows that
        // turning did not widen them to colour, so pixels of one byte are moved as well as pixels
        // of three.
        ASSERT_EQ(picture.width, turned ? 16 : 32);
        ASSERT_EQ(picture.bitsPerPixel, 8);
        const std::vector<Rgb> all = uprightColours(picture);
        const auto at = [&](int32_t x, int32_t y) { return all[static_cast<size_t>(y * picture.width + x)]; };
        const int32_t right = picture.width - 4, bottom = picture.height - 4;
        EXPECT_TRUE(near(at(3, 3), greyOf(c.topLeft), 8)) << text(at(3, 3));
        EXPECT_TRUE(near(at(right, 3), greyOf(c.topRight), 8)) << text(at(right, 3));
        EXPECT_TRUE(near(at(3, bottom), greyOf(c.bottomLeft), 8)) << text(at(3, bottom));
        EXPECT_TRUE(near(at(right, bottom), greyOf(c.bottomRight), 8)) << text(at(right, bottom));
    }
}

TEST(JpegReader, JfifDensityBecomesTheResolutionUnlessItIsOnlyAnAspect)
{
    // Unit 1 is dots per inch: 72 / 0.0254 = 2834.6, rounded to 2835, and 144 / 0.0254 = 5669.3,
    // rounded to 5669. Unit 2 is dots per centimetre, so 28 becomes 2800. Unit 0 gives only the
    // shape of a pixel, and the resolution stays 0. The two axes differ in each case, so
    // exchanging them would show.
    const struct {
        uint8_t unit;
        uint16_t x, y;
        int32_t xPels, yPels;
    } cases[] = {{1, 72, 144, 2835, 5669}, {2, 28, 40, 2800, 4000}, {0, 1, 2, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE("unit " + std::to_string(c.unit));
        const Picture picture = decodeJpegFile(fixture::jpegFile({.components = 1,
                                                                  .samples = flat({9}, 64),
                                                                  .densityUnit = c.unit,
                                                                  .xDensity = c.x,
                                                                  .yDensity = c.y}));
        EXPECT_EQ(picture.xPelsPerMeter, c.xPels);
        EXPECT_EQ(picture.yPelsPerMeter, c.yPels);
    }
}

TEST(JpegReader, DamagedCutShortOrOversizedFilesAreRefused)
{
    const Bytes jpeg =
        fixture::jpegFile({.width = 64, .height = 64, .samples = flat({10, 200, 30}, 64 * 64)});
    // A progressive file sends the whole picture in successive scans, so losing its end costs
    // later scans and not simply the lower rows. It has to be refused all the same.
    const Bytes progressive = fixture::jpegFile(
        {.width = 64, .height = 64, .samples = flat({10, 200, 30}, 64 * 64), .progressive = true});
    expectRefused(cut(jpeg, jpeg.size() / 2), decodeJpegFile, HOST_ERR_INPUT,
                  "the JPEG file ends before its data does");
    expectRefused(cut(progressive, progressive.size() - 40), decodeJpegFile, HOST_ERR_INPUT,
                  "ends before its data");
    // Every row decoded, but the end of the picture missing.
    expectRefused(cut(jpeg, jpeg.size() - 2), decodeJpegFile, HOST_ERR_INPUT, "ends before its data does");
    // Twenty bytes end before the frame header, so the data run out before even the picture's size
    // is known.
    expectRefused(cut(jpeg, 20), decodeJpegFile, HOST_ERR_INPUT, "ends before its data does");
    // Only the size in the header changes; the data are still those of 64 x 64. The refusal must
    // be for size and not for missing data, so the size has to be judged before the rows are
    // decoded: 60000 * 60000 * 3 is 10.8 thousand million bytes.
    expectRefused(fixture::withJpegFrameSize(jpeg, 60000, 60000), decodeJpegFile, HOST_ERR_TOO_LARGE,
                  "too large to save (60000 x 60000, 24 bits per pixel)");
    expectRefused(fixture::withJpegFrameSize(jpeg, 0, 64), decodeJpegFile, HOST_ERR_INPUT,
                  "the JPEG file cannot be read");
}

// Each scan is decoded over the whole picture, so a file of many is refused by their count alone,
// before it costs minutes: past 100 for a picture of ordinary size.
TEST(JpegReader, AProgressiveFileOfMoreThanAHundredScansIsRefused)
{
    // 100 is the last count read and 101 the first refused, tried with one component and with
    // three.
    const struct {
        int components, scans;
        bool read;
    } cases[] = {{3, 100, true}, {3, 101, false}, {1, 100, true}, {1, 101, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.components) + " components, " + std::to_string(c.scans) + " scans");
        const Bytes jpeg =
            fixture::jpegFile({.components = c.components,
                               .samples = c.components == 1 ? flat({77}, 64) : flat({255, 128, 0}, 64),
                               .scans = c.scans});
        if (c.read) {
            // A file at the limit must also come out in its right colour, not merely be accepted.
            expectFlat(decodeJpegFile(jpeg), c.components == 1 ? Rgb{77, 77, 77} : Rgb{255, 128, 0});
        } else {
            expectRefused(jpeg, decodeJpegFile, HOST_ERR_INPUT, "the JPEG file has more than 100 scans");
        }
    }
}

TEST(JpegReader, JpegInsideABmpIsReadThroughTheJpegReader)
{
    const Bytes jpeg = fixture::jpegFile({.components = 3, .samples = flat({0, 0, 255}, 64)});
    // Compression 4 is BI_JPEG, whose bit count is 0 because the depth is the JPEG's own. The
    // pixel data are a complete JPEG file.
    const Bytes bmp = fixture::bmpFile({.width = 8,
                                        .height = 8,
                                        .bits = 0,
                                        .compression = 4,
                                        .xPelsPerMeter = 3000,
                                        .yPelsPerMeter = 3000,
                                        .pixels = jpeg});
    const Picture picture = decodeBmpFile(bmp);
    // Pure blue would come out red if the JPEG's colours were read in the order a BMP stores its
    // own, blue first.
    expectFlat(picture, BLUE);
    EXPECT_EQ(picture.xPelsPerMeter, 3000);  // the JPEG has none of its own
    // The cut falls in the JPEG at the end of the BMP, so the JPEG reader's own message has to
    // come through the BMP reader unchanged.
    expectRefused(cut(bmp, bmp.size() - 30), decodeBmpFile, HOST_ERR_INPUT,
                  "the JPEG file ends before its data does");
}

// ---- GIF ----

// The colours numbered i of count, distinct.
std::vector<Rgb> colours(size_t count)
{
    std::vector<Rgb> all;
    for (size_t i = 0; i < count; ++i) all.push_back(fixture::numberedColour(i + 1));
    return all;
}

TEST(GifReader, ThePaletteIsKeptInItsOrderAtTheDepthItNeeds)
{
    // Each table exactly fills its depth: 2 colours need 1 bit, 16 need 4 and 256 need 8.
    const struct {
        size_t entries;
        int32_t bits;
    } cases[] = {{2, 1}, {16, 4}, {256, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.entries) + " colours");
        const std::vector<Rgb> table = colours(c.entries);
        Bytes indices;
        std::vector<Rgb> want;
        // Steps of 7 share no factor with the table sizes, so the indices spread: 32 pixels
        // alternate between 2 entries, visit each of 16 twice, and in the table of 256 reach 31 *
        // 7 = 217. Indices cut to fewer bits would then give wrong colours.
        for (size_t i = 0; i < 32; ++i) {
            indices.push_back(static_cast<uint8_t>((i * 7) % c.entries));
            want.push_back(table[(i * 7) % c.entries]);
        }
        const Picture picture = decodeGifFile(fixture::gifFile({.screenWidth = 8,
                                                                .screenHeight = 4,
                                                                .globalColours = table,
                                                                .width = 8,
                                                                .height = 4,
                                                                .indices = indices}));
        EXPECT_EQ(picture.bitsPerPixel, c.bits);
        // The pixels alone would match even if the entries were reordered and the indices with
        // them, so the palette is compared too.
        EXPECT_EQ(picture.palette, table);
        EXPECT_EQ(uprightColours(picture), want);
    }
}

TEST(GifReader, TransparencyIsWhiteAndTakesAnEntryOnlyWhenTheTableLacksWhite)
{
    // No white in the table: the transparent entry, which no pixel shows as its colour, becomes white.
    const Picture noWhite = decodeGifFile(fixture::gifFile({.screenWidth = 3,
                                                            .screenHeight = 1,
                                                            .globalColours = {NAVY, GOLD, GREY, RED},
                                                            .width = 3,
                                                            .transparent = 2,
                                                            .indices = {0, 2, 3}}));
    // The middle pixel has index 2, the transparent one. Its entry turns from GREY to WHITE in
    // place, so the table grows no longer and the other indices keep their meaning.
    EXPECT_EQ(uprightColours(noWhite), (std::vector<Rgb>{NAVY, WHITE, RED}));
    EXPECT_EQ(noWhite.palette, (std::vector<Rgb>{NAVY, GOLD, WHITE, RED}));
    // White in the table: transparent pixels use it, and the table stays as it was.
    const std::vector<Rgb> withWhite{WHITE, NAVY, GOLD, RED};
    // Here the transparent index is 3, whose entry is RED. The first pixel must read as the white
    // already at entry 0, and RED must survive in the palette though no pixel shows it.
    const Picture white = decodeGifFile(fixture::gifFile({.screenWidth = 3,
                                                          .screenHeight = 1,
                                                          .globalColours = withWhite,
                                                          .width = 3,
                                                          .transparent = 3,
                                                          .indices = {3, 1, 2}}));
    EXPECT_EQ(uprightColours(white), (std::vector<Rgb>{WHITE, NAVY, GOLD}));
    EXPECT_EQ(white.palette, withWhite);
}

TEST(GifReader, TheFirstFrameLiesOnTheScreenFilledWithTheBackground)
{
    // The frame is 2 x 1 at (1, 1) on a screen of 4 x 3, so its pixels are entries 1 * 4 + 1 = 5
    // and 6 of the twelve colours below. The rest is background entry 2, GREY. The file has a
    // second frame, which must leave no trace.
    const Picture inside = decodeGifFile(fixture::gifFile({.screenWidth = 4,
                                                           .screenHeight = 3,
                                                           .globalColours = {NAVY, GOLD, GREY, RED},
                                                           .background = 2,
                                                           .left = 1,
                                                           .top = 1,
                                                           .width = 2,
                                                           .height = 1,
                                                           .indices = {1, 3},
                                                           .secondFrame = true}));
    EXPECT_EQ(uprightColours(inside),
              (std::vector<Rgb>{GREY, GREY, GREY, GREY, GREY, GOLD, RED, GREY, GREY, GREY, GREY, GREY}));
    // The background colour is already in the table the frame uses, so nothing is added.
    EXPECT_EQ(inside.palette, (std::vector<Rgb>{NAVY, GOLD, GREY, RED}));
    // A local table without the background colour gains it.
    const Picture local = decodeGifFile(fixture::gifFile({.screenWidth = 2,
                                                          .screenHeight = 1,
                                                          .globalColours = {RED, GREY},
                                                          .background = 1,
                                                          .width = 1,
                                                          .localColours = {NAVY, GOLD},
                                                          .indices = {1}}));
    // The background index counts in the global table, where 1 is GREY; looked up in the frame's
    // local table it would be GOLD.
    EXPECT_EQ(uprightColours(local), (std::vector<Rgb>{GOLD, GREY}));
    // The two local colours and GREY make three, one too many for 1 bit, and the next depth used
    // is 4.
    EXPECT_EQ(local.bitsPerPixel, 4);
    // A full local table without it: the picture is colour instead.
    const std::vector<Rgb> full = colours(256);
    // All 256 places are taken and the background is not among them, so a palette would need a
    // 257th entry that 8 bits cannot number. The case depends on colours(256) not holding {1, 255,
    // 1}.
    const Picture direct = decodeGifFile(fixture::gifFile({.screenWidth = 2,
                                                           .screenHeight = 1,
                                                           .globalColours = {WHITE, {1, 255, 1}},
                                                           .background = 1,
                                                           .width = 1,
                                                           .localColours = full,
                                                           .indices = {200}}));
    EXPECT_EQ(direct.bitsPerPixel, 24);
    EXPECT_EQ(uprightColours(direct), (std::vector<Rgb>{full[200], {1, 255, 1}}));
}

TEST(GifReader, AnInterlacedFrameReadsAsItsPlainTwin)
{
    const std::vector<Rgb> table = colours(16);
    // Each row is filled with its own number, 0 to 10, so a row put in the wrong place shows.
    // Eleven rows give work to all four interlace passes: rows 0 and 8, then 4, then 2, 6 and 10,
    // then the odd ones.
    Bytes indices;
    for (int i = 0; i < 3 * 11; ++i) indices.push_back(static_cast<uint8_t>(i / 3 % 16));
    const GifContent plain{.screenWidth = 3,
                           .screenHeight = 11,
                           .globalColours = table,
                           .width = 3,
                           .height = 11,
                           .indices = indices};
    // A copy with just the flag changed, so the two files describe the same picture and differ
    // only in the order of their rows.
    GifContent interlaced = plain;
    interlaced.interlaced = true;
    EXPECT_EQ(uprightColours(decodeGifFile(fixture::gifFile(interlaced))),
              uprightColours(decodeGifFile(fixture::gifFile(plain))));
}

TEST(GifReader, DamagedCutShortOrOversizedFilesAreRefused)
{
    const std::vector<Rgb> table = colours(16);
    const Bytes gif = fixture::gifFile({.screenWidth = 64,
                                        .screenHeight = 64,
                                        .globalColours = table,
                                        .width = 64,
                                        .height = 64,
                                        .indices = Bytes(64 * 64, 5)});
    expectRefused(cut(gif, gif.size() - 10), decodeGifFile, HOST_ERR_INPUT,
                  "the GIF file ends before its data does");
    // Eight bytes hold the signature and the screen's width but not its height. Just the start of
    // the message is checked, so either wording of a GIF refusal will do.
    expectRefused(cut(gif, 8), decodeGifFile, HOST_ERR_INPUT, "the GIF file");
    Bytes huge = gif;
    // Bytes 6 to 9 are the screen's width and height, two bytes each, low byte first. The frame
    // stays 64 x 64, so it is the screen's size that must be refused.
    huge[6] = huge[7] = huge[8] = huge[9] = 0xFF;  // a screen of 65535 x 65535
    // With the pixels allowed, the bytes at the depth the table needs are what refuses it.
    const auto anyPixels = [](std::span<const uint8_t> bytes) { return decodeGifFile(bytes, UINT64_MAX); };
    // Half a byte a pixel makes rows of 32768 bytes, about 2.1 thousand million bytes in all. The
    // 4 bits in the message come from the table of 16 colours.
    expectRefused(huge, anyPixels, HOST_ERR_TOO_LARGE, "too large to save (65535 x 65535, 4 bits per pixel)");
    // Built by hand, as giflib writes no such file: a 1 x 1 screen and frame, neither with a table.
    const Bytes noTable{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0,    0, 0, ',', 0,
                        0,   0,   0,   1,   0,   1,   0, 0, 2, 2, 0x44, 1, 0, ';'};
    // GIF pixels are only indices, so with neither a global nor a local table they have no
    // colours. The file must be refused as bad input and not shown in a palette made up for it.
    expectRefused(noTable, decodeGifFile, HOST_ERR_INPUT, "no colour table");
}

}  // namespace
