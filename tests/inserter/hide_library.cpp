// A preload library for the tests: dlopen of any library whose name holds
// the text in TK_HIDE_LIBRARY fails as it does where that library is not
// installed; every other dlopen goes to the C library's.
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

extern "C" void *dlopen(const char *file, int mode)
{
    const char *hidden = getenv("TK_HIDE_LIBRARY");
    if (file && hidden && *hidden && strstr(file, hidden))
        return nullptr;
    using Open = void *(*)(const char *, int);
    static Open real = (Open)dlsym(RTLD_NEXT, "dlopen");
    return real ? real(file, mode) : nullptr;
}
