// qt-read-image FILE OUT.png: reads FILE with QImageReader, choosing the format by the content as
// image viewers do, and writes what it read as a PNG; a Qt program for checks outside the tests.
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: qt-read-image FILE OUT.png\n");
        return 2;
    }
    QImageReader reader(QString::fromLocal8Bit(argv[1]));
    reader.setDecideFormatFromContent(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        std::fprintf(stderr, "qt-read-image: %s: %s\n", argv[1], qPrintable(reader.errorString()));
        return 1;
    }
    std::printf("%s: %s, %d x %d\n", argv[1], reader.format().constData(), image.width(), image.height());
    return image.save(QString::fromLocal8Bit(argv[2]), "png") ? 0 : 1;
}
