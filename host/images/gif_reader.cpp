// GIF files through giflib: the first frame placed on the logical screen, the screen outside it
// the background colour (the rows above and below the frame held once, as the picture's fill),
// transparent pixels made white.
//
// The picture keeps the frame's colour table, in its order, at 1, 4 or 8 bits by its size, so a
// GIF saves at its own depth with its own palette. White for transparency, or the background
// colour, takes an entry only when the table lacks it; a table of 256 that lacks the background
// makes the picture 24-bit instead.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "clip/clip_layout.h"
#include "dib/dib_layout.h"
#include "host/images/byte_source.h"
#include "host/images/image_reader_support.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/toolkit_error.h"

namespace images {

using namespace toolkit;

namespace {

constexpr Rgb WHITE{255, 255, 255};

struct GifInput {
    ByteSource* bytes;
    int32_t readFailure = 0;  // when the file itself could not be read: the code and the reason
    std::string readReason;
};

// No C++ exception may pass through giflib's frames: a failed read is kept, and giflib told that
// the file ended.
int readGifBytes(GifFileType* gif, GifByteType* into, int count)
{
    auto* input = static_cast<GifInput*>(gif->UserData);
    try {
        return static_cast<int>(input->bytes->read(into, static_cast<size_t>(count)));
    } catch (const ToolkitError& error) {
        input->readFailure = error.code();
        try {
            input->readReason = error.what();
        } catch (...) {
        }
        return 0;
    }
}

class GifDecoder {
public:
    explicit GifDecoder(ByteSource& bytes) : input_{&bytes, 0, {}}
    {
        int error = 0;
        gif_ = DGifOpen(&input_, readGifBytes, &error);
        if (!gif_) fail(error);
    }
    ~GifDecoder()
    {
        int error = 0;
        DGifCloseFile(gif_, &error);
    }
    GifDecoder(const GifDecoder&) = delete;
    GifDecoder& operator=(const GifDecoder&) = delete;

    Picture decode()
    {
        const int32_t width = gif_->SWidth, height = gif_->SHeight;
        if (width <= 0 || height <= 0) failInput("the GIF picture has no pixels");
        checkPixelBytes(*input_.bytes, width, height, 1);
        int transparent = NO_TRANSPARENT_COLOR;
        for (;;) {
            GifRecordType record = UNDEFINED_RECORD_TYPE;
            if (DGifGetRecordType(gif_, &record) == GIF_ERROR) fail(gif_->Error);
            if (record == TERMINATE_RECORD_TYPE) failInput("the GIF file holds no picture");
            if (record == EXTENSION_RECORD_TYPE) {
                transparent = readExtension(transparent);
            } else if (record == IMAGE_DESC_RECORD_TYPE) {
                if (DGifGetImageDesc(gif_) == GIF_ERROR) fail(gif_->Error);
                return readFrame(transparent);
            }
        }
    }

private:
    [[noreturn]] void fail(int error) const
    {
        if (input_.readFailure != 0) throw ToolkitError(input_.readFailure, input_.readReason);
        if (error == D_GIF_ERR_READ_FAILED || error == D_GIF_ERR_EOF_TOO_SOON) {
            failInput("the GIF file ends before its data does");
        }
        const char* reason = GifErrorString(error);
        failInput(std::string("the GIF file cannot be read: ") + (reason ? reason : "unknown error"));
    }

