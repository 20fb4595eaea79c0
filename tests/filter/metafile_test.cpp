// Metafile clips as the second module's readers describe and draw them: Windows metafiles
// (CF_METAFILEPICT, CF_DSPMETAFILEPICT), sized by the METAFILEPICT or the metafile's window, and
// enhanced ones (CF_ENHMETAFILE, CF_DSPENHMETAFILE), sized by their header's frame or bounds; each
// played onto white 24-bit rows.
#include <string>
#include <vector>

#include "clip/clip_formats.h"
#include "dib/dib_layout.h"
#include "filter_test_support.h"
#include "tests/support/emf_builder.h"
#include "tests/support/wmf_builder.h"

using fixture::Bytes;
using fixture::ClipBuilder;
using fixture::EmfBuilder;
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
constexpr uint32_t CF_ENHMETAFILE_CODE = 14;
constexpr uint32_t CF_DSPENHMETAFILE_CODE = 0x8E;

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

// A reference device of 96 pixels to the inch (960 to 254 mm), so that a frame of 635
// hundredths of a millimetre is 24 reference pixels and 24 pixels of the picture.
EmfBuilder screenEmf(fixture::EmfRect frame = {0, 0, 635, 635})
{
    EmfBuilder b;
    b.device(960, 960, 254, 254).frame(frame).bounds({0, 0, 23, 23});
    return b;
}

// A green rectangle outlined in red a pixel wide, its right and bottom edges drawn, as a
// metafile's are.
Bytes framedEmfBox(EmfBuilder b, fixture::EmfRect box)
{
    b.add(fixture::EMF_CREATEPEN, {1, 0 /* PS_SOLID */, 0, 0, int32_t(RED)})
        .add(fixture::EMF_SELECTOBJECT, {1})
        .addSolidBrush(2, GREEN)
        .add(fixture::EMF_SELECTOBJECT, {2})
        .add(fixture::EMF_RECTANGLE, {box.left, box.top, box.right, box.bottom});
    return b.build();
}

// The letters of a white picture with that box drawn in it.
Picture boxPicture(int32_t width, int32_t height, fixture::EmfRect box)
{
    Picture picture(size_t(height), std::string(size_t(width), '.'));
    for (int32_t y = box.top; y <= box.bottom; ++y) {
        for (int32_t x = box.left; x <= box.right; ++x) {
            const bool edge = x == box.left || x == box.right || y == box.top || y == box.bottom;
            picture[size_t(y)][size_t(x)] = edge ? 'r' : 'g';
        }
    }
    return picture;
}

