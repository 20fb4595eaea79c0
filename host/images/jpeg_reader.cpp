// JPEG files through libjpeg: 8-bit greyscale becomes indices of a grey palette, YCbCr, RGB,
// CMYK and YCCK 24-bit colour, blue first, turned as the EXIF orientation says, with the JFIF
// density as the resolution. A progressive file's scans are kept by libjpeg as coefficients, two
// bytes a sample, until the last has arrived: twice the bytes of a grey picture, and at most
// eight thirds of a colour one's (CMYK without subsampling).
//
// libjpeg reports errors by calling back; the callbacks jump back to the frame that set the
// jump, which holds only trivially destructible values, so no destructor is skipped and no C++
// exception crosses libjpeg's frames. Warnings (corrupt data that libjpeg would paper over)
// refuse the file as well: a damaged picture is not passed off as a whole one.
//
// Each scan of a progressive JPEG is decoded over the whole picture, and a scan can be a few bytes
// of end-of-band runs, so a small file of many scans costs minutes; libjpeg sets no limit of its
// own. A progress monitor refuses the file once it counts more than 100 scans, or scans that
// together cover more of the picture than a second or two of decoding.
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "clip/clip_layout.h"
#include "dib/dib_layout.h"
#include "host/images/byte_source.h"
#include "host/images/image_reader_support.h"
#include "host/toolkit/toolkit_error.h"

namespace images {

using namespace toolkit;

namespace {

constexpr size_t SOURCE_BUFFER = 1 << 16;
constexpr int APP1 = JPEG_APP0 + 1;

// Real progressive JPEGs have about 10 scans (libjpeg's simple progression writes 10), so 100
// refuses none of them. A scan costs about 12 ns for each 8 x 8 block of each component it
// covers, so the blocks of all the scans together are held to 3 x 2^25, about 1.2 s: enough for
// the simple progression of the largest colour picture (each block covered 14 times) and of a
// CMYK one up to about 270 megapixels (24 times); 100 scans of colour fit up to 50 megapixels.
constexpr int MOST_SCANS = 100;
constexpr uint64_t MOST_SCAN_BLOCKS = uint64_t{3} << 25;

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

struct JpegSource {
    jpeg_source_mgr manager;
    ByteSource* bytes;
    bool cutShort;
    int32_t readFailure;  // when the file itself could not be read: the code and the reason
    std::string readReason;
    uint8_t buffer[SOURCE_BUFFER];
};

struct ScanWatch {
    jpeg_progress_mgr manager;
    int scans;        // counted so far
    uint64_t blocks;  // that they cover, each component's counted
    bool exceeded;
};

[[noreturn]] void jumpBack(j_common_ptr info)
{
    auto* error = reinterpret_cast<JpegError*>(info->err);
    info->err->format_message(info, error->message);
    std::longjmp(error->jump, 1);
}

void emitMessage(j_common_ptr info, int level)
{
    if (level < 0) jumpBack(info);  // a warning: the data is corrupt
}

// libjpeg calls the monitor before each row of a scan, so a scan is counted once its header is
// read and refused before any of its rows is decoded.
void watchScans(j_common_ptr common)
{
    auto* info = reinterpret_cast<j_decompress_ptr>(common);
    auto* watch = reinterpret_cast<ScanWatch*>(common->progress);
    if (info->input_scan_number == watch->scans) return;
    watch->scans = info->input_scan_number;
    for (int c = 0; c < info->comps_in_scan; ++c) {
        const jpeg_component_info* component = info->cur_comp_info[c];
        watch->blocks += uint64_t{component->width_in_blocks} * component->height_in_blocks;
    }
    if (watch->scans <= MOST_SCANS && watch->blocks <= MOST_SCAN_BLOCKS) return;
    watch->exceeded = true;
    std::longjmp(reinterpret_cast<JpegError*>(common->err)->jump, 1);
}

void initSource(j_decompress_ptr) {}
void termSource(j_decompress_ptr) {}

boolean fillInput(j_decompress_ptr info)
{
    auto* source = reinterpret_cast<JpegSource*>(info->src);
    size_t got = 0;
    try {
        got = source->bytes->readSome(source->buffer, sizeof source->buffer);
    } catch (const ToolkitError& error) {
        source->readFailure = error.code();
        try {
            source->readReason = error.what();
        } catch (...) {
        }
    }
    if (got == 0) {
        source->cutShort = source->readFailure == 0;
        info->err->msg_code = JERR_INPUT_EOF;
        jumpBack(reinterpret_cast<j_common_ptr>(info));
    }
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = got;
    return TRUE;
}

void skipInput(j_decompress_ptr info, long count)
{
    auto* source = reinterpret_cast<JpegSource*>(info->src);
    while (count > 0) {
        if (source->manager.bytes_in_buffer == 0) fillInput(info);
        const size_t step = std::min(static_cast<size_t>(count), source->manager.bytes_in_buffer);
        source->manager.next_input_byte += step;
        source->manager.bytes_in_buffer -= step;
        count -= static_cast<long>(step);
    }
}

bool readHeader(j_decompress_ptr info, JpegError& error)
{
    if (setjmp(error.jump)) return false;
    jpeg_save_markers(info, APP1, 0xFFFF);
    jpeg_read_header(info, TRUE);
    // Four components are decoded as stored, grey as grey (indices of a grey palette, a byte a
    // pixel where colour takes three), the rest as blue, green, red: the order a DIB stores, so
    // that the save copies the rows as they are.
    const bool inks = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
    info->out_color_space = inks                                      ? JCS_CMYK
                            : info->jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE
                                                                      : JCS_EXT_BGR;
    return true;
}

bool startDecoding(j_decompress_ptr info, JpegError& error)
{
    if (setjmp(error.jump)) return false;
    jpeg_start_decompress(info);
    return true;
}

bool readRow(j_decompress_ptr info, JpegError& error, uint8_t* row)
{
    if (setjmp(error.jump)) return false;
    JSAMPROW rows[1] = {row};
    return jpeg_read_scanlines(info, rows, 1) == 1;
}

bool finishDecoding(j_decompress_ptr info, JpegError& error)
{
    if (setjmp(error.jump)) return false;
    jpeg_finish_decompress(info);  // a file cut short after its rows is refused too
    return true;
}

// The EXIF orientation, 1 to 8, from an APP1 marker; 1 when there is none.
int exifOrientation(const jpeg_decompress_struct& info)
{
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next) {
        if (marker->marker != APP1 || marker->data_length < 14) continue;
        const uint8_t* d = marker->data;
        if (std::memcmp(d, "Exif\0\0", 6) != 0) continue;
        const uint8_t* tiff = d + 6;
        const size_t size = marker->data_length - 6;
        const bool little = tiff[0] == 'I' && tiff[1] == 'I';
        if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) continue;
        auto u16 = [&](size_t at) -> uint32_t {
            return little ? tiff[at] | tiff[at + 1] << 8 : tiff[at] << 8 | tiff[at + 1];
        };
        auto u32 = [&](size_t at) -> uint32_t {
            return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
        };
        const uint32_t ifd = u32(4);
        if (ifd > size - 2) continue;
        const uint32_t entries = u16(ifd);
        for (uint32_t i = 0; i < entries; ++i) {
            const size_t at = ifd + 2 + size_t{i} * 12;
            if (at + 12 > size) break;
            if (u16(at) == 0x0112 && u16(at + 2) == 3) {
                const uint32_t value = u16(at + 8);
                return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
            }
        }
    }
    return 1;
}

