// Every kernel test gets a temporary folder, starts with no faults armed, and must leave nothing
// open in the kernel or in the win32 library below it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/kernel/kernel_diagnostics.h"
#include "tests/support/platform_objects.h"
#include "tests/support/temp_folder.h"

class KernelTest : public testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fixture::makeTempFolder("kernel_tests_");
        platformBefore_ = fixture::platformObjects();
    }

    void TearDown() override
    {
        krnClearFaults();
        fixture::clearPlatformFaults();
        KernelCounts kernel = krnOpenCounts();
        EXPECT_EQ(kernel.Files, 0);
        EXPECT_EQ(kernel.Bitmaps, 0);
        EXPECT_EQ(kernel.DCs, 0);
#if defined(_WIN32)
        EXPECT_EQ(fixture::platformObjects(), platformBefore_);
#else
        Win32ObjectCounts win32 = win32ObjectCounts();
        EXPECT_EQ(win32.DCs, 0);
        EXPECT_EQ(win32.Bitmaps, 0);
        EXPECT_EQ(win32.Palettes, 0);
        EXPECT_EQ(win32.LocalBlocks, 0);
#endif
        std::filesystem::remove_all(folder_);
    }

    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    void writeBytes(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        std::ofstream out(path(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    std::vector<uint8_t> readBytes(const std::string& name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path folder_;
    fixture::PlatformObjects platformBefore_{};
};

#if defined(_WIN32)
// Real GDI counts no objects by kind, so on Windows the tests look at the objects themselves.
inline bool isLive(HGDIOBJ object) { return GetObjectType(object) != 0; }

// The DIB section a DC draws into; null when it holds a plain bitmap, as a new DC does.
inline HBITMAP dibSectionIn(HDC dc)
{
    auto selected = static_cast<HBITMAP>(GetCurrentObject(dc, OBJ_BITMAP));
    DIBSECTION section{};
    return GetObjectA(selected, sizeof section, &section) == int(sizeof section) ? selected : nullptr;
}
#endif

// Bytes 0, 1, 2, ... wrapping at 251, so that a misplaced byte shows.
inline std::vector<uint8_t> patternBytes(size_t count)
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(i % 251);
    }
    return bytes;
}

// The values the load and the save open their files with.
constexpr int32_t LOAD_FLAGS = KRN_O_BINARY;
constexpr int32_t LOAD_PERMISSION = KRN_S_IREAD;
constexpr int32_t SAVE_FLAGS = KRN_O_BINARY | KRN_O_RDWR | KRN_O_CREAT | KRN_O_TRUNC;
constexpr int32_t SAVE_PERMISSION = KRN_S_IWRITE;
