// Opening the built module by path, and probing files through it as a host does.
#include <gtest/gtest.h>

#include <cstring>

#include "host/kernel/kernel_diagnostics.h"
#include "host/toolkit/file_probe.h"
#include "host/toolkit/filter_module.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/toolkit_error.h"
#include "tests/support/clip_builder.h"

using namespace toolkit;

namespace {

using fixture::ClipBuilder;

void expectModuleError(const std::filesystem::path& path, const std::string& says)
{
    try {
        FilterModule module(path);
        ADD_FAILURE() << path << " loaded";
    } catch (const ToolkitError& error) {
        EXPECT_EQ(error.code(), HOST_ERR_MODULE);
        EXPECT_NE(std::string(error.what()).find(says), std::string::npos) << error.what();
    }
}

TEST(FilterModule, NamesWhyAModuleCannotBeUsed)
{
    fixture::TempDir dir;
    expectModuleError(dir.path() / "missing.so", "missing.so");
    expectModuleError(dir.write("not-a-library.so", {'h', 'i'}), "cannot load the filter module");
    // A real library without the filter's entry points: the Linux host looks for DllMain first,
    // the Windows one leaves DllMain to the loader and looks up fltInfo by its ordinal.
#if defined(_WIN32)
    expectModuleError(KERNEL_PATH, "no entry point fltInfo (ordinal 100)");
#else
    expectModuleError(KERNEL_PATH, "no entry point DllMain");
#endif
}

TEST(FileProbe, DescribesTheFirstPictureAndListsTheWholeDirectory)
{
    const FilterModule module(MODULE_PATH);
    fixture::TempDir dir;
    const auto file = dir.write("a.clp", ClipBuilder()
                                             .add(7, {1, 2}, "OEM Text")
                                             .addDib({.width = 32, .height = 24, .bitCount = 8})
                                             .addDib({.width = 5, .height = 5, .bitCount = 24})
                                             .build());
    const ProbeReport report = probeFile(module, file);
    ASSERT_EQ(report.result, FILTER_OK);
    EXPECT_EQ(report.info.Format, FILE_TYPE_CLIP);
    EXPECT_EQ(report.info.Width, 32);
    EXPECT_EQ(report.info.Height, 24);
    EXPECT_EQ(report.info.BitsPerPixel, 8);
    EXPECT_EQ(report.info.ImageSize, 32u * 24);
    EXPECT_STREQ(report.info.Compression, "None");
    EXPECT_TRUE(report.directory.complete());
    EXPECT_EQ(report.directory.entries.size(), 3u);
    EXPECT_EQ(krnOpenCounts().Files, 0);
}

TEST(FileProbe, ReportsFailuresWithTheirCode)
{
    const FilterModule module(MODULE_PATH);
    fixture::TempDir dir;
    const ProbeReport foreign =
        probeFile(module, dir.write("b.clp", ClipBuilder().identifier(0x4D42).build()));
    EXPECT_EQ(foreign.result, FILTER_ERR_FORMAT);
    EXPECT_FALSE(foreign.directory.isClipFile);
    EXPECT_EQ(foreign.failureText(), "not a clipboard file, or nothing in it can be decoded");

    // A later Windows's clipboard file is named for what it is.
    const ProbeReport later =
        probeFile(module, dir.write("nt.clp", ClipBuilder().identifier(0xC351).build()));
    EXPECT_EQ(later.result, FILTER_ERR_FORMAT);
    EXPECT_EQ(
        later.failureText(),
        "a clipboard file of a later Windows (identifier 0xC351); only Windows 3.x ones (0xC350) are read");
    // The second module reads that layout, so there the file simply holds nothing it draws.
    const FilterModule second(SECOND_MODULE_PATH);
    const ProbeReport laterRead = probeFile(second, dir.path() / "nt.clp");
    EXPECT_EQ(laterRead.result, FILTER_ERR_FORMAT);
    EXPECT_EQ(laterRead.failureText(), "not a clipboard file, or nothing in it can be decoded");

    const ProbeReport textless =
        probeFile(module, dir.write("c.clp", ClipBuilder().add(2, {}).add(3, {}).build()));
    EXPECT_EQ(textless.result, FILTER_ERR_FORMAT);
    EXPECT_TRUE(textless.directory.complete());

    const ProbeReport missing = probeFile(module, dir.path() / "none.clp");
    EXPECT_EQ(missing.result, HOST_ERR_OPEN);
    EXPECT_EQ(missing.failureText(), "cannot open the file: " + std::string(std::strerror(ENOENT)));
    EXPECT_EQ(krnOpenCounts().Files, 0);
}

}  // namespace
