// fltSave: the bytes of the file it writes, the order it asks rows in, the callbacks it makes,
// and every failure path closing the file and calling FinishCallback once.
#include <optional>
#include <string>
#include <vector>

#include "clip/clip_layout.h"
#include "filter_test_support.h"
#include "tests/support/recording_save_host.h"

using fixture::Bytes;
using fixture::RecordingHost;
using fixture::RecordingSaveHost;

namespace {

// Row numbers from 0 up, the order in which a bottom-up source is asked: firstRows(3) is {0, 1,
// 2}.
std::vector<int> firstRows(int count)
{
    std::vector<int> rows;
    for (int r = 0; r < count; ++r) rows.push_back(r);
    return rows;
}

// Prepare for `bits`, GetRow for each of `rows`, then Finish.
std::vector<std::string> wholeSave(int32_t bits, const std::vector<int>& rows)
{
    // The depth here is the one PrepareCallback is asked for, not the one requested: a save
    // requested at 16 bits is logged as "prepare 24".
    std::vector<std::string> calls{"prepare " + std::to_string(bits)};
    for (int r : rows) calls.push_back("row " + std::to_string(r));
    calls.push_back("finish");
    return calls;
}

void append(Bytes& to, const Bytes& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

// Low byte first, whatever the byte order of the machine: 2835 is 0x0B13 and becomes 13 0B 00 00.
void appendU32(Bytes& to, uint32_t value)
{
    for (int i = 0; i < 4; ++i) to.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Reads back what appendU32 lays down. The top byte is made unsigned before the shift, because a
// byte of 0x80 or more would otherwise reach the sign bit of int. There is no bounds check, so
// callers assert the file's size first.
uint32_t u32At(const Bytes& bytes, size_t at)
{
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

}  // namespace

class SaveTest : public FilterTest {
protected:
    // The same path on every call within a test, so a test that loops over cases saves over its
    // earlier file unless it removes it.
    std::filesystem::path out() const { return dir_.path() / "saved.clp"; }

private:
    fixture::TempDir dir_;
};

TEST_F(SaveTest, OneBitTenByThreeIsTheDocumentedHundredAndFiftyThreeBytes)
{
    RecordingSaveHost host(10, 3);
    // The two resolutions differ, so a save that swapped them would not match.
    host.source.XResolution = 2835;
    host.source.YResolution = 3780;
    ASSERT_EQ(host.save(out(), 1), FILTER_OK);

    Bytes expected{0x50, 0xC3, 1, 0,   // identifier 0xC350, one entry
                   8,    0,            // CF_DIB
                   60,   0,    0, 0,   // data length: 40 + 8 + 3 rows of 4 bytes
                   93,   0,    0, 0};  // data offset
    // The name starts at byte 14, after the 4-byte header and 10 bytes of entry fields; 14 + 79
    // gives the 93 used as the data offset.
    for (char c : std::string("DIB Bitmap")) expected.push_back(static_cast<uint8_t>(c));
    expected.resize(93, 0);          // the rest of the 79-byte name is zero
    appendU32(expected, 40);         // biSize
    appendU32(expected, 10);         // biWidth
    appendU32(expected, 3);          // biHeight
    append(expected, {1, 0, 1, 0});  // biPlanes, biBitCount
    appendU32(expected, 0);          // biCompression
    appendU32(expected, 12);         // biSizeImage
    appendU32(expected, 2835);       // biXPelsPerMeter, as the converted bitmap has it
    appendU32(expected, 3780);       // biYPelsPerMeter
    appendU32(expected, 0);          // biClrUsed
    appendU32(expected, 0);          // biClrImportant
    append(expected, host.colourTable(1));
    for (int r = 0; r < 3; ++r) append(expected, host.convertedRow(r));

    // 93 bytes up to the data, 40 of DIB header, 8 of colour table and 12 of rows. Checking the
    // sum first tells a mistake in the expected bytes from one in the save.
    EXPECT_EQ(expected.size(), 153u);
    EXPECT_EQ(fixture::readFile(out()), expected);
    EXPECT_EQ(host.calls, wholeSave(1, {0, 1, 2}));
    expectAllReleased();
}

struct DepthCase {
    int32_t requested;
    int32_t written;  // what PrepareCallback is asked for and the file's bit count
    // Four bytes for each colour the depth can index: 4 bits give 16 colours and 64 bytes. At 24
    // bits there is no table.
    uint32_t tableBytes;
};

TEST_F(SaveTest, EveryDepthIsWrittenAsTheModuleProbesAndLoadsIt)
{
    // Requests for 16 and 32 bits are both written at 24, so their files have the same layout as a
    // 24-bit one.
    const DepthCase cases[] = {{1, 1, 8}, {4, 4, 64}, {8, 8, 1024}, {16, 24, 0}, {24, 24, 0}, {32, 24, 0}};
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(c.requested);
        RecordingSaveHost host(5, 4);
        ASSERT_EQ(host.save(out(), c.requested), FILTER_OK);
        EXPECT_EQ(host.calls, wholeSave(c.written, {0, 1, 2, 3}));

        const uint32_t stride = fixture::strideOf(5, static_cast<uint16_t>(c.written));
        const Bytes file = fixture::readFile(out());
        // At 24 bits the rows start at 133; a row is 15 bytes padded to 16, so four of them end
        // the file at 197.
        const uint32_t rowsAt = 93 + 40 + c.tableBytes;
        ASSERT_EQ(file.size(), rowsAt + 4 * stride);
        EXPECT_EQ(u32At(file, 6), 40 + c.tableBytes + 4 * stride);  // data length
        // The bit count follows the size, width, height and planes fields, 4 + 4 + 4 + 2 bytes
        // into the DIB header. Its low byte is enough for depths up to 24.
        EXPECT_EQ(file[93 + 14], c.written);                        // biBitCount
        const Bytes table = c.tableBytes ? host.colourTable(c.written) : Bytes{};
        EXPECT_EQ(Bytes(file.begin() + 133, file.begin() + rowsAt), table);
        EXPECT_EQ(Bytes(file.begin() + rowsAt, file.begin() + rowsAt + stride), host.convertedRow(0));

        const auto probed = fixture::probePath(out());
        ASSERT_EQ(probed.result, FILTER_OK);
        EXPECT_EQ(probed.info.Width, 5);
        EXPECT_EQ(probed.info.Height, 4);
        EXPECT_EQ(probed.info.BitsPerPixel, c.written);
        {
            // The inner block ends the loading host's life before the release check below.
            RecordingHost loader(5, 4, c.written);
            ASSERT_EQ(loader.load(out()), FILTER_OK);
            ASSERT_EQ(loader.rows.size(), 4u);
            for (int32_t r = 0; r < 4; ++r) EXPECT_EQ(loader.rows[r].bytes, host.convertedRow(r)) << r;
        }
        expectAllReleased();
    }
}

TEST_F(SaveTest, RowsAreAskedSoThatTheBottomRowIsWrittenFirst)
{
    // A bottom-up source has its bottom row at index 0, so rows are asked upwards from 0. With the
    // other two perspectives the bottom row is the last index, and the asking runs backwards from
    // 2.
    const struct {
        int32_t perspective;
        std::vector<int> order;
    } cases[] = {{ROWS_BOTTOM_UP, {0, 1, 2}}, {0, {2, 1, 0}}, {1, {2, 1, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.perspective);
        RecordingSaveHost host(6, 3, c.perspective);
        ASSERT_EQ(host.save(out(), 24), FILTER_OK);
        EXPECT_EQ(host.calls, wholeSave(24, c.order));
        const Bytes file = fixture::readFile(out());
        Bytes rows;
        for (int r : c.order) append(rows, host.convertedRow(r));
        // At 24 bits no colour table follows the headers, so the rows begin at 93 + 40.
        EXPECT_EQ(Bytes(file.begin() + 133, file.end()), rows);
        expectAllReleased();
    }
}

TEST_F(SaveTest, ASourceWithoutRowsGetsHeadersAndTableOnly)
{
    RecordingSaveHost host(7, 0);
    ASSERT_EQ(host.save(out(), 8), FILTER_OK);
    // No GetRow call is made, yet prepare and finish still pair up.
    EXPECT_EQ(host.calls, wholeSave(8, {}));
    const Bytes file = fixture::readFile(out());
    ASSERT_EQ(file.size(), 93u + 40 + 1024);
    EXPECT_EQ(u32At(file, 6), 40u + 1024);
    EXPECT_EQ(u32At(file, 93 + 8), 0u);  // biHeight
    EXPECT_EQ(Bytes(file.begin() + 133, file.end()), host.colourTable(8));
    expectAllReleased();
}

TEST_F(SaveTest, FlagsAreMarkedAndRowsSeeWhatPrepareLeftInThem)
{
    RecordingSaveHost host(2, 2);
    host.request.Flags = 0x3;
    // 0x40 is not in the starting 0x3, so finding 0x1043 in both row calls shows that they get the
    // flags as they stand after PrepareCallback.
    host.flagsFromPrepare = 0x1003 | 0x40;
    ASSERT_EQ(host.save(out(), 4), FILTER_OK);
    EXPECT_EQ(host.rowFlags, (std::vector<uint32_t>{0x1043, 0x1043}));
    EXPECT_EQ(host.request.Flags, 0x1043u);
    EXPECT_TRUE(host.flagsByAddressAreTheRequests);
    EXPECT_TRUE(host.prepareSawNullPointers);
    EXPECT_TRUE(host.finishSawPrepared);
}

// A 4 × 3 picture at 8 bits: writes 1 header (4 bytes), 2 entry (89), 3 DIB header (40),
// 4 colour table (1024), 5 to 7 the rows (4 each), 1169 bytes in all. A short write moves half
// of what it was asked.
// How one failure is brought about.
struct Arrangement {
    int32_t bits = 8;
    int32_t height = 3;
    // A positive answer, 1 or 2 alike, lets the save go on. Zero or a negative one ends it before
    // a file is made and becomes the result of the save.
    int32_t prepareResult = 1;
    // The kind of kernel call to fail and which one, counted from 1: {KRN_FAULT_WRITE, 2} hits the
    // directory entry.
    std::optional<std::pair<KernelFault, uint32_t>> fault{};
    // Counted from 0, unlike the fault: {1, 0} refuses the second row with the answer 0.
    std::optional<std::pair<size_t, int32_t>> rowRefusal{};  // GetRow call, its answer
    // Left unset, this and the height below keep the host's own values; set, they make the
    // converted bitmap disagree with the picture in order to reach the size checks.
    std::optional<int32_t> convertedBytesPerLine{};
    std::optional<int32_t> convertedHeight{};
};

struct FailureCase {
    const char* name;
    FilterResult result;
    std::vector<std::string> calls;
    // A size of 0 is different from none: the file was created but nothing reached the disk.
    std::optional<uintmax_t> fileSize;  // none: no file was made
    Arrangement arrange;
};

TEST_F(SaveTest, EveryFailureFinishesOnceAndLeavesNothingOpen)
{
    const auto all = wholeSave(8, {0, 1, 2});
    // 100 rows of 1024 bytes after 1157 bytes of headers and table make 103557, so one flush of
    // 65536 happens during the rows and 38021 bytes are left for the close.
    const auto hundredRows = wholeSave(8, firstRows(100));
    // A refused depth is turned down before PrepareCallback, so FinishCallback is not owed either.
    const auto none = std::vector<std::string>{};
    const auto prepared = std::vector<std::string>{"prepare 8", "finish"};
    // File sizes add the complete writes to half of the failing one. Half of the 89-byte entry
    // rounds down to 44, giving 4 + 44; the last row fails after 1157 + 2 × 4 = 1165 bytes and
    // leaves 2 more.
    const FailureCase cases[] = {
        {"depth 2", FILTER_ERR_BPP, none, {}, {.bits = 2}},
        {"depth 0", FILTER_ERR_BPP, none, {}, {.bits = 0}},
        {"depth 48", FILTER_ERR_BPP, none, {}, {.bits = 48}},
        {"prepare answers 0", 0, prepared, {}, {.prepareResult = 0}},
        {"prepare answers -1234", -1234, prepared, {}, {.prepareResult = -1234}},
        {"prepare answers a count", FILTER_OK, all, 1169, {.prepareResult = 2}},
        {"create fails", FILTER_ERR_CREATE, prepared, {}, {.fault = {{KRN_FAULT_OPEN, 1}}}},
        {"header short", FILTER_ERR_CREATE, prepared, 2, {.fault = {{KRN_FAULT_WRITE, 1}}}},
        {"entry short", FILTER_ERR_WRITE, prepared, 4 + 44, {.fault = {{KRN_FAULT_WRITE, 2}}}},
        {"DIB header short", FILTER_ERR_WRITE, prepared, 93 + 20, {.fault = {{KRN_FAULT_WRITE, 3}}}},
        {"colour table short", FILTER_ERR_WRITE, prepared, 133 + 512, {.fault = {{KRN_FAULT_WRITE, 4}}}},
        {"first row short", FILTER_ERR_WRITE, wholeSave(8, {0}), 1157 + 2, {.fault = {{KRN_FAULT_WRITE, 5}}}},
        {"last row short", FILTER_ERR_WRITE, all, 1165 + 2, {.fault = {{KRN_FAULT_WRITE, 7}}}},
        {"row refused with 0", 0, wholeSave(8, {0, 1}), 1161, {.rowRefusal = {{1, 0}}}},
        {"row refused with -77", -77, wholeSave(8, {0}), 1157, {.rowRefusal = {{0, -77}}}},
        // Every write went into the kernel's buffer; the disk refuses it when the close flushes,
        // and the save must not report success.
        {"disk full at the close", FILTER_ERR_WRITE, all, 0, {.fault = {{KRN_FAULT_FLUSH, 1}}}},
        // 100 rows of 1024 bytes: the first 64 KiB reach the disk while rows are written, the
        // rest only at the close, which the disk refuses.
        {"disk full at the last flush",
         FILTER_ERR_WRITE,
         hundredRows,
         65536,
         {.height = 100, .fault = {{KRN_FAULT_FLUSH, 2}}, .convertedBytesPerLine = 1024}},
        // 65536 rows of 65536 bytes: 4 GiB of rows, more than a directory entry can record.
        {"DIB beyond a 32-bit length",
         FILTER_ERR_CREATE,
         prepared,
         {},
         {.convertedBytesPerLine = 65536, .convertedHeight = 65536}},
        {"negative row length", FILTER_ERR_CREATE, prepared, {}, {.convertedBytesPerLine = -4}},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Arrangement& a = c.arrange;
        // A file left by the previous case would spoil the check on whether this one made a file.
        // Removing a path that does not exist is no error.
        std::filesystem::remove(out());
        RecordingSaveHost host(4, a.height);
        host.prepareResult = a.prepareResult;
        host.convertedBytesPerLine = a.convertedBytesPerLine;
        host.convertedHeight = a.convertedHeight;
        if (a.rowRefusal) host.refuseRow(a.rowRefusal->first, a.rowRefusal->second);
        if (a.fault) krnFailNth(a.fault->first, a.fault->second);

        EXPECT_EQ(host.save(out(), a.bits), c.result);
        // Cleared straight after the save, so that a fault that did not fire cannot strike the
        // next case.
        krnClearFaults();

        EXPECT_EQ(host.calls, c.calls);
        // Holds for refused depths too, so the mark is made before the depth is checked.
        EXPECT_TRUE(host.request.Flags & SAVE_FLAG_ENTERED);
        // Without callbacks the host has recorded nothing about them to check.
        if (!host.calls.empty()) {
            EXPECT_TRUE(host.prepareSawNullPointers);
            EXPECT_TRUE(host.finishSawPrepared);
        }
        EXPECT_EQ(std::filesystem::exists(out()), c.fileSize.has_value());
        if (c.fileSize) {
            EXPECT_EQ(std::filesystem::file_size(out()), *c.fileSize);
        }
        expectAllReleased();
    }
}

TEST_F(SaveTest, ANullFileNameCannotBeCreated)
{
    RecordingSaveHost host(2, 2);
    // The cast picks the const char* form of save, since a filesystem path cannot be built from a
    // null pointer. The name matters first at the create, after PrepareCallback, so the calls are
    // those of a failed create.
    EXPECT_EQ(host.save(static_cast<const char*>(nullptr), 24), FILTER_ERR_CREATE);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"prepare 24", "finish"}));
    expectAllReleased();
}
