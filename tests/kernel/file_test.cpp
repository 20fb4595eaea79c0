/*
 * Checks the kernel's file calls against real files: how flags and permissions map to the system,
 * how handles are numbered and reused, and how buffering stays invisible to a caller. A handle has
 * one position shared by reads, writes and seeks, while its buffer reads ahead and holds writes
 * back. The tests therefore compare three things: the counts and bytes the calls return, the bytes
 * already in the file, and the number of system reads spent. Armed flush faults show where a
 * delayed write failure finally surfaces.
 */
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <thread>

#include "kernel_fixture.h"

namespace {

using FileTest = KernelTest;

#if defined(_WIN32)
// Windows keeps one read-only attribute in place of a mode, and has no umask.
bool isWritable(const std::string& path)
{
    using std::filesystem::perms;
    return (std::filesystem::status(path).permissions() & perms::owner_write) != perms::none;
}
#else
// The umask can only be read by setting it, so it is set to 0 and put straight back. It belongs to
// the whole process: a file created by another thread between the two calls would get no mask.
mode_t currentUmask()
{
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

mode_t modeOf(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0);
    // st_mode also carries the file type, which the mask drops so that only the permission bits
    // are compared.
    return status.st_mode & 0777;
}
#endif

// Makes a single krnWrite call without retrying and returns its count, so that tests can see a
// write come up short.
uint32_t writeAll(int32_t handle, const std::vector<uint8_t>& bytes)
{
    return krnWrite(handle, bytes.data(), uint32_t(bytes.size()));
}

TEST_F(FileTest, CreatedFilesAreWritableUnlessThePermissionSaysReadOnly)
{
    struct Case {
        int32_t permission;
        mode_t mode;
    };
    for (Case c :
         {Case{KRN_S_IWRITE, 0666}, Case{KRN_S_IREAD | KRN_S_IWRITE, 0666}, Case{KRN_S_IREAD, 0444}}) {
        std::string name = path("created_" + std::to_string(c.permission));
        // The permission governs later opens, not this one, so opening for writing succeeds even
        // when it creates a read-only file.
        int32_t handle = krnOpen(name.c_str(), SAVE_FLAGS, c.permission);
        ASSERT_GE(handle, 0);
        EXPECT_EQ(krnClose(handle), KRN_OK);
#if defined(_WIN32)
        EXPECT_EQ(isWritable(name), (c.mode & 0200) != 0) << c.permission;
        // A read-only file cannot be deleted with the folder.
        std::filesystem::permissions(name, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
#else
        // The system takes the umask out of the requested mode. With a umask of 022, 0666 becomes
        // 0644 and 0444 stays as it is.
        EXPECT_EQ(modeOf(name), c.mode & ~currentUmask()) << c.permission;
#endif
    }
}

TEST_F(FileTest, SaveFlagsTruncateAndLoadFlagsOnlyRead)
{
    writeBytes("file", patternBytes(100));
    int32_t save = krnOpen(path("file").c_str(), SAVE_FLAGS, SAVE_PERMISSION);
    ASSERT_GE(save, 0);
    EXPECT_TRUE(readBytes("file").empty()) << "the open truncated the file";
    EXPECT_EQ(writeAll(save, {1, 2, 3}), 3u);
    EXPECT_EQ(krnClose(save), KRN_OK);

    int32_t load = krnOpen(path("file").c_str(), LOAD_FLAGS, LOAD_PERMISSION);
    ASSERT_GE(load, 0);
    EXPECT_EQ(writeAll(load, {9, 9}), 0u) << "a read-only handle cannot write";
    uint8_t back[4] = {};
    // Four bytes are asked for and three exist, so the end of the file shows as a short count, not
    // as an error.
    EXPECT_EQ(krnRead(load, back, 4), 3u);
    EXPECT_EQ(krnClose(load), KRN_OK);
    EXPECT_EQ(readBytes("file"), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(FileTest, OtherFlagsMapToTheirSystemMeanings)
{
    writeBytes("file", {1, 2, 3, 4});
    std::string name = path("file");

    // Without truncate, writing starts over the old bytes; append writes after them.
    int32_t update = krnOpen(name.c_str(), KRN_O_BINARY | KRN_O_RDWR, 0);
    ASSERT_GE(update, 0);
    EXPECT_EQ(writeAll(update, {7}), 1u);
    EXPECT_EQ(krnClose(update), KRN_OK);
    int32_t append = krnOpen(name.c_str(), KRN_O_BINARY | KRN_O_WRONLY | KRN_O_APPEND, 0);
    ASSERT_GE(append, 0);
    EXPECT_EQ(writeAll(append, {8}), 1u);
    EXPECT_EQ(krnClose(append), KRN_OK);
    // The update replaced the first byte and left the rest, giving 7, 2, 3, 4; the append then
    // added 8 after them without a seek.
    EXPECT_EQ(readBytes("file"), (std::vector<uint8_t>{7, 2, 3, 4, 8}));

    // A write-only handle cannot read.
    int32_t writeOnly = krnOpen(name.c_str(), KRN_O_WRONLY, 0);
    ASSERT_GE(writeOnly, 0);
    uint8_t byte = 0;
    EXPECT_EQ(krnRead(writeOnly, &byte, 1), 0u);
    EXPECT_EQ(krnClose(writeOnly), KRN_OK);

    const int32_t exclusive = KRN_O_RDWR | KRN_O_CREAT | KRN_O_EXCL;
    EXPECT_LT(krnOpen(name.c_str(), exclusive, KRN_S_IWRITE), 0) << "the file exists";
    EXPECT_LT(krnOpen(path("missing").c_str(), LOAD_FLAGS, LOAD_PERMISSION), 0);
    EXPECT_LT(krnOpen(name.c_str(), KRN_O_WRONLY | KRN_O_RDWR, 0), 0) << "no such access mode";
    EXPECT_LT(krnOpen(nullptr, LOAD_FLAGS, LOAD_PERMISSION), 0);
}

TEST_F(FileTest, HandlesAreSmallAndReusedAfterClose)
{
    writeBytes("file", {1});
    std::string file = path("file");
    const char* name = file.c_str();
    int32_t first = krnOpen(name, LOAD_FLAGS, LOAD_PERMISSION);
    int32_t second = krnOpen(name, LOAD_FLAGS, LOAD_PERMISSION);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(krnOpenCounts().Files, 2);
    EXPECT_EQ(krnClose(first), KRN_OK);
    // The number just closed is handed out again, so a handle kept after its close may come to
    // mean a different file.
    EXPECT_EQ(krnOpen(name, LOAD_FLAGS, LOAD_PERMISSION), first);
    EXPECT_EQ(krnClose(first), KRN_OK);
    EXPECT_EQ(krnClose(second), KRN_OK);

    // A closed handle, and one that never was, are refused without harm.
    uint8_t byte = 0;
    // Reads and writes report a bad handle as a count of 0, which looks the same as the end of a
    // file; seek and close return an error code. 1 << 20 lies far above the number of handles the
    // full-table test allows.
    for (int32_t bad : {first, -1, 1 << 20}) {
        EXPECT_EQ(krnRead(bad, &byte, 1), 0u) << bad;
        EXPECT_EQ(krnWrite(bad, &byte, 1), 0u) << bad;
        EXPECT_EQ(krnSeek(bad, 0, KRN_SEEK_SET), KRN_ERR_ARGUMENT) << bad;
        EXPECT_EQ(krnClose(bad), KRN_ERR_ARGUMENT) << bad;
    }
}

TEST_F(FileTest, AFullTableRefusesToOpenUntilAHandleCloses)
{
    writeBytes("file", {1});
    std::string name = path("file");
    std::vector<int32_t> handles;
    // The size of the table is not fixed by this test: 2000 only keeps the loop finite and has to
    // stay above it.
    for (int i = 0; i < 2000; ++i) {
        int32_t handle = krnOpen(name.c_str(), LOAD_FLAGS, LOAD_PERMISSION);
        if (handle < 0) {
            break;
        }
        handles.push_back(handle);
    }
    ASSERT_FALSE(handles.empty());
    EXPECT_LT(handles.size(), 2000u) << "the table has no end";
    // With the table full, the handle closed here is the only free one, so the next open must
    // return it. That also keeps the list right for the closing loop below, where each number is
    // closed once.
    int32_t freed = handles[handles.size() / 2];
    EXPECT_EQ(krnClose(freed), KRN_OK);
    EXPECT_EQ(krnOpen(name.c_str(), LOAD_FLAGS, LOAD_PERMISSION), freed);
    for (int32_t handle : handles) {
        EXPECT_EQ(krnClose(handle), KRN_OK);
    }
}

TEST_F(FileTest, SeekingPastTheEndMakesTheNextReadShort)
{
    writeBytes("file", patternBytes(10));
    int32_t handle = krnOpen(path("file").c_str(), LOAD_FLAGS, LOAD_PERMISSION);
    uint8_t bytes[4] = {};
    // Seeking beyond the end is not an error; only the read that follows shows it, by returning
    // nothing.
    EXPECT_EQ(krnSeek(handle, 100, KRN_SEEK_SET), KRN_OK);
    EXPECT_EQ(krnRead(handle, bytes, 4), 0u);
    EXPECT_EQ(krnSeek(handle, 8, KRN_SEEK_SET), KRN_OK);
    EXPECT_EQ(krnRead(handle, bytes, 4), 2u);
    EXPECT_EQ(bytes[0], 8);
    EXPECT_EQ(bytes[1], 9);

    // Relative seeks count from where the caller is, not from how far the buffer read ahead.
    EXPECT_EQ(krnSeek(handle, 2, KRN_SEEK_SET), KRN_OK);
    EXPECT_EQ(krnRead(handle, bytes, 1), 1u);
    // The one-byte read at 2 left the caller at 3, so 3 more gives 6. The buffer has already taken
    // in more of the file, and counting from the system's position would land elsewhere.
    EXPECT_EQ(krnSeek(handle, 3, KRN_SEEK_CUR), KRN_OK);
    EXPECT_EQ(krnRead(handle, bytes, 1), 1u);
    EXPECT_EQ(bytes[0], 6);
    EXPECT_EQ(krnSeek(handle, 0, KRN_SEEK_END), KRN_OK);
    EXPECT_EQ(krnRead(handle, bytes, 1), 0u);
    EXPECT_EQ(krnSeek(handle, 0, 3), KRN_ERR_ARGUMENT) << "no such origin";
    EXPECT_EQ(krnClose(handle), KRN_OK);
}

TEST_F(FileTest, RowSizedReadsAreServedFromTheBuffer)
{
    constexpr uint32_t ROW = 1000;
    constexpr uint32_t ROWS = 300;
    std::vector<uint8_t> contents = patternBytes(ROW * ROWS);
    writeBytes("file", contents);
    int32_t handle = krnOpen(path("file").c_str(), LOAD_FLAGS, LOAD_PERMISSION);

    uint64_t before = krnSystemReadCount();
    std::vector<uint8_t> back(contents.size());
    for (uint32_t row = 0; row < ROWS; ++row) {
        ASSERT_EQ(krnRead(handle, back.data() + row * ROW, ROW), ROW) << row;
    }
    uint64_t calls = krnSystemReadCount() - before;
    EXPECT_EQ(back, contents);
    // 300 rows of 1000 bytes are 300,000 bytes. With a first fill of 4096 bytes and later ones of
    // 65536, as in the seek test below, that takes six fills; the limit of 10 leaves some room but
    // would catch a system read for each row.
    EXPECT_LE(calls, 10u) << "300 rows cost " << calls << " system reads";

    // One read larger than the buffer goes to the system at once.
    EXPECT_EQ(krnSeek(handle, 0, KRN_SEEK_SET), KRN_OK);
    before = krnSystemReadCount();
    // Cleared so that the comparison cannot pass on bytes left over from the row reads.
    std::fill(back.begin(), back.end(), 0);
    EXPECT_EQ(krnRead(handle, back.data(), uint32_t(back.size())), back.size());
    EXPECT_EQ(back, contents);
    EXPECT_LE(krnSystemReadCount() - before, 2u);
    EXPECT_EQ(krnClose(handle), KRN_OK);
}

// A header and directory are read with a seek before each part: parts still in the buffer come
// from it, and every read, in the buffer or not, gets the bytes at the caller's position.
TEST_F(FileTest, SeeksInsideTheBufferReadFromItAndKeepThePosition)
{
    // Three whole buffers of 65536 bytes and a tail of 100, so the steps can cross buffer ends and
    // still reach a partial last fill.
    constexpr uint32_t SIZE = 3 * 65536 + 100;
    std::vector<uint8_t> contents = patternBytes(SIZE);
    writeBytes("file", contents);
    int32_t handle = krnOpen(path("file").c_str(), LOAD_FLAGS, LOAD_PERMISSION);
    std::vector<uint8_t> bytes(SIZE);

    // Each step: where to seek (origin, offset), then how many bytes to read from there.
    const struct {
        int32_t origin;
        uint32_t offset;
        uint32_t count;
        uint64_t systemReads;  // at most, for this step
    } steps[] = {
        {KRN_SEEK_SET, 0, 4, 1},   // the first fill, 4 KiB
        {KRN_SEEK_SET, 4, 89, 0},  // the rest of the header, in the buffer
        {KRN_SEEK_SET, 93, 40, 0},
        {KRN_SEEK_SET, 0, 4, 0},       // back to the start, still in the buffer
        {KRN_SEEK_CUR, 10, 6, 0},      // from 4 on by 10
        {KRN_SEEK_SET, 4090, 12, 1},   // runs past the first fill into a whole buffer from 4096
        {KRN_SEEK_SET, 69620, 20, 1},  // runs past that buffer's end at 69632 into the next
        {KRN_SEEK_SET, 69640, 4, 0},   // in the buffer refilled from 69632
        {KRN_SEEK_SET, 65530, 12, 1},  // behind the buffer: a whole one from there
        {KRN_SEEK_SET, 65540, 4, 0},
        {KRN_SEEK_SET, 100, 140000, 2},  // behind the buffer, then a read larger than it
        {KRN_SEEK_SET, 65600, 8, 1},     // after that large read the old buffer is not trusted
        {KRN_SEEK_CUR, 0, 8, 0},
        {KRN_SEEK_END, 0, 4, 1},         // nothing beyond the end, as the system says
        {KRN_SEEK_SET, SIZE - 3, 8, 2},  // the last bytes, then the end
    };
    // The test's own record of where the caller should be, kept apart from the kernel so that
    // relative seeks can be checked against it.
    uint64_t position = 0;
    for (size_t i = 0; i < std::size(steps); ++i) {
        const auto& step = steps[i];
        // Taken before the seek, so a system read made by the seek itself would count against the
        // step as well.
        uint64_t before = krnSystemReadCount();
        ASSERT_EQ(krnSeek(handle, step.offset, step.origin), KRN_OK) << "step " << i;
        position = step.origin == KRN_SEEK_SET   ? step.offset
                   : step.origin == KRN_SEEK_CUR ? position + step.offset
                                                 : SIZE;
        // The bytes wanted or those left, whichever is fewer. The inner minimum keeps the unsigned
        // subtraction from wrapping if a step seeks past the end. For the last step the position
        // is SIZE - 3, so 3 of the 8 bytes are expected.
        uint32_t expected =
            uint32_t(std::min<uint64_t>(step.count, SIZE - std::min<uint64_t>(position, SIZE)));
        ASSERT_EQ(krnRead(handle, bytes.data(), step.count), expected) << "step " << i;
        EXPECT_TRUE(
            std::equal(bytes.begin(), bytes.begin() + expected, contents.begin() + std::ptrdiff_t(position)))
            << "step " << i;
        EXPECT_LE(krnSystemReadCount() - before, step.systemReads) << "step " << i;
        // Moves on by the bytes received, as the kernel must; the next KRN_SEEK_CUR step counts
        // from here. After 4 bytes read at 0, a relative seek of 10 leads to 14.
        position += expected;
    }
    EXPECT_EQ(krnClose(handle), KRN_OK);
}

TEST_F(FileTest, ReadsGatherPartialSystemReads)
{
#if defined(_WIN32)
    GTEST_SKIP() << "the runtime's _open makes no named pipe to deliver a file in parts";
#else
    std::string name = path("pipe");
    ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
    std::vector<uint8_t> contents = patternBytes(300);
    // Opening a named pipe blocks until the other end is opened too, so the writer needs a thread
    // of its own.
    std::thread writer([&] {
        std::ofstream out(name, std::ios::binary);
        for (size_t part = 0; part < 3; ++part) {
            out.write(reinterpret_cast<const char*>(contents.data() + part * 100), 100);
            // Flushing and then pausing sends the parts separately, so a single system read is
            // likely to return only 100 bytes. krnRead has to go on reading until it has all 300
            // or the input ends.
            out.flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    int32_t handle = krnOpen(name.c_str(), LOAD_FLAGS, LOAD_PERMISSION);
    std::vector<uint8_t> back(300);
    uint32_t got = krnRead(handle, back.data(), 300);
    // Joined before the checks, so the thread has finished with the contents and the pipe whatever
    // they find.
    writer.join();
    EXPECT_EQ(got, 300u);
    EXPECT_EQ(back, contents);
    EXPECT_EQ(krnClose(handle), KRN_OK);
#endif
}

TEST_F(FileTest, WritesReachTheFileAtSeekOrClose)
{
    int32_t handle = krnOpen(path("file").c_str(), SAVE_FLAGS, SAVE_PERMISSION);
    std::vector<uint8_t> contents = patternBytes(5000);
    for (size_t at = 0; at < contents.size(); at += 100) {
        ASSERT_EQ(krnWrite(handle, contents.data() + at, 100), 100u);
    }
    EXPECT_TRUE(readBytes("file").empty()) << "small writes wait in the buffer";
    EXPECT_EQ(krnSeek(handle, 0, KRN_SEEK_SET), KRN_OK);
    EXPECT_EQ(readBytes("file"), contents) << "a seek sends pending writes out";

    // The seek left the position at 0, so these two bytes replace the first two of the 5000, and
    // the close is what sends them out.
    EXPECT_EQ(writeAll(handle, {0xEE, 0xEE}), 2u);
    EXPECT_EQ(krnClose(handle), KRN_OK);
    contents[0] = contents[1] = 0xEE;
    EXPECT_EQ(readBytes("file"), contents);
}

TEST_F(FileTest, ReadingAndWritingOneHandleKeepOnePosition)
{
    writeBytes("file", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
    int32_t handle = krnOpen(path("file").c_str(), KRN_O_BINARY | KRN_O_RDWR, 0);
    uint8_t word[5] = {};
    EXPECT_EQ(krnRead(handle, word, 5), 5u);
    // The read may have buffered the whole 11-byte file, but the caller has only reached 5. The
    // write must go there and not where the system's position stands.
    EXPECT_EQ(writeAll(handle, {'_', '_'}), 2u) << "writes where the read stopped";
    uint8_t next = 0;
    EXPECT_EQ(krnRead(handle, &next, 1), 1u) << "reads after the pending write";
    // The two bytes written moved the position from 5 to 7, where the old text still has the 'o'
    // of "world".
    EXPECT_EQ(next, 'o');
    EXPECT_EQ(krnClose(handle), KRN_OK);
    EXPECT_EQ(readBytes("file"),
              (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', '_', '_', 'o', 'r', 'l', 'd'}));
}

TEST_F(FileTest, AFailedFlushIsReportedByCloseWhichStillCloses)
{
    int32_t handle = krnOpen(path("file").c_str(), SAVE_FLAGS, SAVE_PERMISSION);
    // The write reports success because it only reaches the buffer. A caller who ignores the
    // result of krnClose would never learn that the bytes were lost.
    EXPECT_EQ(writeAll(handle, {1, 2, 3}), 3u);
    krnFailNth(KRN_FAULT_FLUSH, 1);
    EXPECT_EQ(krnClose(handle), KRN_ERR_IO);
    // The handle is given up even though the flush failed, so closing again to retry is refused as
    // a bad handle.
    EXPECT_EQ(krnOpenCounts().Files, 0);
    EXPECT_EQ(krnClose(handle), KRN_ERR_ARGUMENT);
    EXPECT_TRUE(readBytes("file").empty());
}

TEST_F(FileTest, AFlushFailingDuringAWriteMakesThatWriteShort)
{
    std::vector<uint8_t> chunk = patternBytes(1000);
    // Without a fault: the write during which the buffer first goes to the file.
    int32_t probe = krnOpen(path("probe").c_str(), SAVE_FLAGS, SAVE_PERMISSION);
    int flushingWrite = 0;
    // Finds the buffer's limit by watching the file instead of assuming a size: the first write
    // after which the file is no longer empty is the one that flushed. The second part depends on
    // the same chunk size and flags to flush at the same write.
    for (int write = 1; write <= 1000 && flushingWrite == 0; ++write) {
        ASSERT_EQ(writeAll(probe, chunk), chunk.size());
        flushingWrite = readBytes("probe").empty() ? 0 : write;
    }
    EXPECT_EQ(krnClose(probe), KRN_OK);
    ASSERT_GT(flushingWrite, 1) << "earlier writes are only buffered";

    // With that flush refused, the same write comes up short and later ones write nothing.
    int32_t handle = krnOpen(path("file").c_str(), SAVE_FLAGS, SAVE_PERMISSION);
    krnFailNth(KRN_FAULT_FLUSH, 1);
    for (int write = 1; write < flushingWrite; ++write) {
        ASSERT_EQ(writeAll(handle, chunk), chunk.size()) << write;
    }
    EXPECT_LT(writeAll(handle, chunk), chunk.size());
    // Only one flush was armed to fail, yet the handle keeps the error: writes take nothing, and
    // seek and close both report KRN_ERR_IO. This stops later data from landing in the file after
    // a gap.
    EXPECT_EQ(writeAll(handle, chunk), 0u);
    EXPECT_EQ(krnSeek(handle, 0, KRN_SEEK_SET), KRN_ERR_IO);
    EXPECT_EQ(krnClose(handle), KRN_ERR_IO);
    EXPECT_TRUE(readBytes("file").empty());
}

}  // namespace
