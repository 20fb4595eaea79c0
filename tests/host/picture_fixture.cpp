/*
 * Builds PNG, BMP, JPEG and GIF files in memory for tests, and pictures whose pixels carry
 * numbered colours to compare against. BMP bytes are laid out by hand, while libpng, giflib and
 * libjpeg write the other formats: the first two append to a vector through callbacks, and libjpeg
 * fills a buffer that is copied afterwards. For these three an outer function creates and releases
 * the library's state and an inner one writes and returns false on an error, so the release runs
 * either way. A failed write is recorded as a test failure, and the caller still gets a vector
 * back.
 */
#include "tests/host/picture_fixture.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <stdexcept>

#include "clip/clip_layout.h"
#include "host/toolkit/pixel_colour.h"

using namespace toolkit;

namespace fixture {

namespace {

// Low byte first, as BMP stores numbers; bits above the 16th are dropped, so 0x1234 becomes 34 12.
void appendU16(std::vector<uint8_t>& to, uint32_t v)
{
    to.push_back(static_cast<uint8_t>(v));
    to.push_back(static_cast<uint8_t>(v >> 8));
}

void appendU32(std::vector<uint8_t>& to, uint32_t v)
{
    for (int i = 0; i < 4; ++i) to.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The I/O pointer is the vector that pngFile registers with png_set_write_fn.
void appendPngBytes(png_structp png, png_bytep data, size_t size)
{
    auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    bytes->insert(bytes->end(), data, data + size);
}

// Does nothing, but has to exist: given a null flush function, libpng uses its own, which treats
// the I/O pointer as a FILE.
void flushPng(png_structp) {}

bool writePng(png_structp png, png_infop info, const PngContent& content, std::vector<png_bytep>& rows)
{
    // An error in the libpng calls below jumps back here; the structs stay the caller's to
    // destroy.
    if (setjmp(png_jmpbuf(png))) return false;
    // A negative level keeps the library's default, since 0 is a real level: no compression.
    if (content.compressionLevel >= 0) png_set_compression_level(png, content.compressionLevel);
    png_set_IHDR(png, info, content.width, content.height, content.bitDepth, content.colourType,
                 content.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    for (const Rgb& c : content.palette) palette.push_back({c.red, c.green, c.blue});
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!content.paletteAlpha.empty()) {
        png_set_tRNS(png, info, content.paletteAlpha.data(), static_cast<int>(content.paletteAlpha.size()),
                     nullptr);
    }
    if (content.pixelsPerMetre) {
        png_set_pHYs(png, info, content.pixelsPerMetre->first, content.pixelsPerMetre->second,
                     content.resolutionUnknownUnit ? PNG_RESOLUTION_UNKNOWN : PNG_RESOLUTION_METER);
    }
    // Palette, transparency and resolution must be set by now, because this call writes their
    // chunks ahead of the pixels.
    png_write_info(png, info);
    if (content.interlaced) png_set_interlace_handling(png);
    // Rows are full width even for an interlaced file; libpng goes over them once per Adam7 pass
    // and picks out that pass's pixels.
    png_write_image(png, rows.data());
    png_write_end(png, info);
    return true;
}

}  // namespace

// Colours differ for numbers below 8192: red gives the number modulo 256, and green takes 32
// values before it wraps. Number 300, for example, gives red 44, green 47, blue 52.
Rgb numberedColour(size_t i)
{
    return {static_cast<uint8_t>(i % 256), static_cast<uint8_t>(i / 256 * 40 + 7),
            static_cast<uint8_t>(i * 7 % 256)};
}

// The pixel at x, y gets colour number x + width * y, modulo colourCount. colourCount must be at
// least 1 and, at 8 bits or fewer, at most 2^bits, because the number is ORed into its field
// without a mask.
Picture numberedPicture(int32_t bits, int32_t width, int32_t height, size_t colourCount, bool bottomUp,
                        bool blueFirst)
{
    Picture p = blankPicture(width, height, bits);
    p.bottomUp = bottomUp;
    p.blueFirst = blueFirst;
    if (bits <= 8) {
        for (size_t i = 0; i < (size_t{1} << bits); ++i) {
            // Entries past colourCount get colours that no pixel has, so a wrong index cannot pass
            // for a right one. With 5 colours at 4 bits, entry 5 gets colour 1005.
            p.palette.push_back(numberedColour(i < colourCount ? i : 1000 + i));
        }
    }
    for (int32_t y = 0; y < height; ++y) {
        // In a bottom-up picture row 0 is stored last, so the numbering runs from the top in
        // either order.
        uint8_t* row = p.rows.data() + size_t{p.stride} * static_cast<size_t>(bottomUp ? height - 1 - y : y);
        for (int32_t x = 0; x < width; ++x) {
            const size_t n = static_cast<size_t>(x + width * y) % colourCount;
            if (bits <= 8) {
                const size_t bit = static_cast<size_t>(x) * static_cast<size_t>(bits);
                // The leftmost pixel takes the highest bits. At 4 bits, x = 3 starts at bit 12,
                // which is byte 1 with a shift of 0, its low half. The OR counts on the row's
                // bytes starting at zero.
                row[bit / 8] = static_cast<uint8_t>(row[bit / 8] | n << (8 - bits - bit % 8));
                continue;
            }
            const Rgb c = numberedColour(n);
            uint8_t* pixel = row + static_cast<size_t>(x) * static_cast<size_t>(bits / 8);
            pixel[0] = blueFirst ? c.blue : c.red;
            pixel[1] = c.green;
            pixel[2] = blueFirst ? c.red : c.blue;
            if (bits == 32) pixel[3] = 0x5A;  // unused
        }
    }
    return p;
}

// Gives one colour per pixel at index x + width * y, the numbering numberedPicture uses, so
// pictures held at different depths or row orders can be compared as plain lists.
std::vector<Rgb> uprightColours(const Picture& picture)
{
    std::vector<Rgb> colours;
    for (int32_t y = 0; y < picture.height; ++y) {
        for (int32_t x = 0; x < picture.width; ++x)
            colours.push_back(pixelColour(picture, picture.row(y), x));
    }
    return colours;
}

std::vector<uint8_t> pngFile(const PngContent& content)
{
    std::vector<uint8_t> bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &bytes, appendPngBytes, flushPng);
    // libpng takes pointers to non-const rows, hence the copy. It reads as many rows as the height
    // says, so content.rows must hold that many, each long enough for the width and depth.
    std::vector<std::vector<uint8_t>> rows = content.rows;
    std::vector<png_bytep> pointers;
    for (auto& row : rows) pointers.push_back(row.data());
    if (!writePng(png, info, content, pointers)) ADD_FAILURE() << "libpng cannot write the fixture";
    png_destroy_write_struct(&png, &info);
    return bytes;
}

std::vector<uint8_t> bmpFile(const BmpContent& content)
{
    // The 12-byte header has 16-bit sizes and 3-byte palette entries; the longer ones have 32-bit
    // sizes and 4-byte entries.
    const bool core = content.headerSize == 12;
    // After a 40-byte header the masks are extra bytes that push the pixels back: three masks and
    // no palette put them at 14 + 40 + 12 = 66. In a longer header the masks are part of its own
    // size.
    const uint32_t separateMasks =
        content.headerSize == 40 ? static_cast<uint32_t>(content.masks.size()) * 4 : 0;
    const uint32_t entrySize = core ? 3 : 4;
    const uint32_t tableBytes = static_cast<uint32_t>(content.palette.size()) * entrySize;
    const uint32_t pixelsAt = 14 + content.headerSize + separateMasks + tableBytes;
    std::vector<uint8_t> file{'B', 'M'};
    appendU32(file, pixelsAt + static_cast<uint32_t>(content.pixels.size()));
    appendU32(file, 0);
    appendU32(file, pixelsAt);
    appendU32(file, content.headerSize);
    if (core) {
        appendU16(file, static_cast<uint32_t>(content.width));
        appendU16(file, static_cast<uint32_t>(content.height));
        appendU16(file, 1);
        appendU16(file, content.bits);
    } else {
        std::vector<uint8_t> header;
        appendU32(header, static_cast<uint32_t>(content.width));
        // A negative height, which marks rows stored top down, keeps its two's complement bits
        // through the cast.
        appendU32(header, static_cast<uint32_t>(content.height));
        appendU16(header, 1);
        appendU16(header, content.bits);
        appendU32(header, content.compression);
        appendU32(header, static_cast<uint32_t>(content.pixels.size()));
        appendU32(header, static_cast<uint32_t>(content.xPelsPerMeter));
        appendU32(header, static_cast<uint32_t>(content.yPelsPerMeter));
        appendU32(header, content.clrUsed);
        appendU32(header, 0);
        // The fields so far, with the size field already in the file, come to 40 bytes. Masks
        // therefore land at offset 40 of the header, the right place whether they follow it or
        // belong to it.
        for (uint32_t mask : content.masks) appendU32(header, mask);
        // Pads a longer header with zeros up to its stated size; the 4 taken off are the size
        // field, written earlier.
        header.resize(content.headerSize - 4 + separateMasks, 0);
        if (separateMasks == 0) header.resize(content.headerSize - 4, 0);
        file.insert(file.end(), header.begin(), header.end());
    }
    for (const Rgb& c : content.palette) {
        file.insert(file.end(), {c.blue, c.green, c.red});
        if (!core) file.push_back(0);
    }
    // Pixels go in as given, so row padding, row order and run-length codes are up to the caller.
    file.insert(file.end(), content.pixels.begin(), content.pixels.end());
    return file;
}

namespace {

// The manager must stay the first member: libjpeg hands back a pointer to it, which
// jumpOnJpegError casts to the whole struct to reach the jump buffer.
struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg requires error_exit not to return, and its default one ends the process; the jump goes
// back to writeJpeg instead.
void jumpOnJpegError(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1); }

// The scans JpegContent::scans asks for: the most single-coefficient scans libjpeg's writer
// allows, refining a bit at a time.
std::vector<jpeg_scan_info> scanScript(const JpegContent& content)
{
    constexpr int FIRST_SHORT_BY = 10;  // the most bits libjpeg's writer leaves out of a first scan
    std::vector<jpeg_scan_info> script;
    // Does nothing once the script has the scans asked for, so the loops below may run on, and a
    // count of 0 leaves the script empty.
    const auto add = [&](int components, int first, int ss, int ah, int al) {
        if (static_cast<int>(script.size()) >= content.scans) return;
        jpeg_scan_info scan{};
        scan.comps_in_scan = components;
        for (int c = 0; c < components; ++c) scan.component_index[c] = first + c;
        scan.Ss = ss;
        scan.Se = ss;
        scan.Ah = ah;
        scan.Al = al;
        script.push_back(scan);
    };
    // The DC coefficients of all components come first, since a progressive file must send a
    // component's DC before its AC scans.
    add(content.components, 0, 0, 0, 0);
    for (int c = 0; c < content.components; ++c) {
        for (int k = 1; k < DCTSIZE2; ++k) {
            // One scan without the low 10 bits and ten that add a bit each make 11 scans per
            // coefficient. The 63 AC coefficients then take 693 scans per component, so the limit
            // is 694 for grey and 2080 for three components.
            add(1, c, k, 0, FIRST_SHORT_BY);
            for (int bit = FIRST_SHORT_BY; bit > 0; --bit) add(1, c, k, bit, bit - 1);
        }
    }
    if (static_cast<int>(script.size()) < content.scans)
        throw std::invalid_argument("libjpeg's writer allows no more scans for these components");
    return script;
}

bool writeJpeg(jpeg_compress_struct& info, const JpegContent& content,
               const std::vector<jpeg_scan_info>& script, unsigned char** out, unsigned long* size)
{
    if (setjmp(reinterpret_cast<JpegFailure*>(info.err)->jump)) return false;
    // With the caller's pointer null, libjpeg allocates the buffer itself and leaves it to the
    // caller to free.
    jpeg_mem_dest(&info, out, size);
    info.image_width = content.width;
    info.image_height = content.height;
    info.input_components = content.components;
    info.in_color_space = content.components == 1   ? JCS_GRAYSCALE
                          : content.components == 3 ? JCS_RGB
                                                    : JCS_CMYK;
    // Needs the input colour space set above, and resets the compression settings, so changes to
    // those must come after it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    // No chroma subsampling, so that flat areas decode to their colour up to rounding.
    for (int c = 0; c < info.num_components; ++c)
        info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    if (content.progressive) jpeg_simple_progression(&info);
    // Replaces the scans jpeg_simple_progression may have set. libjpeg keeps the pointer, so the
    // script must live until compression is finished.
    if (!script.empty()) {
        info.scan_info = script.data();
        info.num_scans = static_cast<int>(script.size());
    }
    // For CMYK input the defaults turn the Adobe marker on, so leaving it out has to be asked for.
    if (content.components == 4) info.write_Adobe_marker = content.adobeMarker ? TRUE : FALSE;
    info.density_unit = content.densityUnit;
    info.X_density = content.xDensity;
    info.Y_density = content.yDensity;
    // Writes the file's opening headers, density included, so those fields must be set before this
    // call.
    jpeg_start_compress(&info, TRUE);
    if (content.orientation != 0) {
        // Exif, then a little-endian TIFF header and one IFD entry: orientation, SHORT, 1.
        std::vector<uint8_t> exif{'E', 'x',  'i', 'f', 0,
                                  0,   'I',  'I', 42,  0,
                                  8,   0,    0,   0,   1,
                                  0,   0x12, 1,   3,   0,
                                  1,   0,    0,   0,   static_cast<uint8_t>(content.orientation),
                                  0,   0,    0,   0,   0,
                                  0,   0};
        // libjpeg takes extra markers only between the start of compression and the first row. The
        // 32 bytes are 6 of Exif name, 8 of TIFF header, 2 of entry count, 12 of entry and 4 of
        // zero for no further directory.
        jpeg_write_marker(&info, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
    }
    const size_t rowBytes = size_t{content.width} * static_cast<size_t>(content.components);
    std::vector<uint8_t> row(rowBytes);
    // jpeg_write_scanlines advances next_scanline, which also picks the row to copy; samples are
    // packed from the top row down with no padding.
    while (info.next_scanline < info.image_height) {
        const size_t at = size_t{info.next_scanline} * rowBytes;
        std::copy(content.samples.begin() + static_cast<std::ptrdiff_t>(at),
                  content.samples.begin() + static_cast<std::ptrdiff_t>(at + rowBytes), row.begin());
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

// giflib takes a returned count other than size as a failed write.
int appendGifBytes(GifFileType* gif, const GifByteType* data, int size)
{
    auto* bytes = static_cast<std::vector<uint8_t>*>(gif->UserData);
    bytes->insert(bytes->end(), data, data + size);
    return size;
}

// A colour map of the colours, or none when there are none; giflib copies it.
struct GifColours {
    explicit GifColours(const std::vector<Rgb>& colours)
    {
        if (colours.empty()) return;
        std::vector<GifColorType> entries;
        for (const Rgb& c : colours) entries.push_back({c.red, c.green, c.blue});
        // giflib returns null when the count is not a power of two, so 5 colours would leave the
        // file without this map.
        map = GifMakeMapObject(static_cast<int>(entries.size()), entries.data());
    }
    ~GifColours() { GifFreeMapObject(map); }
    // A copy would free the same map twice.
    GifColours(const GifColours&) = delete;
    GifColours& operator=(const GifColours&) = delete;
    ColorMapObject* map = nullptr;
};

bool writeGif(GifFileType* gif, const GifContent& content)
{
    const GifColours global(content.globalColours), local(content.localColours);
    // Must precede the screen descriptor, which writes the version stamp; the transparency
    // extension belongs to GIF89a.
    EGifSetGifVersion(gif, true);
    if (EGifPutScreenDesc(gif, content.screenWidth, content.screenHeight, 8, content.background,
                          global.map) == GIF_ERROR) {
        return false;
    }
    // Index 0 can be transparent, so a negative value means none. The extension applies to the
    // image that follows it and so comes before the first image descriptor.
    if (content.transparent >= 0) {
        GraphicsControlBlock control{};
        control.TransparentColor = content.transparent;
        GifByteType block[4];
        EGifGCBToExtension(&control, block);
        if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, block) == GIF_ERROR) return false;
    }
    if (EGifPutImageDesc(gif, content.left, content.top, content.width, content.height, content.interlaced,
                         local.map) == GIF_ERROR) {
        return false;
    }
    std::vector<GifPixelType> line(static_cast<size_t>(content.width));
    auto rowAt = [&](int y) {
        const auto at = static_cast<std::ptrdiff_t>(y) * content.width;
        std::copy(content.indices.begin() + at, content.indices.begin() + at + content.width, line.begin());
        return EGifPutLine(gif, line.data(), content.width) != GIF_ERROR;
    };
    if (content.interlaced) {
        // giflib writes rows in the order they are handed over, so the interlacing is done here.
        // For 10 rows the order is 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
        constexpr int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass) {
            for (int y = starts[pass]; y < content.height; y += steps[pass]) {
                if (!rowAt(y)) return false;
            }
        }
    } else {
        for (int y = 0; y < content.height; ++y) {
            if (!rowAt(y)) return false;
        }
    }
    // The second frame covers the whole screen with index 0 and has no transparency, so a reader
    // that draws it hides the first frame completely.
    if (content.secondFrame) {
        if (EGifPutImageDesc(gif, 0, 0, content.screenWidth, content.screenHeight, false, nullptr) ==
            GIF_ERROR) {
            return false;
        }
        std::vector<GifPixelType> zeros(static_cast<size_t>(content.screenWidth), 0);
        for (int y = 0; y < content.screenHeight; ++y) {
            if (EGifPutLine(gif, zeros.data(), content.screenWidth) == GIF_ERROR) return false;
        }
    }
    return true;
}

}  // namespace

