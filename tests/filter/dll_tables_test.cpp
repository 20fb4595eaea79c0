// The export and import tables of mfclp12n.dll, mfclp12x.dll and MVKRN12n.dll, read from what
// `objdump -p` printed for each as it was built: the ordinals and names a host relies on, the
// kernel imported by ordinal only, and no DLL beyond Windows' own and the kernel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Import {
    std::string name;  // empty for an import by ordinal
    uint32_t ordinalOrHint;
};

struct DllTables {
    std::map<uint32_t, std::string> exports;             // ordinal -> name, empty when none
    std::map<std::string, std::vector<Import>> imports;  // lower-case DLL name -> its imports
};

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::vector<std::string> linesOf(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << path;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// "\t[  99] +base[ 100] 14c0 Export RVA" in the address table, "\t[  99] fltInfo" in the name
// table: the bracket holds the index, ordinal minus base.
bool readIndexed(const std::string& line, uint32_t& index, std::string& rest)
{
    const size_t open = line.find('['), close = line.find(']');
    if (line.empty() || line[0] != '\t' || open != 1 || close == std::string::npos) return false;
    index = static_cast<uint32_t>(std::stoul(line.substr(open + 1, close - open - 1)));
    rest = line.substr(close + 1);
    return true;
}

DllTables readTables(const char* path)
{
    DllTables tables;
    const std::vector<std::string> lines = linesOf(path);
    uint32_t base = 0;
    enum { NONE, ADDRESSES, NAMES, IMPORTS } section = NONE;
    std::string dll;
    for (const std::string& line : lines) {
        const std::string baseMark = "Export Address Table -- Ordinal Base ";
        if (line.rfind(baseMark, 0) == 0) {
            base = static_cast<uint32_t>(std::stoul(line.substr(baseMark.size())));
            section = ADDRESSES;
        } else if (line == "[Ordinal/Name Pointer] Table") {
            section = NAMES;
        } else if (line.rfind("\tDLL Name: ", 0) == 0) {
            dll = lowerCase(line.substr(11));
            tables.imports[dll];
            section = IMPORTS;
        } else if (line.empty()) {
            section = NONE;
        } else if (section == ADDRESSES || section == NAMES) {
            uint32_t index;
            std::string rest;
            if (!readIndexed(line, index, rest)) continue;
            if (section == ADDRESSES) {
                tables.exports[base + index];
            } else {
                tables.exports[base + index] = rest.substr(rest.find_first_not_of(' '));
            }
        } else if (section == IMPORTS && line.rfind("\tvma:", 0) != 0) {
            // "\t80000074\t  116  <none>" by ordinal, "\t93ec\t  326  GetDC" by name.
            std::istringstream fields(line);
            std::string vma, name;
            uint32_t number = 0;
            if (fields >> vma >> number >> name)
                tables.imports[dll].push_back({name == "<none>" ? "" : name, number});
        }
    }
    return tables;
}

std::set<std::string> dllNames(const DllTables& tables)
{
    std::set<std::string> names;
    for (const auto& [dll, imports] : tables.imports) names.insert(dll);
    return names;
}

std::set<std::string> importedNames(const DllTables& tables, const std::string& dll)
{
    std::set<std::string> names;
    for (const Import& import : tables.imports.at(dll)) names.insert(import.name);
    return names;
}

// The kernel's operations at their ordinals, which the module imports without names.
const std::set<uint32_t> KERNEL_ORDINALS = {116, 117, 120, 123, 125, 129, 163, 188, 189, 190, 191, 192};
const std::set<std::string> WINDOWS_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "msvcrt.dll"};
// Both modules are built from one source and keep one export and import table.
const char* const MODULES_TABLES[] = {MODULE_TABLES, SECOND_MODULE_TABLES};

