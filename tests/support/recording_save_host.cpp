#include "tests/support/recording_save_host.h"

#include <algorithm>
#include <cstring>

#include "clip/clip_layout.h"
#include "dib/dib_layout.h"
#include "filter/entry_points.h"

namespace fixture {

namespace {

constexpr uint32_t CONVERT_PARAM_1 = 0xC0DE'0001;
constexpr uint32_t CONVERT_PARAM_2 = 0xC0DE'0002;
constexpr int32_t WORDS_ASTRAY = -1000;  // a callback got arguments this host never gave
constexpr uint32_t COLOUR_BLOCK_HEAD = 8;

// The source descriptor's host-owned bytes carry the host, as a host keeps its own note there.
void markSource(BitmapDescriptor& source, RecordingSaveHost* host)
{
    static_assert(sizeof source.HostOwned24 >= sizeof host);
    std::memcpy(source.HostOwned24, &host, sizeof host);
}

RecordingSaveHost* hostOf(const BitmapDescriptor* source)
{
    RecordingSaveHost* host = nullptr;
    if (source) std::memcpy(&host, source->HostOwned24, sizeof host);
    return host;
}

uint8_t tableByte(size_t i) { return static_cast<uint8_t>(i * 3 + 5); }

}  // namespace

RecordingSaveHost::RecordingSaveHost(int32_t width, int32_t height, int32_t viewPerspective)
{
    source.Width = width;
    source.Height = height;
    source.BitsPerPixel = 24;
    source.BytesPerLine = static_cast<int32_t>(dibStride(width, 24));
    source.ViewPerspective = viewPerspective;
    source.Order = BYTES_BLUE_FIRST;
}

void RecordingSaveHost::refuseRow(size_t call, int32_t result)
{
    refuseAt_ = call;
    refusal_ = result;
}

FilterResult RecordingSaveHost::save(const std::filesystem::path& path, int32_t bitsPerPixel)
{
    return save(path.string().c_str(), bitsPerPixel);
}

FilterResult RecordingSaveHost::save(const char* fileName, int32_t bitsPerPixel)
{
    markSource(source, this);
    request.FileName = fileName;
    request.Bitmap = &source;
    request.BitsPerPixel = bitsPerPixel;
    request.ConvertParam1 = CONVERT_PARAM_1;
    request.ConvertParam2 = CONVERT_PARAM_2;
    request.PrepareCallback = &RecordingSaveHost::onPrepare;
    request.GetRowCallback = &RecordingSaveHost::onGetRow;
    request.FinishCallback = &RecordingSaveHost::onFinish;
    return fltSave(&request);
}

std::vector<uint8_t> RecordingSaveHost::convertedRow(int32_t r) const
{
    std::vector<uint8_t> row(static_cast<size_t>(converted_.BytesPerLine));
    for (size_t i = 0; i < row.size(); ++i)
        row[i] = static_cast<uint8_t>(r * 31 + static_cast<int32_t>(i) * 7 + 1);
    return row;
}

std::vector<uint8_t> RecordingSaveHost::colourTable(int32_t bitsPerPixel) const
{
    std::vector<uint8_t> table(size_t{4} << bitsPerPixel);
    for (size_t i = 0; i < table.size(); ++i) table[i] = tableByte(i);
    return table;
}

int32_t FILTER_CALL RecordingSaveHost::onPrepare(BitmapDescriptor* bitmap, BitmapDescriptor** converted,
                                                 int32_t outBits, uint32_t* flags, uint8_t** rowBuffer,
                                                 int32_t lines, uint32_t param1, uint32_t param2,
                                                 uint8_t** colourBlock)
{
    RecordingSaveHost* host = hostOf(bitmap);
    if (!host || bitmap != &host->source || lines != 1 || param1 != CONVERT_PARAM_1 ||
        param2 != CONVERT_PARAM_2)
        return WORDS_ASTRAY;
    host->calls.push_back("prepare " + std::to_string(outBits));
    host->prepareSawNullPointers = !*converted && !*rowBuffer && !*colourBlock;
    if (flags != &host->request.Flags) host->flagsByAddressAreTheRequests = false;
    if (host->prepareResult < 1) return host->prepareResult;

    BitmapDescriptor& out = host->converted_;
    out.Width = bitmap->Width;
    out.Height = host->convertedHeight.value_or(bitmap->Height);
    out.BitsPerPixel = outBits;
    out.BytesPerLine = host->convertedBytesPerLine.value_or(
        static_cast<int32_t>(dibStride(bitmap->Width, static_cast<uint32_t>(outBits))));
    out.XResolution = bitmap->XResolution;
    out.YResolution = bitmap->YResolution;
    host->rowBuffer_.assign(static_cast<size_t>(out.BytesPerLine > 0 ? out.BytesPerLine : 0), 0);
    host->colourBlock_.assign(COLOUR_BLOCK_HEAD, COLOUR_BLOCK_HEAD_BYTE);
    if (outBits <= 8) {
        const std::vector<uint8_t> table = host->colourTable(outBits);
        host->colourBlock_.insert(host->colourBlock_.end(), table.begin(), table.end());
    }
    *converted = &out;
    *rowBuffer = host->rowBuffer_.data();
    *colourBlock = host->colourBlock_.data();
    if (host->flagsFromPrepare) *flags = *host->flagsFromPrepare;
    host->prepared_ = true;
    return host->prepareResult;
}

int32_t FILTER_CALL RecordingSaveHost::onGetRow(BitmapDescriptor* bitmap, BitmapDescriptor* converted,
                                                uint8_t* rowBuffer, int32_t rowIndex, int32_t lines,
                                                uint32_t flags, uint32_t param1, uint32_t param2,
                                                uint8_t* colourBlock)
{
    RecordingSaveHost* host = hostOf(bitmap);
    if (!host || bitmap != &host->source || converted != &host->converted_ ||
        rowBuffer != host->rowBuffer_.data() || colourBlock != host->colourBlock_.data() || lines != 1 ||
        param1 != CONVERT_PARAM_1 || param2 != CONVERT_PARAM_2)
        return WORDS_ASTRAY;
    host->calls.push_back("row " + std::to_string(rowIndex));
    host->rowFlags.push_back(flags);
    const size_t call = host->rowCalls_++;
    if (host->refuseAt_ == call) return host->refusal_;
    const std::vector<uint8_t> row = host->convertedRow(rowIndex);
    std::copy(row.begin(), row.end(), rowBuffer);
    return 1;
}

int32_t FILTER_CALL RecordingSaveHost::onFinish(BitmapDescriptor* bitmap, BitmapDescriptor** converted,
                                                uint32_t* flags, uint8_t** rowBuffer, uint8_t** colourBlock)
{
    RecordingSaveHost* host = hostOf(bitmap);
    if (!host || bitmap != &host->source) return WORDS_ASTRAY;
    host->calls.push_back("finish");
    if (flags != &host->request.Flags) host->flagsByAddressAreTheRequests = false;
    host->finishSawPrepared = host->prepared_ ? *converted == &host->converted_ &&
                                                    *rowBuffer == host->rowBuffer_.data() &&
                                                    *colourBlock == host->colourBlock_.data()
                                              : !*converted && !*rowBuffer && !*colourBlock;
    *converted = nullptr;
    *rowBuffer = nullptr;
    *colourBlock = nullptr;
    return 1;
}

}  // namespace fixture
