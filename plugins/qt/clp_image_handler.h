// Reads one clipboard file from a Qt device: the device's bytes go into an in-memory file once,
// the toolkit probes it (which answers Size and ImageFormat) and, for read, loads it: whole, or
// scaled as it loads to the ScaledSize set, within a memory budget checked before anything is
// allocated (Qt 6: the reader's allocation limit when the program sets one).
// A handler belongs to one thread: even its const calls fill its members. Handlers on several
// threads may read at once; they share only the module.
#pragma once

#include <QImage>
#include <QImageIOHandler>

#include <memory>

class ClipReader;
namespace toolkit {
class MemoryFile;
}

class ClpImageHandler : public QImageIOHandler {
public:
    ClpImageHandler();
    ~ClpImageHandler() override;

    bool canRead() const override;
    bool read(QImage* image) override;
    QVariant option(ImageOption option) const override;
    bool supportsOption(ImageOption option) const override;
    void setOption(ImageOption option, const QVariant& value) override;

    // Whether the device starts with the identifier; it only peeks, so nothing is consumed.
    static bool canRead(QIODevice* device);

private:
    // Reads the device to its end and probes what it held, once; false, with a warning in the
    // module's words, when either fails.
    bool probe() const;

    mutable std::unique_ptr<toolkit::MemoryFile> file_;
    mutable std::unique_ptr<ClipReader> reader_;
    mutable bool probed_ = false;
    QSize scaledSize_;  // invalid unless QImageReader asked for a scaled read
};