TEST_F(MetafileEntry, AnEnhancedMetafileIsSizedByItsFrameElseItsBounds)
{
    const struct {
        const char* what;
        uint32_t format;
        fixture::EmfRect frame, bounds;
        int32_t width, height;
    } cases[] = {
        {"two inches by one", CF_ENHMETAFILE_CODE, {0, 0, 5080, 2540}, {0, 0, 9, 9}, 192, 96},
        {"a frame away from the origin", CF_DSPENHMETAFILE_CODE, {-635, 100, 0, 735}, {0, 0, 9, 9}, 24, 24},
        {"an empty frame: the inclusive bounds",
         CF_ENHMETAFILE_CODE,
         {100, 100, 100, 300},
         {2, 3, 11, 7},
         10,
         5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes file =
            ClipBuilder().add(c.format, EmfBuilder().frame(c.frame).bounds(c.bounds).build()).build();
        const fixture::ProbeOutcome outcome = probe(file);
        ASSERT_EQ(outcome.result, FILTER_OK);
        EXPECT_EQ(outcome.info.Width, c.width);
        EXPECT_EQ(outcome.info.Height, c.height);
        EXPECT_EQ(outcome.info.BitsPerPixel, 24);
        EXPECT_EQ(outcome.info.ImageSize, dibStride(c.width, 24) * uint32_t(c.height));
        // The designed module passes over an enhanced metafile, as it always has.
        EXPECT_EQ(fixture::probePath(write(file)).result, FILTER_ERR_FORMAT);
    }
}

TEST_F(MetafileEntry, AnEnhancedMetafilesFrameIsDrawnOntoTheWholePicture)
{
    const fixture::EmfRect box{4, 4, 19, 11};
    BitmapDescriptor target{};
    fixture::ProbeOutcome probed{};
    for (uint32_t format : {CF_ENHMETAFILE_CODE, CF_DSPENHMETAFILE_CODE}) {
        SCOPED_TRACE(format);
        const std::vector<Bytes> rows = load(
            ClipBuilder().ntLayout().add(format, framedEmfBox(screenEmf(), box)).build(), &probed, &target);
        EXPECT_EQ(probed.info.Width, 24);
        EXPECT_EQ(probed.info.Height, 24);
        EXPECT_EQ(lettersOf(rows, 24), boxPicture(24, 24, box));
        EXPECT_EQ(target.ViewPerspective, ROWS_BOTTOM_UP);
        EXPECT_EQ(target.XResolution, 3780) << "96 dots to the inch";
        EXPECT_EQ(target.YResolution, 3780);
    }
    // Made on a device of 48 pixels to the inch, the same frame is 24 of its pixels: the records
    // are drawn at twice their scale.
    const std::vector<Bytes> twice =
        load(ClipBuilder()
                 .add(CF_ENHMETAFILE_CODE,
                      framedEmfBox(screenEmf({0, 0, 1270, 1270}).device(480, 480, 254, 254), {2, 2, 9, 5}))
                 .build(),
             &probed);
    EXPECT_EQ(probed.info.Width, 48);
    EXPECT_EQ(lettersOf(twice, 48), boxPicture(48, 48, {4, 4, 18, 10}));
}

TEST_F(MetafileEntry, ADamagedEnhancedMetafileIsRefusedOrFailsTheLoad)
{
    const Bytes good = framedEmfBox(screenEmf(), {4, 4, 19, 11});
    const auto patched = [&](size_t at, uint8_t value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    Bytes cutHeader(good.begin(), good.begin() + 60);
    Bytes cutFile = ClipBuilder().add(CF_ENHMETAFILE_CODE, good).build();
    cutFile.resize(cutFile.size() - 4);
    const struct {
        const char* what;
        Bytes file;
        FilterResult expected;
    } refused[] = {
        {"another signature", ClipBuilder().add(CF_ENHMETAFILE_CODE, patched(40, 'X')).build(),
         FILTER_ERR_FORMAT},
        {"not a header record", ClipBuilder().add(CF_ENHMETAFILE_CODE, patched(0, 2)).build(),
         FILTER_ERR_FORMAT},
        {"a header cut short", ClipBuilder().add(CF_ENHMETAFILE_CODE, cutHeader).build(), FILTER_ERR_FORMAT},
        {"more bytes claimed than the entry holds",
         ClipBuilder().add(CF_ENHMETAFILE_CODE, Bytes(good.begin(), good.end() - 4)).build(),
         FILTER_ERR_FORMAT},
        {"neither frame nor bounds",
         ClipBuilder()
             .add(CF_ENHMETAFILE_CODE, EmfBuilder().frame({0, 0, 0, 0}).bounds({5, 5, 4, 4}).build())
             .build(),
         FILTER_ERR_FORMAT},
        {"the entry past the end of the file", cutFile, FILTER_ERR_READ},
    };
    for (const auto& c : refused) EXPECT_EQ(probe(c.file).result, c.expected) << c.what;

    // Records the player cannot play end the load with a result, no rows and nothing kept.
    const Bytes pastTheEnd =
        framedEmfBox(screenEmf().add(fixture::EMF_RECTANGLE, {0, 0, 3, 3}).withSize(0x1000), {4, 4, 19, 11});
    const struct {
        const char* what;
        Bytes emf;
        bool windowsFails;  // whether the system's player, Wine's, fails it too
    } unplayable[] = {
        {"a record past the end", pastTheEnd, false},
        {"a header size GDI refuses", patched(4, 110), false},
        {"a frame of no size, sized by the bounds", screenEmf({0, 0, 0, 0}).build(), false},
    };
    for (const auto& c : unplayable) {
        SCOPED_TRACE(c.what);
        const auto path = write(ClipBuilder().add(CF_ENHMETAFILE_CODE, c.emf).build());
        const fixture::ProbeOutcome outcome = probe(fixture::readFile(path));
        ASSERT_EQ(outcome.result, FILTER_OK);
        {
            fixture::RecordingHost host(outcome.info.Width, outcome.info.Height, 24, EVERY_FILE);
            const FilterResult result = host.load(path);
#if defined(_WIN32)
            // Wine's player is not held to what the documentation leaves open; it must not fault.
            if (!c.windowsFails) {
                EXPECT_TRUE(result == FILTER_OK || result == FILTER_ERR_FORMAT) << result;
                continue;
            }
#endif
            EXPECT_EQ(result, FILTER_ERR_FORMAT);
            EXPECT_TRUE(host.rows.empty());
        }
    }
    expectAllReleased();
}

TEST_F(MetafileEntry, EveryAllocationFailureOfAnEnhancedMetafileIsReportedAndReleased)
{
    const auto path =
        write(ClipBuilder().add(CF_ENHMETAFILE_CODE, framedEmfBox(screenEmf(), {4, 4, 19, 11})).build());
    uint32_t allocations;
    {
        fixture::RecordingHost host(24, 24, 24, EVERY_FILE);
        test_heap::reset();
        ASSERT_EQ(host.load(path), FILTER_OK);
        allocations = test_heap::allocationsSinceReset();
    }
    ASSERT_GE(allocations, 3u);  // directory, the entry and a row
    for (uint32_t n = 1; n <= allocations; ++n) {
        SCOPED_TRACE(n);
        {
            fixture::RecordingHost host(24, 24, 24, EVERY_FILE);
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
                fixture::RecordingHost host(24, 24, 24, EVERY_FILE);
                win32FailNth(fault, 1);
                EXPECT_EQ(host.load(path), FILTER_ERR_NOMEM);
                fixture::clearPlatformFaults();
            }
            expectAllReleased();
        }
    }
}

// Files often hold an enhanced metafile beside a Windows one: the first in the directory that
// draws is the picture, and a text or a DIB before either.
TEST_F(MetafileEntry, TheFirstMetafileThatDrawsIsThePicture)
{
    const Bytes emf = framedEmfBox(screenEmf(), {4, 4, 19, 11});  // 24 x 24
    const Bytes wmf = metafilePictEntry(true, TEXT_MODE, 0, 0, WmfBuilder().setWindowExt(9, 5).build());
    const Bytes sizeless = EmfBuilder().frame({0, 0, 0, 0}).bounds({5, 5, 4, 4}).build();
    const fixture::DibImage dib{.width = 3, .height = 5, .bitCount = 8};
    const struct {
        const char* what;
        Bytes file;
        int32_t width;
    } cases[] = {
        {"enhanced, then Windows",
         ClipBuilder().ntLayout().add(CF_ENHMETAFILE_CODE, emf).add(CF_METAFILEPICT, wmf).build(), 24},
        {"Windows, then enhanced",
         ClipBuilder().ntLayout().add(CF_METAFILEPICT, wmf).add(CF_ENHMETAFILE_CODE, emf).build(), 9},
        {"an enhanced one giving no size, then Windows",
         ClipBuilder().ntLayout().add(CF_ENHMETAFILE_CODE, sizeless).add(CF_METAFILEPICT, wmf).build(), 9},
        {"both, then a text",
         ClipBuilder()
             .ntLayout()
             .add(CF_ENHMETAFILE_CODE, emf)
             .add(CF_METAFILEPICT, wmf)
             .addText("a")
             .build(),
         -1},
        {"both, then a DIB",
         ClipBuilder().ntLayout().add(CF_ENHMETAFILE_CODE, emf).add(CF_METAFILEPICT, wmf).addDib(dib).build(),
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::ProbeOutcome outcome{};
        const std::vector<Bytes> rows = load(c.file, &outcome);
        if (c.width < 0) {
            EXPECT_EQ(outcome.info.BitsPerPixel, 1) << "the text is drawn";
            continue;
        }
        EXPECT_EQ(outcome.info.Width, c.width);
        EXPECT_EQ(rows.size(), size_t(outcome.info.Height));
    }
}

}  // namespace
