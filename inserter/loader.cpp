// Loading a library when the mode that needs it runs.
#include "inserter/loader.h"

#include <dlfcn.h>
#include <stdio.h>

bool loadLibrary(const char *soname, const LibrarySymbol *symbols, size_t count, char *why, size_t whySize)
{
    // The library stays loaded until the process ends: its threads and
    // handlers may outlive the call that used it.
    void *handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *error = dlerror();
        snprintf(why, whySize, "%s", error ? error : soname);
        return false;
    }
    for (size_t i = 0; i < count; i++) {
        void *address = dlsym(handle, symbols[i].name);
        if (!address) {
            snprintf(why, whySize, "%s: no function %s (too old a version?)", soname, symbols[i].name);
            for (size_t j = 0; j < count; j++)
                *symbols[j].slot = nullptr;
            return false;
        }
        *symbols[i].slot = address;
    }
    return true;
}
