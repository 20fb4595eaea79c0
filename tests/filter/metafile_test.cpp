// Metafile clips (CF_METAFILEPICT, CF_DSPMETAFILEPICT) as the second module's readers describe
// and draw them: the picture's size from the METAFILEPICT or the metafile's window, and the
// metafile played onto white 24-bit rows.
#include <string>
#include <vector>

#include "clip/clip_formats.h"
#include "dib/dib_layout.h"
#include "filter_test_support.h"
#include "tests/support/wmf_builder.h"

using fixture::Bytes;
using fixture::ClipBuilder;
using fixture::metafilePictEntry;
using fixture::WmfBuilder;

namespace {

const fixture::ReadEntryPoints& EVERY_FILE = everyFileEntryPoints();

constexpr int32_t TEXT_MODE = 1;  // MM_TEXT
constexpr int32_t HIMETRIC_MODE = 3;
constexpr int32_t ISOTROPIC_MODE = 7;
constexpr int32_t ANISOTROPIC_MODE = 8;
constexpr uint32_t RED = 0x0000FF;  // COLORREF: red in the low byte
constexpr uint32_t GREEN = 0x00FF00;
constexpr uint32_t CF_DSPMETAFILEPICT_CODE = 0x83;

using Picture = std::vector<std::string>;

// Rows as delivered (bottom row first, blue first) as letters: . white, r red, g green, ? other.
Picture lettersOf(const std::vector<Bytes>& rows, int32_t width)
{
    Picture picture;
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        std::string line;
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = row->data() + 3 * x;
            const uint32_t bgr = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
            line += bgr == 0xFFFFFF ? '.' : bgr == 0x0000FF ? 'r' : bgr == 0x00FF00 ? 'g' : '?';
        }
        picture.push_back(line);
    }
    return picture;
}

// A red-outlined green rectangle.
WmfBuilder framedBox(int left, int top, int right, int bottom)
{
    WmfBuilder b;
    b.createPen(0, 1, RED).selectObject(0).createBrush(0, GREEN).selectObject(1).rectangle(left, top, right,
                                                                                           bottom);
    return b;
}

class MetafileEntry : public FilterTest {
protected:
    fixture::ProbeOutcome probe(const Bytes& file)
    {
        return fixture::probePath(write(file), 0xA5, EVERY_FILE);
    }

    // Probes and loads through the second module's readers; the rows as delivered.
    std::vector<Bytes> load(const Bytes& file, fixture::ProbeOutcome* probed = nullptr,
                            BitmapDescriptor* target = nullptr)
    {
        const auto path = write(file);
        const fixture::ProbeOutcome outcome = fixture::probePath(path, 0xA5, EVERY_FILE);
        EXPECT_EQ(outcome.result, FILTER_OK);
        if (probed) *probed = outcome;
        if (outcome.result != FILTER_OK) return {};
        std::vector<Bytes> rows;
        {
            fixture::RecordingHost host(outcome.info.Width, outcome.info.Height, outcome.info.BitsPerPixel,
                                        EVERY_FILE);
            EXPECT_EQ(host.load(path), FILTER_OK);
            for (size_t i = 0; i < host.rows.size(); ++i) {
                EXPECT_EQ(host.rows[i].index, static_cast<int32_t>(i));
                rows.push_back(host.rows[i].bytes);
            }
            if (target) *target = host.target;
        }
        expectAllReleased();
        return rows;
    }
};

