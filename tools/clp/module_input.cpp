#include "tools/clp/module_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>

#include "clip/clip_layout.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/toolkit_error.h"
#include "tools/clp/batch.h"
#include "tools/clp/error_text.h"

namespace clp {

using namespace toolkit;

namespace {

// Reads until `into` is full or the input ends; the bytes read.
size_t readFirstBytes(int descriptor, std::span<uint8_t> into)
{
    size_t got = 0;
    while (got < into.size()) {
        const ssize_t n = read(descriptor, into.data() + got, into.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            throw ToolkitError(HOST_ERR_OPEN, std::string("cannot read the input: ") + errorText(errno));
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

// The one stream input whose whole content may be held at a time, whatever the jobs: the
// toolkit's size limit bounds each, and this the process's total.
std::mutex& streamHeldWhole()
{
    static std::mutex held;
    return held;
}

}  // namespace

// The input's header, then the rest only when the header is a clipboard file's: the module
// refuses anything else from its first two bytes, so an endless stream of anything else (a
// device such as /dev/zero) costs a few bytes, not the toolkit's whole size limit. The rest is
// read only in this input's turn among the streams, which lasts until its memory file goes; the
// turn is taken after the header, so that a stream whose writer has not begun keeps no other
// waiting.
void ModuleInput::readStream(int descriptor)
{
    std::array<uint8_t, CLIP_HEADER_SIZE> header;
    const size_t got = readFirstBytes(descriptor, header);
    const bool clipFile = got >= 2 && isClipFileIdentifier(decodeClipFileHeader(header.data()).Identifier);
    if (clipFile) streamTurn_ = std::unique_lock(streamHeldWhole());
    memory_.emplace();
    memory_->append(std::span(header.data(), got));
    if (clipFile) memory_->appendAll(descriptor);
}

ModuleInput::ModuleInput(const std::filesystem::path& given) : given_(given)
{
    if (isStandardStream(given)) {
        readStream(STDIN_FILENO);
        return;
    }
    // The module opens its input more than once (a probe, then a load), which a FIFO or a
    // device cannot give twice alike; a folder or a missing file is left to the probe to report.
    struct stat status;
    if (stat(given.c_str(), &status) != 0 || S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) return;
    const int fd = open(given.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw ToolkitError(HOST_ERR_OPEN, std::string("cannot open the file: ") + errorText(errno));
    try {
        readStream(fd);
    } catch (...) {
        close(fd);
        throw;
    }
    close(fd);
}

}  // namespace clp
