// A save host for tests: it makes up converted rows and a colour table that tests can predict,
// and records every save callback, so that one assertion compares a whole save.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "abi/host_records.h"

namespace fixture {

class RecordingSaveHost {
public:
    // A source of width × height pixels stored in the given perspective.
    RecordingSaveHost(int32_t width, int32_t height, int32_t viewPerspective = ROWS_BOTTOM_UP);
    RecordingSaveHost(const RecordingSaveHost&) = delete;
    RecordingSaveHost& operator=(const RecordingSaveHost&) = delete;

    // Calls fltSave with a request for bitsPerPixel; the request stays in `request`.
    FilterResult save(const std::filesystem::path& path, int32_t bitsPerPixel);
    FilterResult save(const char* fileName, int32_t bitsPerPixel);

    // Row r as GetRowCallback converts it: BytesPerLine bytes, padding included, that differ
    // from row to row.
    std::vector<uint8_t> convertedRow(int32_t r) const;
    // The colour table the block holds after its head, 4 × 2^bits bytes.
    std::vector<uint8_t> colourTable(int32_t bitsPerPixel) const;

    // How the host behaves, set before save().
    int32_t prepareResult = 1;                 // below 1, PrepareCallback stores nothing
    std::optional<uint32_t> flagsFromPrepare;  // what PrepareCallback leaves in Flags
    std::optional<int32_t> convertedHeight;    // a converted size other than the source's
    std::optional<int32_t> convertedBytesPerLine;
    void refuseRow(size_t call, int32_t result);  // GetRowCallback call `call` (0 = first) answers result

    BitmapDescriptor source{};
    SaveRequest request{};
    // "prepare 24" (the depth asked for), "row 2" (the row asked for), "finish", in call order.
    std::vector<std::string> calls;
    std::vector<uint32_t> rowFlags;            // Flags as each GetRowCallback saw it
    bool prepareSawNullPointers = false;       // Converted, RowBuffer and ColourBlock were null
    bool finishSawPrepared = false;            // FinishCallback got what PrepareCallback stored
    bool flagsByAddressAreTheRequests = true;  // &Flags in Prepare and Finish is &request.Flags

    // The host's 8-byte head of the colour block; the filter must not write it.
    static constexpr uint8_t COLOUR_BLOCK_HEAD_BYTE = 0xEE;

private:
    static int32_t FILTER_CALL onPrepare(BitmapDescriptor* bitmap, BitmapDescriptor** converted,
                                         int32_t outBits, uint32_t* flags, uint8_t** rowBuffer, int32_t lines,
                                         uint32_t param1, uint32_t param2, uint8_t** colourBlock);
    static int32_t FILTER_CALL onGetRow(BitmapDescriptor* bitmap, BitmapDescriptor* converted,
                                        uint8_t* rowBuffer, int32_t rowIndex, int32_t lines, uint32_t flags,
                                        uint32_t param1, uint32_t param2, uint8_t* colourBlock);
    static int32_t FILTER_CALL onFinish(BitmapDescriptor* bitmap, BitmapDescriptor** converted,
                                        uint32_t* flags, uint8_t** rowBuffer, uint8_t** colourBlock);

    BitmapDescriptor converted_{};
    std::vector<uint8_t> rowBuffer_;
    std::vector<uint8_t> colourBlock_;
    bool prepared_ = false;
    std::optional<size_t> refuseAt_;
    int32_t refusal_ = 0;
    size_t rowCalls_ = 0;
};

}  // namespace fixture
