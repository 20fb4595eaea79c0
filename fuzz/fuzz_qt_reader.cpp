// Any bytes read through QImageReader with the built Qt image plugin from a sequential device,
// as from a pipe or a network reply: the device hands the bytes out in pieces, once. The last byte
// picks the pieces, a scaled size, which of size(), canRead() and read() are asked in what order,
// and whether the format is named or found from the content. Nothing may crash, and a picture
// read must have the size asked for or, unscaled, the size the reader announced. Large pictures
// are not skipped: the fuzzer's memory limit stands for the budget of a plug-in's load.
#include <QCoreApplication>
#include <QIODevice>
#include <QImage>
#include <QImageReader>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "Qt reader: %s\n", what);
    std::abort();
}

// The plugin warns when a file will not read, which is its way to say why; those are dropped.
void onMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        std::fprintf(stderr, "Qt: %s\n", message.toLocal8Bit().constData());
        std::abort();
    }
}

// Qt finds image plugins in its library paths: here only the build tree's, so that the plugin
// read is ours and no other plugin the system has installed claims the bytes.
void setUpQt()
{
    static bool done = [] {
        qInstallMessageHandler(onMessage);
        static int argc = 1;
        static char name[] = "fuzz_qt_reader";
        static char* argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
        QCoreApplication::setLibraryPaths(QStringList{QStringLiteral(QT_BUILD_PLUGIN_DIR)});
        if (!QImageReader::supportedImageFormats().contains("clp")) fail("the plugin was not found");
        return true;
    }();
    (void)done;
}

// Hands its bytes out once, in order, in pieces whose lengths a generator the input seeds picks.
class PieceDevice : public QIODevice {
public:
    PieceDevice(const uint8_t* data, size_t size, unsigned cut, uint32_t seed)
        : data_(data), size_(size), cut_(cut), state_(seed)
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override
    {
        return static_cast<qint64>(size_ - at_) + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char* data, qint64 most) override
    {
        state_ = state_ * 1103515245u + 12345u;
        const size_t random = state_ >> 8;
        size_t length = size_ - at_;
        if (cut_ == 0) length = 1;
        if (cut_ == 1) length = 1 + random % 61;
        if (cut_ == 2) length = 1 + random % 65536;
        length = std::min({length, size_ - at_, static_cast<size_t>(most)});
        std::memcpy(data, data_ + at_, length);
        at_ += length;
        return static_cast<qint64>(length);
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
    unsigned cut_;
    uint32_t state_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    setUpQt();
    const uint8_t choice = data[size - 1];
    PieceDevice device(data, size, choice & 3u, choice);
    QImageReader reader(&device, (choice & 0x40) ? QByteArray("clp") : QByteArray());
    reader.setDecideFormatFromContent((choice & 0x40) == 0);

    QSize announced;
    const unsigned order = (choice >> 4) & 3u;
    if (order == 0 || order == 3) {
        announced = reader.size();
        if (announced.isValid() && announced.isEmpty()) fail("the size announced has no rows or columns");
    }
    if (order == 2) reader.canRead();
    QSize wanted;
    switch ((choice >> 2) & 3u) {
    case 1:
        if (announced.isValid()) wanted = QSize((announced.width() + 1) / 2, (announced.height() + 1) / 2);
        break;
    case 2: wanted = QSize(1, 1); break;
    default: break;
    }
    if (wanted.isValid()) reader.setScaledSize(wanted);

    QImage image;
    const bool read = reader.read(&image);
    if (read == image.isNull()) fail("read() and the image disagree on whether a picture was read");
    if (read) {
        if (wanted.isValid() && image.size() != wanted) fail("the picture is not the scaled size asked for");
        if (!wanted.isValid() && announced.isValid() && image.size() != announced)
            fail("the picture is not the size announced");
        // Every byte of the pixels is read, so an image shorter than its rows say shows.
        const uchar* bits = image.constBits();
        unsigned sum = 0;
        for (qsizetype i = 0; i < image.sizeInBytes(); ++i) sum += bits[i];
        volatile unsigned kept = sum;  // keeps the reads
        (void)kept;
    }
    if (order == 3) {
        // Asked again, after the device is spent, the reader must still hold together.
        QImage again;
        reader.read(&again);
    }
    return 0;
}
