// Playing a Windows metafile's records onto a DC. The player takes lockObjects() only through the
// calls it makes, so any thread may play any metafile at once, each onto a DC of its own.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace win32 {

// The metafile header: type, header size in words, version, then sizes and counts.
constexpr uint64_t META_HEADER_BYTES = 18;
constexpr uint16_t META_HEADER_WORDS = 9;
constexpr uint16_t MEMORY_METAFILE = 1;
constexpr uint16_t DISK_METAFILE = 2;
constexpr uint16_t METAFILE_VERSION_1 = 0x0100;
constexpr uint16_t METAFILE_VERSION_3 = 0x0300;

uint16_t metaWord(const uint8_t* bytes);
// Whether a metafile header of a known type, size and version starts the bytes.
bool isMetafileHeader(const uint8_t* bytes, uint64_t size);
// The bytes of a live metafile, or null.
std::shared_ptr<const std::vector<uint8_t>> metafileBytes(HMETAFILE metafile);

// Plays the records after the header of a metafile of size bytes, whose header was checked.
BOOL playMetafileRecords(HDC dc, const uint8_t* bytes, uint64_t size);

}  // namespace win32
