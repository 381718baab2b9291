// Fixed NUL-terminated texts: the one way a text goes into a fixed array.
// Both helpers always terminate dest and say when src was cut.
#ifndef TK_PLATFORM_TEXT_H
#define TK_PLATFORM_TEXT_H

#include <stddef.h>

// Copy src into dest (destSize bytes). Returns false if src did not fit;
// dest then holds as much of it as fits (nothing when destSize is 0).
bool copyText(char *dest, size_t destSize, const char *src);

// Append src to the text in dest (destSize bytes). Returns false if src did
// not fit; dest then holds as much of it as fits.
bool appendText(char *dest, size_t destSize, const char *src);

#endif
