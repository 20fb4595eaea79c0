// The module's table of entry kinds and the host's isDecodedFormat must name the same formats:
// the host reads the resolution of, and lists as decoded, the entry the probe describes.
#include <cstdint>

#include <gtest/gtest.h>

#include "clip/clip_formats.h"
#include "read/entry_kinds.h"

TEST(EntryKindsTest, TheTableAndTheHostAgreeOnEveryFormatCode)
{
    uint32_t kinds = 0;
    for (uint32_t code = 0; code <= 0xFFFF; ++code) {
        const auto formatCode = static_cast<uint16_t>(code);
        const EntryKind* kind = findEntryKind(DESIGNED_FILES, formatCode);
        ASSERT_EQ(kind != nullptr, isDecodedFormat(formatCode)) << "format " << code;
        if (!kind) continue;
        ++kinds;
        EXPECT_EQ(kind->formatCode, formatCode);
        EXPECT_NE(kind->describe, nullptr) << "format " << code;
        EXPECT_NE(kind->load, nullptr) << "format " << code;
    }
    EXPECT_GT(kinds, 0u);
}
