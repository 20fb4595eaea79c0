// The second module, mfclp12x, reads every clipboard file this code knows. On every file the
// designed module accepts it gives the same answers: the same description, rows, flags, palette
// and results. Where the designed module refuses a file, it reads what it can.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "clip/clip_formats.h"
#include "clip/clip_layout.h"
#include "filter_test_support.h"
#include "opened_module.h"
#include "read/entry_kinds.h"
#include "tests/support/emf_builder.h"
#include "tests/support/wmf_builder.h"

using fixture::Bytes;
using fixture::ClipBuilder;

namespace {
FilterResult FILTER_CALL everyFileInfo(InfoRequest* request) { return probeFile(EVERY_CLIP_FILE, request); }
FilterResult FILTER_CALL everyFileLoad(LoadRequest* request) { return loadFile(EVERY_CLIP_FILE, request); }
}  // namespace

const fixture::ReadEntryPoints& everyFileEntryPoints()
{
    static const fixture::ReadEntryPoints entry{everyFileInfo, everyFileLoad};
    return entry;
}

// Palette entries compare by their bytes; found by the vectors' comparison, so not in a namespace.
bool operator==(const PALETTEENTRY& a, const PALETTEENTRY& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

namespace {

// What a host sees of one file through one module: the probe's record and result, then the
// load's result and every row with the colours of the palette it came with.
struct Reading {
    FilterResult probeResult = 0;
    FileInfoRecord info{};
    FilterResult loadResult = 0;
    std::vector<fixture::RowCall> rows;
    std::vector<std::vector<PALETTEENTRY>> rowPalettes;
};

// Larger pictures are read too, by the stress and fuzz tests; here they only cost time.
constexpr uint64_t MAX_COMPARED_BYTES = 64u << 20;

Reading readThrough(const fixture::ReadEntryPoints& entry, const std::filesystem::path& file)
{
    Reading reading;
    const fixture::ProbeOutcome probe = fixture::probePath(file, 0xA5, entry);
    reading.probeResult = probe.result;
    reading.info = probe.info;
    if (probe.result != FILTER_OK) return reading;
    const FileInfoRecord& info = probe.info;
    const uint64_t rowBytes = (uint64_t{static_cast<uint32_t>(std::max(info.Width, 0))} *
                                   static_cast<uint32_t>(std::max(info.BitsPerPixel, 0)) +
                               31) /
                              32 * 4;
    if (rowBytes * static_cast<uint64_t>(std::max(info.Height, 0)) > MAX_COMPARED_BYTES) return reading;
    fixture::RecordingHost host(info.Width, info.Height, info.BitsPerPixel, entry);
    reading.loadResult = host.load(file);
    reading.rows = host.rows;
    for (auto& row : reading.rows) {
        reading.rowPalettes.push_back(row.palette ? paletteEntriesOf(row.palette)
                                                  : std::vector<PALETTEENTRY>{});
        row.palette = nullptr;  // handles differ between the loads; their colours must not
    }
    return reading;
}

void expectSameReading(const Reading& designed, const Reading& second, const std::string& what)
{
    ASSERT_EQ(second.probeResult, designed.probeResult) << what;
    EXPECT_EQ(std::memcmp(&second.info, &designed.info, sizeof designed.info), 0) << what;
    EXPECT_EQ(second.loadResult, designed.loadResult) << what;
    EXPECT_TRUE(second.rows == designed.rows) << what;
    EXPECT_TRUE(second.rowPalettes == designed.rowPalettes) << what;
}

class TwoModules : public FilterTest {
protected:
    void SetUp() override
    {
        FilterTest::SetUp();
        ASSERT_TRUE(designed_.isOpen()) << "cannot open " MODULE_PATH;
        ASSERT_TRUE(second_.isOpen()) << "cannot open " SECOND_MODULE_PATH;
    }
    Reading designed(const std::filesystem::path& file) const
    {
        return readThrough(designed_.readEntryPoints(), file);
    }
    Reading second(const std::filesystem::path& file) const
    {
        return readThrough(second_.readEntryPoints(), file);
    }

private:
    OpenedModule designed_{MODULE_PATH};
    OpenedModule second_{SECOND_MODULE_PATH};
};

// Entries as both layouts can hold them, each a file of its own.
std::vector<ClipBuilder> entrySets()
{
    const fixture::DibImage grey{.width = 5, .height = 3, .bitCount = 8};
    const fixture::DibImage colour{.width = 4, .height = 2, .bitCount = 24, .xPelsPerMeter = 3780};
    return {
        ClipBuilder().addText("Hello\r\nworld, twice as wide\r\n", "OEM Text"),
        ClipBuilder().addDib(grey),
        ClipBuilder().add(0xC0DE, {1, 2, 3}, "Private").addDib(colour).addText("beside"),
        // A metafile clip with its DIB: the DIB stays the picture, as the designed module reads it.
        ClipBuilder()
            .add(CF_METAFILEPICT,
                 fixture::metafilePictEntry(false, 8, 2540, 2540,
                                            fixture::WmfBuilder().rectangle(10, 10, 2000, 2000).build()))
            .addDib(grey),
        // An enhanced metafile before a text and a Windows metafile: the text stays the picture.
        ClipBuilder()
            .add(CF_ENHMETAFILE, fixture::EmfBuilder()
                                     .frame({0, 0, 2540, 2540})
                                     .add(fixture::EMF_RECTANGLE, {1, 1, 9, 9})
                                     .build())
            .add(CF_METAFILEPICT,
                 fixture::metafilePictEntry(true, 8, 2540, 2540,
                                            fixture::WmfBuilder().rectangle(1, 1, 9, 9).build()))
            .addText("beside"),
    };
}

TEST_F(TwoModules, TheSecondReadsTheNtLayoutsAsTheDesignedReadsWindows3x)
{
    const std::vector<ClipBuilder> sets = entrySets();
    for (size_t i = 0; i < sets.size(); ++i) {
        for (const uint16_t id : {NT_CLIP_FILE_ID, NT5_CLIP_FILE_ID}) {
            const std::string what = "entry set " + std::to_string(i) + ", identifier " + std::to_string(id);
            ClipBuilder ntBuilder = sets[i];
            const auto windows3x = write(sets[i].build(), "3x.clp");
            const auto nt = write(ntBuilder.ntLayout(id).build(), "nt.clp");
            const Reading asDesigned = designed(windows3x);
            ASSERT_EQ(asDesigned.probeResult, FILTER_OK) << what;
            ASSERT_EQ(asDesigned.loadResult, FILTER_OK) << what;
            expectSameReading(asDesigned, second(nt), what);
            EXPECT_EQ(designed(nt).probeResult, FILTER_ERR_FORMAT) << what;
        }
    }
}

TEST_F(TwoModules, AFormatCodeKeepsAllOf32Bits)
{
    // Its low half is CF_DIB, but no entry of this format is decoded: the text beside it is the picture.
    const Bytes nt = ClipBuilder()
                         .ntLayout()
                         .add(0x10000 + CF_DIB, fixture::dibBlock({.width = 5, .height = 3}))
                         .addText("the picture")
                         .build();
    const Reading text = designed(write(ClipBuilder().addText("the picture").build(), "3x.clp"));
    ASSERT_EQ(text.loadResult, FILTER_OK);
    expectSameReading(text, second(write(nt, "nt.clp")), "format 0x10008");
}

TEST_F(TwoModules, TheSecondRefusesWhatNoLayoutOrEntryMakesReadable)
{
    const struct {
        const char* name;
        Bytes bytes;
        FilterResult expected;
    } cases[] = {
        {"no entry it decodes", ClipBuilder().ntLayout().add(CF_BITMAP, Bytes(20)).build(),
         FILTER_ERR_FORMAT},
        {"directory cut short",
         [] {
             Bytes b = ClipBuilder().ntLayout().addText("abc").build();
             b.resize(4 + 171);
             return b;
         }(),
         FILTER_ERR_READ},
        {"a bitmap file", ClipBuilder().identifier(0x4D42).addText("abc").build(), FILTER_ERR_FORMAT},
    };
    for (const auto& c : cases) EXPECT_EQ(second(write(c.bytes)).probeResult, c.expected) << c.name;
}

// The samples, both fuzz corpora and damaged fixtures: wherever the designed module accepts a
// file, the second gives exactly its answers.
TEST_F(TwoModules, TheSecondAgreesWithTheDesignedOnEveryFileItAccepts)
{
    std::vector<std::filesystem::path> files;
    for (const char* folder : {"samples", "fuzz/corpus", "fuzz/corpus-picture"}) {
        for (const auto& item :
             std::filesystem::directory_iterator(std::filesystem::path(SOURCE_TREE) / folder))
            if (item.is_regular_file()) files.push_back(item.path());
    }
    const std::vector<ClipBuilder> sets = entrySets();
    for (size_t i = 0; i < sets.size(); ++i) {
        const Bytes whole = sets[i].build();
        files.push_back(write(whole, "whole-" + std::to_string(i) + ".clp"));
        for (const size_t cut : {size_t{3}, size_t{4 + 88}, whole.size() - 1}) {
            files.push_back(write(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)),
                                  "cut-" + std::to_string(i) + "-" + std::to_string(cut) + ".clp"));
        }
    }
    ASSERT_GT(files.size(), 300u);  // the corpora were found

    size_t accepted = 0;
    for (const auto& file : files) {
        const Reading asDesigned = designed(file);
        // The designed module accepts a file when its probe and its load succeed (the load is
        // skipped for the largest pictures, whose probes still compare). Its probe describes a
        // compressed DIB that its load then refuses, and a top-down one of which its load
        // delivers no row: there the second reads the picture instead.
        const bool loaded = asDesigned.loadResult == FILTER_OK || asDesigned.loadResult == 0;
        if (asDesigned.probeResult != FILTER_OK || !loaded || asDesigned.info.Height < 0) {
            second(file);  // reads what it can, and must not fault
            continue;
        }
        ++accepted;
        expectSameReading(asDesigned, second(file), file.filename().string());
    }
    EXPECT_GT(accepted, 20u);
}

}  // namespace
