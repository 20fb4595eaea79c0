// The built module as a host sees it: its export table, what it needs, and that it works when
// opened by path.
#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "filter_test_support.h"

namespace {

std::string run(const std::string& command)
{
    std::string output;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return output;
    std::array<char, 512> chunk;
    while (fgets(chunk.data(), chunk.size(), pipe.get())) output += chunk.data();
    return output;
}

std::set<std::string> words(const std::string& text)
{
    std::set<std::string> result;
    size_t start = 0;
    while ((start = text.find_first_not_of(" \n", start)) != std::string::npos) {
        const size_t end = text.find_first_of(" \n", start);
        result.insert(text.substr(start, end - start));
        start = end;
    }
    return result;
}

int32_t FILTER_CALL countRow(uintptr_t context, BitmapDescriptor*, const uint8_t*, uint32_t,
                             int32_t, int32_t, uintptr_t)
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

TEST(Module, ExportsExactlyItsThreeEntryPoints)
{
    const std::string symbols =
        run("nm -D --defined-only --format=just-symbols '" MODULE_PATH "'");
    EXPECT_EQ(words(symbols), (std::set<std::string>{"DllMain", "fltInfo", "fltLoad"}));
}

TEST(Module, FindsTheKernelAndPlatformBesideItself)
{
    const std::string dynamic = run("readelf -d '" MODULE_PATH "'");
    EXPECT_NE(dynamic.find("[libMVKRN12n.so]"), std::string::npos) << dynamic;
    EXPECT_NE(dynamic.find("[libwin32.so]"), std::string::npos) << dynamic;
    EXPECT_NE(dynamic.find("[$ORIGIN]"), std::string::npos) << dynamic;
}

class LoadedModule : public FilterTest {};

TEST_F(LoadedModule, ProbesAndLoadsWhenOpenedByPath)
{
    void* module = dlopen(MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto info = reinterpret_cast<decltype(&fltInfo)>(dlsym(module, "fltInfo"));
    auto load = reinterpret_cast<decltype(&fltLoad)>(dlsym(module, "fltLoad"));
    ASSERT_NE(info, nullptr);
    ASSERT_NE(load, nullptr);

    const auto path = write(fixture::ClipBuilder().addDib({.width = 3, .height = 2, .bitCount = 24}).build());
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
    target.BytesPerLine = 12;
    int rows = 0;
    LoadRequest load_request{};
    load_request.FileName = path.c_str();
    load_request.Bitmap = &target;
    load_request.CallbackContext = reinterpret_cast<uintptr_t>(&rows);
    load_request.RowCallback = &countRow;
    EXPECT_EQ(load(&load_request), FILTER_OK);
    EXPECT_EQ(rows, 2);
    DeleteObject(target.Palette);
    dlclose(module);
    expectAllReleased();
}
