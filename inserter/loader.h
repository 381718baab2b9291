// Libraries that only one mode of tkins needs (the audio library for
// playing and recording, the loudness meter for --match), loaded by that
// mode when it runs rather than by every run at start. A library is a
// table of the functions wanted from it, each resolved into a slot of the
// caller's record of function pointers.
#ifndef TK_INSERTER_LOADER_H
#define TK_INSERTER_LOADER_H

#include <stddef.h>

// One function of a library: its name and the function pointer it fills.
struct LibrarySymbol {
    const char *name;  // as the library exports it
    void **slot;       // the record's pointer, null until loaded
};

// Load the shared library soname (once: a second call finds it loaded)
// and resolve every symbol into its slot. False with a one-line reason in
// why when the library or one of its functions is missing; the slots are
// then all null.
bool loadLibrary(const char *soname, const LibrarySymbol *symbols, size_t count, char *why, size_t whySize);

#endif
