// Any bytes as a picture for clp encode: read as a PNG, BMP, JPEG or GIF by their first bytes
// and, when the reader accepts them, saved through the module at a depth taken from the last
// byte, then probed and loaded back through the module as clp decode does. Whenever the saved
// depth holds every colour of the picture, the loaded pixels must be the source's exactly.
// Nothing may crash, and once the input is done every platform and kernel object it made must be
// gone. Where the heap is counted (tests/support/peak_heap), the read and the save together may
// take at their peak no more than the budget below.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <unordered_set>

#include "dib/dib_layout.h"
#include "fuzz/live_objects.h"
#include "host/images/image_readers.h"
#include "host/toolkit/file_probe.h"
#include "host/toolkit/filter_module.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/memory_file.h"
#include "host/toolkit/picture.h"
#include "host/toolkit/picture_loader.h"
#include "host/toolkit/save_conversion.h"
#include "host/toolkit/toolkit_error.h"
#include "tests/support/peak_heap.h"

using namespace images;
using namespace toolkit;

namespace {

// Larger pictures are skipped: they cost time, not coverage.
constexpr uint64_t MAX_PIXELS = uint64_t{4} << 20;
constexpr int32_t SAVE_DEPTHS[] = {1, 4, 8, 16, 24, 32};

// The heap a read and a save may take: the picture at its own depth and the eighth more a
// buffer takes while it grows (growTo's last step, an interlaced PNG's first passes); the picture
// at the saved depth, which a dithered save holds whole; for a JPEG, libjpeg's coefficients of a
// progressive file (2 bytes a sample, up to 4 samples a pixel, in whole blocks of the largest
// sampling); and a margin for the
// libraries' tables and row buffers and the colour reduction's (its histogram and nearest-colour
// table take about 1.5 MiB; over the seed corpus the most beyond the rest is about 1.1 MiB).
constexpr uint64_t HEAP_MARGIN = uint64_t{4} << 20;

uint64_t heapBudget(const Picture& source, int32_t savedBits, bool jpeg)
{
    const auto width = static_cast<uint64_t>(source.width > 0 ? source.width : 0);
    const auto height = static_cast<uint64_t>(source.height > 0 ? source.height : 0);
    const uint64_t held = uint64_t{source.stride} * height;
    const uint64_t saved = dibStride(static_cast<int32_t>(width), static_cast<uint32_t>(savedBits)) * height;
    uint64_t budget = held + held / 8 + saved + HEAP_MARGIN;
    if (jpeg) budget += 8 * ((width + 31) / 32 * 32) * ((height + 31) / 32 * 32);
    return budget;
}

const FilterModule& module()
{
    static const FilterModule loaded(FilterModule::besideProgram(FUZZ_MODULE_FILE));
    return loaded;
}

[[noreturn]] void fail(const char* what, const std::string& detail = {})
{
    std::fprintf(stderr, "%s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::abort();
}

bool startsWith(std::span<const uint8_t> bytes, std::string_view signature)
{
    if (bytes.size() < signature.size()) return false;
    for (size_t i = 0; i < signature.size(); ++i)
        if (bytes[i] != static_cast<uint8_t>(signature[i])) return false;
    return true;
}

// The colour of pixel (x, y), counted from the top, read from the picture's own fields: an index
// the palette does not reach is black, as the toolkit treats it everywhere.
Rgb colourAt(const Picture& picture, int32_t x, int32_t y)
{
    const std::span<const uint8_t> row = picture.row(y);
    const auto bits = static_cast<uint32_t>(picture.bitsPerPixel);
    if (bits <= 8) {
        const uint64_t bit = uint64_t(x) * bits;
        const uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        return index < picture.palette.size() ? picture.palette[index] : Rgb{0, 0, 0};
    }
    const std::span<const uint8_t> p = row.subspan(size_t(x) * (bits / 8), 3);
    return picture.blueFirst ? Rgb{p[2], p[1], p[0]} : Rgb{p[0], p[1], p[2]};
}

uint32_t keyOf(const Rgb& c) { return uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | c.blue; }

// Whether a depth keeps every colour: 24 bits any picture, 1, 4 and 8 bits up to 2, 16 and 256.
bool holdsEveryColour(const Picture& picture, int32_t savedBits)
{
    if (savedBits > 8) return true;
    const size_t room = size_t{1} << savedBits;
    std::unordered_set<uint32_t> colours;
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x)
            if (colours.insert(keyOf(colourAt(picture, x, y))).second && colours.size() > room) return false;
    return true;
}

void compareRoundTrip(const Picture& source, const Picture& loaded, int32_t savedBits)
{
    if (loaded.width != source.width || loaded.height != source.height)
        fail("the picture came back in another size");
    if (loaded.bitsPerPixel != savedBits) fail("the picture came back at another depth");
    if (!holdsEveryColour(source, savedBits)) return;
    for (int32_t y = 0; y < source.height; ++y) {
        for (int32_t x = 0; x < source.width; ++x) {
            if (!(colourAt(loaded, x, y) == colourAt(source, x, y)))
                fail("a pixel changed in the round trip",
                     "(" + std::to_string(x) + ", " + std::to_string(y) + ") saved at " +
                         std::to_string(savedBits) + " bits from " + std::to_string(source.bitsPerPixel));
        }
    }
}

// Saves, probes and loads back; a picture of no pixels is only saved and probed, since the
// toolkit loads no empty picture.
void roundTrip(const Picture& source, int32_t requestedBits, bool jpeg)
{
    const int32_t savedBits = requestedBits == 16 || requestedBits == 32 ? 24 : requestedBits;
    // Saved into a file in memory, which the module creates and truncates by name as it would one
    // on disk: the millions of inputs a fuzzing run makes leave no file behind, even on a crash.
    const MemoryFile saved;
    const std::filesystem::path& savedFile = saved.path();
    try {
        savePicture(module(), source, savedFile, requestedBits);
    } catch (const ToolkitError& error) {
        if (error.code() == HOST_ERR_TOO_LARGE) return;
        fail("a picture the reader accepted would not save", error.what());
    }
    if (peak_heap::counting() && peak_heap::peak() > heapBudget(source, savedBits, jpeg)) {
        fail("the read and the save took more heap than the picture's budget",
             std::to_string(peak_heap::peak()) + " bytes, over " +
                 std::to_string(heapBudget(source, savedBits, jpeg)) + " for " +
                 std::to_string(source.width) + " x " + std::to_string(source.height) + " at " +
                 std::to_string(source.bitsPerPixel) + " bits saved at " + std::to_string(savedBits));
    }
    const ProbeReport probe = probeFile(module(), savedFile);
    if (probe.result != FILTER_OK) fail("the module did not recognise its own file", probe.failureText());
    if (probe.info.Width != source.width || probe.info.Height != source.height ||
        probe.info.BitsPerPixel != savedBits)
        fail("the saved file describes another picture");
    if (source.width <= 0 || source.height <= 0) return;
    try {
        compareRoundTrip(source, loadPicture(module(), savedFile, probe), savedBits);
    } catch (const ToolkitError& error) {
        fail("the saved picture would not load", error.what());
    }
}

uint32_t littleEndian(std::span<const uint8_t> bytes, size_t at, size_t length)
{
    uint32_t value = 0;
    for (size_t i = 0; i < length && at + i < bytes.size(); ++i) value |= uint32_t{bytes[at + i]} << (8 * i);
    return value;
}

// The pixels a BMP or GIF header claims. A run-length BMP that ends early, or a GIF frame on a
// larger screen, makes a picture of that size from a few bytes, as it should, whose missing rows
// the save makes one by one; such pictures are skipped before they are read rather than after.
uint64_t claimedPixels(std::span<const uint8_t> bytes)
{
    if (startsWith(bytes, "GIF")) return uint64_t{littleEndian(bytes, 6, 2)} * littleEndian(bytes, 8, 2);
    if (!startsWith(bytes, "BM")) return 0;
    if (littleEndian(bytes, 14, 4) == 12)
        return uint64_t{littleEndian(bytes, 18, 2)} * littleEndian(bytes, 20, 2);
    const auto width = static_cast<int32_t>(littleEndian(bytes, 18, 4));
    const auto height = static_cast<int32_t>(littleEndian(bytes, 22, 4));
    const auto magnitude = [](int32_t v) { return static_cast<uint64_t>(v < 0 ? -int64_t{v} : int64_t{v}); };
    return magnitude(width) * magnitude(height);
}

void readAndRoundTrip(std::span<const uint8_t> bytes)
{
    if (claimedPixels(bytes) > MAX_PIXELS) return;
    // A BMP may hold a whole JPEG (compression 4 after a header of 40 bytes or more).
    const bool jpeg =
        startsWith(bytes, "\xFF\xD8\xFF") ||
        (startsWith(bytes, "BM") && littleEndian(bytes, 14, 4) >= 40 && littleEndian(bytes, 30, 4) == 4);
    peak_heap::restart();
    Picture source;
    try {
        if (startsWith(bytes, "\x89PNG\r\n\x1a\n"))
            source = decodePngFile(bytes);
        else if (startsWith(bytes, "BM"))
            source = decodeBmpFile(bytes);
        else if (startsWith(bytes, "\xFF\xD8\xFF"))
            source = decodeJpegFile(bytes);
        else if (startsWith(bytes, "GIF87a") || startsWith(bytes, "GIF89a"))
            source = decodeGifFile(bytes);
        else
            return;
    } catch (const ToolkitError&) {
        return;  // refused input, reported as clp encode would
    }
    const uint64_t pixels =
        uint64_t(source.width > 0 ? source.width : 0) * uint64_t(source.height > 0 ? source.height : 0);
    if (pixels > MAX_PIXELS) return;
    roundTrip(source, SAVE_DEPTHS[bytes.back() % std::size(SAVE_DEPTHS)], jpeg);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    module();  // loaded once, before the first count, and kept
    const fuzz::LiveObjects before = fuzz::liveObjects();
    readAndRoundTrip(std::span(data, size));
    fuzz::requireReleased(before);
    return 0;
}
