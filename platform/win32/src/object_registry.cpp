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
    HGDIOBJ stockObjects[DEFAULT_GUI_FONT + 1] = {};
};

// A stock logical font; its width is left 0, so the face keeps its own proportions.
Font stockFont(LONG height, BYTE charSet, BYTE pitchAndFamily, const char* face)
{
    Font font{.logical = {}, .stock = true};
    font.logical.lfHeight = height;
    font.logical.lfWeight = FW_NORMAL;
    font.logical.lfCharSet = charSet;
    font.logical.lfPitchAndFamily = pitchAndFamily;
    for (size_t i = 0; face[i] && i + 1 < LF_FACESIZE; ++i) font.logical.lfFaceName[i] = WCHAR(face[i]);
    return font;
}

bool isStockFont(int number)
{
    return number >= OEM_FIXED_FONT && number <= DEFAULT_GUI_FONT && number != 15;
}

// Brushes 0 to 5, pens 6 to 8 and fonts 10 to 17 (15 is a palette), as GetStockObject numbers
// them. The fonts other than the built-in one are the logical fonts Windows describes them by.
GdiObject stockMade(int number)
{
    switch (number) {
    case OEM_FIXED_FONT: return stockFont(12, OEM_CHARSET, FIXED_PITCH | FF_MODERN, "Terminal");
    case ANSI_FIXED_FONT: return stockFont(12, ANSI_CHARSET, FIXED_PITCH | FF_MODERN, "Courier");
    case ANSI_VAR_FONT: return stockFont(12, ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS, "MS Sans Serif");
    case DEFAULT_GUI_FONT: return stockFont(-11, DEFAULT_CHARSET, VARIABLE_PITCH | FF_SWISS, "MS Shell Dlg");
    case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT:
    case SYSTEM_FIXED_FONT: {
        Font font = stockFont(16, ANSI_CHARSET, DEFAULT_PITCH, "System");
        font.builtIn = true;
        return font;
    }
    default: break;
    }
    constexpr COLORREF GREYS[] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128), RGB(64, 64, 64),
                                  RGB(0, 0, 0)};
    switch (number) {
    case NULL_BRUSH: return Brush{.hollow = true, .hatch = -1, .colour = 0, .stock = true};
    case WHITE_PEN: return Pen{.style = PS_SOLID, .width = 0, .colour = RGB(255, 255, 255), .stock = true};
    case BLACK_PEN: return Pen{.style = PS_SOLID, .width = 0, .colour = RGB(0, 0, 0), .stock = true};
    case NULL_PEN: return Pen{.style = PS_NULL, .width = 0, .colour = 0, .stock = true};
    default: return Brush{.hollow = false, .hatch = -1, .colour = GREYS[number], .stock = true};
    }
}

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
        } else if (const auto* pen = std::get_if<Pen>(&object)) {
            counts.DrawingObjects += pen->stock ? 0 : 1;
        } else if (const auto* brush = std::get_if<Brush>(&object)) {
            counts.DrawingObjects += brush->stock ? 0 : 1;
        } else if (std::holds_alternative<Region>(object)) {
            ++counts.DrawingObjects;
        } else if (std::holds_alternative<Metafile>(object)) {
            ++counts.DrawingObjects;
        } else if (std::holds_alternative<EnhMetafile>(object)) {
            ++counts.EnhMetafiles;
        } else if (const auto* font = std::get_if<Font>(&object)) {
            counts.DrawingObjects += font->stock ? 0 : 1;
        }
    }
    return counts;
}

HGDIOBJ stockObject(int number)
{
    if (number < 0 || (number > NULL_PEN && !isStockFont(number))) {
        return nullptr;
    }
    Registry& r = registry();
    if (!r.stockObjects[number]) {
        r.stockObjects[number] = addObject(stockMade(number));
    }
    return r.stockObjects[number];
}

DrawingContext newDrawingContext()
{
    DrawingContext context;
    context.state.pen = static_cast<HPEN>(stockObject(BLACK_PEN));
    context.state.brush = static_cast<HBRUSH>(stockObject(WHITE_BRUSH));
    context.state.font = static_cast<HFONT>(stockObject(SYSTEM_FONT));
    return context;
}

DrawingContext* findDrawingContext(const void* handle)
{
    GdiObject* object = findObject(handle);
    if (!object) {
        return nullptr;
    }
    if (auto* screen = std::get_if<ScreenDC>(object)) {
        return screen;
    }
    return std::get_if<MemoryDC>(object);
}

bool isSelectedSomewhere(const void* handle)
{
    for (auto& [key, object] : registry().objects) {
        const DrawingContext* context = nullptr;
        if (const auto* screen = std::get_if<ScreenDC>(&object)) {
            context = screen;
        } else if (const auto* memory = std::get_if<MemoryDC>(&object)) {
            context = memory;
        }
        if (context && (context->state.pen == handle || context->state.brush == handle)) {
            return true;
        }
    }
    return false;
}

bool fontHeldSomewhere(const void* handle)
{
    for (auto& [key, object] : registry().objects) {
        const DrawingContext* context = nullptr;
        if (const auto* screen = std::get_if<ScreenDC>(&object)) {
            context = screen;
        } else if (const auto* memory = std::get_if<MemoryDC>(&object)) {
            context = memory;
        }
        if (!context) {
            continue;
        }
        if (context->state.font == handle) {
            return true;
        }
        for (const DrawingState& saved : context->saved) {
            if (saved.font == handle) return true;
        }
    }
    return false;
}

void releaseFont(HFONT font)
{
    const auto* found = findObject<Font>(font);
    if (found && found->deleted && !fontHeldSomewhere(font)) {
        removeObject(font);
    }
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
                          .stock = true,
                          .monochromeDevice = true};
        r.stock = static_cast<HBITMAP>(addObject(std::move(bitmap)));
    }
    return r.stock;
}

}  // namespace win32
