#include <cstdint>

#include "kernel/kernel.h"
#include "read/readers.h"

FilterResult readAt(int32_t handle, uint64_t offset, void* buffer, uint32_t count)
{
    if (offset > UINT32_MAX) return FILTER_ERR_READ;
    krnSeek(handle, static_cast<uint32_t>(offset), KRN_SEEK_SET);
    return krnRead(handle, buffer, count) == count ? FILTER_OK : FILTER_ERR_READ;
}

bool blockIsReadable(int32_t handle, uint64_t offset, uint64_t length)
{
    if (length == 0) return true;
    uint8_t lastByte;
    return readAt(handle, offset + length - 1, &lastByte, 1) == FILTER_OK;
}
