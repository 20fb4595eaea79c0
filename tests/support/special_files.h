// Special files for the output tests: a FIFO read on a thread of its own, and a socket file.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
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

}  // namespace fixture
