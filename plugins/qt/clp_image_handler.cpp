// The toolkit's headers come first: they carry the Win32 names the module's records use.
#include "host/toolkit/host_codes.h"
#include "host/toolkit/load_budget.h"
#include "host/toolkit/memory_file.h"
#include "host/toolkit/palette.h"
#include "host/toolkit/pixel_colour.h"
#include "host/toolkit/target_bitmap.h"
#include "host/toolkit/toolkit_error.h"
#include "plugins/common/clip_reader.h"

#include "plugins/qt/clp_image_handler.h"

#include <QIODevice>
#include <QImageReader>
#include <QVariant>
#include <QVector>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <new>
#include <string>

using namespace toolkit;

namespace {

void warn(const char* what) { qWarning("clp: %s", what); }

QImage::Format imageFormatFor(int32_t bitsPerPixel)
{
    switch (bitsPerPixel) {
    case 1: return QImage::Format_Mono;
    case 4:
    case 8: return QImage::Format_Indexed8;
    case 24: return QImage::Format_RGB888;
    default: return QImage::Format_Invalid;
    }
}

int32_t bitsPerPixelOf(QImage::Format format)
{
    switch (format) {
    case QImage::Format_Mono: return 1;
    case QImage::Format_Indexed8: return 8;
    default: return 24;
    }
}

// One load's budget and whose it is: Qt 6's allocation limit when the program set one (0 is no
// limit, as in Qt), the toolkit's default otherwise. Qt's built-in limit is taken for unset, as
// nothing else tells them apart; QImageIOHandler::allocateImage still holds the image to it.
struct Budget {
    uint64_t bytes;
    std::string name;
};

Budget loadBudget()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    constexpr int QT_BUILT_IN_LIMIT = QT_VERSION >= QT_VERSION_CHECK(6, 5, 0) ? 256 : 128;
    const int megabytes = QImageReader::allocationLimit();
    if (megabytes <= 0) return {LOAD_BUDGET_NONE, "the reader's allocation limit"};
    if (megabytes != QT_BUILT_IN_LIMIT)
        return {static_cast<uint64_t>(megabytes) << 20, "the reader's allocation limit"};
#endif
    return {LOAD_BUDGET_DEFAULT_BYTES, "the memory budget"};
}

// Gathers a device's bytes to its end; a sequential device may still be waiting for more.
void readDevice(QIODevice* device, MemoryFile& file)
{
    std::array<char, 64 * 1024> chunk;
    for (;;) {
        const qint64 n = device->read(chunk.data(), chunk.size());
        // Some sequential devices say -1 at their end rather than 0.
        if (n < 0 && device->atEnd()) return;
        if (n < 0)
            throw ToolkitError(HOST_ERR_OPEN,
                               "cannot read the device: " + device->errorString().toStdString());
        if (n > 0) {
            file.append(std::span(reinterpret_cast<const uint8_t*>(chunk.data()), static_cast<size_t>(n)));
        } else if (device->atEnd() || !device->waitForReadyRead(30000)) {
            return;
        }
    }
}

// Runs a step, turning what it throws into a warning; false when it failed.
template <typename Step> bool guarded(Step step)
{
    try {
        step();
        return true;
    } catch (const std::bad_alloc&) {
        warn("out of memory");
    } catch (const std::exception& e) {
        warn(e.what());
    }
    return false;
}

void copyPixels(const Picture& picture, QImage& image)
{
    if (picture.bitsPerPixel <= 8) {
        QVector<QRgb> table;
        for (const Rgb& c : fullPalette(picture.palette, picture.bitsPerPixel))
            table.push_back(qRgb(c.red, c.green, c.blue));
        image.setColorTable(table);
    }
    for (int32_t y = 0; y < picture.height; ++y) {
        const auto row = picture.row(y);
        uchar* out = image.scanLine(y);
        switch (picture.bitsPerPixel) {
        case 1:  // Format_Mono packs bits high first, as a DIB does
        case 8:
            std::memcpy(out, row.data(),
                        std::min<size_t>(row.size(), static_cast<size_t>(image.bytesPerLine())));
            break;
        case 4:
            for (int32_t x = 0; x < picture.width; ++x) out[x] = (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF;
            break;
        default:
            for (int32_t x = 0; x < picture.width; ++x, out += 3) {
                const Rgb c = pixelColour(picture, row, x);
                out[0] = c.red;
                out[1] = c.green;
                out[2] = c.blue;
            }
        }
    }
}

}  // namespace

