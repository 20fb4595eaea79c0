// Any bytes handed to the built gdk-pixbuf loader as GdkPixbufLoader hands them: begin_load, the
// bytes in pieces through load_increment, then stop_load, with a size callback that may ask for a
// smaller picture or for the size alone. The last byte picks how the bytes are cut and what the
// callback answers. The loader must never crash or log a GLib warning or critical, must say why in
// a GError whenever it fails and only then, and a picture it gives must be no larger than the size
// it announced. Large pictures are not skipped: the fuzzer's memory limit stands for the budget of
// a plug-in's load.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "pixbuf loader: %s\n", what);
    std::abort();
}

// The loader's vtable, filled once from the module the build made, which stays loaded.
const GdkPixbufModule& loaderModule()
{
    static const GdkPixbufModule module = [] {
        // gdk-pixbuf's own checks report through g_log: as under G_DEBUG=fatal-criticals, a
        // warning or critical ends the run where it was logged.
        g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
        void* library = dlopen(PIXBUF_LOADER_FILE, RTLD_NOW | RTLD_LOCAL);
        if (!library) fail(dlerror());
        auto fillVtable = reinterpret_cast<void (*)(GdkPixbufModule*)>(dlsym(library, "fill_vtable"));
        if (!fillVtable) fail("the loader has no fill_vtable");
        GdkPixbufModule filled{};
        fillVtable(&filled);
        if (!filled.begin_load || !filled.load_increment || !filled.stop_load)
            fail("the loader lacks an incremental load");
        return filled;
    }();
    return module;
}

// What the size callback answers when the loader announces the picture's size.
enum class SizeAnswer { Leave, Half, SizeOnly, OnePixel };

struct Run {
    SizeAnswer answer = SizeAnswer::Leave;
    int announcedWidth = 0, announcedHeight = 0;
    int sizeCalls = 0, prepared = 0;
    GdkPixbuf* pixbuf = nullptr;  // the prepared pixbuf, which the loader owns
};

void sized(gint* width, gint* height, gpointer data)
{
    auto* run = static_cast<Run*>(data);
    // GdkPixbufLoader's own callback takes a size below 1 for a critical.
    if (*width <= 0 || *height <= 0) fail("the size callback was handed a size below 1");
    if (++run->sizeCalls > 1) fail("the size callback was called twice");
    run->announcedWidth = *width;
    run->announcedHeight = *height;
    switch (run->answer) {
    case SizeAnswer::Leave: break;
    case SizeAnswer::Half:
        *width = (*width + 1) / 2;
        *height = (*height + 1) / 2;
        break;
    case SizeAnswer::SizeOnly: *width = *height = 0; break;
    case SizeAnswer::OnePixel: *width = *height = 1; break;
    }
}

void prepared(GdkPixbuf* pixbuf, GdkPixbufAnimation*, gpointer data)
{
    auto* run = static_cast<Run*>(data);
    if (++run->prepared > 1) fail("the picture was prepared twice");
    if (run->answer == SizeAnswer::SizeOnly) fail("a picture was made when only the size was wanted");
    if (!GDK_IS_PIXBUF(pixbuf)) fail("the prepared callback was handed no pixbuf");
    const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
    if (width <= 0 || height <= 0) fail("the pixbuf has no rows or columns");
    if (run->sizeCalls == 0 || width > run->announcedWidth || height > run->announcedHeight)
        fail("the pixbuf is larger than the size announced");
    // Every byte of the pixels is read, so a pixbuf shorter than its rows say shows.
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    const gsize length = gdk_pixbuf_get_byte_length(pixbuf);
    unsigned sum = 0;
    for (gsize i = 0; i < length; ++i) sum += pixels[i];
    volatile unsigned kept = sum;  // keeps the reads
    (void)kept;
    run->pixbuf = pixbuf;
}

void updated(GdkPixbuf* pixbuf, int x, int y, int width, int height, gpointer data)
{
    auto* run = static_cast<Run*>(data);
    if (!run->pixbuf || pixbuf != run->pixbuf) fail("an update came for a pixbuf that was not prepared");
    if (x < 0 || y < 0 || width < 0 || height < 0 || x + width > gdk_pixbuf_get_width(pixbuf) ||
        y + height > gdk_pixbuf_get_height(pixbuf))
        fail("an update falls outside the pixbuf");
}

// A failure carries a gdk-pixbuf error with a message a program can show; a success none.
void checkError(bool succeeded, GError* error)
{
    if (succeeded && error) fail("a step that succeeded set an error");
    if (succeeded) return;
    if (!error) fail("a step failed without an error");
    if (error->domain != GDK_PIXBUF_ERROR || !error->message || !*error->message ||
        !g_utf8_validate(error->message, -1, nullptr))
        fail("a failure's error is not a gdk-pixbuf error with a readable message");
    g_error_free(error);
}

// The length of the next piece: single bytes, short pieces, pieces of up to 64 KiB or all at
// once, from a generator the input seeds. Single bytes give way to short pieces after the first
// 4 KiB, which holds the header and the directory; byte by byte the rest is only slow.
size_t nextPiece(unsigned cut, uint32_t& state, size_t at, size_t left)
{
    state = state * 1103515245u + 12345u;
    const size_t random = state >> 8;
    size_t length = left;
    switch (cut) {
    case 0: length = at < 4096 ? 1 : 1 + random % 61; break;
    case 1: length = 1 + random % 61; break;
    case 2: length = 1 + random % 65536; break;
    default: break;
    }
    return length < left ? length : left;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const GdkPixbufModule& module = loaderModule();
    const uint8_t choice = data[size - 1];
    const unsigned cut = choice & 3u;
    Run run;
    run.answer = static_cast<SizeAnswer>((choice >> 2) & 3u);
    uint32_t state = choice;

    GError* error = nullptr;
    gpointer context = module.begin_load(sized, prepared, updated, &run, &error);
    checkError(context != nullptr, error);
    if (!context) return 0;
    bool written = true;
    for (size_t at = 0; written && at < size;) {
        const size_t length = nextPiece(cut, state, at, size - at);
        error = nullptr;
        written = module.load_increment(context, data + at, static_cast<guint>(length), &error);
        checkError(written, error);
        at += length;
    }
    // After a failed write GdkPixbufLoader stops the load without asking for its error.
    error = nullptr;
    const bool stopped = module.stop_load(context, written ? &error : nullptr);
    if (written) checkError(stopped, error);
    if (written && stopped && run.sizeCalls != 1) fail("the load succeeded without announcing a size");
    if (written && stopped && run.answer != SizeAnswer::SizeOnly && run.prepared != 1)
        fail("the load succeeded without a picture");
    return 0;
}
