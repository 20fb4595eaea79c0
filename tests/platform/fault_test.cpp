#include <functional>

#include "win32_fixture.h"

namespace {

// One operation that a fault can make fail, and how to undo it when it succeeds.
struct FaultCase {
    const char* what;
    Win32Fault fault;
    std::function<void*()> make;
    std::function<void(void*)> undo;
};

const PALETTEENTRY ENTRY{1, 2, 3, 0};
const LOGPALETTE PALETTE{0x300, 1, {ENTRY}};

const FaultCase FAULTS[] = {
    {"LocalAlloc", WIN32_FAULT_LOCAL_ALLOC, [] { return LocalAlloc(LPTR, 8); },
     [](void* block) { LocalFree(block); }},
    {"CreatePalette", WIN32_FAULT_CREATE_PALETTE, [] { return (void*)CreatePalette(&PALETTE); },
     [](void* palette) { DeleteObject(palette); }},
    {"GetDC", WIN32_FAULT_GET_DC, [] { return (void*)GetDC(nullptr); },
     [](void* dc) { ReleaseDC(nullptr, static_cast<HDC>(dc)); }},
    {"CreateCompatibleDC", WIN32_FAULT_CREATE_DC, [] { return (void*)CreateCompatibleDC(nullptr); },
     [](void* dc) { DeleteDC(static_cast<HDC>(dc)); }},
    {"CreateDIBSection", WIN32_FAULT_CREATE_DIB_SECTION, [] { return (void*)makeSection(); },
     [](void* bitmap) { DeleteObject(bitmap); }},
};

using FaultTest = Win32Test;

TEST_F(FaultTest, EachFaultFailsExactlyTheNthCall)
{
    for (const FaultCase& c : FAULTS) {
        win32FailNth(c.fault, 2);
        void* first = c.make();
        void* second = c.make();
        void* third = c.make();
        EXPECT_NE(first, nullptr) << c.what;
        EXPECT_EQ(second, nullptr) << c.what;
        EXPECT_NE(third, nullptr) << c.what << ": a fault fires once";
        for (void* made : {first, third}) {
            if (made) {
                c.undo(made);
            }
        }
    }
}

TEST_F(FaultTest, ClearingAndZeroDisarm)
{
    for (const FaultCase& c : FAULTS) {
        win32FailNth(c.fault, 1);
        win32ClearFaults();
        void* cleared = c.make();
        EXPECT_NE(cleared, nullptr) << c.what;
        c.undo(cleared);

        win32FailNth(c.fault, 1);
        win32FailNth(c.fault, 0);
        void* disarmed = c.make();
        EXPECT_NE(disarmed, nullptr) << c.what;
        c.undo(disarmed);
    }
}

}  // namespace
