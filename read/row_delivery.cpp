// What every entry decoder hands the host: the target's palette, then its rows one by one.
#include "read/readers.h"

void setTargetPalette(LoadRequest* request, LoadPalettes* palettes, HPALETTE palette)
{
    // The host learns of a palette from a row delivered with it or from the target once the
    // load returns; one that no row went out with is lost to it when replaced, so it goes here.
    if (palettes->unseen) DeleteObject(palettes->unseen);
    palettes->unseen = palette;
    request->Bitmap->Palette = palette;
}

FilterResult deliverRow(LoadRequest* request, LoadPalettes* palettes, const uint8_t* row, int32_t rowIndex,
                        int32_t rowCount)
{
    uint32_t flags = ROW_FLAGS_BASE;
    if (rowIndex == 0) flags |= ROW_FIRST;
    if (rowIndex == rowCount - 1) flags |= ROW_LAST;
    // From this call on the host holds the target's palette, whatever it answers.
    palettes->unseen = nullptr;
    return request->RowCallback(request->CallbackContext, request->Bitmap, row, flags, rowIndex, 1,
                                request->CallbackUser);
}