TEST(ModuleTables, ExportsItsEntryPointsByNameAndOrdinalAndNothingElse)
{
    for (const char* tables : MODULES_TABLES) {
        SCOPED_TRACE(tables);
        const DllTables module = readTables(tables);
        const std::map<uint32_t, std::string> expected = {
            {1, "DllMain"}, {100, "fltInfo"}, {101, "fltLoad"}, {102, "fltSave"}};
        EXPECT_EQ(module.exports, expected);
    }
}

TEST(ModuleTables, ImportsTheKernelByOrdinalOnly)
{
    for (const char* tables : MODULES_TABLES) {
        SCOPED_TRACE(tables);
        const DllTables module = readTables(tables);
        ASSERT_TRUE(module.imports.count("mvkrn12n.dll"));
        std::set<uint32_t> ordinals;
        for (const Import& import : module.imports.at("mvkrn12n.dll")) {
            EXPECT_EQ(import.name, "") << "ordinal " << import.ordinalOrHint << " is imported by name";
            ordinals.insert(import.ordinalOrHint);
        }
        EXPECT_EQ(ordinals, KERNEL_ORDINALS);
    }
}

TEST(ModuleTables, NeedsOnlyWindowsOwnDllsAndTheKernel)
{
    for (const char* tables : MODULES_TABLES) {
        SCOPED_TRACE(tables);
        const DllTables module = readTables(tables);
        std::set<std::string> allowed = WINDOWS_DLLS;
        allowed.insert("mvkrn12n.dll");
        const std::set<std::string> used = dllNames(module);
        EXPECT_TRUE(std::includes(allowed.begin(), allowed.end(), used.begin(), used.end()))
            << testing::PrintToString(used);

        // Of the graphics interface, what drawing text and making palettes needs, and no more: the
        // second module draws wide text too, and plays metafiles, Windows and enhanced, onto a DIB
        // section of its own.
        EXPECT_EQ(importedNames(module, "user32.dll"), (std::set<std::string>{"GetDC", "ReleaseDC"}));
        std::set<std::string> gdi{"CreatePalette", "DeleteObject", "GetTextMetricsA", "TextOutA"};
        if (std::string(tables) == SECOND_MODULE_TABLES) {
            gdi.insert({"TextOutW", "CreateCompatibleDC", "CreateDIBSection", "SelectObject", "DeleteDC",
                        "SetMapMode", "SetWindowExtEx", "SetViewportExtEx", "SetMetaFileBitsEx",
                        "PlayMetaFile", "DeleteMetaFile", "GdiFlush", "SetEnhMetaFileBits", "PlayEnhMetaFile",
                        "DeleteEnhMetaFile"});
        }
        EXPECT_EQ(importedNames(module, "gdi32.dll"), gdi);
        const std::set<std::string> kernel32 = importedNames(module, "kernel32.dll");
        EXPECT_TRUE(kernel32.count("LocalAlloc") && kernel32.count("LocalFree"));
    }
}

TEST(KernelTables, ExportsItsOperationsAtTheirOrdinalsAndItsDiagnosticsByName)
{
    const DllTables kernel = readTables(KERNEL_TABLES);
    std::map<uint32_t, std::string> expected;
    for (uint32_t ordinal : KERNEL_ORDINALS) expected[ordinal] = "";
    const char* diagnostics[] = {"krnOpenCounts", "krnFailNth", "krnClearFaults", "krnSystemReadCount",
                                 "krnBitmapRowAddress"};
    uint32_t ordinal = 200;
    for (const char* name : diagnostics) expected[ordinal++] = name;
    EXPECT_EQ(kernel.exports, expected);
}

TEST(KernelTables, NeedsOnlyWindowsOwnDlls)
{
    const std::set<std::string> used = dllNames(readTables(KERNEL_TABLES));
    EXPECT_FALSE(used.empty());
    EXPECT_TRUE(std::includes(WINDOWS_DLLS.begin(), WINDOWS_DLLS.end(), used.begin(), used.end()))
        << testing::PrintToString(used);
}

}  // namespace
