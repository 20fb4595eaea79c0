#include "tools/clp/clip_entries.h"

#include <algorithm>
#include <vector>

#include "abi/host_records.h"
#include "clip/clip_formats.h"
#include "host/images/clip_picture.h"
#include "host/toolkit/entry_file.h"
#include "host/toolkit/file_probe.h"
#include "tools/clp/printable.h"

namespace clp {

using namespace toolkit;

namespace {

constexpr uint32_t CF_METAFILEPICT_CODE = 3;
constexpr uint32_t CF_ENHMETAFILE_CODE = 14;
constexpr uint32_t CF_DIBV5_CODE = 17;
constexpr uint32_t CF_DSPMETAFILEPICT_CODE = 0x83;
constexpr uint32_t CF_DSPENHMETAFILE_CODE = 0x8E;
constexpr uint32_t FIRST_PRIVATE_FORMAT = 0xC000;

}  // namespace

EntryKind entryKindOf(const ClipDirectory& directory, const ClipDirEntry& entry)
{
    switch (entry.FormatCode) {
    case CF_BITMAP:
    case CF_DSPBITMAP: return EntryKind::Bitmap;
    case CF_DIB:
    case CF_DIBV5_CODE: return EntryKind::Dib;
    case CF_TEXT:
    case CF_OEMTEXT:
    case CF_UNICODETEXT:
    case CF_DSPTEXT: return EntryKind::Text;
    case CF_METAFILEPICT_CODE:
    case CF_DSPMETAFILEPICT_CODE: return EntryKind::Metafile;
    case CF_ENHMETAFILE_CODE:
    case CF_DSPENHMETAFILE_CODE: return EntryKind::EnhancedMetafile;
    case CF_PALETTE: return EntryKind::Palette;
    case CF_LOCALE: return EntryKind::Locale;
    }
    if (entry.FormatCode < FIRST_PRIVATE_FORMAT) return EntryKind::Data;
    if (images::isPictureEntry(directory, entry)) return EntryKind::Picture;
    const std::string name = directory.nameOf(entry);
    if (name == "Rich Text Format") return EntryKind::Rtf;
    if (name == "HTML Format") return EntryKind::Html;
    return EntryKind::Data;
}

std::string_view kindName(EntryKind kind)
{
    switch (kind) {
    case EntryKind::Bitmap: return "bitmap";
    case EntryKind::Dib: return "dib";
    case EntryKind::Text: return "text";
    case EntryKind::Metafile:
    case EntryKind::EnhancedMetafile: return "metafile";
    case EntryKind::Palette: return "palette";
    case EntryKind::Locale: return "locale";
    case EntryKind::Picture: return "picture";
    case EntryKind::Rtf: return "rtf";
    case EntryKind::Html: return "html";
    case EntryKind::Data: break;
    }
    return "data";
}

bool isDrawnKind(EntryKind kind)
{
    return kind == EntryKind::Bitmap || kind == EntryKind::Dib || kind == EntryKind::Text ||
           kind == EntryKind::Metafile || kind == EntryKind::EnhancedMetafile;
}

bool entryIsRead(const FilterModule& module, const KernelFile& file, const ClipDirectory& directory,
                 size_t index)
{
    const ClipDirEntry& entry = directory.entries[index];
    const EntryKind kind = entryKindOf(directory, entry);
    if (!isDrawnKind(kind)) return false;
    std::vector<ClipDirEntry> alone{entry};
    if (kind == EntryKind::Bitmap) {
        const auto palette = std::find_if(directory.entries.begin(), directory.entries.end(),
                                          [](const ClipDirEntry& e) { return e.FormatCode == CF_PALETTE; });
        if (palette != directory.entries.end()) alone.push_back(*palette);
    }
    try {
        const MemoryFile memory = entryFile(file, directory.identifier, alone);
        return probeFile(module, memory.path()).result == FILTER_OK;
    } catch (...) {
        return false;
    }
}

std::string safeName(std::string_view storedName)
{
    std::string out;
    for (size_t at = 0; at < storedName.size();) {
        const size_t length = utf8SequenceLength(storedName, at);
        const auto byte = static_cast<uint8_t>(storedName[at]);
        const bool c1Control = length == 2 && byte == 0xC2 && static_cast<uint8_t>(storedName[at + 1]) < 0xA0;
        const bool unsafe = length == 0 || c1Control ||
                            (length == 1 && (byte < 0x20 || byte == 0x7F || byte == '/' || byte == '\\' ||
                                             byte == '.' || byte == ':'));
        const size_t taken = length == 0 ? 1 : length;
        const size_t adds = unsafe ? 1 : taken;
        if (out.size() + adds > SAFE_NAME_BYTES) break;
        if (unsafe)
            out += '_';
        else
            out.append(storedName, at, taken);
        at += taken;
    }
    return out;
}

}  // namespace clp
