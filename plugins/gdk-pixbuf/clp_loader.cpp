// The gdk-pixbuf loader for clipboard files. gdk-pixbuf hands it bytes a piece at a time; they
// are gathered into an in-memory file, and at the end the toolkit probes and loads that file
// through the module, and the picture becomes an 8-bit RGB pixbuf. A load is refused before
// anything is allocated when it would take more than the toolkit's default budget, and a smaller
// size from the size callback (a thumbnail) is loaded scaled, so only the smaller picture is
// held. Beyond one load's context it keeps only the module, opened once and never changed, so
// gdk-pixbuf may run loads on several threads at once.
#include <cmath>
#include <exception>
#include <new>
#include <string>

// The toolkit's Win32 headers come first: they define TRUE and FALSE as GLib would, and GLib
// keeps a definition it finds, where the other order redefines them.
#include "host/toolkit/host_codes.h"
#include "host/toolkit/load_budget.h"
#include "host/toolkit/memory_file.h"
#include "host/toolkit/palette.h"
#include "host/toolkit/pixel_colour.h"
#include "host/toolkit/toolkit_error.h"
#include "plugins/common/clip_reader.h"

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>

using namespace toolkit;
#undef GDK_PIXBUF_ENABLE_BACKEND

namespace {

struct LoadContext {
    GdkPixbufModuleSizeFunc sizeFunc;
    GdkPixbufModulePreparedFunc preparedFunc;
    GdkPixbufModuleUpdatedFunc updatedFunc;
    gpointer userData;
    MemoryFile bytes;
};

GdkPixbufError pixbufErrorCode(int32_t result)
{
    switch (result) {
    case FILTER_ERR_NOMEM:
    case HOST_ERR_TOO_LARGE: return GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY;
    case FILTER_ERR_FORMAT: return GDK_PIXBUF_ERROR_UNKNOWN_TYPE;
    case HOST_ERR_MODULE: return GDK_PIXBUF_ERROR_FAILED;
    default: return GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
    }
}

void setError(GError** error, int32_t result, const char* reason)
{
    g_set_error(error, GDK_PIXBUF_ERROR, pixbufErrorCode(result), "Cannot read the clipboard file: %s",
                reason);
}

// Runs one step of a load, turning what it throws into a GError; false when it failed.
template <typename Step> bool guarded(GError** error, Step step)
{
    try {
        step();
        return true;
    } catch (const ToolkitError& e) {
        setError(error, e.code(), e.what());
    } catch (const std::bad_alloc&) {
        setError(error, FILTER_ERR_NOMEM, "out of memory");
    } catch (const std::exception& e) {
        g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED, "Cannot read the clipboard file: %s",
                    e.what());
    }
    return false;
}

// Pixels per metre as the whole dots per inch that gdk-pixbuf's x-dpi and y-dpi options hold.
std::string dotsPerInch(int32_t pelsPerMeter) { return std::to_string(std::lround(pelsPerMeter * 0.0254)); }

GdkPixbuf* pixbufOf(const Picture& picture)
{
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, picture.width, picture.height);
    if (!pixbuf) throw ToolkitError(HOST_ERR_TOO_LARGE, "not enough memory for a pixbuf of the picture");
    const std::vector<Rgb> palette =
        picture.bitsPerPixel <= 8 ? fullPalette(picture.palette, picture.bitsPerPixel) : std::vector<Rgb>{};
    const auto rowstride = static_cast<size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int32_t y = 0; y < picture.height; ++y) {
        guchar* out = pixels + static_cast<size_t>(y) * rowstride;
        const auto row = picture.row(y);
        for (int32_t x = 0; x < picture.width; ++x, out += 3) {
            const Rgb c = pixelColour(picture, row, x, palette);
            out[0] = c.red;
            out[1] = c.green;
            out[2] = c.blue;
        }
    }
    if (picture.xPelsPerMeter > 0 && picture.yPelsPerMeter > 0) {
        gdk_pixbuf_set_option(pixbuf, "x-dpi", dotsPerInch(picture.xPelsPerMeter).c_str());
        gdk_pixbuf_set_option(pixbuf, "y-dpi", dotsPerInch(picture.yPelsPerMeter).c_str());
    }
    return pixbuf;
}

gpointer beginLoad(GdkPixbufModuleSizeFunc sizeFunc, GdkPixbufModulePreparedFunc preparedFunc,
                   GdkPixbufModuleUpdatedFunc updatedFunc, gpointer userData, GError** error)
{
    LoadContext* context = nullptr;
    guarded(error, [&] {
        context = new LoadContext{sizeFunc, preparedFunc, updatedFunc, userData, MemoryFile()};
    });
    return context;
}

gboolean loadIncrement(gpointer data, const guchar* buffer, guint size, GError** error)
{
    auto* context = static_cast<LoadContext*>(data);
    return guarded(error, [&] { context->bytes.append(std::span(buffer, size)); });
}

gboolean stopLoad(gpointer data, GError** error)
{
    auto* context = static_cast<LoadContext*>(data);
    const bool loaded = guarded(error, [&] {
        const ClipReader reader(context->bytes.path(), LOAD_BUDGET_DEFAULT_BYTES);
        // gdk-pixbuf takes a size of 0 from its callback to mean only the size was wanted, and a
        // negative size is a critical, so only a size that loads is handed to it.
        const FileInfoRecord& info = reader.loadableSize();
        int width = info.Width, height = info.Height;
        if (context->sizeFunc) {
            context->sizeFunc(&width, &height, context->userData);
            if (width == 0 || height == 0) return;  // only the size was asked for
        }
        // A larger size asked for is left to gdk-pixbuf, which scales what it is given.
        LoadOutput output{width, height, 24};
        if (!isScaledLoad(info, output)) output = LoadOutput{info.Width, info.Height, 24};
        reader.checkBudget(output, LOAD_BUDGET_DEFAULT_BYTES);
        const Picture picture = reader.load(output);
        GdkPixbuf* pixbuf = pixbufOf(picture);
        if (context->preparedFunc) context->preparedFunc(pixbuf, nullptr, context->userData);
        if (context->updatedFunc)
            context->updatedFunc(pixbuf, 0, 0, picture.width, picture.height, context->userData);
        g_object_unref(pixbuf);
    });
    delete context;
    return loaded;
}

}  // namespace

extern "C" {

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module)
{
    module->begin_load = beginLoad;
    module->stop_load = stopLoad;
    module->load_increment = loadIncrement;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info)
{
    // The identifiers 0xC350, 0xC351 and 0xC352 as the file stores them, low byte first.
    static GdkPixbufModulePattern signature[] = {{const_cast<char*>("P\xC3"), nullptr, 100},
                                                 {const_cast<char*>("Q\xC3"), nullptr, 100},
                                                 {const_cast<char*>("R\xC3"), nullptr, 100},
                                                 {nullptr, nullptr, 0}};
    static const gchar* mimeTypes[] = {"image/x-clp", nullptr};
    static const gchar* extensions[] = {"clp", nullptr};
    info->name = const_cast<gchar*>("clp");
    info->signature = signature;
    info->description = const_cast<gchar*>("Windows clipboard file");
    info->mime_types = const_cast<gchar**>(mimeTypes);
    info->extensions = const_cast<gchar**>(extensions);
    info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = const_cast<gchar*>("Other");
}
}
