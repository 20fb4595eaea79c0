// qt-read-timing RUNS FILE...: reads each file with a new QImageReader that decides the format by
// the content, RUNS times in turn after one read to warm up, and prints each file's median time
// per read in microseconds. Taking the files in turn spreads the machine's noise over all of them.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

bool readOnce(const char* file)
{
    QImageReader reader(QString::fromLocal8Bit(file));
    reader.setDecideFormatFromContent(true);
    return !reader.read().isNull();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int runs = argc > 2 ? std::atoi(argv[1]) : 0;
    if (runs < 1) {
        std::fprintf(stderr, "usage: qt-read-timing RUNS FILE...\n");
        return 2;
    }
    std::vector<std::vector<qint64>> times(static_cast<size_t>(argc - 2));
    for (int f = 2; f < argc; ++f) {
        if (!readOnce(argv[f])) {
            std::fprintf(stderr, "qt-read-timing: cannot read %s\n", argv[f]);
            return 1;
        }
    }
    for (int run = 0; run < runs; ++run) {
        for (int f = 2; f < argc; ++f) {
            QElapsedTimer timer;
            timer.start();
            readOnce(argv[f]);
            times[static_cast<size_t>(f - 2)].push_back(timer.nsecsElapsed());
        }
    }
    for (int f = 2; f < argc; ++f) {
        auto& t = times[static_cast<size_t>(f - 2)];
        std::sort(t.begin(), t.end());
        std::printf("%s %lld\n", argv[f], static_cast<long long>(t[t.size() / 2] / 1000));
    }
    return 0;
}
