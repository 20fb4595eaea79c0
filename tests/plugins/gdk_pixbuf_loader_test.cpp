// The clipboard file loader as gdk-pixbuf programs use it: through GdkPixbufLoader a few bytes
// at a time, through gdk_pixbuf_get_file_info, and through the system's gdk-pixbuf-thumbnailer,
// with the build tree's loaders.cache and MIME database. Pixels are checked against clp decode.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/plugins/plugin_fixtures.h"
#include "tests/support/sanitizers.h"

namespace {

using fixture::Bytes;
using fixture::ClipBuilder;
using fixture::DibImage;

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, Unref>;
using Loader = std::unique_ptr<GdkPixbufLoader, Unref>;

struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

// Every pixel as red, green, blue, row after row, whatever the pixbuf's rowstride and channels.
std::vector<uint8_t> rgbPixels(GdkPixbuf* pixbuf)
{
    const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    std::vector<uint8_t> rgb;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const guchar* p = pixels + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * channels;
            rgb.insert(rgb.end(), p, p + 3);
        }
    }
    return rgb;
}

Pixbuf pngFile(const std::filesystem::path& png)
{
    GError* error = nullptr;
    Pixbuf pixbuf(gdk_pixbuf_new_from_file(png.c_str(), &error));
    EXPECT_TRUE(pixbuf) << png << ": " << (error ? error->message : "");
    if (error) g_error_free(error);
    return pixbuf;
}

// The pixbuf and what the loader signalled on the way.
struct Fed {
    Pixbuf pixbuf;
    Error error;
    int prepared = 0;
    int updated = 0;
};