TEST_F(MetafileEntry, TheSizeIsTheSuggestedOneInHimetricElseTheMetafilesWindow)
{
    const Bytes windowed =
        WmfBuilder().setWindowOrg(5, 5).setWindowExt(40, -30).rectangle(0, 0, 1, 1).build();
    const Bytes unwindowed = WmfBuilder().rectangle(0, 0, 1, 1).build();
    const struct {
        const char* what;
        uint32_t format;
        Bytes entry;
        int32_t width, height;
    } cases[] = {
        {"anisotropic, 16-bit", CF_METAFILEPICT,
         metafilePictEntry(false, ANISOTROPIC_MODE, 2540, 1270, windowed), 96, 48},
        {"isotropic, 32-bit", CF_METAFILEPICT, metafilePictEntry(true, ISOTROPIC_MODE, 635, 2540, unwindowed),
         24, 96},
        {"a tiny suggestion is a pixel", CF_DSPMETAFILEPICT_CODE,
         metafilePictEntry(true, ANISOTROPIC_MODE, 5, 13, unwindowed), 1, 1},
        {"no suggestion", CF_METAFILEPICT, metafilePictEntry(false, ANISOTROPIC_MODE, 0, 0, windowed), 40,
         30},
        {"an aspect ratio alone", CF_METAFILEPICT, metafilePictEntry(true, ISOTROPIC_MODE, -4, -3, windowed),
         40, 30},
        {"a fixed mode", CF_DSPMETAFILEPICT_CODE,
         metafilePictEntry(false, HIMETRIC_MODE, 2540, 2540, windowed), 40, 30},
        {"MM_TEXT", CF_METAFILEPICT, metafilePictEntry(true, TEXT_MODE, 7, 7, windowed), 40, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fixture::ProbeOutcome outcome = probe(ClipBuilder().add(c.format, c.entry).build());
        ASSERT_EQ(outcome.result, FILTER_OK);
        EXPECT_EQ(outcome.info.Width, c.width);
        EXPECT_EQ(outcome.info.Height, c.height);
        EXPECT_EQ(outcome.info.BitsPerPixel, 24);
        EXPECT_EQ(outcome.info.ImageSize, dibStride(c.width, 24) * uint32_t(c.height));
    }
}

TEST_F(MetafileEntry, AnEntryGivingNoSizeOrNoMetafileIsRefused)
{
    const Bytes unwindowed = WmfBuilder().rectangle(0, 0, 1, 1).build();
    Bytes noHeader = metafilePictEntry(false, ANISOTROPIC_MODE, 100, 100, unwindowed);
    noHeader[10] = 8;  // the metafile's header is 9 words, at 8 or at 16
    Bytes cut =
        ClipBuilder().add(CF_METAFILEPICT, metafilePictEntry(false, TEXT_MODE, 0, 0, unwindowed)).build();
    cut.pop_back();
    const struct {
        const char* what;
        Bytes file;
        FilterResult expected;
    } cases[] = {
        {"no suggestion and no window",
         ClipBuilder()
             .add(CF_METAFILEPICT, metafilePictEntry(false, ANISOTROPIC_MODE, 0, 0, unwindowed))
             .build(),
         FILTER_ERR_FORMAT},
        {"a window of no width",
         ClipBuilder()
             .add(CF_METAFILEPICT,
                  metafilePictEntry(true, TEXT_MODE, 0, 0, WmfBuilder().setWindowExt(0, 10).build()))
             .build(),
         FILTER_ERR_FORMAT},
        {"no metafile header", ClipBuilder().add(CF_METAFILEPICT, noHeader).build(), FILTER_ERR_FORMAT},
        {"a METAFILEPICT alone", ClipBuilder().add(CF_METAFILEPICT, Bytes(16)).build(), FILTER_ERR_FORMAT},
        {"the metafile past the end of the file", cut, FILTER_ERR_READ},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fixture::probePath(write(c.file), 0xA5, EVERY_FILE).result, c.expected) << c.what;
        // The designed module passes over a metafile entry, as it always has.
        EXPECT_EQ(fixture::probePath(write(c.file)).result, FILTER_ERR_FORMAT) << c.what;
    }
}

TEST_F(MetafileEntry, TheDrawingComesAsWhite24BitRowsBottomRowFirst)
{
    // A window of 8 x 4 logical units, a pixel each, set by the metafile.
    const Bytes withWindow = [] {
        WmfBuilder b;
        b.setWindowExt(8, 4).createPen(0, 1, RED).selectObject(0).createBrush(0, GREEN).selectObject(1);
        return b.rectangle(1, 1, 6, 4).build();
    }();
    const Picture box{"........", ".rrrrr..", ".rgggr..", ".rrrrr.."};
    BitmapDescriptor target{};
    fixture::ProbeOutcome probed{};
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "32-bit METAFILEPICT" : "16-bit METAFILEPICT");
        const std::vector<Bytes> rows = load(
            ClipBuilder().add(CF_METAFILEPICT, metafilePictEntry(wide, TEXT_MODE, 0, 0, withWindow)).build(),
            &probed, &target);
        EXPECT_EQ(probed.info.Width, 8);
        EXPECT_EQ(lettersOf(rows, 8), box);
        EXPECT_EQ(target.XResolution, 3780) << "96 dots to the inch";
        EXPECT_EQ(target.YResolution, 3780);
    }
    // 212 x 106 HIMETRIC is 8 x 4 pixels; without a window of its own, the metafile draws in the
    // METAFILEPICT's units, 26.5 to a pixel.
    const Bytes inHimetric = framedBox(27, 27, 159, 106).build();
    const std::vector<Bytes> himetric =
        load(ClipBuilder()
                 .add(CF_METAFILEPICT, metafilePictEntry(false, ANISOTROPIC_MODE, 212, 106, inHimetric))
                 .build());
    EXPECT_EQ(lettersOf(himetric, 8), box);
}

