// The host's side of a save. PrepareCallback makes the converted bitmap, the row buffer and the
// colour block for the depth the module asks for; GetRowCallback converts one source row;
// FinishCallback releases what PrepareCallback made.
//
// The same depth is copied; 24 bits take any picture; 1, 4 and 8 bits get an exact palette when
// the picture's colours fit in it, and otherwise a median-cut palette with error-diffusion
// dithering. The picture's resolution goes with it.
//
// Any thread may call savePicture at once, sharing one FilterModule and even one Picture, as
// long as each saves to a path of its own; a SaveSession serves one save on one thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "abi/host_records.h"
#include "host/toolkit/filter_module.h"
#include "host/toolkit/picture.h"

namespace toolkit {

// Writes the picture as a clipboard file at path through the module's fltSave, at bitsPerPixel
// (1, 4, 8, 16, 24 or 32; 16 and 32 are saved as 24). Throws ToolkitError with the save's result,
// or HOST_ERR_TOO_LARGE, before any file is made, when the picture at the depth it is saved at
// is beyond TARGET_MAX_BYTES, the limit on what a load reads back.
void savePicture(const FilterModule& module, const Picture& picture, const std::filesystem::path& path,
                 int32_t bitsPerPixel);

// The smallest of 1, 4, 8 and 24 bits per pixel that holds every colour of the picture exactly.
int32_t smallestExactDepth(const Picture& picture);

struct SaveConversion;

// One save of one picture: the source bitmap the module sees and the callbacks that convert it.
class SaveSession {
public:
    // Throws ToolkitError(HOST_ERR_DEPTH) unless the picture has 1, 4, 8, 24 or 32 bits per pixel.
    explicit SaveSession(const Picture& picture);
    ~SaveSession();
    SaveSession(const SaveSession&) = delete;
    SaveSession& operator=(const SaveSession&) = delete;

    // A request for fltSave with this session's source and callbacks; fileName must outlive it.
    // Throws ToolkitError(HOST_ERR_TOO_LARGE) when the picture at the depth the module saves for
    // bitsPerPixel is beyond TARGET_MAX_BYTES. PrepareCallback refuses such a depth too, with
    // that result, whatever depth the module asks for.
    SaveRequest request(const char* fileName, int32_t bitsPerPixel);
    // What PrepareCallback made and FinishCallback has not yet released.
    bool holdsConversion() const { return conversion_ != nullptr; }

private:
    static int32_t FILTER_CALL prepare(BitmapDescriptor* bitmap, BitmapDescriptor** converted,
                                       int32_t outBits, uint32_t* flags, uint8_t** rowBuffer, int32_t lines,
                                       uint32_t param1, uint32_t param2, uint8_t** colourBlock) noexcept;
    static int32_t FILTER_CALL getRow(BitmapDescriptor* bitmap, BitmapDescriptor* converted,
                                      uint8_t* rowBuffer, int32_t rowIndex, int32_t lines, uint32_t flags,
                                      uint32_t param1, uint32_t param2, uint8_t* colourBlock) noexcept;
    static int32_t FILTER_CALL finish(BitmapDescriptor* bitmap, BitmapDescriptor** converted, uint32_t* flags,
                                      uint8_t** rowBuffer, uint8_t** colourBlock) noexcept;
    static SaveSession* of(const BitmapDescriptor* bitmap);

    const Picture& picture_;
    BitmapDescriptor source_{};
    std::unique_ptr<SaveConversion> conversion_;
};

}  // namespace toolkit
