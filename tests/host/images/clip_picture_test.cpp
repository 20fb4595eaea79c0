// Which entry of a clipboard file is its picture: picture entries the readers decode against the
// module's choice, through both modules, the budget a decode is held to, header sizes, and the
// scaling of a decoded picture by the rule of a scaled load.
#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <string>
#include <vector>

#include "clip/clip_formats.h"
#include "host/images/clip_picture.h"
#include "host/images/image_readers.h"
#include "host/toolkit/file_probe.h"
#include "host/toolkit/filter_module.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/picture_loader.h"
#include "host/toolkit/toolkit_error.h"
#include "tests/host/picture_fixture.h"
#include "tests/support/clip_builder.h"

using namespace images;
using namespace toolkit;

namespace {

using fixture::Bytes;
using fixture::ClipBuilder;

constexpr uint32_t CF_METAFILEPICT_CODE = 3;

Bytes smallPng()
{
    return fixture::pngFile({.width = 3, .height = 2, .rows = {Bytes(9, 200), Bytes(9, 100)}});
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

const fixture::BitmapImage BITMAP{
    .width = 16, .height = 2, .bits = 1, .value = [](int32_t x, int32_t) { return uint32_t(x % 2); }};
const fixture::DibImage DIB{.width = 5, .height = 4, .bitCount = 8, .colours = {{255, 0, 0}, {0, 0, 255}}};

class ClipPictureTest : public ::testing::Test {
protected:
    std::optional<EntryPicture> choose(const FilterModule& module, const Bytes& file)
    {
        const std::filesystem::path path = dir_.write("a.clp", file);
        return chooseEntryPicture(module, path, probeFile(module, path));
    }

    fixture::TempDir dir_;
    const FilterModule every_{EVERY_MODULE_PATH};
    const FilterModule designed_{MODULE_PATH};
};

TEST_F(ClipPictureTest, ThePictureIsTheFirstEntryThatCanBeDrawnUnlessTheDesignedChoiceStands)
{
    const Bytes png = smallPng();
    const Bytes gif = fixture::gifFile({.screenWidth = 2,
                                        .screenHeight = 2,
                                        .globalColours = {{0, 0, 0}, {9, 9, 9}},
                                        .width = 2,
                                        .height = 2,
                                        .indices = {0, 1, 1, 0}});
    Bytes cutPng = png;
    cutPng.resize(40);
    const struct {
        const char* what;
        Bytes file;
        std::optional<size_t> every;  // the picture entry mfclp12x's hosts show; none: the module's
        std::string format;
    } cases[] = {
        {"a PNG before a bitmap",
         ClipBuilder().add(0xC001, png, "PNG").add(CF_BITMAP, fixture::bitmapBlock(BITMAP)).build(), 0,
         "PNG"},
        {"a DIB after a PNG: the designed choice", ClipBuilder().add(0xC001, png, "PNG").addDib(DIB).build(),
         std::nullopt, ""},
        {"a text after a PNG: the designed choice",
         ClipBuilder().add(0xC001, png, "image/png").addText("hello").build(), std::nullopt, ""},
        {"a bitmap before a PNG",
         ClipBuilder().add(CF_BITMAP, fixture::bitmapBlock(BITMAP)).add(0xC001, png, "PNG").build(),
         std::nullopt, ""},
        {"bytes that are no picture, then a GIF",
         ClipBuilder()
             .add(0xC001, text("not a picture"), "image/png")
             .add(0xC002, gif, "GIF")
             .add(CF_BITMAP, fixture::bitmapBlock(BITMAP))
             .build(),
         1, "GIF"},
        {"a cut PNG, then a bitmap",
         ClipBuilder().add(0xC001, cutPng, "PNG").add(CF_BITMAP, fixture::bitmapBlock(BITMAP)).build(),
         std::nullopt, ""},
        {"a PNG and a metafile, which no module draws",
         ClipBuilder().add(0xC001, png, "PNG").add(CF_METAFILEPICT_CODE, text("metafile")).build(), 0, "PNG"},
        {"a PNG under a standard format's code",
         ClipBuilder().add(0x0200, png, "PNG").add(CF_BITMAP, fixture::bitmapBlock(BITMAP)).build(),
         std::nullopt, ""},
        {"an NT file's PNG before its Unicode text",
         ClipBuilder().ntLayout().add(0xC0F0, png, "PNG").add(CF_UNICODETEXT, {'h', 0, 0, 0}).build(), 0,
         "PNG"},
        {"a BMP under image/bmp",
         ClipBuilder()
             .add(0xC001, fixture::bmpFile({.width = 2, .height = 1, .pixels = Bytes(8, 7)}), "image/bmp")
             .build(),
         0, "BMP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<EntryPicture> every = choose(every_, c.file);
        ASSERT_EQ(every.has_value(), c.every.has_value());
        if (every) {
            EXPECT_EQ(every->entry, *c.every);
            EXPECT_EQ(every->format, c.format);
        }
        // The designed module's hosts show what it draws, and nothing else.
        EXPECT_FALSE(choose(designed_, c.file).has_value());
    }
}

TEST_F(ClipPictureTest, APictureEntryDecodesAsItsFileWould)
{
    const Bytes png = smallPng();
    const std::optional<EntryPicture> chosen = choose(
        every_, ClipBuilder().add(0xC001, png, "PNG").add(CF_BITMAP, fixture::bitmapBlock(BITMAP)).build());
    ASSERT_TRUE(chosen.has_value());
    const Picture& picture = chosen->picture;
    EXPECT_EQ(picture.width, 3);
    EXPECT_EQ(picture.height, 2);
    EXPECT_EQ(picture.bitsPerPixel, 24);
    EXPECT_EQ(fixture::uprightColours(picture), fixture::uprightColours(decodePngFile(png)));
    EXPECT_EQ(entryPictureText(*chosen), "PNG in entry 0");
}

// A file manager hands the plug-ins whatever it finds: a PNG claiming a huge size is refused from
// its header, before its picture is allocated, and the refusal names the figures.
TEST_F(ClipPictureTest, ADecodeBeyondTheBudgetIsRefusedFromTheHeader)
{
    Bytes huge = smallPng();
    for (const size_t at : {16u, 20u}) {  // IHDR's width and height: 30000 each
        huge[at] = 0, huge[at + 1] = 0, huge[at + 2] = 0x75, huge[at + 3] = 0x30;
    }
    const uLong crc = crc32(0, huge.data() + 12, 17);  // IHDR's type and data
    for (size_t i = 0; i < 4; ++i) huge[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    const std::filesystem::path path = dir_.write(
        "a.clp", ClipBuilder().add(0xC001, huge, "PNG").add(CF_BITMAP, fixture::bitmapBlock(BITMAP)).build());
    const ProbeReport probe = probeFile(every_, path);
    try {
        chooseEntryPicture(every_, path, probe, LOAD_BUDGET_DEFAULT_BYTES);
        FAIL() << "the picture was decoded";
    } catch (const ToolkitError& error) {
        EXPECT_EQ(error.code(), HOST_ERR_TOO_LARGE);
        EXPECT_STREQ(error.what(),
                     "the picture is too large to load within the memory budget "
                     "(PNG in entry 0, 30000 x 30000, 24 bits per pixel: 2.6 GiB needed, 256 MiB allowed)");
    }
    // Without a budget, the readers' own limit on pixels refuses it: a limit, not a picture that
    // cannot be drawn.
    try {
        chooseEntryPicture(every_, path, probe);
        FAIL() << "the picture was decoded";
    } catch (const ToolkitError& error) {
        EXPECT_EQ(error.code(), HOST_ERR_TOO_LARGE) << error.what();
    }
}

TEST_F(ClipPictureTest, HeadersStateTheirSizes)
{
    Bytes cutPng = smallPng();
    cutPng.resize(20);
    const Bytes core = fixture::bmpFile({.width = 3, .height = 2, .headerSize = 12, .pixels = Bytes(24, 1)});
    const struct {
        const char* what;
        Bytes file;
        std::optional<std::pair<int32_t, int32_t>> size;
    } cases[] = {
        {"PNG", smallPng(), std::pair{3, 2}},
        {"BMP", fixture::bmpFile({.width = 5, .height = -4, .pixels = Bytes(64, 1)}), std::pair{5, 4}},
        {"OS/2 BMP", core, std::pair{3, 2}},
        {"JPEG",
         fixture::jpegFile({.width = 9, .height = 7, .samples = Bytes(9 * 7 * 3, 50), .orientation = 6}),
         std::pair{9, 7}},
        {"GIF",
         fixture::gifFile(
             {.screenWidth = 6, .screenHeight = 3, .globalColours = {{0, 0, 0}, {1, 1, 1}}, .indices = {1}}),
         std::pair{6, 3}},
        {"a cut PNG", cutPng, std::nullopt},
        {"no picture", text("hello there, this is text"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pictureFileSize(c.file), c.size);
    }
}

// The plug-ins scale a decoded picture as a scaled load keeps a module's rows: the same pixels.
TEST_F(ClipPictureTest, ScalingPicksThePixelsAScaledLoadKeeps)
{
    for (const uint32_t bits : {1u, 4u, 8u, 24u}) {
        SCOPED_TRACE(bits);
        const fixture::DibImage dib{.width = 13,
                                    .height = 7,
                                    .bitCount = static_cast<uint16_t>(bits),
                                    .colours = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}}};
        const std::filesystem::path path = dir_.write("d.clp", ClipBuilder().addDib(dib).build());
        const ProbeReport probe = probeFile(designed_, path);
        ASSERT_EQ(probe.result, FILTER_OK);
        for (const auto& [width, height] : {std::pair{5, 3}, std::pair{13, 2}, std::pair{1, 7}}) {
            const Picture scaled = scaledPicture(loadPicture(designed_, path, probe), width, height);
            const Picture loaded = loadScaledPicture(designed_, path, probe, width, height);
            EXPECT_EQ(fixture::uprightColours(scaled), fixture::uprightColours(loaded))
                << width << " x " << height;
        }
    }
}

}  // namespace