TEST_F(MetafileEntry, AMetafileThatCannotBePlayedFailsTheLoadAndEverythingIsReleased)
{
#if defined(_WIN32)
    // Wine's PlayMetaFile walks records by the header's own size and plays one that runs past the
    // bytes; the stand-in's player never reads past them, and fails the play there.
    GTEST_SKIP() << "Wine's player does not fail a record past the end";
#endif
    Bytes broken = WmfBuilder().setWindowExt(8, 4).rectangle(1, 1, 6, 4).build(false);
    broken.resize(broken.size() - 2);  // the rectangle runs past the end
    const auto path =
        write(ClipBuilder().add(CF_METAFILEPICT, metafilePictEntry(false, TEXT_MODE, 0, 0, broken)).build());
    ASSERT_EQ(fixture::probePath(path, 0xA5, EVERY_FILE).result, FILTER_OK);
    {
        fixture::RecordingHost host(8, 4, 24, EVERY_FILE);
        EXPECT_EQ(host.load(path), FILTER_ERR_FORMAT);
        EXPECT_TRUE(host.rows.empty());
    }
    expectAllReleased();
}

TEST_F(MetafileEntry, EveryAllocationFailureIsReportedAndReleased)
{
    const Bytes wmf = [] {
        WmfBuilder b;
        b.setWindowExt(30, 20).createPen(0, 1, RED).selectObject(0).poly(0x0325, {{0, 0}, {29, 19}});
        return b.build();
    }();
    const auto path =
        write(ClipBuilder().add(CF_METAFILEPICT, metafilePictEntry(true, TEXT_MODE, 0, 0, wmf)).build());
    uint32_t allocations;
    {
        fixture::RecordingHost host(30, 20, 24, EVERY_FILE);
        test_heap::reset();
        ASSERT_EQ(host.load(path), FILTER_OK);
        allocations = test_heap::allocationsSinceReset();
    }
    ASSERT_GE(allocations, 3u);  // directory, the entry and a row
    for (uint32_t n = 1; n <= allocations; ++n) {
        SCOPED_TRACE(n);
        {
            fixture::RecordingHost host(30, 20, 24, EVERY_FILE);
            test_heap::reset();
            test_heap::failNth(n);
            EXPECT_EQ(host.load(path), FILTER_ERR_NOMEM);
        }
        test_heap::reset();
        expectAllReleased();
    }
    if (fixture::PLATFORM_FAULTS) {
        for (Win32Fault fault : {WIN32_FAULT_CREATE_DC, WIN32_FAULT_CREATE_DIB_SECTION}) {
            {
                fixture::RecordingHost host(30, 20, 24, EVERY_FILE);
                win32FailNth(fault, 1);
                EXPECT_EQ(host.load(path), FILTER_ERR_NOMEM);
                fixture::clearPlatformFaults();
            }
            expectAllReleased();
        }
    }
}

// A metafile is the picture when it is the first entry that can be drawn and no text or DIB is.
TEST_F(MetafileEntry, IsThePictureOnlyWhereNoDesignedChoiceIs)
{
    const Bytes sizeless = metafilePictEntry(false, TEXT_MODE, 0, 0, framedBox(1, 1, 6, 4).build());
    const Bytes windowed = [] {
        WmfBuilder b;
        b.setWindowExt(9, 5);
        return b.build();
    }();
    const Bytes entry = metafilePictEntry(false, TEXT_MODE, 0, 0, windowed);
    const fixture::BitmapImage bitmap{6, 2, 1, 1,
                                      [](int32_t x, int32_t) { return static_cast<uint32_t>(x & 1); }};
    const fixture::DibImage dib{.width = 3, .height = 5, .bitCount = 8};
    const struct {
        const char* what;
        Bytes file;
        int32_t width;
    } cases[] = {
        {"a metafile before a bitmap",
         ClipBuilder().add(CF_METAFILEPICT, entry).add(CF_BITMAP, fixture::bitmapBlock(bitmap)).build(), 9},
        {"a bitmap before a metafile",
         ClipBuilder().add(CF_BITMAP, fixture::bitmapBlock(bitmap)).add(CF_METAFILEPICT, entry).build(), 6},
        {"a metafile before a DIB", ClipBuilder().add(CF_METAFILEPICT, entry).addDib(dib).build(), 3},
        {"a metafile giving no size, then a bitmap",
         ClipBuilder().add(CF_METAFILEPICT, sizeless).add(CF_BITMAP, fixture::bitmapBlock(bitmap)).build(),
         6},
    };
    for (const auto& c : cases) {
        const fixture::ProbeOutcome outcome = probe(c.file);
        EXPECT_EQ(outcome.result, FILTER_OK) << c.what;
        EXPECT_EQ(outcome.info.Width, c.width) << c.what;
    }
}

}  // namespace
