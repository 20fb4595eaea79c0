// Enhanced metafile objects: a copy of the metafile's bytes behind a handle.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "emf_format.h"
#include "object_registry.h"

using namespace win32;

namespace {

// The bytes behind a handle, shared so they outlive a delete made while a caller reads them.
std::shared_ptr<const uint8_t[]> metafileBytes(HENHMETAFILE metafile, uint32_t* size)
{
    auto lock = lockObjects();
    const auto* found = findObject<EnhMetafile>(metafile);
    if (!found) {
        return nullptr;
    }
    *size = found->size;
    return found->bytes;
}

}  // namespace

HENHMETAFILE WINAPI SetEnhMetaFileBits(UINT size, const BYTE* data)
{
    uint32_t length = emf::soundLength(data, size);
    if (length == 0) {
        return nullptr;
    }
    return failOnNoMemory<HENHMETAFILE>(nullptr, [&] {
        std::shared_ptr<uint8_t[]> copy(new uint8_t[length]);
        std::memcpy(copy.get(), data, length);
        auto lock = lockObjects();
        return static_cast<HENHMETAFILE>(addObject(EnhMetafile{std::move(copy), length}));
    });
}

UINT WINAPI GetEnhMetaFileBits(HENHMETAFILE metafile, UINT size, BYTE* data)
{
    uint32_t length = 0;
    std::shared_ptr<const uint8_t[]> bytes = metafileBytes(metafile, &length);
    if (!bytes) {
        return 0;
    }
    if (!data) {
        return length;
    }
    UINT copied = std::min<UINT>(size, length);
    std::memcpy(data, bytes.get(), copied);
    return copied;
}

UINT WINAPI GetEnhMetaFileHeader(HENHMETAFILE metafile, UINT size, ENHMETAHEADER* header)
{
    uint32_t length = 0;
    std::shared_ptr<const uint8_t[]> bytes = metafileBytes(metafile, &length);
    if (!bytes) {
        return 0;
    }
    // An older header is shorter than the structure: the fields it lacks read as zeros.
    UINT stored = std::min<UINT>(emf::u32(bytes.get() + 4), sizeof(ENHMETAHEADER));
    if (!header) {
        return stored;
    }
    UINT copied = std::min(size, stored);
    std::memset(header, 0, std::min<size_t>(size, sizeof(ENHMETAHEADER)));
    std::memcpy(header, bytes.get(), copied);
    return copied;
}

BOOL WINAPI DeleteEnhMetaFile(HENHMETAFILE metafile)
{
    auto lock = lockObjects();
    if (!findObject<EnhMetafile>(metafile)) {
        return FALSE;
    }
    removeObject(metafile);
    return TRUE;
}