std::vector<uint8_t> jpegFile(const JpegContent& content)
{
    // Built before libjpeg's state exists, so an exception from it leaves nothing to release.
    const std::vector<jpeg_scan_info> script = scanScript(content);
    jpeg_compress_struct info{};
    JpegFailure failure{};
    info.err = jpeg_std_error(&failure.manager);
    // Must follow jpeg_std_error, which fills in the default handlers, this one included.
    failure.manager.error_exit = jumpOnJpegError;
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const bool written = writeJpeg(info, content, script, &out, &size);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> bytes;
    if (written && out) bytes.assign(out, out + size);
    // jpeg_destroy_compress does not release the output buffer; free accepts the null left when
    // nothing was allocated.
    std::free(out);
    if (!written) ADD_FAILURE() << "libjpeg cannot write the fixture";
    return bytes;
}

std::vector<uint8_t> gifFile(const GifContent& content)
{
    std::vector<uint8_t> bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, appendGifBytes, &error);
    if (!gif) {
        ADD_FAILURE() << "giflib cannot start the fixture";
        return bytes;
    }
    if (!writeGif(gif, content))
        ADD_FAILURE() << "giflib cannot write the fixture: " << GifErrorString(gif->Error);
    // Writes the trailer and frees gif, so the error text above has to be read first.
    if (EGifCloseFile(gif, &error) == GIF_ERROR) ADD_FAILURE() << "giflib cannot finish the fixture";
    return bytes;
}

// Changes the size the header claims and leaves the compressed data alone. After the FF C0 marker
// come 2 bytes of length and 1 of precision, then height and width, high byte first: a height of
// 4000 becomes 0F A0 at offsets 5 and 6. A progressive file starts its frame with FF C2, so it
// ends in the exception.
std::vector<uint8_t> withJpegFrameSize(std::vector<uint8_t> jpeg, uint16_t width, uint16_t height)
{
    // Adding 8 to i, rather than taking it from the size, keeps the unsigned arithmetic from
    // wrapping on very short input.
    for (size_t i = 0; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<uint8_t>(height);
            jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<uint8_t>(width);
            return jpeg;
        }
    }
    throw std::invalid_argument("the JPEG has no baseline frame header");
}

}  // namespace fixture
