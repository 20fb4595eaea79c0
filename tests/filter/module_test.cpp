// The built module as a host sees it: its export table, what it needs, and that it works when
// opened by path. The Windows build reads its tables in dll_tables_test.cpp.
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "filter_test_support.h"
#include "opened_module.h"

namespace {

#if !defined(_WIN32)
// Collects what the command prints on standard output. The exit status from pclose is dropped and
// a pipe that cannot be opened gives an empty string, so a failed tool shows up in the callers as
// missing names.
std::string run(const std::string& command)
{
    std::string output;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return output;
    // fgets stores at most 511 characters and a terminator at a time; a longer line arrives in
    // pieces that the appending joins again.
    std::array<char, 512> chunk;
    while (fgets(chunk.data(), chunk.size(), pipe.get())) output += chunk.data();
    return output;
}

// Splits on spaces and newlines into a set, so order and repeats are lost: "b a\nb\n" gives {"a",
// "b"}.
std::set<std::string> words(const std::string& text)
{
    std::set<std::string> result;
    size_t start = 0;
    while ((start = text.find_first_not_of(" \n", start)) != std::string::npos) {
        const size_t end = text.find_first_of(" \n", start);
        // When no separator follows the last word, end is npos: the length is clipped to the end
        // of the text, and the next search, starting at npos, finds nothing and ends the loop.
        result.insert(text.substr(start, end - start));
        start = end;
    }
    return result;
}
#endif

// The context carries the address of the test's int counter. Answering 1 lets the load go on to
// the next row.
int32_t FILTER_CALL countRow(uintptr_t context, BitmapDescriptor*, const uint8_t*, uint32_t, int32_t, int32_t,
                             uintptr_t)
{
    ++*reinterpret_cast<int*>(context);
    return 1;
}

}  // namespace

TEST(Module, DllMainAnswersTrueToEveryNotification)
{
    for (DWORD reason : {DLL_PROCESS_ATTACH, DLL_THREAD_ATTACH, DLL_THREAD_DETACH, DLL_PROCESS_DETACH})
        EXPECT_EQ(DllMain(nullptr, reason, nullptr), TRUE) << reason;
}

#if !defined(_WIN32)
TEST(Module, BothModulesExportExactlyTheFourEntryPoints)
{
    for (const char* module : {MODULE_PATH, SECOND_MODULE_PATH}) {
        // --defined-only leaves out symbols the module merely imports. Comparing whole sets makes
        // an extra export fail just as a missing one does.
        const std::string symbols =
            run("nm -D --defined-only --format=just-symbols '" + std::string(module) + "'");
        EXPECT_EQ(words(symbols), (std::set<std::string>{"DllMain", "fltInfo", "fltLoad", "fltSave"}))
            << module;
    }
}

TEST(Module, BothModulesFindTheKernelAndPlatformBesideThemselves)
{
    for (const char* module : {MODULE_PATH, SECOND_MODULE_PATH}) {
        const std::string dynamic = run("readelf -d '" + std::string(module) + "'");
        EXPECT_NE(dynamic.find("[libMVKRN12n.so]"), std::string::npos) << dynamic;
        EXPECT_NE(dynamic.find("[libwin32.so]"), std::string::npos) << dynamic;
        // The brackets are part of readelf's output, so this matches a search path made of $ORIGIN
        // alone, which the dynamic loader replaces with the directory holding the module.
        EXPECT_NE(dynamic.find("[$ORIGIN]"), std::string::npos) << dynamic;
    }
}
#endif

class LoadedModule : public FilterTest {};

TEST_F(LoadedModule, ProbesAndLoadsWhenOpenedByPath)
{
    const OpenedModule module(MODULE_PATH);
    ASSERT_TRUE(module.isOpen()) << "cannot open " MODULE_PATH;
    // decltype takes just the signature from the header; the address called comes from the opened
    // module.
    auto info = module.entry<decltype(&fltInfo)>(100, "fltInfo");
    auto load = module.entry<decltype(&fltLoad)>(101, "fltLoad");
    ASSERT_NE(info, nullptr);
    ASSERT_NE(load, nullptr);

    const std::string path =
        write(fixture::ClipBuilder().addDib({.width = 3, .height = 2, .bitCount = 24}).build()).string();
    FileInfoRecord record{};
    InfoRequest request{};
    request.Info = &record;
    request.FileHandle = krnOpen(path.c_str(), KRN_O_BINARY, KRN_S_IREAD);
    EXPECT_EQ(info(&request), FILTER_OK);
    krnClose(request.FileHandle);
    EXPECT_EQ(record.Width, 3);

    BitmapDescriptor target{};
    target.Width = 3;
    target.Height = 2;
    target.BitsPerPixel = 24;
    // Three pixels of 3 bytes make 9, padded to a multiple of four.
    target.BytesPerLine = 12;
    int rows = 0;
    LoadRequest load_request{};
    load_request.FileName = path.c_str();
    load_request.Bitmap = &target;
    load_request.CallbackContext = reinterpret_cast<uintptr_t>(&rows);
    load_request.RowCallback = &countRow;
    EXPECT_EQ(load(&load_request), FILTER_OK);
    EXPECT_EQ(rows, 2);
    // A palette the load put in the descriptor is the host's to delete, before the release check.
    DeleteObject(target.Palette);
    expectAllReleased();
}