    // The transparent index of a graphic control extension; other extensions are passed over.
    int readExtension(int transparent)
    {
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif_, &code, &block) == GIF_ERROR) fail(gif_->Error);
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
            GraphicsControlBlock control{};
            if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
                transparent = control.TransparentColor;
        }
        while (block) {
            if (DGifGetExtensionNext(gif_, &block) == GIF_ERROR) fail(gif_->Error);
        }
        return transparent;
    }

    Picture readFrame(int transparent)
    {
        const GifImageDesc& frame = gif_->Image;
        const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif_->SColorMap;
        if (!map || map->ColorCount <= 0) failInput("the GIF file has no colour table");
        std::vector<Rgb> palette;
        for (int i = 0; i < map->ColorCount; ++i) {
            palette.push_back({map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
        }
        const int count = map->ColorCount;
        const int32_t width = gif_->SWidth, height = gif_->SHeight;
        if (transparent >= count) transparent = NO_TRANSPARENT_COLOR;

        // Transparent pixels take a white entry the table has, or the transparent entry itself,
        // made white only if any pixel uses it.
        auto find = [&](Rgb colour) {
            for (int i = 0; i < static_cast<int>(palette.size()); ++i) {
                if (i != transparent && palette[static_cast<size_t>(i)] == colour) return i;
            }
            return -1;
        };
        int transparentTo = transparent;
        if (transparent != NO_TRANSPARENT_COLOR && find(WHITE) >= 0) transparentTo = find(WHITE);

        const bool covers = frame.Left <= 0 && frame.Top <= 0 && int64_t{frame.Left} + frame.Width >= width &&
                            int64_t{frame.Top} + frame.Height >= height;
        Rgb background = WHITE;
        if (gif_->SColorMap && gif_->SBackGroundColor < gif_->SColorMap->ColorCount) {
            const GifColorType& c = gif_->SColorMap->Colors[gif_->SBackGroundColor];
            background = {c.Red, c.Green, c.Blue};
            if (map == gif_->SColorMap && gif_->SBackGroundColor == transparent) background = WHITE;
        }
        int backgroundIndex = 0;
        bool direct = false;  // 24-bit colour, when the table has no room for the background
        if (!covers) {
            backgroundIndex = find(background);
            if (backgroundIndex < 0 && background == WHITE && transparentTo == transparent &&
                transparent != NO_TRANSPARENT_COLOR) {
                backgroundIndex = transparent;
                transparentUsed_ = true;
            } else if (backgroundIndex < 0 && palette.size() < 256) {
                backgroundIndex = static_cast<int>(palette.size());
                palette.push_back(background);
            } else if (backgroundIndex < 0) {
                direct = true;
            }
        }
        const int32_t bits = direct ? 24 : palette.size() <= 2 ? 1 : palette.size() <= 16 ? 4 : 8;
        checkPixelBytes(*input_.bytes, width, height, bits);

        Picture picture;
        picture.width = width;
        picture.height = height;
        picture.bitsPerPixel = bits;
        picture.stride = static_cast<uint32_t>(dibStride(width, static_cast<uint32_t>(bits)));
        background_ = background;
        backgroundIndex_ = backgroundIndex;

        const int32_t frameWidth = frame.Width, frameHeight = frame.Height;
        if (frameWidth <= 0 || frameHeight <= 0) failInput("the GIF frame has no pixels");
        // Every pixel of the frame is decoded, those off the screen too, so the frame is held to
        // the limit on pixels as well: reading takes no longer than a picture of the limit's size.
        const uint64_t framePixels = uint64_t(frameWidth) * uint64_t(frameHeight);
        if (framePixels > input_.bytes->maxPixels()) {
            throw ToolkitError(HOST_ERR_TOO_LARGE, "the GIF frame has " + std::to_string(framePixels) +
                                                       " pixels, more than the " +
                                                       std::to_string(input_.bytes->maxPixels()) +
                                                       " a picture may have (--max-pixels N changes it)");
        }
        // What each stored index becomes: past the table the first colour, transparent the white
        // entry chosen above.
        uint8_t lookup[256];
        for (int i = 0; i < 256; ++i) lookup[i] = static_cast<uint8_t>(i < count ? i : 0);
        if (transparent != NO_TRANSPARENT_COLOR) lookup[transparent] = static_cast<uint8_t>(transparentTo);
        std::vector<GifPixelType> line(static_cast<size_t>(frameWidth));
        const int64_t firstColumn = std::max<int64_t>(0, frame.Left);
        const int64_t endColumn = std::min<int64_t>(width, int64_t{frame.Left} + frameWidth);
        // Only the rows the frame covers are held; the screen's other rows are the fill.
        picture.firstHeld = static_cast<int32_t>(std::clamp<int64_t>(frame.Top, 0, height));
        const auto endRow =
            static_cast<int32_t>(std::clamp<int64_t>(int64_t{frame.Top} + frameHeight, 0, height));
        heldEnd_ = std::max(endRow, picture.firstHeld);
        auto readLine = [&](int32_t y) {
            if (DGifGetLine(gif_, line.data(), frameWidth) == GIF_ERROR) fail(gif_->Error);
            const int64_t row = int64_t{frame.Top} + y;
            if (row < 0 || row >= height) return;
            reach(picture, static_cast<int32_t>(row) + 1);
            uint8_t* out =
                picture.rows.data() + static_cast<size_t>(row - picture.firstHeld) * picture.stride;
            const GifPixelType* in = line.data() + (firstColumn - frame.Left);
            for (int64_t column = firstColumn; column < endColumn; ++column, ++in) {
                if (*in == transparent && transparentTo == transparent) transparentUsed_ = true;
                const uint8_t index = lookup[*in];
                if (direct) {
                    const Rgb c = *in == transparent ? WHITE : palette[index];
                    std::memcpy(out + 3 * column, &c, 3);
                } else if (bits == 8) {
                    out[column] = index;
                } else {
                    setIndex(out, bits, static_cast<size_t>(column), index);
                }
            }
        };
        if (frame.Interlace) {
            constexpr int32_t starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass) {
                for (int32_t y = starts[pass]; y < frameHeight; y += steps[pass]) readLine(y);
            }
        } else {
            for (int32_t y = 0; y < frameHeight; ++y) readLine(y);
        }
        reach(picture, heldEnd_);
        if (!picture.holdsEveryRow()) {
            picture.fill.resize(picture.stride);
            fillBackground(picture, picture.fill.data(), picture.stride);
        }
        if (transparentUsed_ && !direct) palette[static_cast<size_t>(transparent)] = WHITE;
        if (!direct) picture.palette = std::move(palette);
        return picture;
    }

    static void setIndex(uint8_t* row, int32_t bits, size_t x, uint8_t index)
    {
        const size_t perByte = static_cast<size_t>(8 / bits);
        const int shift = static_cast<int>(8 - bits * static_cast<int32_t>(x % perByte + 1));
        uint8_t& byte = row[x / perByte];
        const auto mask = static_cast<uint8_t>(((1 << bits) - 1) << shift);
        byte = static_cast<uint8_t>((byte & ~mask) | (index << shift & mask));
    }

    // Grows the held rows to end before stored row end, the new ones the background, so that
    // memory follows the rows the frame has reached.
    void reach(Picture& picture, int32_t end)
    {
        const size_t had = picture.rows.size();
        const size_t want = static_cast<size_t>(end - picture.firstHeld) * picture.stride;
        if (end <= picture.firstHeld || want <= had) return;
        growTo(picture.rows, want,
               size_t{picture.stride} * static_cast<size_t>(heldEnd_ - picture.firstHeld));
        fillBackground(picture, picture.rows.data() + had, want - had);
    }

    // Whole rows of the background colour or index.
    void fillBackground(const Picture& picture, uint8_t* at, size_t bytes) const
    {
        if (picture.bitsPerPixel != 24) {
            // Every index of a byte the background's: 1 bit 0 or all ones, 4 bits both nibbles.
            const auto index = static_cast<uint8_t>(backgroundIndex_);
            const uint8_t fill = picture.bitsPerPixel == 8   ? index
                                 : picture.bitsPerPixel == 4 ? static_cast<uint8_t>(index * 0x11)
                                                             : static_cast<uint8_t>(index ? 0xFF : 0);
            std::memset(at, fill, bytes);
            return;
        }
        for (size_t row = 0; row < bytes; row += picture.stride) {
            for (int32_t x = 0; x < picture.width; ++x)
                std::memcpy(at + row + 3 * static_cast<size_t>(x), &background_, 3);
        }
    }

    GifInput input_;
    GifFileType* gif_ = nullptr;
    Rgb background_ = WHITE;
    int backgroundIndex_ = 0;
    int32_t heldEnd_ = 0;  // the stored row after the last the frame covers
    bool transparentUsed_ = false;
};

}  // namespace

Picture decodeGif(ByteSource& source) { return GifDecoder(source).decode(); }

}  // namespace images
