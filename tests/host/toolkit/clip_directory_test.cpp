// Listing a clipboard file's directory through a kernel handle.
#include <gtest/gtest.h>

#include "clip/clip_formats.h"
#include "clip/text_encoding.h"
#include "host/kernel/kernel_diagnostics.h"
#include "host/toolkit/clip_directory.h"
#include "host/toolkit/kernel_file.h"
#include "tests/support/clip_builder.h"

using namespace toolkit;

namespace {

using fixture::ClipBuilder;

ClipDirectory listDirectory(const fixture::Bytes& bytes)
{
    fixture::TempDir dir;
    const KernelFile file(dir.write("a.clp", bytes));
    EXPECT_TRUE(file.isOpen());
    return readClipDirectory(file);
}

TEST(ClipDirectory, ListsEveryEntryWithItsStoredName)
{
    auto bytes = ClipBuilder()
                     .add(0xC123, {1, 2, 3}, "Rich Text Format")
                     .addDib({.width = 2, .height = 2, .bitCount = 8})
                     .add(2, {}, std::string(CLIP_FORMAT_NAME_SIZE - 1, 'n'))
                     .build();
    bytes[4 + 2 * 89 + 10 + CLIP_FORMAT_NAME_SIZE - 1] = 'n';  // the third name fills its field, no NUL
    const ClipDirectory directory = listDirectory(bytes);
    EXPECT_TRUE(directory.complete());
    ASSERT_EQ(directory.entries.size(), 3u);
    EXPECT_EQ(directory.entries[0].FormatCode, 0xC123);
    EXPECT_EQ(directory.entries[0].DataLength, 3u);
    EXPECT_EQ(directory.entries[0].DataOffset, 4u + 3 * 89);
    EXPECT_EQ(fieldText(directory.entries[0].FormatName), "Rich Text Format");
    EXPECT_EQ(directory.entries[1].FormatCode, CF_DIB);
    EXPECT_EQ(fieldText(directory.entries[1].FormatName), "DIB Bitmap");
    EXPECT_EQ(fieldText(directory.entries[2].FormatName), std::string(CLIP_FORMAT_NAME_SIZE, 'n'));
}

TEST(ClipDirectory, SaysWhenTheDirectoryIsCutShort)
{
    auto bytes = ClipBuilder().storedEntryCount(3).add(7, {}).add(8, {}).build();
    bytes.resize(4 + 89 + 50);  // the second entry is cut too
    const ClipDirectory directory = listDirectory(bytes);
    EXPECT_TRUE(directory.isClipFile);
    EXPECT_FALSE(directory.complete());
    EXPECT_EQ(directory.entryCount, 3);
    ASSERT_EQ(directory.entries.size(), 1u);
    EXPECT_EQ(directory.entries[0].FormatCode, 7);
}

TEST(ClipDirectory, ForeignShortAndEmptyFiles)
{
    EXPECT_FALSE(listDirectory(ClipBuilder().identifier(0xC351).add(8, {}).build()).isClipFile);
    EXPECT_FALSE(listDirectory({0x50, 0xC3}).isClipFile);
    const ClipDirectory empty = listDirectory(ClipBuilder().build());
    EXPECT_TRUE(empty.complete());
    EXPECT_TRUE(empty.entries.empty());
    EXPECT_EQ(krnOpenCounts().Files, 0);
}

}  // namespace
