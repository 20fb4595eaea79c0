// Special files for the output tests: a FIFO read on a thread of its own, a socket file, and a
// pseudo-terminal that stands in for the session's own.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fixture {

// Reads a FIFO to its end on a thread of its own, so that a writer in this process or another
// can be tested without either side waiting for the other forever.
class FifoReader {
public:
    // The reader holds a write end of its own until finish(), so that its reads wait for a writer
    // instead of ending at once, and a writer's open never waits for a reader.
    explicit FifoReader(const std::filesystem::path& fifo)
        : reading_(open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)),
          holding_(reading_ < 0 ? -1 : open(fifo.c_str(), O_WRONLY | O_CLOEXEC))
    {
        if (reading_ < 0 || holding_ < 0 || fcntl(reading_, F_SETFL, 0) != 0) {
            closeAll();
            throw std::runtime_error("cannot open the FIFO " + fifo.string());
        }
        thread_ = std::thread([this] {
            uint8_t buffer[65536];
            for (;;) {
                const ssize_t got = read(reading_, buffer, sizeof buffer);
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) return;
                received_.insert(received_.end(), buffer, buffer + got);
            }
        });
    }
    ~FifoReader()
    {
        if (thread_.joinable()) finish();
        closeAll();
    }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;

    // Lets the FIFO end once every other writer has closed it, and returns all they wrote.
    std::vector<uint8_t> finish()
    {
        close(holding_);
        holding_ = -1;
        thread_.join();
        return received_;
    }

private:
    void closeAll()
    {
        if (holding_ >= 0) close(holding_);
        if (reading_ >= 0) close(reading_);
        holding_ = reading_ = -1;
    }

    int reading_;
    int holding_;
    std::vector<uint8_t> received_;
    std::thread thread_;
};

// A socket file that stays when its socket is closed; false when it could not be made.
inline bool makeSocketFile(const std::filesystem::path& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const bool fits = path.native().size() < sizeof address.sun_path;
    if (fits) std::strcpy(address.sun_path, path.c_str());
    const bool bound = fits && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return bound;
}

// A pseudo-terminal for one end of a program under test: the name of its terminal end, and what
// was written to that end, so that no test ever writes to the terminal it was started from.
class Terminal {
public:
    Terminal()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) name_ = ptsname(master_);
    }
    ~Terminal()
    {
        if (master_ >= 0) close(master_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Empty when no pseudo-terminal could be made.
    const std::string& name() const { return name_; }
    std::string written() const
    {
        std::string text;
        fcntl(master_, F_SETFL, O_NONBLOCK);
        char buffer[4096];
        for (ssize_t n; (n = read(master_, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<size_t>(n));
        return text;
    }

private:
    int master_ = -1;
    std::string name_;
};

}  // namespace fixture