int32_t densityPelsPerMeter(uint8_t unit, uint16_t density)
{
    if (unit == 1) return static_cast<int32_t>((density * 10000 + 127) / 254);  // per inch
    if (unit == 2) return density * 100;                                        // per centimetre
    return 0;
}

// Ink values over white: Adobe's writers store them inverted, which their marker announces.
uint8_t fromInk(uint8_t stored, uint8_t black, bool inverted)
{
    const uint32_t c = inverted ? stored : 255u - stored;
    const uint32_t k = inverted ? black : 255u - black;
    return static_cast<uint8_t>((c * k + 127) / 255);
}

// Decoded row sy of a picture width x height, at the picture's bytes a pixel, put where the
// orientation turns it to in the picture.
void placeTurned(const uint8_t* in, uint32_t sy, uint32_t width, uint32_t height, int orientation,
                 Picture& picture)
{
    const auto bytes = static_cast<size_t>(picture.bitsPerPixel / 8);
    for (uint32_t sx = 0; sx < width; ++sx, in += bytes) {
        uint32_t x = sx, y = sy;
        switch (orientation) {
        case 2: x = width - 1 - sx; break;
        case 3:
            x = width - 1 - sx;
            y = height - 1 - sy;
            break;
        case 4: y = height - 1 - sy; break;
        case 5:
            x = sy;
            y = sx;
            break;
        case 6:
            x = height - 1 - sy;
            y = sx;
            break;
        case 7:
            x = height - 1 - sy;
            y = width - 1 - sx;
            break;
        case 8:
            x = sy;
            y = width - 1 - sx;
            break;
        default: break;
        }
        std::memcpy(picture.rows.data() + size_t{y} * picture.stride + x * bytes, in, bytes);
    }
}

