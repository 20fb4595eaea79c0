// How decoding to BMP scales: 24-bit clips from 64 KiB to 512 MiB of pixels, each probed and
// loaded through the module and encoded, then written to a new file (without fsync, so the
// disk's speed stays out of it). Prints a table of the median of five timings per size, with
// and without the file, and the time per MiB against the best size's, which stays near 1 while
// the cost grows linearly. Beside them, the least a decode can do: open the file and read its
// start, as the probe does, then open it again and read it whole, as the load does, into memory
// that is used again each time. Where that alone costs more per MiB than the best decode, no
// decode can keep the cost per MiB flat.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "host/images/image_writers.h"
#include "host/toolkit/file_probe.h"
#include "host/toolkit/filter_module.h"
#include "host/toolkit/picture_loader.h"
#include "tests/support/clip_builder.h"

using namespace images;
using namespace toolkit;

namespace {

using Clock = std::chrono::steady_clock;

void writeAll(int descriptor, std::span<const uint8_t> bytes)
{
    while (!bytes.empty()) {
        const ssize_t put = ::write(descriptor, bytes.data(), bytes.size());
        if (put <= 0) throw std::runtime_error("cannot write the BMP");
        bytes = bytes.subspan(static_cast<size_t>(put));
    }
}

struct Timing {
    double decode = 0;   // probe, load and encode, in seconds
    double written = 0;  // the same and the BMP written to a new file
};

Timing decodeOnce(const FilterModule& module, const std::filesystem::path& clip,
                  const std::filesystem::path& out)
{
    const Clock::time_point start = Clock::now();
    const ProbeReport probe = probeFile(module, clip);
    const Picture picture = loadPicture(module, clip, probe);
    const BmpFile bmp = encodeBmp(picture);
    const Clock::time_point decoded = Clock::now();
    // A new file each time: ext4 writes a file out at close when it was truncated and rewritten.
    std::filesystem::remove(out);
    const int descriptor = ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (descriptor < 0) throw std::runtime_error("cannot open the BMP");
    writeAll(descriptor, bmp.head);
    writeAll(descriptor, bmp.rows());
    ::close(descriptor);
    const Clock::time_point end = Clock::now();
    return {std::chrono::duration<double>(decoded - start).count(),
            std::chrono::duration<double>(end - start).count()};
}

// The probe's and the load's system calls and copies alone, into memory, in seconds.
double bareOnce(const std::filesystem::path& clip, std::vector<uint8_t>& memory)
{
    const Clock::time_point start = Clock::now();
    for (const size_t wanted : {std::min<size_t>(4096, memory.size()), memory.size()}) {
        const int descriptor = ::open(clip.c_str(), O_RDONLY);
        if (descriptor < 0) throw std::runtime_error("cannot open the clip");
        uint8_t* into = memory.data();
        for (size_t got = 0; got < wanted;) {
            const ssize_t read = ::read(descriptor, into + got, wanted - got);
            if (read <= 0) break;
            got += static_cast<size_t>(read);
        }
        ::close(descriptor);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main()
{
    try {
        const FilterModule module(FilterModule::besideProgram(MODULE_FILE));
        fixture::TempDir folder;
        struct Row {
            double mib, decode, written, bare;  // milliseconds
        };
        std::vector<Row> table;
        for (const uint64_t bytes : {uint64_t{64} << 10, uint64_t{1} << 20, uint64_t{8} << 20,
                                     uint64_t{64} << 20, uint64_t{512} << 20}) {
            const auto side = static_cast<int32_t>(std::sqrt(static_cast<double>(bytes) / 3)) / 4 * 4;
            const std::filesystem::path clip = folder.write(
                "scale.clp",
                fixture::ClipBuilder().addDib({.width = side, .height = side, .bitCount = 24}).build());
            const double mib = static_cast<double>(std::filesystem::file_size(clip)) / (1 << 20);
            // Small files are decoded many times per timing, so that each timing is long enough to
            // measure and the same per MiB means the same work.
            const int repeats = std::max(1, static_cast<int>(64 / mib));
            decodeOnce(module, clip, folder.path() / "scale.bmp");  // warms the page cache
            std::vector<uint8_t> memory(static_cast<size_t>(std::filesystem::file_size(clip)));
            std::vector<double> decode, written, bare;
            for (int t = 0; t < 5; ++t) {
                Timing total;
                double bareTotal = 0;
                for (int r = 0; r < repeats; ++r) {
                    const Timing one = decodeOnce(module, clip, folder.path() / "scale.bmp");
                    total.decode += one.decode;
                    total.written += one.written;
                    bareTotal += bareOnce(clip, memory);
                }
                decode.push_back(total.decode * 1000 / repeats);
                written.push_back(total.written * 1000 / repeats);
                bare.push_back(bareTotal * 1000 / repeats);
            }
            table.push_back({mib, median(decode), median(written), median(bare)});
        }
        double bestDecode = 1e9, bestWritten = 1e9;
        for (const Row& row : table) {
            bestDecode = std::min(bestDecode, row.decode / row.mib);
            bestWritten = std::min(bestWritten, row.written / row.mib);
        }
        std::printf("| file (MiB) | decode (ms) | ms per MiB | / best | and written to a new file (ms) | ms "
                    "per MiB | / best "
                    "| open and read twice (ms per MiB) | / best decode |\n");
        std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
        for (const Row& row : table) {
            std::printf("| %.2f | %.2f | %.3f | %.2f | %.2f | %.3f | %.2f | %.3f | %.2f |\n", row.mib,
                        row.decode, row.decode / row.mib, row.decode / row.mib / bestDecode, row.written,
                        row.written / row.mib, row.written / row.mib / bestWritten, row.bare / row.mib,
                        row.bare / row.mib / bestDecode);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "scaling_benchmark: %s\n", e.what());
        return 1;
    }
    return 0;
}
