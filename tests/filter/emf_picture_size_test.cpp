// The picture size the module will give an enhanced metafile clip, from its header alone.
#include <gtest/gtest.h>

#include <vector>

#include "clip/enhanced_metafile.h"
#include "tests/support/emf_builder.h"

namespace {

using fixture::EmfBuilder;

struct Sized {
    FilterResult result;
    int32_t width, height;
    bool operator==(const Sized&) const = default;
};

void PrintTo(const Sized& s, std::ostream* os) { *os << s.result << ": " << s.width << " x " << s.height; }

Sized sizeOf(const std::vector<uint8_t>& bytes, uint64_t blockLength)
{
    EmfPictureSize size{-1, -1};
    FilterResult result = emfPictureSize(bytes.data(), uint32_t(bytes.size()), blockLength, &size);
    return {result, size.width, size.height};
}

TEST(EmfPictureSize, TheFrameAt96DpiElseTheInclusiveBounds)
{
    struct Case {
        const char* what;
        fixture::EmfRect frame, bounds;
        Sized expected;
    };
    const Case cases[] = {
        // An inch is 2540 hundredths of a millimetre and 96 pixels.
        {"a frame of whole inches", {0, 0, 2540, 5080}, {0, 0, 9, 9}, {FILTER_OK, 96, 192}},
        {"a frame away from the origin, rounded",
         {1000, -500, 1000 + 1270 + 13, 800},
         {0, 0, 9, 9},
         {FILTER_OK, 48, 49}},
        {"an empty frame", {100, 100, 100, 300}, {2, 3, 11, 7}, {FILTER_OK, 10, 5}},
        {"a frame under half a pixel", {0, 0, 13, 13}, {0, 0, 0, 0}, {FILTER_OK, 1, 1}},
        {"neither has a size", {0, 0, 0, 0}, {5, 5, 4, 4}, {FILTER_ERR_FORMAT, -1, -1}},
        {"bounds wider than 31 bits",
         {0, 0, 0, 0},
         {INT32_MIN, 0, INT32_MAX, 0},
         {FILTER_ERR_FORMAT, -1, -1}},
        {"the widest frame", {INT32_MIN, 0, INT32_MAX, 2540}, {0, 0, 0, 0}, {FILTER_OK, 162329473, 96}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = EmfBuilder().frame(c.frame).bounds(c.bounds).build();
        EXPECT_EQ(sizeOf(bytes, bytes.size()), c.expected);
    }
}

TEST(EmfPictureSize, OnlyASoundHeaderIsSized)
{
    const std::vector<uint8_t> good = EmfBuilder().build();
    ASSERT_EQ(sizeOf(good, good.size()).result, FILTER_OK);
    auto broken = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> b = good;
        b[at] = value;
        return sizeOf(b, b.size()).result;
    };
    EXPECT_EQ(broken(0, 2), FILTER_ERR_FORMAT);                          // not a header record
    EXPECT_EQ(broken(4, 20), FILTER_ERR_FORMAT);                         // shorter than its fields
    EXPECT_EQ(broken(41, 0), FILTER_ERR_FORMAT);                         // another signature
    EXPECT_EQ(broken(48, 40), FILTER_ERR_FORMAT);                        // nBytes shorter than the header
    EXPECT_EQ(sizeOf(good, good.size() - 4).result, FILTER_ERR_FORMAT);  // nBytes past the block
    std::vector<uint8_t> cut(good.begin(), good.begin() + EMF_HEADER_MIN_SIZE - 1);
    EXPECT_EQ(sizeOf(cut, good.size()).result, FILTER_ERR_FORMAT);
    EmfPictureSize size{};
    EXPECT_EQ(emfPictureSize(nullptr, 0, 0, &size), FILTER_ERR_FORMAT);
}

}  // namespace
