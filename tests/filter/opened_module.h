// Opening a built module as a host does, for the tests that drive the modules themselves.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "filter/entry_points.h"
#include "tests/support/recording_host.h"

// A built module opened by path as a host opens it: entry points by name on Linux, by ordinal on
// Windows.
class OpenedModule {
public:
#if defined(_WIN32)
    explicit OpenedModule(const char* path) : library_(LoadLibraryA(path)) {}
    ~OpenedModule()
    {
        if (library_) FreeLibrary(library_);
    }
    bool isOpen() const { return library_ != nullptr; }
    template <typename Fn> Fn entry(WORD ordinal, const char*) const
    {
        return reinterpret_cast<Fn>(
            reinterpret_cast<void*>(GetProcAddress(library_, MAKEINTRESOURCEA(ordinal))));
    }

private:
    HMODULE library_;
#else
    explicit OpenedModule(const char* path) : library_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
    ~OpenedModule()
    {
        if (library_) dlclose(library_);
    }
    bool isOpen() const { return library_ != nullptr; }
    template <typename Fn> Fn entry(WORD, const char* name) const
    {
        return reinterpret_cast<Fn>(dlsym(library_, name));
    }

private:
    void* library_;
#endif
public:
    OpenedModule(const OpenedModule&) = delete;
    OpenedModule& operator=(const OpenedModule&) = delete;
    // The probe's and the load's entry points, for the recording host.
    fixture::ReadEntryPoints readEntryPoints() const
    {
        return {entry<decltype(&fltInfo)>(100, "fltInfo"), entry<decltype(&fltLoad)>(101, "fltLoad")};
    }
};
