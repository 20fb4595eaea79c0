#include "host/toolkit/load_budget.h"

#include <algorithm>
#include <cstdio>

#include "clip/clip_formats.h"
#include "dib/dib_layout.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/target_bitmap.h"
#include "host/toolkit/toolkit_error.h"

namespace toolkit {

namespace {

// The module reads a DIB entry's rows about this many bytes at a time, and at least one row.
constexpr uint64_t MODULE_ROW_BLOCK_BYTES = 256 * 1024;
// What the second module's run-length decoder holds beside its rows, with room to spare, and a
// colour table of 256 entries.
constexpr uint64_t DECODER_BYTES = 8 * 1024;
constexpr uint64_t TABLE_BYTES = 256 * 4;

uint64_t plus(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

uint64_t times(uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

uint64_t positive(int64_t value) { return value > 0 ? static_cast<uint64_t>(value) : 0; }

uint64_t strideOf(int32_t width, int32_t bitsPerPixel)
{
    return dibStride(static_cast<int64_t>(positive(width)), static_cast<uint32_t>(positive(bitsPerPixel)));
}

uint64_t pictureBytes(int32_t width, int32_t height, int32_t bitsPerPixel)
{
    return times(strideOf(width, bitsPerPixel), positive(height));
}

// How many bytes a text entry's load holds for each byte of its text, beside the work bitmap: the
// text and a line of it; code page 437 text also as UTF-16, and its line as UTF-16. 0 for an
// entry that is not drawn as text.
uint64_t textBytesPerStoredByte(uint32_t formatCode)
{
    switch (formatCode) {
    case CF_TEXT:
    case CF_DSPTEXT:
    case CF_UNICODETEXT: return 2;
    case CF_OEMTEXT: return 5;
    default: return 0;
    }
}

// What a module holds at most while it decodes one entry into a target of the probed size. Its
// entries are decoded one after another, each releasing what it took, so the largest counts; and
// since the second module may fall back to an entry of any kind it reads, each counts. A text
// entry or a metafile is drawn; every other kind reads its rows in blocks.
uint64_t moduleBytes(const ProbeReport& probe)
{
    const FileInfoRecord& info = probe.info;
    const uint64_t targetStride = strideOf(info.Width, info.BitsPerPixel);
    const uint64_t rows = positive(info.Height);
    // The row handed over, which is three bytes a pixel at the least.
    const uint64_t rowOut = std::max(times(3, positive(info.Width)), targetStride);
    // A block of stored rows, of about MODULE_ROW_BLOCK_BYTES and at least one row.
    const auto block = [&](uint64_t storedRow) {
        const uint64_t blockRows =
            storedRow == 0 ? rows : std::max<uint64_t>(MODULE_ROW_BLOCK_BYTES / storedRow, 1);
        return times(std::min(blockRows, rows), storedRow);
    };
    uint64_t most = 0;
    for (const ClipDirEntry& entry : probe.directory.entries) {
        uint64_t bytes = 0;
        if (const uint64_t perByte = textBytesPerStoredByte(entry.FormatCode)) {
            // The work bitmap of the whole picture, the text's copies and the row handed over.
            bytes = plus(plus(pictureBytes(info.Width, info.Height, 1),
                              times(uint64_t{entry.DataLength} + 1, perByte)),
                         rowOut);
        } else if (entry.FormatCode == CF_DIB || entry.FormatCode == CF_DIBV5) {
            // Rows handed over as stored take a block of them. Rows the second module decodes
            // take a row handed over beside either the run-length decoder (its buffer of 4 KiB)
            // or a block of stored rows, at most four bytes a pixel, and the colour table. The
            // probe's header tells the entry it described; any other may be of either sort.
            const bool described = &entry == describedEntry(probe.directory.entries);
            if (described && !probe.dibDecoded) {
                bytes = block(targetStride);
            } else {
                const uint64_t stored =
                    strideOf(info.Width, described ? static_cast<int32_t>(probe.dibStoredBits) : 32);
                bytes = plus(plus(std::max(block(stored), DECODER_BYTES), rowOut), TABLE_BYTES);
                if (!described) bytes = std::max(bytes, block(targetStride));
            }
        } else if (entry.FormatCode == CF_BITMAP || entry.FormatCode == CF_DSPBITMAP) {
            // Stored rows are at most four bytes a pixel, and each is converted into a row of its own.
            bytes = plus(block(times(4, positive(info.Width))), rowOut);
        } else if (entry.FormatCode == CF_METAFILEPICT || entry.FormatCode == CF_DSPMETAFILEPICT ||
                   entry.FormatCode == CF_ENHMETAFILE || entry.FormatCode == CF_DSPENHMETAFILE) {
            // A metafile, Windows or enhanced, is played onto a 24-bit section of the whole picture,
            // which a scaled load still takes; the entry is read whole and GDI keeps a copy of it.
            bytes =
                plus(plus(pictureBytes(info.Width, info.Height, 24), times(uint64_t{entry.DataLength}, 2)),
                     rowOut);
        }
        most = std::max(most, bytes);
    }
    return most;
}

}  // namespace

bool isScaledLoad(const FileInfoRecord& probed, const LoadOutput& output)
{
    return output.width > 0 && output.height > 0 && output.width <= probed.Width &&
           output.height <= probed.Height && (output.width < probed.Width || output.height < probed.Height);
}

uint64_t loadBytesNeeded(const ProbeReport& probe, const LoadOutput& output)
{
    const FileInfoRecord& info = probe.info;
    // One bit a row records which rows of the first pass arrived.
    uint64_t target = positive(info.Height) / 8 + 1;
    if (isScaledLoad(info, output)) {
        target = plus(target, pictureBytes(output.width, output.height, info.BitsPerPixel));
        target = plus(target, times(positive(output.width) + positive(output.height), sizeof(int32_t)));
    } else {
        target = plus(target, pictureBytes(info.Width, info.Height, info.BitsPerPixel));
    }
    return plus(plus(moduleBytes(probe), target),
                pictureBytes(output.width, output.height, output.bitsPerPixel));
}

void checkLoadBudget(const ProbeReport& probe, const LoadOutput& output, uint64_t budgetBytes,
                     const std::string& budgetName)
{
    const uint64_t needed = loadBytesNeeded(probe, output);
    if (needed <= budgetBytes) return;
    const FileInfoRecord& info = probe.info;
    throw ToolkitError(HOST_ERR_TOO_LARGE, "the picture is too large to load within " + budgetName + " (" +
                                               pictureSizeText(info.Width, info.Height, info.BitsPerPixel) +
                                               ": " + byteSizeText(needed) + " needed, " +
                                               byteSizeText(budgetBytes) + " allowed)");
}

std::string byteSizeText(uint64_t bytes)
{
    constexpr const char* UNITS[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    int unit = 0;
    uint64_t scale = 1024;
    while (unit + 1 < 6 && bytes / scale >= 1024) {
        scale *= 1024;
        ++unit;
    }
    // Tenths of the unit, rounded up; the rest is below 2^60, so ten of it cannot wrap.
    const uint64_t rest = bytes % scale;
    uint64_t tenths = bytes / scale * 10 + (rest * 10 + scale - 1) / scale;
    if (tenths >= 10240 && unit + 1 < 6) {
        tenths = 10;
        ++unit;
    }
    char text[32];
    if (tenths % 10 == 0)
        std::snprintf(text, sizeof text, "%llu %s", static_cast<unsigned long long>(tenths / 10),
                      UNITS[unit]);
    else
        std::snprintf(text, sizeof text, "%llu.%llu %s", static_cast<unsigned long long>(tenths / 10),
                      static_cast<unsigned long long>(tenths % 10), UNITS[unit]);
    return text;
}

}  // namespace toolkit
