#include "tools/clp/module_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "clip/clip_layout.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/toolkit_error.h"
#include "tools/clp/batch.h"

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
            throw ToolkitError(HOST_ERR_OPEN, std::string("cannot read the input: ") + std::strerror(errno));
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

// The input's header, then the rest only when the header is a clipboard file's: the module
// refuses anything else from its first two bytes, so an endless stream of anything else (a
// device such as /dev/zero) costs a few bytes, not the toolkit's whole size limit.
void readStream(MemoryFile& memory, int descriptor)
{
    std::array<uint8_t, CLIP_HEADER_SIZE> header;
    const size_t got = readFirstBytes(descriptor, header);
    memory.append(std::span(header.data(), got));
    if (got >= 2 && isClipFileIdentifier(decodeClipFileHeader(header.data()).Identifier))
        memory.appendAll(descriptor);
}

}  // namespace

ModuleInput::ModuleInput(const std::filesystem::path& given) : given_(given)
{
    if (isStandardStream(given)) {
        memory_.emplace();
        readStream(*memory_, STDIN_FILENO);
        return;
    }
    // The module opens its input more than once (a probe, then a load), which a FIFO or a
    // device cannot give twice alike; a folder or a missing file is left to the probe to report.
    struct stat status;
    if (stat(given.c_str(), &status) != 0 || S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) return;
    const int fd = open(given.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw ToolkitError(HOST_ERR_OPEN, std::string("cannot open the file: ") + std::strerror(errno));
    try {
        memory_.emplace();
        readStream(*memory_, fd);
    } catch (...) {
        close(fd);
        throw;
    }
    close(fd);
}

}  // namespace clp
