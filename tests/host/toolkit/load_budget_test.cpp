// A load's memory worked out from the probe, and the refusal of a load beyond its budget.
#include <gtest/gtest.h>

#include <string>

#include "clip/clip_formats.h"
#include "host/toolkit/file_probe.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/load_budget.h"
#include "host/toolkit/target_bitmap.h"
#include "host/toolkit/toolkit_error.h"
#include "tests/support/clip_builder.h"
#include "tests/support/emf_builder.h"
#include "tests/support/wmf_builder.h"

using namespace toolkit;

namespace {

using fixture::Bytes;
using fixture::ClipBuilder;
using fixture::DibImage;

// 4,000 lines, the last of 4,000 characters: 8 KB of text that draws as a picture of 5 GiB in RGB.
std::string tallWideText() { return std::string(4000, '\n') + std::string(4000, 'W'); }

class LoadBudgetTest : public ::testing::Test {
protected:
    ProbeReport probe(const Bytes& bytes)
    {
        const ProbeReport report = probeFile(module_, dir_.write("in.clp", bytes));
        EXPECT_EQ(report.result, FILTER_OK) << report.failureText();
        return report;
    }

    FilterModule module_{MODULE_PATH};
    fixture::TempDir dir_;
};

// What the figures count, worked by hand for a 100 x 50 DIB at 8 bits: rows of 100 bytes, all 50
// in one block of the module's, 7 bytes of row marks.
TEST_F(LoadBudgetTest, CountsTheModuleTheTargetAndTheOutput)
{
    const ProbeReport dib = probe(ClipBuilder().addDib(DibImage{.width = 100, .height = 50}).build());
    const struct {
        const char* name;
        LoadOutput output;
        uint64_t bytes;
    } cases[] = {
        // block 5000 + target 5000 + RGB rows of 300 bytes
        {"whole, as RGB", {100, 50, 24}, 7 + 5000 + 5000 + 15000},
        {"whole, as indices", {100, 50, 8}, 7 + 5000 + 5000 + 5000},
        // block 5000 + scaled rows of 12 bytes + maps of 15 numbers + RGB rows of 32 bytes
        {"scaled", {10, 5, 24}, 7 + 5000 + 60 + 60 + 160},
        // larger in one direction is not a scaled load: the whole target is held
        {"wider", {200, 25, 24}, 7 + 5000 + 5000 + 600 * 25},
    };
    for (const auto& c : cases) EXPECT_EQ(loadBytesNeeded(dib, c.output), c.bytes) << c.name;
}

// A text entry is drawn into a one-bit work bitmap of the whole picture, which a scaled load
// still takes; the DIB's block is far smaller.
TEST_F(LoadBudgetTest, TextCountsItsWorkBitmapEvenScaled)
{
    const ProbeReport text = probe(ClipBuilder().addText(tallWideText()).build());
    const FileInfoRecord& info = text.info;
    const uint64_t workBitmap = uint64_t{(static_cast<uint32_t>(info.Width) + 31) / 32 * 4} * info.Height;
    const uint64_t rgb = uint64_t{(3 * static_cast<uint32_t>(info.Width) + 3) / 4 * 4} * info.Height;
    EXPECT_GT(loadBytesNeeded(text, {info.Width, info.Height, 24}), 2 * workBitmap + rgb);
    const uint64_t thumbnail = loadBytesNeeded(text, {128, 128, 24});
    EXPECT_GT(thumbnail, workBitmap);
    EXPECT_LT(thumbnail, workBitmap + (uint64_t{1} << 20));

    // A picture and text behind it: the text is drawn too, into a work bitmap of the picture's
    // size (2,000,000 bytes at one bit), which takes the place of the DIB's block of 256 KiB.
    const DibImage picture{.width = 4000, .height = 4000};
    const ProbeReport both = probe(ClipBuilder().addDib(picture).addText(tallWideText()).build());
    const ProbeReport dibAlone = probe(ClipBuilder().addDib(picture).build());
    EXPECT_GE(loadBytesNeeded(both, {100, 100, 24}),
              loadBytesNeeded(dibAlone, {100, 100, 24}) + 2'000'000 - 256 * 1024);
}

// The second module draws the other texts as it draws CF_TEXT, and a file's picture may be any
// of them: each counts its work bitmap and its copies of the text.
TEST_F(LoadBudgetTest, EveryTextKindCountsItsWorkBitmap)
{
    const FilterModule second(SECOND_MODULE_PATH);
    const std::string text = tallWideText();
    for (const uint32_t format : {uint32_t{CF_UNICODETEXT}, uint32_t{CF_OEMTEXT}, uint32_t{CF_DSPTEXT}}) {
        SCOPED_TRACE(format);
        Bytes stored;
        for (const char c : text) {
            stored.push_back(static_cast<uint8_t>(c));
            if (format == CF_UNICODETEXT) stored.push_back(0);
        }
        const ProbeReport report =
            probeFile(second, dir_.write("text.clp", ClipBuilder().add(format, stored).build()));
        ASSERT_EQ(report.result, FILTER_OK) << report.failureText();
        const FileInfoRecord& info = report.info;
        const uint64_t workBitmap = uint64_t{(static_cast<uint32_t>(info.Width) + 31) / 32 * 4} * info.Height;
        EXPECT_GT(loadBytesNeeded(report, {128, 128, 24}), workBitmap + stored.size());
    }
}

TEST_F(LoadBudgetTest, RefusalNamesThePictureWhatItNeedsAndTheBudget)
{
    const ProbeReport text = probe(ClipBuilder().addText(tallWideText()).build());
    const FileInfoRecord& info = text.info;
    const LoadOutput whole{info.Width, info.Height, 24};
    try {
        checkLoadBudget(text, whole, LOAD_BUDGET_DEFAULT_BYTES);
        ADD_FAILURE() << "a load of " << loadBytesNeeded(text, whole) << " bytes was let through";
    } catch (const ToolkitError& error) {
        EXPECT_EQ(error.code(), HOST_ERR_TOO_LARGE);
        EXPECT_EQ(std::string(error.what()), "the picture is too large to load within the memory budget (" +
                                                 pictureSizeText(info.Width, info.Height, 1) + ": " +
                                                 byteSizeText(loadBytesNeeded(text, whole)) +
                                                 " needed, 256 MiB allowed)");
    }
    EXPECT_NO_THROW(checkLoadBudget(text, whole, LOAD_BUDGET_NONE));
    EXPECT_NO_THROW(checkLoadBudget(text, whole, loadBytesNeeded(text, whole)));
    EXPECT_THROW(checkLoadBudget(text, whole, loadBytesNeeded(text, whole) - 1), ToolkitError);
}

// A metafile, Windows or enhanced, is played onto a 24-bit section of the whole picture, a scaled
// load too, and its entry is held twice: read, and kept by GDI. Worked by hand for a picture of
// 1000 x 500 pixels (26,458 x 13,229 HIMETRIC, suggested or framed) shown as a 128 x 128
// thumbnail.
TEST_F(LoadBudgetTest, AMetafileCountsItsSectionAndItsEntryTwice)
{
    const FilterModule second(SECOND_MODULE_PATH);
    const struct {
        uint32_t format;
        Bytes entry;
    } cases[] = {
        {CF_METAFILEPICT, fixture::metafilePictEntry(true, 8, 26458, 13229,
                                                     fixture::WmfBuilder().rectangle(0, 0, 9, 9).build())},
        {CF_ENHMETAFILE,
         fixture::EmfBuilder().frame({0, 0, 26458, 13229}).add(fixture::EMF_RECTANGLE, {0, 0, 9, 9}).build()},
        {CF_DSPENHMETAFILE, fixture::EmfBuilder().frame({0, 0, 26458, 13229}).build()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const Bytes& entry = c.entry;
        const ProbeReport report =
            probeFile(second, dir_.write("metafile.clp", ClipBuilder().add(c.format, entry).build()));
        ASSERT_EQ(report.result, FILTER_OK) << report.failureText();
        ASSERT_EQ(report.info.Width, 1000);
        ASSERT_EQ(report.info.Height, 500);
        EXPECT_EQ(report.xPelsPerMeter, 3780);
        EXPECT_EQ(report.yPelsPerMeter, 3780);
        // marks 63 + scaled rows 49,152 + maps 1,024 + output 49,152; section 1,500,000, the entry
        // twice, a row of 3,000
        EXPECT_EQ(loadBytesNeeded(report, {128, 128, 24}),
                  63 + 49152 + 1024 + 49152 + 1500000 + 2 * entry.size() + 3000);
    }

    // 2,540,000 HIMETRIC is 96,000 pixels: refused before the module is asked to load.
    const Bytes huge = fixture::metafilePictEntry(true, 8, 2540000, 2540000,
                                                  fixture::WmfBuilder().rectangle(0, 0, 9, 9).build());
    const ProbeReport large =
        probeFile(second, dir_.write("huge.clp", ClipBuilder().add(CF_DSPMETAFILEPICT, huge).build()));
    ASSERT_EQ(large.result, FILTER_OK) << large.failureText();
    EXPECT_EQ(large.info.Width, 96000);
    EXPECT_THROW(checkLoadBudget(large, {128, 128, 24}, LOAD_BUDGET_DEFAULT_BYTES), ToolkitError);
    // So is an enhanced metafile framed as large.
    const ProbeReport framed = probeFile(
        second,
        dir_.write("framed.clp",
                   ClipBuilder()
                       .add(CF_ENHMETAFILE, fixture::EmfBuilder().frame({0, 0, 2540000, 2540000}).build())
                       .build()));
    ASSERT_EQ(framed.result, FILTER_OK) << framed.failureText();
    EXPECT_EQ(framed.info.Width, 96000);
    EXPECT_THROW(checkLoadBudget(framed, {128, 128, 24}, LOAD_BUDGET_DEFAULT_BYTES), ToolkitError);
}

// Sizes that saturate rather than wrap: a DIB header may claim any size.
TEST_F(LoadBudgetTest, HugeClaimsSaturate)
{
    const ProbeReport huge = probe(
        ClipBuilder()
            .addDib(DibImage{.width = 0x7FFFFFFF, .height = 0x7FFFFFFF, .bitCount = 24, .pixels = Bytes(16)})
            .build());
    EXPECT_EQ(loadBytesNeeded(huge, {0x7FFFFFFF, 0x7FFFFFFF, 24}), UINT64_MAX);
    EXPECT_THROW(checkLoadBudget(huge, {0x7FFFFFFF, 0x7FFFFFFF, 24}, UINT64_MAX - 1), ToolkitError);
}

TEST(ByteSizeText, BinaryUnitsRoundedUp)
{
    const struct {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {1023, "1023 bytes"},
        {1024, "1 KiB"},
        {1025, "1.1 KiB"},
        {1536, "1.5 KiB"},
        {uint64_t{256} << 20, "256 MiB"},
        {(uint64_t{256} << 20) + 1, "256.1 MiB"},
        {(uint64_t{1} << 30) - 1, "1 GiB"},
        {5'473'000'000, "5.1 GiB"},
        {UINT64_MAX, "16 EiB"},
    };
    for (const auto& c : cases) EXPECT_EQ(byteSizeText(c.bytes), c.text) << c.bytes;
}

}  // namespace

// The second module's DIBs: the resolution comes from whichever header the described entry has,
// CF_DIBV5 included, and a DIB whose rows the module decodes counts its decoder or its block of
// stored rows, at their own depth, beside the row handed over.
TEST(DescribedDib, ResolutionAndWorkComeFromItsHeader)
{
    const FilterModule second(SECOND_MODULE_PATH);
    fixture::TempDir dir;
    // A V5 header: 124 bytes, resolution 1000 x 2000, 16 bits of 5-6-5 bit fields, 10 x 4.
    Bytes v5(124, 0);
    const auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) v5[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(0, 124);
    put32(4, 10);
    put32(8, 4);
    put32(12, 1 | 16 << 16);
    put32(16, 3);
    put32(24, 1000);
    put32(28, 2000);
    put32(40, 0xF800);
    put32(44, 0x07E0);
    put32(48, 0x001F);
    v5.resize(124 + 20 * 4, 0x11);
    for (const uint32_t format : {uint32_t{CF_DIBV5}, uint32_t{CF_DIB}}) {
        SCOPED_TRACE(format);
        const ProbeReport report =
            probeFile(second, dir.write("v5.clp", ClipBuilder().add(format, v5).build()));
        ASSERT_EQ(report.result, FILTER_OK) << report.failureText();
        EXPECT_EQ(report.info.BitsPerPixel, 24);
        EXPECT_EQ(report.xPelsPerMeter, 1000);
        EXPECT_EQ(report.yPelsPerMeter, 2000);
        // The block of 16-bit rows (20 bytes each), the 24-bit row handed over (32 bytes) and a
        // table's room, beside the target's 4 rows of 32 bytes and the RGB output.
        const uint64_t module = 8 * 1024 + 32 + 1024;
        EXPECT_EQ(loadBytesNeeded(report, {10, 4, 24}), 1 + module + 4 * 32 + 4 * 32);
    }
}
