#include "object_registry.h"

#include <unordered_map>

namespace win32 {
namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_map<uintptr_t, GdiObject> objects;
    // Handles count up from here in steps of 4, so they look like handles and never repeat.
    uintptr_t nextHandle = 0x1000;
    HBITMAP stock = nullptr;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

uintptr_t key(const void* handle) { return reinterpret_cast<uintptr_t>(handle); }

}  // namespace

std::unique_lock<std::mutex> lockObjects() { return std::unique_lock(registry().mutex); }

HGDIOBJ addObject(GdiObject object)
{
    Registry& r = registry();
    uintptr_t handle = r.nextHandle;
    r.objects.emplace(handle, std::move(object));
    r.nextHandle += 4;
    return reinterpret_cast<HGDIOBJ>(handle);
}

GdiObject* findObject(const void* handle)
{
    auto found = registry().objects.find(key(handle));
    return found == registry().objects.end() ? nullptr : &found->second;
}

void removeObject(const void* handle) { registry().objects.erase(key(handle)); }

Win32ObjectCounts countObjects()
{
    Win32ObjectCounts counts{};
    for (const auto& [handle, object] : registry().objects) {
        if (std::holds_alternative<ScreenDC>(object) || std::holds_alternative<MemoryDC>(object)) {
            ++counts.DCs;
        } else if (const auto* bitmap = std::get_if<DibSection>(&object)) {
            counts.Bitmaps += bitmap->stock ? 0 : 1;
        } else if (std::holds_alternative<Palette>(object)) {
            ++counts.Palettes;
        }
    }
    return counts;
}

HBITMAP stockBitmap()
{
    Registry& r = registry();
    if (!r.stock) {
        DibSection bitmap{.width = 1,
                          .height = 1,
                          .bitsPerPixel = 1,
                          .bytesPerLine = 4,
                          .bits = std::make_unique<uint8_t[]>(4),
                          .colours = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}},
                          .stock = true};
        r.stock = static_cast<HBITMAP>(addObject(std::move(bitmap)));
    }
    return r.stock;
}

}  // namespace win32
