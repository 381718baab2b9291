// Fuzz the key decoder: any bytes, read as the terminal backend reads them,
// must decode without fault, always make progress and stay within the input.
#include "platform/console.h"
#include "platform/key_decode.h"

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    // The first byte picks the settings and when the input "pauses".
    unsigned char flags = data[0];
    setKeyDecodeUtf8((flags & 1) == 0);
    setKeyDecodeLinuxConsole((flags & 2) != 0);
    const unsigned char *bytes = data + 1;
    int length = (int)size - 1;
    int at = 0;
    while (at < length) {
        int key = -1, used = -1;
        bool final = (flags & 4) != 0;
        KeyDecodeAnswer answer = decodeKey(bytes + at, length - at, final, &key, &used);
        if (answer == DECODE_PARTIAL) {
            if (final) {
                abort();  // settled input is never partial
            }
            answer = decodeKey(bytes + at, length - at, true, &key, &used);
            if (answer == DECODE_PARTIAL) {
                abort();
            }
        }
        if (used < 1 || used > length - at) {
            abort();
        }
        if (answer == DECODE_KEY) {
            bool character = key >= 1 && key <= 255;
            bool extended = key >= KEY_EXTENDED && key <= KEY_EXTENDED + 255;
            if (!character && !extended) {
                abort();
            }
        }
        at += used;
    }
    return 0;
}