// Feeds bytes to a GdkPixbufLoader `step` bytes at a time, then closes it. Without a type the
// loader is chosen by the bytes, as for a file; with "clp" it is ours whatever the bytes.
Fed feed(const Bytes& bytes, size_t step, const char* type = nullptr)
{
    Fed fed;
    Loader loader(type ? gdk_pixbuf_loader_new_with_type(type, nullptr) : gdk_pixbuf_loader_new());
    g_signal_connect(loader.get(), "area-prepared",
                     G_CALLBACK(+[](GdkPixbufLoader*, gpointer f) { ++static_cast<Fed*>(f)->prepared; }),
                     &fed);
    g_signal_connect(loader.get(), "area-updated",
                     G_CALLBACK(+[](GdkPixbufLoader*, int, int, int, int, gpointer f) {
                         ++static_cast<Fed*>(f)->updated;
                     }),
                     &fed);
    GError* error = nullptr;
    bool written = true;
    for (size_t at = 0; written && at < bytes.size(); at += step) {
        written = gdk_pixbuf_loader_write(loader.get(), bytes.data() + at, std::min(step, bytes.size() - at),
                                          &error);
    }
    if (!gdk_pixbuf_loader_close(loader.get(), written ? &error : nullptr) || !written) {
        fed.error.reset(error);
        return fed;
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (pixbuf) fed.pixbuf.reset(GDK_PIXBUF(g_object_ref(pixbuf)));
    return fed;
}

class PixbufSamples : public testing::TestWithParam<std::filesystem::path> {
protected:
    fixture::TempDir temp;
};

TEST_P(PixbufSamples, LoaderFedAFewBytesAtATimeGivesDecodesPixels)
{
    const Pixbuf expected = pngFile(fixture::decodedByClp(GetParam(), temp.path()));
    ASSERT_TRUE(expected);
    const Fed fed = feed(fixture::readFile(GetParam()), 3);
    ASSERT_TRUE(fed.pixbuf) << (fed.error ? fed.error->message : "no pixbuf");
    EXPECT_EQ(fed.prepared, 1);
    EXPECT_GE(fed.updated, 1);
    EXPECT_EQ(gdk_pixbuf_get_colorspace(fed.pixbuf.get()), GDK_COLORSPACE_RGB);
    EXPECT_EQ(gdk_pixbuf_get_bits_per_sample(fed.pixbuf.get()), 8);
    EXPECT_FALSE(gdk_pixbuf_get_has_alpha(fed.pixbuf.get()));
    EXPECT_EQ(gdk_pixbuf_get_width(fed.pixbuf.get()), gdk_pixbuf_get_width(expected.get()));
    EXPECT_EQ(gdk_pixbuf_get_height(fed.pixbuf.get()), gdk_pixbuf_get_height(expected.get()));
    EXPECT_EQ(rgbPixels(fed.pixbuf.get()), rgbPixels(expected.get()));
}

TEST_P(PixbufSamples, FileInfoTellsTheSizeAndFormat)
{
    const Pixbuf expected = pngFile(fixture::decodedByClp(GetParam(), temp.path()));
    ASSERT_TRUE(expected);
    int width = 0, height = 0;
    GdkPixbufFormat* format = gdk_pixbuf_get_file_info(GetParam().c_str(), &width, &height);
    ASSERT_NE(format, nullptr);
    gchar* name = gdk_pixbuf_format_get_name(format);  // a copy, the caller's to free
    EXPECT_STREQ(name, "clp");
    g_free(name);
    EXPECT_EQ(width, gdk_pixbuf_get_width(expected.get()));
    EXPECT_EQ(height, gdk_pixbuf_get_height(expected.get()));
}

// The thumbnailer asked for the larger side gives the picture unscaled, so every pixel must match.
TEST_P(PixbufSamples, ThumbnailerGivesDecodesPixels)
{
#if MFCLP_SANITIZED
    GTEST_SKIP() << "the system's thumbnailer cannot load a loader built with sanitizers";
#endif
    const Pixbuf expected = pngFile(fixture::decodedByClp(GetParam(), temp.path()));
    ASSERT_TRUE(expected);
    const int size = std::max(gdk_pixbuf_get_width(expected.get()), gdk_pixbuf_get_height(expected.get()));
    const auto thumbnail = temp.path() / "thumbnail.png";
    ASSERT_EQ(fixture::runProgram(
                  {THUMBNAILER_PATH, "-s", std::to_string(size), GetParam().string(), thumbnail.string()}),
              0);
    const Pixbuf made = pngFile(thumbnail);
    ASSERT_TRUE(made);
    EXPECT_EQ(gdk_pixbuf_get_width(made.get()), gdk_pixbuf_get_width(expected.get()));
    EXPECT_EQ(gdk_pixbuf_get_height(made.get()), gdk_pixbuf_get_height(expected.get()));
    EXPECT_EQ(rgbPixels(made.get()), rgbPixels(expected.get()));
}

INSTANTIATE_TEST_SUITE_P(PixbufLoader, PixbufSamples, testing::ValuesIn(fixture::samplePaths()),
                         [](const auto& row) {
                             std::string name = fixture::sampleName(row.param);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(PixbufLoader, ResolutionBecomesDpiOptions)
{
    const DibImage withResolution{
        .width = 4, .height = 2, .bitCount = 24, .xPelsPerMeter = 3780, .yPelsPerMeter = 7559};
    const Fed fed = feed(ClipBuilder().addDib(withResolution).build(), 1000);
    ASSERT_TRUE(fed.pixbuf);
    EXPECT_STREQ(gdk_pixbuf_get_option(fed.pixbuf.get(), "x-dpi"), "96");
    EXPECT_STREQ(gdk_pixbuf_get_option(fed.pixbuf.get(), "y-dpi"), "192");

    const Fed unknown =
        feed(ClipBuilder().addDib(DibImage{.width = 4, .height = 2, .bitCount = 24}).build(), 1000);
    ASSERT_TRUE(unknown.pixbuf);
    EXPECT_EQ(gdk_pixbuf_get_option(unknown.pixbuf.get(), "x-dpi"), nullptr);
}

// The size callback is honoured: a smaller size asked for is the size given.
TEST(PixbufLoader, SizeAskedForIsGiven)
{
    const auto sample = std::filesystem::path(SAMPLES_DIR) / "bands-4bit.clp";
    GError* error = nullptr;
    const Pixbuf pixbuf(gdk_pixbuf_new_from_file_at_size(sample.c_str(), 24, 12, &error));
    ASSERT_TRUE(pixbuf) << (error ? error->message : "");
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf.get()), 24);
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf.get()), 12);
}

