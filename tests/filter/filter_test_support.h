// Shared pieces of the module's tests: a temporary folder per test, and the check that a call
// released everything it took.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "filter/entry_points.h"
#include "host/kernel/kernel_diagnostics.h"
#include "tests/support/clip_builder.h"
#include "tests/support/recording_host.h"
#include "tests/support/test_heap.h"

// The metrics of the screen's default font, as the probe and the text renderer read them.
inline TEXTMETRICA defaultFontMetrics()
{
    TEXTMETRICA metrics{};
    HDC screen = GetDC(nullptr);
    GetTextMetricsA(screen, &metrics);
    ReleaseDC(nullptr, screen);
    return metrics;
}

// Every entry of a palette the module handed over.
inline std::vector<PALETTEENTRY> paletteEntriesOf(HPALETTE palette)
{
    std::vector<PALETTEENTRY> entries(GetPaletteEntries(palette, 0, 0, nullptr));
    GetPaletteEntries(palette, 0, static_cast<UINT>(entries.size()), entries.data());
    return entries;
}

// The second module's probe and load, linked as the designed module's are, so that its readers
// run under the tests' heap and fault injection.
const fixture::ReadEntryPoints& everyFileEntryPoints();

class FilterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_heap::reset();
        before_ = fixture::liveObjects();
    }
    void TearDown() override
    {
        test_heap::reset();
        krnClearFaults();
        fixture::clearPlatformFaults();
    }
    // Every file, DC, bitmap, palette and buffer taken since SetUp has been given back.
    void expectAllReleased() const { EXPECT_EQ(fixture::liveObjects(), before_); }

    std::filesystem::path write(const fixture::Bytes& bytes, const std::string& name = "test.clp")
    {
        return dir_.write(name, bytes);
    }

private:
    fixture::TempDir dir_;
    fixture::LiveObjects before_{};
};

namespace fixture {
inline void PrintTo(const LiveObjects& o, std::ostream* os)
{
    *os << "{files " << o.files << ", kernel bitmaps " << o.kernelBitmaps << ", kernel DCs " << o.kernelDCs
        << ", ";
    PrintTo(o.platform, os);
    *os << ", heap blocks " << o.heapBlocks << "}";
}
}  // namespace fixture
