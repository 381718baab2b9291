// Fixed NUL-terminated texts.
#include "platform/text.h"

#include <string.h>

// Appending is a copy into the room after the old text, so copyText alone cuts and terminates.
bool copyText(char *dest, size_t destSize, const char *src)
{
    if (destSize == 0)
        return false;
    size_t len = strlen(src);
    // The NUL needs a byte too: size 4 holds abc whole but cuts abcd to abc.
    if (len >= destSize) {
        memcpy(dest, src, destSize - 1);
        dest[destSize - 1] = '\0';
        return false;
    }
    memcpy(dest, src, len + 1);
    return true;
}

bool appendText(char *dest, size_t destSize, const char *src)
{
    size_t used = strnlen(dest, destSize);
    if (used == destSize)
        return false;
    // At least one byte is left here, the old NUL's, which the copy overwrites.
    return copyText(dest + used, destSize - used, src);
}
