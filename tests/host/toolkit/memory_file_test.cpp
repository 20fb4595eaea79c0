// The in-memory file that hosts handed bytes or a stream load from: what goes in is what the
// module reads, by name, and the limit holds however the bytes arrive.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>

#include "host/toolkit/file_probe.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/memory_file.h"
#include "host/toolkit/picture_loader.h"
#include "host/toolkit/toolkit_error.h"
#include "tests/support/clip_builder.h"

using namespace toolkit;

namespace {

using fixture::Bytes;

Bytes contents(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes counting(size_t size)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

// A pipe's two ends, as the C runtime numbers them, for input that comes in pieces.
#if defined(_WIN32)
int openPipe(int ends[2]) { return _pipe(ends, 1 << 16, _O_BINARY); }
int writeSome(int descriptor, const uint8_t* bytes, size_t count)
{
    return _write(descriptor, bytes, static_cast<unsigned>(count));
}
void closeDescriptor(int descriptor) { _close(descriptor); }
bool underWine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }
#else
int openPipe(int ends[2]) { return pipe(ends); }
ssize_t writeSome(int descriptor, const uint8_t* bytes, size_t count)
{
    return write(descriptor, bytes, count);
}
void closeDescriptor(int descriptor) { close(descriptor); }
#endif

int32_t thrownCode(auto&& call)
{
    try {
        call();
    } catch (const ToolkitError& e) {
        return e.code();
    }
    return 0;
}

TEST(MemoryFile, ReadsBackWhatWentInFromTheStartOnEveryOpen)
{
    const Bytes bytes = counting(200000);  // several chunks
    MemoryFile file = MemoryFile::fromBytes(std::span(bytes).first(1000));
    file.append(std::span(bytes).subspan(1000));
    EXPECT_EQ(file.size(), bytes.size());
    EXPECT_EQ(contents(file.path()), bytes);
    EXPECT_EQ(contents(file.path()), bytes);  // a second open does not start where the first ended
}

TEST(MemoryFile, LivesInMemoryAndGoesWithItsOwner)
{
    std::filesystem::path path;
    {
        const MemoryFile file = MemoryFile::fromBytes(counting(10));
        path = file.path();
#if defined(_WIN32)
        // A temporary file, which the system keeps in its cache rather than writing it out. Wine
        // keeps no such attribute for a file on a Unix file system, so there only its going is seen.
        const DWORD attributes = GetFileAttributesW(path.c_str());
        ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
        if (!underWine()) {
            EXPECT_NE(attributes & FILE_ATTRIBUTE_TEMPORARY, 0u);
        }
#else
        // A memfd names itself "/memfd:NAME (deleted)": no disk holds it.
        EXPECT_EQ(std::filesystem::read_symlink(path).string().rfind("/memfd:", 0), 0u);
#endif
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(MemoryFile, MovedFileKeepsItsBytes)
{
    MemoryFile first = MemoryFile::fromBytes(counting(100));
    MemoryFile second = std::move(first);
    EXPECT_EQ(contents(second.path()), counting(100));
    first = MemoryFile::fromBytes(counting(5));
    EXPECT_EQ(contents(first.path()), counting(5));
}

// Every way in takes exactly the limit and refuses one byte more.
TEST(MemoryFile, TakesUpToItsLimitAndNoMore)
{
    constexpr uint64_t limit = 100000;
    for (const size_t size : {size_t{0}, size_t{limit}, size_t{limit} + 1}) {
        SCOPED_TRACE(size);
        const Bytes bytes = counting(size);
        const int32_t expected = size > limit ? HOST_ERR_TOO_LARGE : 0;

        EXPECT_EQ(thrownCode([&] { MemoryFile::fromBytes(bytes, limit); }), expected);

        std::istringstream stream(std::string(bytes.begin(), bytes.end()));
        MemoryFile fromStream(limit);
        EXPECT_EQ(thrownCode([&] { fromStream.appendAll(stream); }), expected);

        int ends[2];
        ASSERT_EQ(openPipe(ends), 0);
        std::thread writer([&] {
            for (size_t at = 0; at < bytes.size();) {
                const auto n = writeSome(ends[1], bytes.data() + at, bytes.size() - at);
                if (n <= 0) break;
                at += static_cast<size_t>(n);
            }
            closeDescriptor(ends[1]);
        });
        MemoryFile fromPipe(limit);
        EXPECT_EQ(thrownCode([&] { fromPipe.appendAll(ends[0]); }), expected);
        closeDescriptor(ends[0]);
        writer.join();

        if (expected == 0) {
            EXPECT_EQ(contents(fromStream.path()), bytes);
            EXPECT_EQ(contents(fromPipe.path()), bytes);
        }
    }
}

TEST(MemoryFile, RefusedAppendAddsNothing)
{
    MemoryFile file(10);
    file.append(counting(8));
    EXPECT_EQ(thrownCode([&] { file.append(counting(3)); }), HOST_ERR_TOO_LARGE);
    EXPECT_EQ(file.size(), 8u);
    file.append(counting(2));
    EXPECT_EQ(contents(file.path()).size(), 10u);
}

#if !defined(_WIN32)
TEST(MemoryFile, EndlessInputStopsAtTheLimit)
{
    const int zeros = open("/dev/zero", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(zeros, 0);
    MemoryFile file(1 << 20);
    EXPECT_EQ(thrownCode([&] { file.appendAll(zeros); }), HOST_ERR_TOO_LARGE);
    close(zeros);
    EXPECT_LE(file.size(), uint64_t{1} << 20);
}
#endif

TEST(MemoryFile, ReadErrorIsReportedWithTheReason)
{
    MemoryFile file;
    try {
        file.appendAll(-1);
        FAIL() << "reading a closed descriptor succeeded";
    } catch (const ToolkitError& e) {
        EXPECT_EQ(e.code(), HOST_ERR_OPEN);
        EXPECT_NE(std::string(e.what()).find("Bad file descriptor"), std::string::npos) << e.what();
    }
}

// The module opens the file by its name like one on disk, while the MemoryFile holds it, and
// finds the same picture; it closes what it opened, so the file still goes with its owner. The
// module is the one the plug-ins load, which reads every sample.
TEST(MemoryFile, ModuleLoadsTheSamePictureAsFromDisk)
{
    const FilterModule module(SECOND_MODULE_PATH);
    for (const auto& sample : std::filesystem::directory_iterator(SAMPLES_DIR)) {
        SCOPED_TRACE(sample.path().string());
        const ProbeReport onDisk = probeFile(module, sample.path());
        ASSERT_EQ(onDisk.result, FILTER_OK);
        std::ifstream in(sample.path(), std::ios::binary);
        auto held = std::make_optional<MemoryFile>();
        MemoryFile& file = *held;
        file.appendAll(in);
        const ProbeReport inMemory = probeFile(module, file.path());
        ASSERT_EQ(inMemory.result, FILTER_OK);
        EXPECT_EQ(inMemory.xPelsPerMeter, onDisk.xPelsPerMeter);
        const Picture expected = loadPicture(module, sample.path(), onDisk);
        const Picture loaded = loadPicture(module, file.path(), inMemory);
        EXPECT_EQ(loaded.width, expected.width);
        EXPECT_EQ(loaded.height, expected.height);
        EXPECT_EQ(loaded.bitsPerPixel, expected.bitsPerPixel);
        EXPECT_EQ(loaded.rows, expected.rows);
        EXPECT_EQ(loaded.palette, expected.palette);
        const std::filesystem::path path = file.path();
        held.reset();
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

}  // namespace
