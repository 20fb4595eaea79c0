// HMETAFILE objects: a Windows metafile's bytes, made from memory, copied back and deleted.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "metafile_player.h"
#include "object_registry.h"

using namespace win32;

namespace win32 {

uint16_t metaWord(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

bool isMetafileHeader(const uint8_t* bytes, uint64_t size)
{
    if (!bytes || size < META_HEADER_BYTES) {
        return false;
    }
    const uint16_t type = metaWord(bytes);
    const uint16_t words = metaWord(bytes + 2);
    const uint16_t version = metaWord(bytes + 4);
    return (type == MEMORY_METAFILE || type == DISK_METAFILE) && words == META_HEADER_WORDS &&
           (version == METAFILE_VERSION_1 || version == METAFILE_VERSION_3);
}

std::shared_ptr<const std::vector<uint8_t>> metafileBytes(HMETAFILE metafile)
{
    auto lock = lockObjects();
    const auto* found = findObject<Metafile>(metafile);
    return found ? found->bytes : nullptr;
}

}  // namespace win32

HMETAFILE WINAPI SetMetaFileBitsEx(UINT size, const BYTE* data)
{
    if (!isMetafileHeader(data, size)) {
        return nullptr;
    }
    return failOnNoMemory<HMETAFILE>(nullptr, [&] {
        auto bytes = std::make_shared<const std::vector<uint8_t>>(data, data + size);
        auto lock = lockObjects();
        return static_cast<HMETAFILE>(addObject(Metafile{std::move(bytes)}));
    });
}

UINT WINAPI GetMetaFileBitsEx(HMETAFILE metafile, UINT size, LPVOID data)
{
    const auto bytes = metafileBytes(metafile);
    if (!bytes) {
        return 0;
    }
    const auto whole = static_cast<UINT>(bytes->size());
    if (!data) {
        return whole;
    }
    const UINT copied = std::min(size, whole);
    std::memcpy(data, bytes->data(), copied);
    return copied;
}

BOOL WINAPI DeleteMetaFile(HMETAFILE metafile)
{
    auto lock = lockObjects();
    if (!findObject<Metafile>(metafile)) {
        return FALSE;
    }
    removeObject(metafile);
    return TRUE;
}

BOOL WINAPI PlayMetaFile(HDC dc, HMETAFILE metafile)
{
    const auto bytes = failOnNoMemory<std::shared_ptr<const std::vector<uint8_t>>>(
        nullptr, [&] { return metafileBytes(metafile); });
    if (!bytes) {
        return FALSE;
    }
    return playMetafileRecords(dc, bytes->data(), bytes->size());
}