#if defined(_WIN32)
namespace {

// A record as a host that knows only the published offsets builds it: bytes, field by field.
template <typename T> void put(uint8_t* record, size_t offset, T value)
{
    // A copy works at unaligned offsets too. The type of value decides how many bytes are written,
    // which is why some calls spell out T.
    std::memcpy(record + offset, &value, sizeof value);
}

template <typename T> T get(const uint8_t* record, size_t offset)
{
    T value;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

struct RawRows {
    std::vector<uint32_t> flags;
};

int32_t __stdcall rawRow(uint32_t context, uint8_t*, const uint8_t*, uint32_t flags, int32_t index,
                         int32_t lines, uint32_t user)
{
    auto* rows = reinterpret_cast<RawRows*>(context);
    // The number of rows recorded so far is the index expected next, so rows must come singly and
    // in order from 0. A mismatch records nothing, and the list of flags the test compares comes
    // out short.
    if (user != 0xC0FFEE || lines != 1 || index != static_cast<int32_t>(rows->flags.size())) return -1000;
    rows->flags.push_back(flags);
    return 1;
}

void* byOrdinal(HMODULE module, WORD ordinal)
{
    return reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)));
}

}  // namespace

// As a Windows host written from the record tables alone drives the DLLs: entry points and
// kernel operations by ordinal, __stdcall throughout, records as bytes at the 32-bit offsets.
TEST_F(LoadedModule, WorksForAHostThatKnowsOnlyOrdinalsAndOffsets)
{
    const HMODULE module = LoadLibraryA(MODULE_PATH);
    ASSERT_NE(module, nullptr);
    // GetModuleHandleA finds a DLL already in the process and takes no reference, so there is no
    // matching FreeLibrary for the kernel.
    const HMODULE kernel = GetModuleHandleA("MVKRN12n.dll");
    using Entry = int32_t(__stdcall*)(uint8_t*);
    const auto info = reinterpret_cast<Entry>(byOrdinal(module, 100));
    const auto load = reinterpret_cast<Entry>(byOrdinal(module, 101));
    const auto open =
        reinterpret_cast<int32_t(__stdcall*)(const char*, int32_t, int32_t)>(byOrdinal(kernel, 189));
    const auto close = reinterpret_cast<int32_t(__stdcall*)(int32_t)>(byOrdinal(kernel, 188));
    ASSERT_TRUE(info && load && open && close);

    const std::string path =
        write(fixture::ClipBuilder().addDib({.width = 5, .height = 4, .bitCount = 8}).build()).string();
    uint8_t fileInfo[68];
    std::memset(fileInfo, 0xA5, sizeof fileInfo);
    uint8_t infoRequest[12] = {};
    const int32_t handle = open(path.c_str(), 0x8000, 0x100);
    put(infoRequest, 4, handle);
    put(infoRequest, 8, &fileInfo[0]);
    EXPECT_EQ(info(infoRequest), 1);
    close(handle);
    EXPECT_EQ(get<int32_t>(fileInfo, 0), 114);
    EXPECT_EQ(get<uint32_t>(fileInfo, 4), 0xA5A5A5A5u) << "host-owned bytes untouched";
    EXPECT_EQ(get<int32_t>(fileInfo, 20), 5);
    EXPECT_EQ(get<int32_t>(fileInfo, 24), 4);
    EXPECT_EQ(get<int32_t>(fileInfo, 28), 8);
    // Five bytes a row padded to 8, times 4 rows.
    EXPECT_EQ(get<uint32_t>(fileInfo, 36), 32u);
    EXPECT_STREQ(reinterpret_cast<const char*>(fileInfo + 40), "None");
    EXPECT_EQ(get<int32_t>(fileInfo, 60), 2);
    EXPECT_EQ(get<int32_t>(fileInfo, 64), 1);

    uint8_t bitmap[76] = {};
    put<int32_t>(bitmap, 8, 5);
    put<int32_t>(bitmap, 12, 4);
    put<int32_t>(bitmap, 16, 8);
    put<int32_t>(bitmap, 20, 8);
    RawRows rows;
    uint8_t loadRequest[96] = {};
    put(loadRequest, 0, path.c_str());
    put(loadRequest, 4, &bitmap[0]);
    put(loadRequest, 8, &rawRow);
    put<uint32_t>(loadRequest, 12, 0xC0FFEE);
    put(loadRequest, 92, reinterpret_cast<uint32_t>(&rows));
    EXPECT_EQ(load(loadRequest), 1);
    // The four rows share 0x23; the first adds 0x04 and the last adds 0x08.
    EXPECT_EQ(rows.flags, (std::vector<uint32_t>{0x27, 0x23, 0x23, 0x2B}));
    const auto palette = get<HPALETTE>(bitmap, 40);
    // With a null buffer the call returns the number of entries in the palette, here one for each
    // 8-bit value.
    EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 256u);
    EXPECT_EQ(get<int32_t>(bitmap, 44), 2);
    EXPECT_EQ(get<int32_t>(bitmap, 48), 1);
    DeleteObject(palette);
    FreeLibrary(module);
    expectAllReleased();
}
#endif
