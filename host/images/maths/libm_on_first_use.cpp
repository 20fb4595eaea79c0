// The four maths calls libpng's png.o makes (pow and floor for gamma tables and fixed-point
// conversions, frexp and modf for writing sCAL values), forwarded to the C library's maths
// library, which is mapped into the process the first time one of them is called. libpng is
// linked from its archive into the programs that use it; linked against libm.so as well, every
// run of them would map and relocate libm though a listing or a text extraction never calls it.
// These are the same functions of the same shared object the program linked before, so every
// result is bit for bit what it was. They may be called from several threads at once.
//
// The definitions are hidden: they answer libpng's references inside the program and are not
// exported, so a library loaded later (FreeType needs libm too) binds to libm's own. The file is
// built with -fno-builtin, as the compiler's own declarations of these names would override it.
#include <dlfcn.h>
#include <gnu/lib-names.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Resolved once per call name; a missing libm is a broken system, said once before stopping.
void* libmCall(const char* name)
{
    static void* const library = dlopen(LIBM_SO, RTLD_NOW | RTLD_LOCAL);
    void* call = library ? dlsym(library, name) : nullptr;
    if (!call) {
        std::fprintf(stderr, "cannot load %s from %s: %s\n", name, LIBM_SO, dlerror());
        std::abort();
    }
    return call;
}

template <typename Call> Call* resolved(const char* name) { return reinterpret_cast<Call*>(libmCall(name)); }

}  // namespace

#define LIBM_ON_FIRST_USE extern "C" __attribute__((visibility("hidden")))

LIBM_ON_FIRST_USE double pow(double x, double y)
{
    static auto* const call = resolved<double(double, double)>("pow");
    return call(x, y);
}

LIBM_ON_FIRST_USE double floor(double x)
{
    static auto* const call = resolved<double(double)>("floor");
    return call(x);
}

LIBM_ON_FIRST_USE double frexp(double x, int* exponent)
{
    static auto* const call = resolved<double(double, int*)>("frexp");
    return call(x, exponent);
}

LIBM_ON_FIRST_USE double modf(double x, double* whole)
{
    static auto* const call = resolved<double(double, double*)>("modf");
    return call(x, whole);
}
