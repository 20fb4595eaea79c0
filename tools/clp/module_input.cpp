#include "tools/clp/module_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/toolkit/host_codes.h"
#include "host/toolkit/toolkit_error.h"
#include "tools/clp/batch.h"

namespace clp {

using namespace toolkit;

ModuleInput::ModuleInput(const std::filesystem::path& given) : given_(given)
{
    if (isStandardStream(given)) {
        memory_.emplace();
        memory_->appendAll(STDIN_FILENO);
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
        memory_->appendAll(fd);
    } catch (...) {
        close(fd);
        throw;
    }
    close(fd);
}

}  // namespace clp