// A file whose picture is a private PNG: the loader gives the PNG's pixels, its size comes first,
// and a smaller size keeps the pixels a scaled load keeps; clp decode writes the same.
TEST(PixbufLoader, APrivatePngIsThePictureWholeAndScaled)
{
    const Bytes clip = fixture::privatePngClip(fixture::smallPng());
    const Fed fed = feed(clip, 7);
    ASSERT_TRUE(fed.pixbuf) << (fed.error ? fed.error->message : "");
    EXPECT_EQ(gdk_pixbuf_get_width(fed.pixbuf.get()), 3);
    EXPECT_EQ(gdk_pixbuf_get_height(fed.pixbuf.get()), 2);
    EXPECT_EQ(rgbPixels(fed.pixbuf.get()), fixture::SMALL_PNG_PIXELS);

    const fixture::TempDir temp;
    const auto file = temp.write("png.clp", clip);
    int width = 0, height = 0;
    EXPECT_NE(gdk_pixbuf_get_file_info(file.c_str(), &width, &height), nullptr);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 2);
    GError* error = nullptr;
    const Pixbuf scaled(gdk_pixbuf_new_from_file_at_scale(file.c_str(), 2, 1, FALSE, &error));
    ASSERT_TRUE(scaled) << (error ? error->message : "");
    EXPECT_EQ(rgbPixels(scaled.get()), (std::vector<uint8_t>{10, 20, 30, 70, 80, 90}));
    const Pixbuf decoded = pngFile(fixture::decodedByClp(file, temp.path()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(rgbPixels(decoded.get()), fixture::SMALL_PNG_PIXELS);
}

class PixbufDamaged : public testing::TestWithParam<fixture::DamagedFile> {
protected:
    fixture::TempDir temp;
};

TEST_P(PixbufDamaged, LoaderFailsWithTheModulesReason)
{
    const Fed fed = feed(GetParam().bytes, 7, "clp");
    EXPECT_FALSE(fed.pixbuf);
    ASSERT_TRUE(fed.error);
    EXPECT_EQ(fed.error->domain, GDK_PIXBUF_ERROR);
    const std::string message = fed.error->message;
    EXPECT_NE(message.find("Cannot read the clipboard file: "), std::string::npos) << message;
    EXPECT_NE(message.find(GetParam().reason), std::string::npos) << message;

    // The same failure with no GError to fill.
    Loader loader(gdk_pixbuf_loader_new_with_type("clp", nullptr));
    ASSERT_TRUE(loader);
    gdk_pixbuf_loader_write(loader.get(), GetParam().bytes.data(), GetParam().bytes.size(), nullptr);
    EXPECT_FALSE(gdk_pixbuf_loader_close(loader.get(), nullptr));
    EXPECT_EQ(gdk_pixbuf_loader_get_pixbuf(loader.get()), nullptr);
}

// Loading at a size goes through gdk-pixbuf's own size callback, which raises a critical for a
// size that is not positive; the failure must come as the module's reason, and nothing else.
TEST_P(PixbufDamaged, LoadAtSizeFailsWithTheModulesReasonQuietly)
{
    const auto file = temp.write("damaged.clp", GetParam().bytes);
    int complaints = 0;  // criticals and warnings from gdk-pixbuf
    const guint handler = g_log_set_handler(
        "GdkPixbuf", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
        [](const gchar*, GLogLevelFlags, const gchar*, gpointer count) { ++*static_cast<int*>(count); },
        &complaints);
    GError* error = nullptr;
    const Pixbuf pixbuf(gdk_pixbuf_new_from_file_at_size(file.c_str(), 64, 64, &error));
    g_log_remove_handler("GdkPixbuf", handler);
    const Error owned(error);
    EXPECT_FALSE(pixbuf);
    EXPECT_EQ(complaints, 0);
    ASSERT_TRUE(owned);
    EXPECT_NE(std::string(owned->message).find(GetParam().reason), std::string::npos) << owned->message;
}

TEST_P(PixbufDamaged, ThumbnailerFailsCleanly)
{
#if MFCLP_SANITIZED
    GTEST_SKIP() << "the system's thumbnailer cannot load a loader built with sanitizers";
#endif
    const auto file = temp.write("damaged.clp", GetParam().bytes);
    const auto thumbnail = temp.path() / "thumbnail.png";
    // A critical from gdk-pixbuf, such as a negative size handed to it, ends the thumbnailer.
    EXPECT_EQ(fixture::runProgram({THUMBNAILER_PATH, "-s", "64", file.string(), thumbnail.string()},
                                  {"G_DEBUG=fatal-criticals"}),
              1);
    EXPECT_FALSE(std::filesystem::exists(thumbnail));
}

INSTANTIATE_TEST_SUITE_P(PixbufLoader, PixbufDamaged, testing::ValuesIn(fixture::damagedFiles()),
                         [](const auto& row) { return row.param.name; });

// Loads a file as gdk-pixbuf programs do: whole, or through the size callback at the case's size.
Pixbuf loadAtCaseSize(const std::filesystem::path& file, const fixture::BudgetCase& c, Error& error)
{
    GError* failure = nullptr;
    GdkPixbuf* pixbuf = c.scaledWidth > 0 ? gdk_pixbuf_new_from_file_at_scale(file.c_str(), c.scaledWidth,
                                                                              c.scaledHeight, FALSE, &failure)
                                          : gdk_pixbuf_new_from_file(file.c_str(), &failure);
    error.reset(failure);
    return Pixbuf(pixbuf);
}

class PixbufBudget : public testing::TestWithParam<fixture::BudgetCase> {
protected:
    fixture::TempDir temp;
};

// A load is refused from the probe when it would take more than 256 MiB, in words that name the
// picture, what it needs and the budget, and a load at a smaller size keeps only scaled rows. A
// child process shows what each load really takes beyond the file's own bytes: almost nothing
// when refused, and never more than the budget.
TEST_P(PixbufBudget, LoadKeepsWithinTheBudget)
{
    const fixture::BudgetCase& c = GetParam();
    const Bytes bytes = c.bytes();
    const auto file = temp.write("picture.clp", bytes);
    if (!UNDER_ALLOCATING_SANITIZER) {
        const long before = fixture::residentKilobytesNow();
        const long peak = fixture::peakKilobytesOfChild([&] {
            Error error;
            loadAtCaseSize(file, c, error);
        });
        ASSERT_GT(peak, 0);
        const long fileKilobytes = static_cast<long>(bytes.size() / 1024);
        const long most = c.pixbufRefusal.empty() ? 256 * 1024 + fileKilobytes + 16 * 1024 : 16 * 1024;
        EXPECT_LT(peak - before, most) << "KiB beyond the " << before << " KiB the child started with";
    }
    Error error;
    const Pixbuf pixbuf = loadAtCaseSize(file, c, error);
    if (!c.pixbufRefusal.empty()) {
        EXPECT_FALSE(pixbuf);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY);
        const std::string message = error->message;
        EXPECT_NE(message.find("Cannot read the clipboard file: the picture is too large to load within the "
                               "memory budget ("),
                  std::string::npos)
            << message;
        EXPECT_NE(message.find(c.pixbufRefusal), std::string::npos) << message;
        EXPECT_NE(message.find(" needed, 256 MiB allowed)"), std::string::npos) << message;
        return;
    }
    ASSERT_TRUE(pixbuf) << (error ? error->message : "");
    if (c.scaledWidth > 0) {
        EXPECT_EQ(gdk_pixbuf_get_width(pixbuf.get()), c.scaledWidth);
        EXPECT_EQ(gdk_pixbuf_get_height(pixbuf.get()), c.scaledHeight);
    }
    if (c.name == "dib_scaled") {
        std::vector<uint8_t> expected;
        for (const fixture::Colour& colour : fixture::scaledColours(fixture::twoColourDib(9280), 300, 200))
            expected.insert(expected.end(), {colour.red, colour.green, colour.blue});
        EXPECT_EQ(rgbPixels(pixbuf.get()), expected);
    }
    if (c.name == "png_scaled") {
        EXPECT_EQ(rgbPixels(pixbuf.get()), std::vector<uint8_t>(size_t{300} * 200 * 3, 90));
    }
}

