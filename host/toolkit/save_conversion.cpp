#include "host/toolkit/save_conversion.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "clip/clip_layout.h"
#include "dib/dib_layout.h"
#include "host/toolkit/colour_reduction.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/pixel_colour.h"
#include "host/toolkit/target_bitmap.h"
#include "host/toolkit/toolkit_error.h"

namespace toolkit {

namespace {

enum class RowConversion {
    Copy,        // the picture already has the depth and byte order a DIB stores
    TrueColour,  // 24 bits, blue first, from any picture
    Indexed,     // palette indices of 1, 4 or 8 bits
};

// The depths a picture has: those a clipboard file stores, as loaded, and 32 bits, as read from a
// file to be saved. The rows of no other depth can be read to convert them.
bool savableDepth(int32_t bits) { return isStoredBitsPerPixel(bits) || bits == 32; }

uint32_t keyOf(Rgb c) { return uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | c.blue; }

// Bytes of a row that hold pixels; the rest is padding.
size_t pixelBytes(int32_t width, int32_t bits)
{
    return static_cast<size_t>((static_cast<uint64_t>(width) * static_cast<uint64_t>(bits) + 7) / 8);
}

// The limit a load puts on the picture it reads back applies to what is saved, at the depth it
// is saved at, so that nothing is written that cannot be loaded.
void checkSavedSize(const Picture& picture, int32_t savedBits)
{
    if (!withinTargetLimit(picture.width, picture.height, savedBits)) {
        throw ToolkitError(HOST_ERR_TOO_LARGE, "the picture is too large to save (" +
                                                   pictureSizeText(picture.width, picture.height, savedBits) +
                                                   ")");
    }
}

// The 2^bits table entries, blue, green, red, 0: the colours given, then black.
void appendColourTable(std::vector<uint8_t>& block, const std::vector<Rgb>& colours, int32_t bits)
{
    const size_t entries = fullColourTableEntries(static_cast<uint32_t>(bits));
    const size_t start = block.size();
    block.resize(start + entries * DIB_COLOUR_SIZE);
    for (size_t i = 0; i < entries; ++i) {
        const Rgb c = i < colours.size() ? colours[i] : Rgb{0, 0, 0};
        encodeDibColour({c.blue, c.green, c.red, 0}, block.data() + start + i * DIB_COLOUR_SIZE);
    }
}

}  // namespace

struct SaveConversion {
    BitmapDescriptor converted{};
    std::vector<uint8_t> rowBuffer;
    std::vector<uint8_t> colourBlock;  // the host's head, then the colour table
    RowConversion kind = RowConversion::Copy;
    bool dithered = false;
    std::unordered_map<uint32_t, uint8_t> exactIndex;  // colour to table index, when the colours fit
    std::vector<uint8_t> indexOfIndex;  // a palette picture's index to table index, when they fit
    std::vector<uint8_t> ditheredRows;  // the converted rows, when they did not
};

namespace {

// Chooses the palette for an indexed depth: the picture's own colours when they fit, else a
// reduction. Dithering needs each row's neighbours, so it is done here for the whole picture.
void choosePalette(SaveConversion& conversion, const Picture& picture, int32_t outBits)
{
    const size_t entries = size_t{1} << outBits;
    std::vector<Rgb> palette;
    if (auto exact = distinctColours(picture, entries)) {
        palette = std::move(*exact);
        for (size_t i = 0; i < palette.size(); ++i) {
            conversion.exactIndex.emplace(keyOf(palette[i]), static_cast<uint8_t>(i));
        }
        // A palette picture's pixels are converted by their index, each index's colour found once.
        if (picture.bitsPerPixel <= 8) {
            for (size_t i = 0; i < size_t{1} << picture.bitsPerPixel; ++i) {
                const Rgb colour = i < picture.palette.size() ? picture.palette[i] : Rgb{0, 0, 0};
                const auto found = conversion.exactIndex.find(keyOf(colour));
                conversion.indexOfIndex.push_back(found != conversion.exactIndex.end() ? found->second : 0);
            }
        }
    } else {
        palette = medianCutPalette(picture, entries);
        conversion.ditheredRows = ditherToPalette(picture, palette, outBits);
        conversion.dithered = true;
    }
    appendColourTable(conversion.colourBlock, palette, outBits);
}

std::unique_ptr<SaveConversion> makeConversion(const Picture& picture, const BitmapDescriptor& source,
                                               int32_t outBits)
{
    checkSavedSize(picture, outBits);  // so that the stride below fits BytesPerLine
    auto conversion = std::make_unique<SaveConversion>();
    BitmapDescriptor& converted = conversion->converted;
    converted.Width = picture.width;
    converted.Height = picture.height;
    converted.BitsPerPixel = outBits;
    converted.BytesPerLine = static_cast<int32_t>(dibStride(picture.width, static_cast<uint32_t>(outBits)));
    converted.ViewPerspective = source.ViewPerspective;
    converted.Order = BYTES_BLUE_FIRST;
    converted.XResolution = picture.xPelsPerMeter;
    converted.YResolution = picture.yPelsPerMeter;
    conversion->rowBuffer.assign(static_cast<size_t>(converted.BytesPerLine), 0);
    conversion->colourBlock.assign(COLOUR_BLOCK_HEAD, 0);

    if (outBits == picture.bitsPerPixel && (outBits <= 8 ? picture.paletteOrderKept : picture.blueFirst)) {
        conversion->kind = RowConversion::Copy;
        if (outBits <= 8) appendColourTable(conversion->colourBlock, picture.palette, outBits);
    } else if (outBits == 24) {
        conversion->kind = RowConversion::TrueColour;
    } else {
        conversion->kind = RowConversion::Indexed;
        choosePalette(*conversion, picture, outBits);
    }
    return conversion;
}

// Stored row r of the picture in the converted form, padding zero.
void convertRow(const SaveConversion& conversion, const Picture& picture, int32_t r, uint8_t* out)
{
    const auto row = picture.storedRow(r);
    const int32_t bits = conversion.converted.BitsPerPixel;
    const auto width = static_cast<size_t>(picture.width);
    std::fill_n(out, conversion.rowBuffer.size(), 0);
    switch (conversion.kind) {
    case RowConversion::Copy: std::copy_n(row.data(), pixelBytes(picture.width, bits), out); break;
    case RowConversion::TrueColour:
        for (size_t x = 0; x < width; ++x) {
            const Rgb c = pixelColour(picture, row, static_cast<int32_t>(x));
            out[3 * x] = c.blue;
            out[3 * x + 1] = c.green;
            out[3 * x + 2] = c.red;
        }
        break;
    case RowConversion::Indexed:
        if (conversion.dithered) {
            const size_t stride = conversion.rowBuffer.size();
            std::copy_n(conversion.ditheredRows.begin() +
                            static_cast<std::ptrdiff_t>(static_cast<size_t>(r) * stride),
                        stride, out);
            break;
        }
        if (!conversion.indexOfIndex.empty()) {
            for (size_t x = 0; x < width; ++x)
                putIndex(out, bits, x,
                         conversion.indexOfIndex[pixelIndex(picture, row, static_cast<int32_t>(x))]);
            break;
        }
        for (size_t x = 0; x < width; ++x) {
            uint8_t index = 0;
            const Rgb colour = pixelColour(picture, row, static_cast<int32_t>(x));
            const auto found = conversion.exactIndex.find(keyOf(colour));
            if (found != conversion.exactIndex.end()) index = found->second;
            putIndex(out, bits, x, index);
        }
        break;
    }
}

}  // namespace

SaveSession::SaveSession(const Picture& picture) : picture_(picture)
{
    if (!savableDepth(picture.bitsPerPixel)) {
        throw ToolkitError(HOST_ERR_DEPTH, "a picture of " + std::to_string(picture.bitsPerPixel) +
                                               " bits per pixel cannot be saved");
    }
    source_.Width = picture.width;
    source_.Height = picture.height;
    source_.BitsPerPixel = picture.bitsPerPixel;
    source_.BytesPerLine = static_cast<int32_t>(picture.stride);
    source_.ViewPerspective = picture.bottomUp ? ROWS_BOTTOM_UP : ROWS_TOP_DOWN;
    source_.Order = picture.blueFirst ? BYTES_BLUE_FIRST : 0;
    source_.XResolution = picture.xPelsPerMeter;
    source_.YResolution = picture.yPelsPerMeter;
    // The callbacks get only the source bitmap; its host-owned bytes say which session it is.
    SaveSession* self = this;
    static_assert(sizeof source_.HostOwned24 >= sizeof self);
    std::memcpy(source_.HostOwned24, &self, sizeof self);
}

SaveSession::~SaveSession() = default;

SaveRequest SaveSession::request(const char* fileName, int32_t bitsPerPixel)
{
    // Refused here, before the module is called, so that no file is made; a depth the module
    // does not save is the module's to refuse.
    if (const int32_t saved = savedBitsPerPixel(bitsPerPixel)) checkSavedSize(picture_, saved);
    SaveRequest request{};
    request.FileName = fileName;
    request.Bitmap = &source_;
    request.BitsPerPixel = bitsPerPixel;
    request.PrepareCallback = &SaveSession::prepare;
    request.GetRowCallback = &SaveSession::getRow;
    request.FinishCallback = &SaveSession::finish;
    return request;
}

SaveSession* SaveSession::of(const BitmapDescriptor* bitmap)
{
    SaveSession* session = nullptr;
    if (bitmap) std::memcpy(&session, bitmap->HostOwned24, sizeof session);
    return session && bitmap == &session->source_ ? session : nullptr;
}

int32_t FILTER_CALL SaveSession::prepare(BitmapDescriptor* bitmap, BitmapDescriptor** converted,
                                         int32_t outBits, uint32_t*, uint8_t** rowBuffer, int32_t lines,
                                         uint32_t, uint32_t, uint8_t** colourBlock) noexcept
{
    SaveSession* session = of(bitmap);
    if (!session || session->conversion_ || !converted || !rowBuffer || !colourBlock || lines != 1)
        return HOST_ERR_CALLBACK;
    if (!isStoredBitsPerPixel(outBits)) return FILTER_ERR_BPP;
    try {
        session->conversion_ = makeConversion(session->picture_, session->source_, outBits);
    } catch (const ToolkitError& error) {
        return error.code();
    } catch (const std::exception&) {
        return FILTER_ERR_NOMEM;
    }
    SaveConversion& conversion = *session->conversion_;
    *converted = &conversion.converted;
    *rowBuffer = conversion.rowBuffer.data();
    *colourBlock = conversion.colourBlock.data();
    return 1;
}

int32_t FILTER_CALL SaveSession::getRow(BitmapDescriptor* bitmap, BitmapDescriptor* converted,
                                        uint8_t* rowBuffer, int32_t rowIndex, int32_t lines, uint32_t,
                                        uint32_t, uint32_t, uint8_t* colourBlock) noexcept
{
    SaveSession* session = of(bitmap);
    if (!session || !session->conversion_) return HOST_ERR_CALLBACK;
    const SaveConversion& conversion = *session->conversion_;
    if (converted != &conversion.converted || rowBuffer != conversion.rowBuffer.data() ||
        colourBlock != conversion.colourBlock.data() || lines != 1)
        return HOST_ERR_CALLBACK;
    if (rowIndex < 0 || rowIndex >= session->picture_.height) return HOST_ERR_ROW_RANGE;
    convertRow(conversion, session->picture_, rowIndex, rowBuffer);
    return 1;
}

int32_t FILTER_CALL SaveSession::finish(BitmapDescriptor* bitmap, BitmapDescriptor** converted, uint32_t*,
                                        uint8_t** rowBuffer, uint8_t** colourBlock) noexcept
{
    SaveSession* session = of(bitmap);
    if (!session) return HOST_ERR_CALLBACK;
    session->conversion_.reset();
    if (converted) *converted = nullptr;
    if (rowBuffer) *rowBuffer = nullptr;
    if (colourBlock) *colourBlock = nullptr;
    return 1;
}

void savePicture(const FilterModule& module, const Picture& picture, const std::filesystem::path& path,
                 int32_t bitsPerPixel)
{
    SaveSession session(picture);
    const std::string fileName = path.string();  // the module takes a narrow name on Windows too
    SaveRequest request = session.request(fileName.c_str(), bitsPerPixel);
    const FilterResult result = module.save(request);
    if (result == HOST_ERR_TOO_LARGE) throw ToolkitError(result, "the picture is too large to save");
    if (result != FILTER_OK) throw ToolkitError(result);
}

int32_t smallestExactDepth(const Picture& picture)
{
    const auto colours = distinctColours(picture, 256);
    if (!colours) return 24;
    if (colours->size() <= 2) return 1;
    if (colours->size() <= 16) return 4;
    return 8;
}

}  // namespace toolkit
