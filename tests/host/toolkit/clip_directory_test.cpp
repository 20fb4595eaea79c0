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

// Writes the bytes to a real file and reads the directory through a kernel handle. The KernelFile
// is declared after the TempDir, so it is destroyed first and the handle is closed before the
// directory object goes.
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
    // The third entry starts at 4 + 2 × 89 = 182 and its name 10 bytes later, at 192. Overwriting
    // the field's last byte removes the terminator the builder left.
    bytes[4 + 2 * 89 + 10 + CLIP_FORMAT_NAME_SIZE - 1] = 'n';  // the third name fills its field, no NUL
    const ClipDirectory directory = listDirectory(bytes);
    EXPECT_TRUE(directory.complete());
    ASSERT_EQ(directory.entries.size(), 3u);
    EXPECT_EQ(directory.entries[0].FormatCode, 0xC123);
    EXPECT_EQ(directory.entries[0].DataLength, 3u);
    // The data follows the whole directory, so the first entry's data starts at 4 + 3 × 89 = 271.
    EXPECT_EQ(directory.entries[0].DataOffset, 4u + 3 * 89);
    EXPECT_EQ(fieldText(directory.entries[0].FormatName), "Rich Text Format");
    EXPECT_EQ(directory.entries[1].FormatCode, CF_DIB);
    EXPECT_EQ(fieldText(directory.entries[1].FormatName), "DIB Bitmap");
    // With no NUL to stop at, reading the name must end at the field's size.
    EXPECT_EQ(fieldText(directory.entries[2].FormatName), std::string(CLIP_FORMAT_NAME_SIZE, 'n'));
}

TEST(ClipDirectory, SaysWhenTheDirectoryIsCutShort)
{
    auto bytes = ClipBuilder().storedEntryCount(3).add(7, {}).add(8, {}).build();
    // The first entry ends at byte 93, leaving 50 of the second's 89 bytes. The header claims
    // three entries although only two were added.
    bytes.resize(4 + 89 + 50);  // the second entry is cut too
    const ClipDirectory directory = listDirectory(bytes);
    EXPECT_TRUE(directory.isClipFile);
    EXPECT_FALSE(directory.complete());
    // entryCount keeps the number the file states, while entries holds just the one that could be
    // read whole.
    EXPECT_EQ(directory.entryCount, 3);
    ASSERT_EQ(directory.entries.size(), 1u);
    EXPECT_EQ(directory.entries[0].FormatCode, 7);
}

// Fills all 80 units of the name field, with a high surrogate last, so a converter that looks for
// its partner must stop at the field's end.
std::vector<uint16_t> cutPair()
{
    std::vector<uint16_t> units(79, 'a');
    units.push_back(0xD83D);  // its low half would be the 81st unit
    return units;
}

std::string repeated(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// Names as UTF-16LE units, each written over the name field of one entry.
TEST(ClipDirectory, ListsNtEntriesWithTheirNamesInUtf8)
{
    // Unpaired surrogates become U+FFFD (EF BF BD), and the text after them is kept. The last case
    // needs 80 × 3 = 240 bytes of UTF-8, far more than the number of units stored.
    const struct {
        const char* what;
        std::vector<uint16_t> units;
        std::string utf8;
    } names[] = {
        {"ASCII", {'P', 'N', 'G', 0}, "PNG"},
        {"Latin and Greek", {0xE9, 0x3A9, 0}, "\xC3\xA9\xCE\xA9"},
        {"a surrogate pair", {0xD83D, 0xDE00, 'x', 0}, "\xF0\x9F\x98\x80x"},
        {"a lone high surrogate", {0xD800, 'x', 0}, "\xEF\xBF\xBDx"},
        {"a lone low surrogate", {0xDC00, 0}, "\xEF\xBF\xBD"},
        {"a pair cut by the field's end", cutPair(), std::string(79, 'a') + "\xEF\xBF\xBD"},
        {"80 three-byte units, no NUL", std::vector<uint16_t>(80, 0x20AC), repeated("\xE2\x82\xAC", 80)},
    };
    ClipBuilder builder;
    builder.ntLayout(0xC352);
    for (size_t i = 0; i < std::size(names); ++i) builder.add(0xC000 + static_cast<uint32_t>(i), {7});
    fixture::Bytes bytes = builder.build();
    for (size_t i = 0; i < std::size(names); ++i) {
        // An NT entry takes 172 bytes: 12 of fixed fields, then 80 two-byte units of name. Units
        // are stored low byte first.
        uint8_t* field = bytes.data() + 4 + 172 * i + 12;
        for (size_t u = 0; u < names[i].units.size(); ++u) {
            field[2 * u] = static_cast<uint8_t>(names[i].units[u]);
            field[2 * u + 1] = static_cast<uint8_t>(names[i].units[u] >> 8);
        }
    }
    const ClipDirectory directory = listDirectory(bytes);
    ASSERT_TRUE(directory.complete());
    EXPECT_EQ(directory.identifier, 0xC352);
    for (size_t i = 0; i < std::size(names); ++i) {
        const ClipDirEntry& entry = directory.entries[i];
        EXPECT_EQ(entry.FormatCode, 0xC000 + i) << names[i].what;
        EXPECT_EQ(entry.DataLength, 1u) << names[i].what;
        // Seven entries end the directory at 4 + 172 × 7 = 1208, and each earlier entry holds one
        // byte of data, so entry i's data lies i bytes further on.
        EXPECT_EQ(entry.DataOffset, 4u + 172 * std::size(names) + i) << names[i].what;
        EXPECT_EQ(fieldText(entry.FormatName), names[i].utf8) << names[i].what;
    }
}

TEST(ClipDirectory, ForeignShortAndEmptyFiles)
{
    // The rest of this file is well formed, so the identifier alone must rule it out.
    EXPECT_FALSE(listDirectory(ClipBuilder().identifier(0x4D42).add(8, {}).build()).isClipFile);
    // A valid identifier with the file ending before the entry count: not enough to be taken for a
    // clipboard file.
    EXPECT_FALSE(listDirectory({0x50, 0xC3}).isClipFile);
    const ClipDirectory empty = listDirectory(ClipBuilder().build());
    // No entries is still a complete directory, unlike one that is cut short.
    EXPECT_TRUE(empty.complete());
    EXPECT_TRUE(empty.entries.empty());
    // Handles must be closed after the rejected files as well as the accepted one.
    EXPECT_EQ(krnOpenCounts().Files, 0);
}

}  // namespace