INSTANTIATE_TEST_SUITE_P(PixbufLoader, PixbufBudget, testing::ValuesIn(fixture::budgetCases()),
                         [](const auto& row) { return row.param.name; });

// File managers run the thumbnailer on whatever they list: 8 KB of text that draws 28000 x
// 64016 gives its thumbnail at the cost of its one-bit work bitmap, and 15 KB, whose work bitmap
// alone is beyond the budget, fails at once; neither raises a critical.
TEST(PixbufLoader, ThumbnailerOfLargeTextKeepsWithinTheBudget)
{
#if MFCLP_SANITIZED
    GTEST_SKIP() << "the system's thumbnailer cannot load a loader built with sanitizers";
#endif
    const fixture::TempDir temp;
    const struct {
        const char* name;
        int lines;
        int exitStatus;
        long mostKilobytes;
    } cases[] = {
        {"8 KB", 4000, 0, 256 * 1024},
        {"15 KB", 7500, 1, 32 * 1024},
    };
    for (const auto& c : cases) {
        const auto file = temp.write("text.clp", fixture::textClip(c.lines, c.lines));
        const auto thumbnail = temp.path() / "thumbnail.png";
        // The thumbnailer's peak counts this process's memory, which it starts as, so it is kept small.
        long peak = 0;
        EXPECT_EQ(fixture::runProgram({THUMBNAILER_PATH, "-s", "128", file.string(), thumbnail.string()},
                                      {"G_DEBUG=fatal-criticals"}, &peak),
                  c.exitStatus)
            << c.name;
        EXPECT_LT(peak, c.mostKilobytes) << c.name;
        EXPECT_EQ(std::filesystem::exists(thumbnail), c.exitStatus == 0) << c.name;
        if (c.exitStatus != 0) continue;
        const Pixbuf made = pngFile(thumbnail);
        ASSERT_TRUE(made);
        EXPECT_EQ(gdk_pixbuf_get_height(made.get()), 128) << c.name;
        EXPECT_EQ(gdk_pixbuf_get_width(made.get()), 56) << c.name;
        std::filesystem::remove(thumbnail);
    }
}

// Loads on many threads at once, as the loader's thread-safe flag lets gdk-pixbuf run them.
TEST(PixbufLoader, ThreadsLoadAtOnceAlike)
{
    const auto samples = fixture::samplePaths();
    std::vector<std::vector<uint8_t>> expected;
    for (const auto& sample : samples) {
        const Fed fed = feed(fixture::readFile(sample), 4096);
        ASSERT_TRUE(fed.pixbuf);
        expected.push_back(rgbPixels(fed.pixbuf.get()));
    }
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < mismatches.size(); ++t) {
        threads.emplace_back([&, t] {
            for (size_t i = 0; i < samples.size() * 2; ++i) {
                const size_t s = (i + t) % samples.size();
                const Fed fed = feed(fixture::readFile(samples[s]), 512);
                if (!fed.pixbuf || rgbPixels(fed.pixbuf.get()) != expected[s]) ++mismatches[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(mismatches.size(), 0));
}

}  // namespace
