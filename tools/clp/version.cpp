#include "tools/clp/version.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstdio>
#include <cstring>

#include "tools/clp/printable.h"

namespace clp {

namespace {

// The module's name and version, from the note named "MFCLP" of type 1 in the object loaded at
// `base` (filter/module_version.cpp writes it).
struct NoteSearch {
    ElfW(Addr) base = 0;
    std::string found{};
};

constexpr std::string_view NOTE_NAME{"MFCLP", 6};  // with its NUL, as the note's size counts it
constexpr ElfW(Word) NOTE_TYPE = 1;

// Walks one PT_NOTE segment of `size` bytes at `at`, which the loader has mapped. Its notes are
// padded to its alignment: four bytes, or eight in a segment of 8-byte notes (GNU properties).
std::string versionInNotes(const unsigned char* at, size_t size, size_t alignment)
{
    const size_t step = alignment == 8 ? 8 : 4;
    const auto padded = [step](size_t bytes) { return (bytes + step - 1) & ~(step - 1); };
    size_t offset = 0;
    while (size - offset >= sizeof(ElfW(Nhdr))) {
        ElfW(Nhdr) header;
        std::memcpy(&header, at + offset, sizeof header);
        offset += sizeof header;
        const size_t nameSize = padded(header.n_namesz), descSize = padded(header.n_descsz);
        if (nameSize > size - offset || descSize > size - offset - nameSize) return {};
        const std::string_view name(reinterpret_cast<const char*>(at + offset), header.n_namesz);
        const std::string_view desc(reinterpret_cast<const char*>(at + offset + nameSize), header.n_descsz);
        if (header.n_type == NOTE_TYPE && name == NOTE_NAME)
            return std::string(desc.substr(0, desc.find('\0')));
        offset += nameSize + descSize;
    }
    return {};
}

int searchObject(dl_phdr_info* info, size_t, void* data)
{
    auto& search = *static_cast<NoteSearch*>(data);
    if (info->dlpi_addr != search.base) return 0;
    for (ElfW(Half) index = 0; index < info->dlpi_phnum; ++index) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[index];
        if (segment.p_type != PT_NOTE) continue;
        search.found =
            versionInNotes(reinterpret_cast<const unsigned char*>(info->dlpi_addr + segment.p_vaddr),
                           segment.p_memsz, segment.p_align);
        if (!search.found.empty()) break;
    }
    return 1;
}

}  // namespace

std::string loadedModuleVersion(const std::filesystem::path& path)
{
    // The module is loaded already: this only finds it among the loaded objects.
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) return {};
    NoteSearch search;
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr) {
        search.base = map->l_addr;
        dl_iterate_phdr(searchObject, &search);
    }
    dlclose(handle);
    return search.found;
}

int runVersion(const std::filesystem::path& chosen, std::string_view clpVersion)
{
    std::printf("clp %.*s\n", static_cast<int>(clpVersion.size()), clpVersion.data());
    const std::unique_ptr<toolkit::FilterModule> module = openModule(chosen);
    if (!module) return EXIT_FAILED;
    // The default path was found once already for the module to load.
    const std::filesystem::path path = chosen.empty() ? defaultModulePath() : chosen;
    const std::string version = loadedModuleVersion(path);
    const std::string shown = printableFileName(path.string());
    if (version.empty())
        std::printf("module %s (its version is not recorded)\n", shown.c_str());
    else
        std::printf("module %s (%s)\n", printableFileName(version).c_str(), shown.c_str());
    return EXIT_OK;
}

}  // namespace clp
