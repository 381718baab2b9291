// libFuzzer target: the DMX lump decoder and the marked-WAV reader on
// arbitrary bytes.
//
// The input is tried as a lump: a lump that decodes must rebuild to
// exactly its own bytes, and its marked WAV must read back as that lump.
// The input is also tried as a sound file that may carry the mark: a mark
// that is accepted must give a lump that decodes.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "inserter/dmx.h"

static void fail() { abort(); }

static void tryLump(const uint8_t *data, size_t size)
{
    DmxSound sound;
    char why[256];
    if (!decodeDmx(data, size, &sound, why, sizeof why)) {
        if (why[0] == '\0' || memchr(why, '\n', strlen(why)))
            fail();  // a refusal always says why, in one line
        return;
    }
    if (sound.samples != data + DMX_HEADER_SIZE ||
        (uint64_t)DMX_HEADER_SIZE + sound.count + sound.trailingSize != size)
        fail();
    uint32_t rebuiltSize = 0;
    unsigned char *rebuilt = rebuildDmx(&sound, &rebuiltSize);
    if (!rebuilt || rebuiltSize != size || memcmp(rebuilt, data, size) != 0)
        fail();
    free(rebuilt);
    unsigned char *wav = nullptr;
    size_t wavSize = 0;
    if (!makeDmxWav(&sound, &wav, &wavSize))
        fail();
    unsigned char *back = nullptr;
    uint32_t backSize = 0;
    if (readDmxWav(wav, wavSize, &back, &backSize) != DMX_WAV_EXACT || backSize != size ||
        memcmp(back, data, size) != 0)
        fail();
    free(back);
    free(wav);
}

static void tryMarkedWav(const uint8_t *data, size_t size)
{
    unsigned char *lump = nullptr;
    uint32_t lumpSize = 0;
    if (readDmxWav(data, size, &lump, &lumpSize) != DMX_WAV_EXACT)
        return;
    DmxSound sound;
    char why[256];
    if (!decodeDmx(lump, lumpSize, &sound, why, sizeof why))
        fail();
    free(lump);
}

static void tryEncode(const uint8_t *data, size_t size)
{
    if (size < 2)
        return;
    unsigned rate = data[0] | data[1] << 8;
    uint32_t lumpSize = 0;
    unsigned char *lump = encodeDmx(rate, data + 2, (uint32_t)(size - 2), &lumpSize);
    if (rate == 0) {
        if (lump)
            fail();
        return;
    }
    DmxSound sound;
    char why[256];
    if (!lump || !decodeDmx(lump, lumpSize, &sound, why, sizeof why) || sound.trailingSize != 0 ||
        sound.count < DMX_MIN_COUNT || sound.rate != rate)
        fail();
    for (int i = 0; i < DMX_PAD; i++) {
        if (sound.samples[i] != sound.samples[DMX_PAD] ||
            sound.samples[sound.count - 1 - i] != sound.samples[sound.count - 1 - DMX_PAD])
            fail();
    }
    free(lump);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tryLump(data, size);
    tryMarkedWav(data, size);
    tryEncode(data, size);
    return 0;
}
