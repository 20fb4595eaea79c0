// The Qt image plugin as Qt programs use it: QImageReader deciding the format from the content,
// reading from a file and from a sequential device, answering the size and the pixel format
// without a full read. Pixels are checked against clp decode's PNG, read by Qt itself.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/plugins/plugin_fixtures.h"
#include "tests/support/program_temp_folder.h"
#include "tests/support/sanitizers.h"

namespace {

using fixture::Bytes;
using fixture::ClipBuilder;
using fixture::DibImage;

// A device that cannot seek, as a pipe or a network reply is: its bytes come once, in order.
class SequentialBuffer : public QIODevice {
public:
    explicit SequentialBuffer(Bytes bytes) : bytes_(std::move(bytes)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override
    {
        return static_cast<qint64>(bytes_.size() - at_) + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char* data, qint64 most) override
    {
        const size_t n = std::min(bytes_.size() - at_, static_cast<size_t>(most));
        std::memcpy(data, bytes_.data() + at_, n);
        at_ += n;
        return static_cast<qint64>(n);
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    Bytes bytes_;
    size_t at_ = 0;
};

// What Qt's message handler received while a test ran.
std::string warnings;
void keepWarning(QtMsgType, const QMessageLogContext&, const QString& message)
{
    warnings += message.toStdString() + "\n";
}

std::vector<QRgb> pixels(const QImage& image)
{
    std::vector<QRgb> all;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) all.push_back(image.pixel(x, y));
    return all;
}

struct Sample {
    std::string name;
    QImage::Format format;
    int colours;  // entries in the colour table
};

void PrintTo(const Sample& sample, std::ostream* out) { *out << sample.name; }

class QtSamples : public testing::TestWithParam<Sample> {
protected:
    void SetUp() override { warnings.clear(); }
    std::filesystem::path file() const
    {
        return std::filesystem::path(SAMPLES_DIR) / (GetParam().name + ".clp");
    }
    QImage decoded()
    {
        const auto png = fixture::decodedByClp(file(), temp.path());
        QImage image(QString::fromStdString(png.string()), "png");
        EXPECT_FALSE(image.isNull()) << png;
        return image;
    }
    void expectDecodesPicture(const QImage& image)
    {
        const QImage expected = decoded();
        ASSERT_FALSE(image.isNull()) << warnings;
        EXPECT_EQ(image.format(), GetParam().format);
        EXPECT_EQ(image.colorCount(), GetParam().colours);
        EXPECT_EQ(image.size(), expected.size());
        EXPECT_EQ(pixels(image), pixels(expected));
    }
    fixture::TempDir temp;
};

TEST_P(QtSamples, ReaderDecidingByContentGivesDecodesPixels)
{
    // Named .bin, so only the content can choose the plugin.
    const auto copy = temp.path() / "picture.bin";
    std::filesystem::copy_file(file(), copy);
    QImageReader reader(QString::fromStdString(copy.string()));
    reader.setDecideFormatFromContent(true);
    EXPECT_TRUE(reader.canRead());
    EXPECT_EQ(reader.format(), "clp");
    const QImage image = reader.read();
    EXPECT_TRUE(reader.errorString().isEmpty() || !image.isNull()) << reader.errorString().toStdString();
    expectDecodesPicture(image);
}

TEST_P(QtSamples, SequentialDeviceGivesDecodesPixels)
{
    SequentialBuffer device(fixture::readFile(file()));
    QImageReader reader(&device);
    reader.setDecideFormatFromContent(true);
    EXPECT_TRUE(reader.canRead());
    EXPECT_EQ(device.pos(), 0);  // canRead only peeked
    expectDecodesPicture(reader.read());
}

TEST_P(QtSamples, SizeAndFormatComeBeforeTheRead)
{
    const QImage expected = decoded();
    QImageReader reader(QString::fromStdString(file().string()));
    EXPECT_TRUE(reader.supportsOption(QImageIOHandler::Size));
    EXPECT_EQ(reader.size(), expected.size());
    EXPECT_EQ(reader.imageFormat(), GetParam().format);
    expectDecodesPicture(reader.read());  // the same reader still reads the whole picture
}

INSTANTIATE_TEST_SUITE_P(QtPlugin, QtSamples,
                         testing::Values(Sample{"bands-4bit", QImage::Format_Indexed8, 16},
                                         Sample{"chart-8bit", QImage::Format_Indexed8, 256},
                                         Sample{"checker-1bit", QImage::Format_Mono, 2},
                                         Sample{"gradient-24bit", QImage::Format_RGB888, 0},
                                         Sample{"picture-and-text", QImage::Format_Indexed8, 256},
                                         Sample{"text-note", QImage::Format_Mono, 2}),
                         [](const auto& row) {
                             std::string name = row.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// A file whose picture is a private PNG: its size and format come before the read, the read gives
// the PNG's pixels, and a scaled read the pixels a scaled load keeps.
TEST(QtPlugin, APrivatePngIsThePictureWholeAndScaled)
{
    const fixture::TempDir temp;
    const auto file = temp.write("png.clp", fixture::privatePngClip(fixture::smallPng()));
    std::vector<QRgb> expected;
    for (size_t at = 0; at < fixture::SMALL_PNG_PIXELS.size(); at += 3) {
        expected.push_back(qRgb(fixture::SMALL_PNG_PIXELS[at], fixture::SMALL_PNG_PIXELS[at + 1],
                                fixture::SMALL_PNG_PIXELS[at + 2]));
    }
    QImageReader reader(QString::fromStdString(file.string()));
    EXPECT_EQ(reader.size(), QSize(3, 2));
    EXPECT_EQ(reader.imageFormat(), QImage::Format_RGB888);
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(pixels(image), expected);

    QImageReader scaled(QString::fromStdString(file.string()));
    scaled.setScaledSize(QSize(2, 1));
    const QImage small = scaled.read();
    ASSERT_FALSE(small.isNull()) << scaled.errorString().toStdString();
    EXPECT_EQ(pixels(small), (std::vector<QRgb>{expected[3], expected[5]}));
}

TEST(QtPlugin, ResolutionBecomesDotsPerMeter)
{
    const Bytes bytes =
        ClipBuilder()
            .addDib(DibImage{
                .width = 4, .height = 2, .bitCount = 8, .xPelsPerMeter = 3780, .yPelsPerMeter = 7559})
            .build();
    SequentialBuffer device(bytes);
    const QImage image = QImageReader(&device, "clp").read();
    ASSERT_FALSE(image.isNull()) << warnings;
    EXPECT_EQ(image.dotsPerMeterX(), 3780);
    EXPECT_EQ(image.dotsPerMeterY(), 7559);
}

TEST(QtPlugin, OtherContentIsNotClaimed)
{
    for (const Bytes& bytes : {Bytes{0x53, 0xC3, 1, 0}, Bytes{0xC3, 0x50, 1, 0}, Bytes{0x50}}) {
        QBuffer device;
        device.setData(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
        device.open(QIODevice::ReadOnly);
        QImageReader reader(&device);
        reader.setDecideFormatFromContent(true);
        EXPECT_NE(reader.format(), "clp");
    }
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
// The allocation limit is one for all readers of the process: set for a scope, then put back.
class AllocationLimit {
public:
    explicit AllocationLimit(int megabytes) { QImageReader::setAllocationLimit(megabytes); }
    ~AllocationLimit() { QImageReader::setAllocationLimit(before_); }

private:
    int before_ = QImageReader::allocationLimit();
};
#endif

class QtDamaged : public testing::TestWithParam<fixture::DamagedFile> {};

TEST_P(QtDamaged, ReadFailsWithAnErrorAndTheModulesReason)
{
    SequentialBuffer device(GetParam().bytes);
    QImageReader reader(&device, "clp");
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const AllocationLimit none(0);  // the toolkit's own limit is what must hold here
#endif
    warnings.clear();
    QImage image;
    EXPECT_FALSE(reader.read(&image));
    EXPECT_TRUE(image.isNull());
    EXPECT_FALSE(reader.errorString().isEmpty());
    EXPECT_NE(warnings.find(GetParam().reason), std::string::npos) << warnings;
}

// A size the probe can answer still comes without decoding when the rows are missing.
TEST(QtPlugin, SizeOfAFileCutInItsRowsComesFromTheProbe)
{
    const auto damaged = fixture::damagedFiles();
    const auto cut =
        std::find_if(damaged.begin(), damaged.end(), [](const auto& d) { return d.name == "cut_in_rows"; });
    ASSERT_NE(cut, damaged.end());
    SequentialBuffer device(cut->bytes);
    QImageReader reader(&device, "clp");
    EXPECT_EQ(reader.size(), QSize(32, 32));
    EXPECT_TRUE(reader.read().isNull());
}

// Qt is told no size of a picture with no rows or columns to load: QImageReader then answers its
// own QSize(), "unknown", where a negative or empty size would be taken for the picture's.
TEST(QtPlugin, PictureWithNoRowsToLoadHasNoSize)
{
    for (const auto& damaged : fixture::damagedFiles()) {
        if (damaged.name != "zero_width" && damaged.name != "zero_height") continue;
        SequentialBuffer device(damaged.bytes);
        EXPECT_EQ(QImageReader(&device, "clp").size(), QSize()) << damaged.name;
    }
}

INSTANTIATE_TEST_SUITE_P(QtPlugin, QtDamaged, testing::ValuesIn(fixture::damagedFiles()),
                         [](const auto& row) { return row.param.name; });

// Reads a file as Qt programs do: whole, or at the case's size through setScaledSize.
QImage readAtCaseSize(const std::filesystem::path& file, const fixture::BudgetCase& c)
{
    QImageReader reader(QString::fromStdString(file.string()));
    if (c.scaledWidth > 0) reader.setScaledSize(QSize(c.scaledWidth, c.scaledHeight));
    return reader.read();
}

class QtBudget : public testing::TestWithParam<fixture::BudgetCase> {
protected:
    fixture::TempDir temp;
};

// A read is refused from the probe when it would take more than 256 MiB (the Qt 6 reader's
// allocation limit as it stands unset), in words that name the picture, what it needs and the
// budget, and a scaled read keeps only scaled rows. A child process shows what each read really
// takes beyond the file's own bytes: almost nothing when refused, and never more than the budget.
TEST_P(QtBudget, ReadKeepsWithinTheBudget)
{
    const fixture::BudgetCase& c = GetParam();
    const Bytes bytes = c.bytes();
    const auto file = temp.write("picture.clp", bytes);
    if (!UNDER_ALLOCATING_SANITIZER) {
        const long before = fixture::residentKilobytesNow();
        const long peak = fixture::peakKilobytesOfChild([&] { readAtCaseSize(file, c); });
        ASSERT_GT(peak, 0);
        const long fileKilobytes = static_cast<long>(bytes.size() / 1024);
        const long most = c.qtRefusal.empty() ? 256 * 1024 + fileKilobytes + 16 * 1024 : 16 * 1024;
        EXPECT_LT(peak - before, most) << "KiB beyond the " << before << " KiB the child started with";
    }
    warnings.clear();
    const QImage image = readAtCaseSize(file, c);
    if (!c.qtRefusal.empty()) {
        EXPECT_TRUE(image.isNull());
        EXPECT_NE(warnings.find("clp: the picture is too large to load within the memory budget ("),
                  std::string::npos)
            << warnings;
        EXPECT_NE(warnings.find(c.qtRefusal), std::string::npos) << warnings;
        EXPECT_NE(warnings.find(" needed, 256 MiB allowed)"), std::string::npos) << warnings;
        return;
    }
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // Qt 6 holds the image itself to its allocation limit, counting four bytes a pixel.
    const QSize size = c.scaledWidth > 0 ? QSize(c.scaledWidth, c.scaledHeight)
                                         : QImageReader(QString::fromStdString(file.string())).size();
    if (int64_t{4} * size.width() * size.height() > int64_t{QImageReader::allocationLimit()} << 20) {
        EXPECT_TRUE(image.isNull());
        EXPECT_NE(warnings.find("clp: the picture is beyond the reader's allocation limit"),
                  std::string::npos)
            << warnings;
        return;
    }
#endif
    ASSERT_FALSE(image.isNull()) << warnings;
    if (c.scaledWidth > 0) {
        EXPECT_EQ(image.size(), QSize(c.scaledWidth, c.scaledHeight));
    }
    if (c.name == "dib_scaled") {
        EXPECT_EQ(image.format(), QImage::Format_Mono);  // scaled by the plugin, not by Qt
        std::vector<QRgb> expected;
        for (const fixture::Colour& colour : fixture::scaledColours(fixture::twoColourDib(9280), 300, 200))
            expected.push_back(qRgb(colour.red, colour.green, colour.blue));
        EXPECT_EQ(pixels(image), expected);
    }
    if (c.name == "png_scaled") {
        EXPECT_EQ(image.format(), QImage::Format_RGB888);
        EXPECT_EQ(pixels(image), std::vector<QRgb>(size_t{300} * 200, qRgb(90, 90, 90)));
    }
}

INSTANTIATE_TEST_SUITE_P(QtPlugin, QtBudget, testing::ValuesIn(fixture::budgetCases()),
                         [](const auto& row) { return row.param.name; });

TEST(QtPlugin, ScaledSizeIsAnOptionOfTheHandler)
{
    QImageReader reader(
        QString::fromStdString((std::filesystem::path(SAMPLES_DIR) / "chart-8bit.clp").string()));
    EXPECT_TRUE(reader.supportsOption(QImageIOHandler::ScaledSize));
    reader.setScaledSize(QSize(8, 4));
    const QImage image = reader.read();
    EXPECT_EQ(image.size(), QSize(8, 4));
    EXPECT_EQ(image.format(), QImage::Format_Indexed8);  // Qt would have scaled to another format
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
// The reader's allocation limit, once the program sets it, is the budget: 1024 x 1024 at 24 bits
// takes 6.3 MiB with its target, refused at 6 MiB though the image alone is within it, and read
// scaled within 1 MiB.
TEST(QtPlugin, AllocationLimitIsTheBudget)
{
    const Bytes bytes = ClipBuilder().addDib(DibImage{.width = 1024, .height = 1024, .bitCount = 24}).build();
    const struct {
        int megabytes;
        QSize scaledSize;
        const char* refusal;  // empty: the read succeeds
    } cases[] = {
        {6, QSize(),
         "clp: the picture is too large to load within the reader's allocation limit (1024 x 1024, 24 bits "
         "per "
         "pixel: 6.3 MiB needed, 6 MiB allowed)"},
        {7, QSize(), ""},
        {1, QSize(64, 48), ""},
        {0, QSize(), ""},  // no limit
    };
    for (const auto& c : cases) {
        const AllocationLimit limit(c.megabytes);
        SequentialBuffer device(bytes);
        QImageReader reader(&device, "clp");
        if (c.scaledSize.isValid()) reader.setScaledSize(c.scaledSize);
        warnings.clear();
        const QImage image = reader.read();
        if (*c.refusal) {
            EXPECT_TRUE(image.isNull()) << c.megabytes;
            EXPECT_NE(warnings.find(c.refusal), std::string::npos) << warnings;
        } else {
            ASSERT_FALSE(image.isNull()) << c.megabytes << ": " << warnings;
            EXPECT_EQ(image.size(), c.scaledSize.isValid() ? c.scaledSize : QSize(1024, 1024));
        }
    }
}
#endif

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
TEST(QtPlugin, AllocationLimitIsHonoured)
{
    // 1024 x 1024 at 24 bits: 3 MiB as a QImage, over a limit of 1 MiB and under the default.
    const Bytes bytes = ClipBuilder().addDib(DibImage{.width = 1024, .height = 1024, .bitCount = 24}).build();
    {
        const AllocationLimit oneMegabyte(1);
        SequentialBuffer limited(bytes);
        warnings.clear();
        EXPECT_TRUE(QImageReader(&limited, "clp").read().isNull());
        EXPECT_NE(warnings.find("allocation limit"), std::string::npos) << warnings;
    }

    SequentialBuffer unlimited(bytes);
    EXPECT_FALSE(QImageReader(&unlimited, "clp").read().isNull());
}
#endif

}  // namespace

// Googletest's main (tests/support/test_main.cpp) with an application around the tests.
int main(int argc, char** argv)
{
    const fixture::ProgramTempFolder folder(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    qInstallMessageHandler(keepWarning);
    return folder.finish(RUN_ALL_TESTS());
}
