#include "host/images/clip_picture.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "abi/host_records.h"
#include "clip/clip_formats.h"
#include "dib/dib_layout.h"
#include "host/images/byte_source.h"
#include "host/images/image_readers.h"
#include "host/images/input_formats.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/memory_file.h"
#include "host/toolkit/result_text.h"
#include "host/toolkit/target_bitmap.h"
#include "host/toolkit/toolkit_error.h"

namespace images {

using namespace toolkit;

namespace {

constexpr uint32_t FIRST_PRIVATE_FORMAT = 0xC000;
// Enough of a picture file for its header to state the size: a JPEG's frame header may follow
// segments of up to 64 KiB each.
constexpr uint32_t HEAD_BYTES = 256 * 1024;

// The names private formats holding a picture file are registered under.
constexpr std::array<std::string_view, 7> PICTURE_NAMES{"PNG",        "JFIF",      "GIF",      "image/png",
                                                        "image/jpeg", "image/gif", "image/bmp"};

uint64_t plus(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

uint64_t pictureBytes(int32_t width, int32_t height, int32_t bitsPerPixel)
{
    if (width <= 0 || height <= 0 || bitsPerPixel <= 0) return 0;
    const uint64_t stride = dibStride(width, static_cast<uint32_t>(bitsPerPixel));
    return stride > UINT64_MAX / static_cast<uint64_t>(height) ? UINT64_MAX
                                                               : stride * static_cast<uint64_t>(height);
}

uint32_t bigEndian16(std::span<const uint8_t> b, size_t at) { return uint32_t{b[at]} << 8 | b[at + 1]; }
uint32_t bigEndian32(std::span<const uint8_t> b, size_t at)
{
    return bigEndian16(b, at) << 16 | bigEndian16(b, at + 2);
}
uint32_t littleEndian16(std::span<const uint8_t> b, size_t at) { return b[at] | uint32_t{b[at + 1]} << 8; }
uint32_t littleEndian32(std::span<const uint8_t> b, size_t at)
{
    return littleEndian16(b, at) | littleEndian16(b, at + 2) << 16;
}

int32_t clamped(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, 0, INT32_MAX)); }

// The frame size of a JPEG's first start-of-frame marker, past the segments before it.
std::optional<std::pair<int32_t, int32_t>> jpegSize(std::span<const uint8_t> bytes)
{
    size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (bytes[at] != 0xFF) return std::nullopt;
        const uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) {  // fill bytes before a marker
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // markers without a length
            at += 2;
            continue;
        }
        const uint32_t length = bigEndian16(bytes, at + 2);
        const bool startOfFrame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (startOfFrame) {
            if (at + 9 > bytes.size()) return std::nullopt;
            return std::pair{clamped(bigEndian16(bytes, at + 7)), clamped(bigEndian16(bytes, at + 5))};
        }
        if (length < 2) return std::nullopt;
        at += 2 + length;
    }
    return std::nullopt;
}

// Throws when decoding the entry's picture would take more than the budget.
void checkDecodeBudget(const ClipDirEntry& entry, size_t index, std::span<const uint8_t> head,
                       uint64_t budgetBytes, const std::string& budgetName)
{
    const std::optional<std::pair<int32_t, int32_t>> size = pictureFileSize(head);
    const int32_t width = size ? size->first : 0, height = size ? size->second : 0;
    const uint64_t needed = plus(entry.DataLength, pictureBytes(width, height, 24));
    if (needed <= budgetBytes) return;
    const InputFormat* format = inputFormatOf(head);
    throw ToolkitError(HOST_ERR_TOO_LARGE,
                       "the picture is too large to load within " + budgetName + " (" +
                           std::string(format != nullptr ? format->name : "picture") + " in entry " +
                           std::to_string(index) + ", " + pictureSizeText(width, height, 24) + ": " +
                           byteSizeText(needed) + " needed, " + byteSizeText(budgetBytes) + " allowed)");
}

}  // namespace

bool isPictureEntry(const ClipDirectory& directory, const ClipDirEntry& entry)
{
    if (entry.FormatCode < FIRST_PRIVATE_FORMAT) return false;
    const std::string name = directory.nameOf(entry);
    return std::find(PICTURE_NAMES.begin(), PICTURE_NAMES.end(), name) != PICTURE_NAMES.end();
}