ClpImageHandler::ClpImageHandler() = default;
ClpImageHandler::~ClpImageHandler() = default;

bool ClpImageHandler::canRead(QIODevice* device)
{
    if (!device) return false;
    const QByteArray start = device->peek(2);
    return hasClipIdentifier(
        std::span(reinterpret_cast<const uint8_t*>(start.constData()), static_cast<size_t>(start.size())));
}

bool ClpImageHandler::canRead() const
{
    if (probed_) return reader_ != nullptr;
    if (!canRead(device())) return false;
    setFormat("clp");
    return true;
}

bool ClpImageHandler::probe() const
{
    if (probed_) return reader_ != nullptr;
    probed_ = true;
    return guarded([&] {
        if (!device()) throw ToolkitError(HOST_ERR_OPEN, "no device to read");
        file_ = std::make_unique<MemoryFile>();
        readDevice(device(), *file_);
        const Budget budget = loadBudget();
        auto reader = std::make_unique<ClipReader>(file_->path(), budget.bytes, budget.name);
        reader->info();  // throws the module's reason when the file has no picture
        reader_ = std::move(reader);
    });
}

bool ClpImageHandler::read(QImage* image)
{
    if (!probe()) return false;
    return guarded([&] {
        // A QImage of no rows or columns is a null image, which would read as out of memory.
        const FileInfoRecord& info = reader_->loadableSize();
        const QImage::Format format = imageFormatFor(info.BitsPerPixel);
        if (format == QImage::Format_Invalid) {
            reader_->load();  // the toolkit refuses a depth no QImage format holds, and says why
            throw ToolkitError(HOST_ERR_DEPTH);
        }
        // A larger size asked for is left to QImageReader, which scales what it is given.
        LoadOutput output{scaledSize_.width(), scaledSize_.height(), bitsPerPixelOf(format)};
        if (!scaledSize_.isValid() || !isScaledLoad(info, output))
            output = LoadOutput{info.Width, info.Height, bitsPerPixelOf(format)};
        // Every limit holds before anything the size of the picture is allocated.
        const Budget budget = loadBudget();
        reader_->checkBudget(output, budget.bytes, budget.name);
        if (!withinTargetLimit(info.Width, info.Height, info.BitsPerPixel)) {
            throw ToolkitError(HOST_ERR_TOO_LARGE,
                               "the picture is too large (" +
                                   pictureSizeText(info.Width, info.Height, info.BitsPerPixel) + ")");
        }
        const QSize size(output.width, output.height);
        QImage result;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        // Honours QImageReader::allocationLimit.
        if (!QImageIOHandler::allocateImage(size, format, &result)) {
            throw ToolkitError(HOST_ERR_TOO_LARGE,
                               "the picture is beyond the reader's allocation limit (" +
                                   pictureSizeText(info.Width, info.Height, info.BitsPerPixel) + ")");
        }
#else
        result = QImage(size, format);
        if (result.isNull()) throw std::bad_alloc();
#endif
        const Picture picture = reader_->load(output);
        copyPixels(picture, result);
        if (picture.xPelsPerMeter > 0) result.setDotsPerMeterX(picture.xPelsPerMeter);
        if (picture.yPelsPerMeter > 0) result.setDotsPerMeterY(picture.yPelsPerMeter);
        *image = std::move(result);
    });
}

bool ClpImageHandler::supportsOption(ImageOption option) const
{
    return option == Size || option == ImageFormat || option == ScaledSize;
}

void ClpImageHandler::setOption(ImageOption option, const QVariant& value)
{
    if (option == ScaledSize) scaledSize_ = value.toSize();
}

QVariant ClpImageHandler::option(ImageOption option) const
{
    if (option == ScaledSize) return scaledSize_;
    if (!supportsOption(option) || !probe()) return {};
    const FileInfoRecord& info = reader_->info();
    if (option == Size) {
        // Qt's own QSize() says the size is unknown; an empty or negative one would pass for it.
        if (!reader_->sizeLoads()) return {};
        return QSize(info.Width, info.Height);
    }
    return static_cast<int>(imageFormatFor(info.BitsPerPixel));
}
