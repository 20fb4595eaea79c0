/*
 * Recognises a picture by its first bytes and hands it to the decoder of the matching row in one
 * constant table. Files are opened here, wrapped in a ByteSource and dispatched on their
 * signature; bytes already in memory go straight to the decoder the caller names, with no
 * signature check. The usage and refusal texts are built from the same table, so they follow its
 * order.
 */
#include "host/images/input_formats.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "host/images/byte_source.h"
#include "host/images/image_reader_support.h"
#include "host/images/image_readers.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/toolkit_error.h"

namespace images {

using namespace toolkit;

namespace {

// The one table of input formats, in the order usage text lists them. Each reader is in a file of
// its own, declared with the others in image_reader_support.h.
constexpr InputFormat INPUT_FORMATS[] = {
    {"PNG", {"\x89PNG\r\n\x1A\n"}, {"png"}, decodePng},
    {"BMP", {"BM"}, {"bmp"}, decodeBmp},
    {"JPEG", {"\xFF\xD8\xFF"}, {"jpg", "jpeg"}, decodeJpeg},
    {"GIF", {"GIF87a", "GIF89a"}, {"gif"}, decodeGif},
};

// The most first bytes any format needs to be told.
constexpr size_t longestSignature()
{
    // Worked out from the table, so a row with a longer signature widens the first read by itself.
    // At present PNG's 8 bytes win over GIF's 6.
    size_t longest = 0;
    for (const InputFormat& format : INPUT_FORMATS) {
        for (std::string_view signature : format.signatures) longest = std::max(longest, signature.size());
    }
    return longest;
}

bool startsWith(std::span<const uint8_t> bytes, std::string_view signature)
{
    // Unused signature slots are empty, and an empty prefix would match any input: without the
    // first test every unknown file would pass as PNG, the first row. The size test keeps memcmp
    // inside a file shorter than the signature.
    return !signature.empty() && bytes.size() >= signature.size() &&
           std::memcmp(bytes.data(), signature.data(), signature.size()) == 0;
}

// The picture in bytes held in memory, read by one format's decoder.
Picture decodeBytes(std::span<const uint8_t> bytes, uint64_t maxPixels, Picture (*decode)(ByteSource&))
{
    ByteSource source(bytes, maxPixels);
    return decode(source);
}

}  // namespace

std::span<const InputFormat> inputFormats() { return INPUT_FORMATS; }

std::string inputFormatList()
{
    std::string list;
    const std::span<const InputFormat> formats = inputFormats();
    for (size_t i = 0; i < formats.size(); ++i) {
        // With four formats, i = 1 and 2 put a comma before the name and i = 3, the last, puts
        // "or".
        if (i > 0) list += i + 1 == formats.size() ? " or " : ", ";
        list += formats[i].name;
    }
    return list;
}

std::string inputFileNames(std::string_view stem)
{
    std::string names;
    for (const InputFormat& format : inputFormats()) {
        if (!names.empty()) names += '|';
        names.append(stem).append(".").append(format.extensions[0]);
    }
    return names;
}

// The pointer leads into the static table, so it stays valid and is not the caller's to free.
const InputFormat* inputFormatOf(std::span<const uint8_t> firstBytes)
{
    for (const InputFormat& format : inputFormats()) {
        for (std::string_view signature : format.signatures) {
            if (startsWith(firstBytes, signature)) return &format;
        }
    }
    return nullptr;
}

Picture decodePngFile(std::span<const uint8_t> bytes) { return decodePngFile(bytes, DEFAULT_MAX_PIXELS); }
Picture decodePngFile(std::span<const uint8_t> bytes, uint64_t maxPixels)
{
    return decodeBytes(bytes, maxPixels, decodePng);
}
Picture decodeBmpFile(std::span<const uint8_t> bytes) { return decodeBmpFile(bytes, DEFAULT_MAX_PIXELS); }
Picture decodeBmpFile(std::span<const uint8_t> bytes, uint64_t maxPixels)
{
    return decodeBytes(bytes, maxPixels, decodeBmp);
}
Picture decodeJpegFile(std::span<const uint8_t> bytes) { return decodeJpegFile(bytes, DEFAULT_MAX_PIXELS); }
Picture decodeJpegFile(std::span<const uint8_t> bytes, uint64_t maxPixels)
{
    return decodeBytes(bytes, maxPixels, decodeJpeg);
}
Picture decodeGifFile(std::span<const uint8_t> bytes) { return decodeGifFile(bytes, DEFAULT_MAX_PIXELS); }
Picture decodeGifFile(std::span<const uint8_t> bytes, uint64_t maxPixels)
{
    return decodeBytes(bytes, maxPixels, decodeGif);
}

namespace {

// Decodes the picture source holds by its first bytes; anything else is refused after those few.
Picture readPicture(ByteSource& source)
{
    // Peeked, not consumed: the decoders also run on sources nobody has peeked at, so they expect
    // the signature still to be there.
    const InputFormat* format = inputFormatOf(source.peek(longestSignature()));
    if (!format) failInput("not a " + inputFormatList() + " file");
    return format->decode(source);
}

}  // namespace

Picture readPictureFile(const std::filesystem::path& path, uint64_t maxPixels)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw ToolkitError(HOST_ERR_OPEN, std::string("cannot open the file: ") + std::strerror(errno));
    // Closes the descriptor on return and on any throw. Declared before source, it is destroyed
    // after it, so source never outlives the open descriptor.
    const std::unique_ptr<const int, void (*)(const int*)> closer(&fd,
                                                                  [](const int* open) { ::close(*open); });
    ByteSource source(fd, maxPixels);
    return readPicture(source);
}

}  // namespace images