std::vector<uint8_t> entryBytes(const KernelFile& file, const ClipDirEntry& entry)
{
    if (entry.DataLength > TARGET_MAX_BYTES) throw ToolkitError(HOST_ERR_TOO_LARGE, "the entry is too large");
    std::vector<uint8_t> bytes(entry.DataLength);
    if (entry.DataLength > 0 && (uint64_t{entry.DataOffset} + entry.DataLength > uint64_t{UINT32_MAX} + 1 ||
                                 file.readAt(entry.DataOffset, bytes) != bytes.size()))
        throw ToolkitError(FILTER_ERR_READ, describeResult(FILTER_ERR_READ).words);
    return bytes;
}

Picture loadedLikePicture(Picture picture)
{
    if ((picture.bitsPerPixel <= 8 || picture.bitsPerPixel == 24) && picture.holdsEveryRow()) return picture;
    Picture out = blankPicture(picture.width, picture.height, 24);
    out.xPelsPerMeter = picture.xPelsPerMeter;
    out.yPelsPerMeter = picture.yPelsPerMeter;
    const int bits = picture.bitsPerPixel;
    for (int32_t y = 0; y < picture.height; ++y) {
        const std::span<const uint8_t> from = picture.row(y);
        uint8_t* to = out.rows.data() + size_t{out.stride} * static_cast<size_t>(y);
        for (int32_t x = 0; x < picture.width; ++x, to += 3) {
            Rgb colour{0, 0, 0};
            if (from.empty()) {
            } else if (bits <= 8) {
                const size_t bit = size_t(x) * size_t(bits);
                const unsigned index = (from[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                if (index < picture.palette.size()) colour = picture.palette[index];
            } else {
                const uint8_t* p = from.data() + size_t(x) * size_t(bits / 8);
                colour = picture.blueFirst ? Rgb{p[2], p[1], p[0]} : Rgb{p[0], p[1], p[2]};
            }
            to[0] = colour.red;
            to[1] = colour.green;
            to[2] = colour.blue;
        }
    }
    return out;
}

EntryPicture decodePictureEntry(const KernelFile& file, const ClipDirectory& directory, size_t entry)
{
    const std::vector<uint8_t> bytes = entryBytes(file, directory.entries[entry]);
    const InputFormat* format = inputFormatOf(bytes);
    if (format == nullptr) throw ToolkitError(HOST_ERR_INPUT, "holds no " + inputFormatList() + " file");
    ByteSource source(bytes, DEFAULT_MAX_PIXELS);
    return {entry, format->name, loadedLikePicture(format->decode(source))};
}

std::optional<EntryPicture> chooseEntryPicture(const FilterModule& module, const std::filesystem::path& path,
                                               const ProbeReport& probe, uint64_t budgetBytes,
                                               const std::string& budgetName)
{
    const ClipDirectory& directory = probe.directory;
    if (!directory.isClipFile) return std::nullopt;
    const std::vector<ClipDirEntry>& entries = directory.entries;
    // The module's picture stands where it is a first choice; any other it drew stands only
    // where no picture entry comes before it.
    const ClipDirEntry* described = probe.result == FILTER_OK ? describedEntry(entries) : nullptr;
    if (described != nullptr && isDecodedFormat(described->FormatCode)) return std::nullopt;
    const auto before = described != nullptr ? entries.begin() + (described - entries.data()) : entries.end();
    const auto isPicture = [&](const ClipDirEntry& e) { return isPictureEntry(directory, e); };
    if (std::none_of(entries.begin(), before, isPicture) || !module.readsLaterLayouts()) return std::nullopt;
    const KernelFile file(path);
    if (!file.isOpen()) return std::nullopt;
    for (auto at = entries.begin(); at != before; ++at) {
        if (!isPicture(*at)) continue;
        const auto index = static_cast<size_t>(at - entries.begin());
        try {
            // The header tells the picture's size before the rest is read.
            std::vector<uint8_t> head(std::min<uint32_t>(at->DataLength, HEAD_BYTES));
            head.resize(file.readAt(at->DataOffset, head));
            checkDecodeBudget(*at, index, head, budgetBytes, budgetName);
            const std::vector<uint8_t> bytes = entryBytes(file, *at);
            const InputFormat* format = inputFormatOf(bytes);
            if (format == nullptr) continue;
            ByteSource source(bytes, DEFAULT_MAX_PIXELS);
            return EntryPicture{index, format->name, loadedLikePicture(format->decode(source))};
        } catch (const ToolkitError& error) {
            // A limit refuses the file, as it refuses a module's picture; bytes that are no
            // picture only make the entry one that cannot be drawn.
            if (error.code() == HOST_ERR_TOO_LARGE) throw;
        }
    }
    return std::nullopt;
}

std::optional<std::pair<int32_t, int32_t>> pictureFileSize(std::span<const uint8_t> bytes)
{
    const InputFormat* format = inputFormatOf(bytes);
    if (format == nullptr) return std::nullopt;
    const std::string_view name = format->name;
    if (name == "PNG") {
        if (bytes.size() < 24 || bigEndian32(bytes, 12) != 0x49484452) return std::nullopt;  // "IHDR"
        return std::pair{clamped(bigEndian32(bytes, 16)), clamped(bigEndian32(bytes, 20))};
    }
    if (name == "GIF") {
        if (bytes.size() < 10) return std::nullopt;
        return std::pair{clamped(littleEndian16(bytes, 6)), clamped(littleEndian16(bytes, 8))};
    }
    if (name == "BMP") {
        if (bytes.size() < 18 + 4) return std::nullopt;
        if (littleEndian32(bytes, 14) == 12)
            return std::pair{clamped(littleEndian16(bytes, 18)), clamped(littleEndian16(bytes, 20))};
        if (bytes.size() < 26) return std::nullopt;
        const auto height = static_cast<int32_t>(littleEndian32(bytes, 22));
        return std::pair{clamped(static_cast<int32_t>(littleEndian32(bytes, 18))),
                         clamped(std::abs(int64_t{height}))};
    }
    return jpegSize(bytes);
}

Picture scaledPicture(const Picture& picture, int32_t width, int32_t height)
{
    Picture out = blankPicture(width, height, picture.bitsPerPixel);
    out.bottomUp = picture.bottomUp;
    out.blueFirst = picture.blueFirst;
    out.palette = picture.palette;
    out.paletteOrderKept = picture.paletteOrderKept;
    const auto scale = [](int32_t resolution, int32_t to, int32_t from) {
        return static_cast<int32_t>(int64_t{resolution} * to / std::max(from, 1));
    };
    out.xPelsPerMeter = scale(picture.xPelsPerMeter, width, picture.width);
    out.yPelsPerMeter = scale(picture.yPelsPerMeter, height, picture.height);
    const int bits = picture.bitsPerPixel;
    for (int32_t y = 0; y < height; ++y) {
        const auto sourceRow =
            static_cast<int32_t>((2 * int64_t{y} + 1) * picture.height / (2 * int64_t{height}));
        const std::span<const uint8_t> from = picture.storedRow(sourceRow);
        uint8_t* to = out.rows.data() + size_t{out.stride} * static_cast<size_t>(y);
        for (int32_t x = 0; x < width; ++x) {
            const auto column =
                static_cast<size_t>((2 * int64_t{x} + 1) * picture.width / (2 * int64_t{width}));
            if (bits >= 8) {
                const size_t bytesPerPixel = static_cast<size_t>(bits / 8);
                std::copy_n(from.data() + column * bytesPerPixel, bytesPerPixel,
                            to + static_cast<size_t>(x) * bytesPerPixel);
                continue;
            }
            const size_t fromBit = column * static_cast<size_t>(bits), toBit = size_t(x) * size_t(bits);
            const unsigned mask = (1u << bits) - 1;
            const unsigned value = (from[fromBit / 8] >> (8 - bits - fromBit % 8)) & mask;
            to[toBit / 8] = static_cast<uint8_t>(to[toBit / 8] | value << (8 - bits - toBit % 8));
        }
    }
    return out;
}

uint64_t entryLoadBytesNeeded(const EntryPicture& entry, const LoadOutput& output)
{
    const Picture& picture = entry.picture;
    FileInfoRecord whole{};
    whole.Width = picture.width;
    whole.Height = picture.height;
    const bool scaled = isScaledLoad(whole, output);
    const int32_t width = scaled ? output.width : picture.width,
                  height = scaled ? output.height : picture.height;
    return plus(plus(pictureBytes(picture.width, picture.height, picture.bitsPerPixel),
                     pictureBytes(width, height, picture.bitsPerPixel)),
                pictureBytes(output.width, output.height, output.bitsPerPixel));
}

void checkEntryLoadBudget(const EntryPicture& entry, const LoadOutput& output, uint64_t budgetBytes,
                          const std::string& budgetName)
{
    const uint64_t needed = entryLoadBytesNeeded(entry, output);
    if (needed <= budgetBytes) return;
    const Picture& picture = entry.picture;
    throw ToolkitError(HOST_ERR_TOO_LARGE,
                       "the picture is too large to load within " + budgetName + " (" +
                           pictureSizeText(picture.width, picture.height, picture.bitsPerPixel) + ": " +
                           byteSizeText(needed) + " needed, " + byteSizeText(budgetBytes) + " allowed)");
}

std::string entryPictureText(const EntryPicture& picture)
{
    return std::string(picture.format) + " in entry " + std::to_string(picture.entry);
}

}  // namespace images