class JpegDecoder {
public:
    explicit JpegDecoder(ByteSource& bytes)
    {
        info_.err = jpeg_std_error(&error_.manager);
        error_.manager.error_exit = jumpBack;
        error_.manager.emit_message = emitMessage;
        error_.message[0] = '\0';
        jpeg_create_decompress(&info_);
        source_.bytes = &bytes;
        source_.cutShort = false;
        source_.readFailure = 0;
        source_.manager.init_source = initSource;
        source_.manager.fill_input_buffer = fillInput;
        source_.manager.skip_input_data = skipInput;
        source_.manager.resync_to_restart = jpeg_resync_to_restart;
        source_.manager.term_source = termSource;
        source_.manager.next_input_byte = nullptr;
        source_.manager.bytes_in_buffer = 0;
        info_.src = &source_.manager;
        scans_.manager.progress_monitor = watchScans;
        scans_.scans = 0;
        scans_.blocks = 0;
        scans_.exceeded = false;
        info_.progress = &scans_.manager;
    }
    ~JpegDecoder() { jpeg_destroy_decompress(&info_); }
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    Picture decode()
    {
        if (!readHeader(&info_, error_)) fail();
        const int orientation = exifOrientation(info_);
        const bool turned = orientation >= 5;
        const auto width = static_cast<int32_t>(info_.image_width);
        const auto height = static_cast<int32_t>(info_.image_height);
        const int32_t pictureWidth = turned ? height : width, pictureHeight = turned ? width : height;
        checkPixelBytes(*source_.bytes, pictureWidth, pictureHeight, 24);
        if (!startDecoding(&info_, error_)) fail();
        const uint32_t components = static_cast<uint32_t>(info_.output_components);
        if (info_.output_width != info_.image_width || info_.output_height != info_.image_height ||
            (components != 1 && components != 3 && components != 4)) {
            failInput("the JPEG file decodes to an unexpected layout");
        }

        Picture picture;
        picture.width = pictureWidth;
        picture.height = pictureHeight;
        picture.bitsPerPixel = components == 1 ? 8 : 24;
        picture.stride =
            static_cast<uint32_t>(dibStride(pictureWidth, static_cast<uint32_t>(picture.bitsPerPixel)));
        picture.blueFirst = true;
        if (components == 1) {
            for (int grey = 0; grey < 256; ++grey) {
                const auto v = static_cast<uint8_t>(grey);
                picture.palette.push_back({v, v, v});
            }
            picture.paletteOrderKept = false;
        }
        if (info_.saw_JFIF_marker) {
            picture.xPelsPerMeter = densityPelsPerMeter(info_.density_unit, info_.X_density);
            picture.yPelsPerMeter = densityPelsPerMeter(info_.density_unit, info_.Y_density);
        }
        const bool inverted = info_.saw_Adobe_marker;
        // A turned picture needs all its rows at once: the first eighth of the decoded rows is
        // kept until the picture is made, so that a file cut short before then takes no more than
        // what has arrived, and every later row goes straight to its place.
        std::vector<uint8_t> kept;
        std::vector<uint8_t> turnedRow;
        std::vector<uint8_t> inks(components == 4 ? size_t{info_.output_width} * 4 : 0);
        const size_t rowBytes = size_t{info_.output_width} * (components == 1 ? 1 : 3);
        const uint32_t keptRows = (info_.output_height + 7) / 8;
        auto makeTurned = [&](uint32_t rows) {
            picture.rows.assign(size_t{picture.stride} * static_cast<size_t>(picture.height), 0);
            for (uint32_t r = 0; r < rows; ++r)
                placeTurned(kept.data() + r * rowBytes, r, info_.output_width, info_.output_height,
                            orientation, picture);
            kept = {};
        };
        for (uint32_t y = 0; y < info_.output_height; ++y) {
            uint8_t* row;
            if (orientation == 1) {
                growTo(picture.rows, (size_t{y} + 1) * picture.stride,
                       size_t{picture.stride} * info_.output_height);
                row = picture.rows.data() + size_t{y} * picture.stride;
            } else if (y < keptRows) {
                growTo(kept, (size_t{y} + 1) * rowBytes, rowBytes * keptRows);
                row = kept.data() + size_t{y} * rowBytes;
            } else {
                if (y == keptRows) makeTurned(keptRows);
                turnedRow.resize(rowBytes);
                row = turnedRow.data();
            }
            if (!readRow(&info_, error_, components == 4 ? inks.data() : row)) fail();
            for (size_t x = 0; components == 4 && x < info_.output_width; ++x) {
                const uint8_t* ink = inks.data() + 4 * x;
                for (int c = 0; c < 3; ++c) row[3 * x + 2 - c] = fromInk(ink[c], ink[3], inverted);
            }
            if (orientation != 1 && y >= keptRows)
                placeTurned(row, y, info_.output_width, info_.output_height, orientation, picture);
        }
        if (!finishDecoding(&info_, error_)) fail();
        if (orientation != 1 && info_.output_height <= keptRows) makeTurned(info_.output_height);
        return picture;
    }

private:
    [[noreturn]] void fail() const
    {
        if (scans_.exceeded && scans_.scans > MOST_SCANS)
            failInput("the JPEG file has more than " + std::to_string(MOST_SCANS) + " scans");
        if (scans_.exceeded) {
            failInput("the JPEG file has more than " + std::to_string(scans_.scans - 1) +
                      " scans, as many as a picture of its size may have");
        }
        if (source_.readFailure != 0) throw ToolkitError(source_.readFailure, source_.readReason);
        if (source_.cutShort) failInput("the JPEG file ends before its data does");
        failInput(std::string("the JPEG file cannot be read: ") + error_.message);
    }

    jpeg_decompress_struct info_{};
    JpegError error_{};
    JpegSource source_{};
    ScanWatch scans_{};
};

}  // namespace

Picture decodeJpeg(ByteSource& source) { return JpegDecoder(source).decode(); }

}  // namespace images
