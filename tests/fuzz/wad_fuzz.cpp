// libFuzzer target: the WAD reader and writer on arbitrary bytes.
//
// The input is written to a file and opened: a refusal must say why in
// one line; a WAD that opens must let every lump and every original lump
// be read. A WAD that opens is then updated (its first lump replaced) and
// must reopen holding the new data and every other lump unchanged; a lump
// is added and must reopen last, then removed again, leaving the lumps of
// before; a revert must give a valid WAD with the original lumps, and for
// a file we had not updated before, a prefix of the input (only leftovers
// of ours behind the original end may go).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include "inserter/wad.h"
#include "inserter/wad_commit.h"
#include "inserter/wad_update.h"
#include "platform/trusted_file.h"

static void fail() { abort(); }

static char inputPath[64];

static bool writeInput(const uint8_t *data, size_t size)
{
    FILE *f = fopen(inputPath, "wb");
    if (!f)
        return false;
    bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

static size_t readBack(const char *path, unsigned char *copy, size_t room)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        fail();
    size_t n = fread(copy, 1, room, f);
    fclose(f);
    return n;
}

static void checkWhy(const char *why)
{
    if (why[0] == '\0' || strchr(why, '\n'))
        fail();
}

// Whether the original directory holds a lump named name.
static bool originalHolds(const Wad *wad, const char *name)
{
    int count = 0;
    const WadLump *original = originalDirectory(wad, &count);
    for (int i = 0; i < count; i++) {
        if (strcasecmp(original[i].name, name) == 0)
            return true;
    }
    return false;
}

// Read every lump and every original lump; the reads must succeed.
static void readEverything(const Wad *wad)
{
    for (int i = 0; i < wad->lumpCount; i++) {
        unsigned char *data = nullptr;
        uint32_t size = 0;
        if (!readLump(wad, i, &data, &size) || size != wad->lumps[i].size)
            fail();
        free(data);
        bool read = readOriginalLump(wad, wad->lumps[i].name, &data, &size);
        if (read != originalHolds(wad, wad->lumps[i].name))
            fail();
        if (read)
            free(data);
    }
}

// Add a lump the WAD does not hold, check it reads back last, remove it
// and check the directory is what it was.
static void addAndRemove()
{
    static const char NAME[] = "TKFUZZAD";
    static const unsigned char added[] = "an added lump";
    Wad wad;
    char why[256] = "";
    if (openWad(inputPath, true, &wad, why, sizeof why) != INSERT_OK)
        fail();
    int count = wad.lumpCount;
    bool refused = findLump(&wad, NAME) >= 0 || count >= WAD_MAX_LUMPS;  // held already, or full
    InsertStatus status = addLump(&wad, NAME, added, sizeof added, why, sizeof why);
    if (refused) {
        if (status == INSERT_OK)
            fail();
        closeWad(&wad);
        return;
    }
    if (status != INSERT_OK)
        fail();
    closeWad(&wad);
    if (openWad(inputPath, true, &wad, why, sizeof why) != INSERT_OK || wad.lumpCount != count + 1 ||
        findLump(&wad, NAME) != count)
        fail();
    unsigned char *data = nullptr;
    uint32_t size = 0;
    if (!readLump(&wad, count, &data, &size) || size != sizeof added || memcmp(data, added, size) != 0)
        fail();
    free(data);
    readEverything(&wad);
    if (removeLump(&wad, count, why, sizeof why) != INSERT_OK)
        fail();
    closeWad(&wad);
    if (openWad(inputPath, false, &wad, why, sizeof why) != INSERT_OK || wad.lumpCount != count ||
        findLump(&wad, NAME) >= 0)
        fail();
    readEverything(&wad);
    closeWad(&wad);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (inputPath[0] == '\0') {
        snprintf(inputPath, sizeof inputPath, "/tmp/tk-wad-fuzz-%d.wad", (int)getpid());
        setDataSync(false);
    }
    if (size > (1u << 20) || !writeInput(data, size))
        return 0;
    Wad wad;
    char why[256] = "";
    InsertStatus status = openWad(inputPath, false, &wad, why, sizeof why);
    if (status != INSERT_OK) {
        checkWhy(why);
        if (status != INSERT_BAD_WAD || wad.fd != -1 || wad.lumps)
            fail();
        unlink(inputPath);
        return 0;
    }
    readEverything(&wad);
    bool updatedBefore = wad.hasOriginal;
    closeWad(&wad);

    // Update the first lump, then read it all back.
    if (openWad(inputPath, true, &wad, why, sizeof why) != INSERT_OK)
        fail();
    if (wad.lumpCount > 0) {
        int count = wad.lumpCount;
        unsigned char *before = nullptr;
        uint32_t beforeSize = 0;
        int other = count - 1;
        if (!readLump(&wad, other, &before, &beforeSize))
            fail();
        static const unsigned char fresh[] = "replacement lump data";
        if (replaceLump(&wad, 0, fresh, sizeof fresh, why, sizeof why) != INSERT_OK)
            fail();
        closeWad(&wad);
        if (openWad(inputPath, false, &wad, why, sizeof why) != INSERT_OK || wad.lumpCount != count)
            fail();
        unsigned char *after = nullptr;
        uint32_t afterSize = 0;
        if (!readLump(&wad, 0, &after, &afterSize) || afterSize != sizeof fresh ||
            memcmp(after, fresh, sizeof fresh) != 0)
            fail();
        free(after);
        if (other != 0) {
            if (!readLump(&wad, other, &after, &afterSize) || afterSize != beforeSize ||
                memcmp(after, before, beforeSize) != 0)
                fail();
            free(after);
        }
        free(before);
        readEverything(&wad);
    }
    closeWad(&wad);
    addAndRemove();

    // Revert.
    if (revertWad(inputPath, why, sizeof why) != INSERT_OK)
        fail();
    if (openWad(inputPath, false, &wad, why, sizeof why) != INSERT_OK || wad.hasOriginal)
        fail();
    readEverything(&wad);
    closeWad(&wad);
    if (!updatedBefore) {
        unsigned char *now = (unsigned char *)malloc(size + 1);
        size_t nowSize = readBack(inputPath, now, size + 1);
        if (nowSize > size || memcmp(now, data, nowSize) != 0)
            fail();
        free(now);
    }
    unlink(inputPath);
    return 0;
}
