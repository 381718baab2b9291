// PWADs of sounds; see pwad.h.
#include "inserter/pwad.h"

#include "inserter/bytes.h"
#include "inserter/files.h"
#include "inserter/wad_plan.h"
#include "inserter/wad_update.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

// Finds the sounds of a WAD that differ from its original, lays lumps out as a PWAD image, and
// edits PWADs on disk. collectChangedSounds and buildPwad work in memory: the first hands over an
// array that the caller releases with freePwadLumps, the second a single buffer. createPwad stages
// such a buffer and commits it as a new file. putPwadLump falls back on createPwad when the path
// is empty; otherwise it and removePwadLump open the file through openPwadForUpdate, which turns
// IWADs away.
bool collectChangedSounds(const Wad *wad, PwadLump **lumps, int *count, char *why, size_t whySize)
{
    *lumps = nullptr;
    *count = 0;
    PwadLump *found = nullptr;
    int n = 0;
    bool ok = true;
    for (int i = 0; i < wad->lumpCount && ok; i++) {
        const WadLump *lump = &wad->lumps[i];
        // findLump gives one index per name, so of several entries sharing a name just the one it
        // picks passes, and no sound is collected twice.
        if (strncasecmp(lump->name, "DS", 2) != 0 || findLump(wad, lump->name) != i)
            continue;
        unsigned char *data = nullptr;
        unsigned char *original = nullptr;
        uint32_t size = 0;
        uint32_t originalSize = 0;
        if (!readLump(wad, i, &data, &size)) {
            snprintf(why, whySize, "cannot read lump %s", lump->name);
            ok = false;
            break;
        }
        bool had = readOriginalLump(wad, lump->name, &original, &originalSize);
        // The order of the tests matters: memcmp runs only when an original was read and both
        // sizes agree, so it never reads past the shorter buffer.
        bool differs = !had || originalSize != size || memcmp(original, data, size) != 0;
        free(original);
        if (!differs) {
            free(data);
            continue;
        }
        // Allocated at the first difference, with room for every lump of the WAD, so the array
        // never has to grow and stays null when nothing differs.
        if (!found)
            found = (PwadLump *)malloc(sizeof *found * (size_t)wad->lumpCount);
        if (!found) {
            free(data);
            snprintf(why, whySize, "out of memory");
            ok = false;
            break;
        }
        PwadLump *out = &found[n++];
        snprintf(out->name, sizeof out->name, "%s", lump->name);
        for (char *c = out->name; *c; c++) {
            if (*c >= 'a' && *c <= 'z')
                *c = (char)(*c - 'a' + 'A');
        }
        out->data = data;
        out->size = size;
    }
    if (!ok) {
        // n counts only entries already filled in, so this frees exactly the data collected before
        // the failure.
        freePwadLumps(found, n);
        return false;
    }
    *lumps = found;
    *count = n;
    return true;
}

// Accepts the null array that goes with a count of 0.
void freePwadLumps(PwadLump *lumps, int count)
{
    for (int i = 0; i < count; i++)
        free(lumps[i].data);
    free(lumps);
}

unsigned char *buildPwad(const PwadLump *lumps, int count, size_t *size)
{
    // Summed in 64 bits so that large lumps cannot wrap the total before it is checked. Two lumps
    // of 10 and 20 bytes give dataEnd 12 + 30 = 42 and, with two 16-byte entries, a total of 74;
    // their offsets become 12 and 22.
    uint64_t dataEnd = WAD_HEADER_SIZE;
    for (int i = 0; i < count; i++)
        dataEnd += lumps[i].size;
    uint64_t total = dataEnd + (uint64_t)WAD_ENTRY_SIZE * (uint64_t)count;
    if (count < 0 || total > UINT32_MAX || (uint64_t)(size_t)total != total)
        return nullptr;
    // Zeroed memory supplies the NUL padding behind names shorter than 8 characters.
    unsigned char *file = (unsigned char *)calloc(1, (size_t)total);
    if (!file)
        return nullptr;
    memcpy(file, "PWAD", 4);
    putLe32(file + 4, (uint32_t)count);
    putLe32(file + 8, (uint32_t)dataEnd);
    uint32_t offset = WAD_HEADER_SIZE;
    for (int i = 0; i < count; i++) {
        // An empty lump may have a null data pointer, which memcpy must not be given even for 0
        // bytes. It still gets a directory entry.
        if (lumps[i].size)
            memcpy(file + offset, lumps[i].data, lumps[i].size);
        unsigned char *entry = file + dataEnd + (size_t)WAD_ENTRY_SIZE * (size_t)i;
        putLe32(entry, offset);
        putLe32(entry + 4, lumps[i].size);
        memcpy(entry + 8, lumps[i].name, strnlen(lumps[i].name, 8));
        offset += lumps[i].size;
    }
    *size = (size_t)total;
    return file;
}

InsertStatus createPwad(const char *path, const PwadLump *lumps, int count, bool *existed, char *why,
                        size_t whySize)
{
    *existed = false;
    // The extra element keeps the request above zero bytes, since malloc(0) may return null and
    // would then pass for lack of memory when count is 0.
    PwadLump *stored = (PwadLump *)malloc(sizeof(PwadLump) * ((size_t)count + 1));
    if (!stored) {
        snprintf(why, whySize, "out of memory");
        return INSERT_WRITE_FAILED;
    }
    for (int i = 0; i < count; i++) {
        // A shallow copy: the data still belongs to the caller, and only the name is rewritten by
        // validLumpName. That is why just the array is freed later.
        stored[i] = lumps[i];
        if (!validLumpName(lumps[i].name, stored[i].name)) {
            free(stored);
            snprintf(why, whySize, "%s", LUMP_NAME_RULE);
            return INSERT_BAD_USAGE;
        }
    }
    size_t size = 0;
    unsigned char *file = buildPwad(stored, count, &size);
    free(stored);
    if (!file) {
        snprintf(why, whySize, "too large for a WAD or out of memory");
        return INSERT_WRITE_FAILED;
    }
    TrustedFile staged;
    bool made =
        stageFile(path, file, size, &staged, why, whySize) && commitStagedNew(&staged, existed, why, whySize);
    free(file);
    if (!made)
        return INSERT_WRITE_FAILED;
    // The new name lives in the directory, which needs its own sync for the file to survive a
    // crash.
    syncDirectoryOf(path);
    return INSERT_OK;
}

// Open the PWAD at path for update, having made sure first, reading only,
// that it is no IWAD. Reported in why on failure.
static InsertStatus openPwadForUpdate(const char *path, Wad *wad, char *why, size_t whySize)
{
    // The first pass opens for reading and the second for update. The type is tested in both,
    // because the file at path may have been replaced between them. On success the WAD stays open
    // for the caller to close.
    for (int forUpdate = 0; forUpdate < 2; forUpdate++) {
        InsertStatus status = openWad(path, forUpdate != 0, wad, why, whySize);
        if (status != INSERT_OK)
            return status;
        if (strcmp(wad->type, "PWAD") != 0) {
            closeWad(wad);
            snprintf(why, whySize, "an IWAD, not a PWAD: left as it is");
            return INSERT_BAD_WAD;
        }
        if (!forUpdate)
            closeWad(wad);
    }
    return INSERT_OK;
}

// Whether there is a file (or a link) at path; false with errno ENOENT
// when there is none, or another errno when it cannot be told.
static bool somethingAt(const char *path)
{
    struct stat st;
    return lstat(path, &st) == 0;
}

InsertStatus putPwadLump(const char *path, const char *name, const unsigned char *data, uint32_t size,
                         char *why, size_t whySize)
{
    PwadLump lump;
    if (!validLumpName(name, lump.name)) {
        snprintf(why, whySize, "%s", LUMP_NAME_RULE);
        return INSERT_BAD_USAGE;
    }
    if (!somethingAt(path)) {
        // errno still comes from the lstat in somethingAt, so nothing may be called between the
        // two.
        if (errno != ENOENT) {
            snprintf(why, whySize, "%s", strerror(errno));
            return INSERT_BAD_WAD;
        }
        lump.data = (unsigned char *)data;  // only read
        lump.size = size;
        bool existed = false;
        InsertStatus status = createPwad(path, &lump, 1, &existed, why, whySize);
        // Without existed, the status is final, whether success or failure. With it, the failure
        // only means that the path was taken first, and the code goes on to the update.
        if (!existed)
            return status;
        // Another writer made it meanwhile: update that one.
    }
    Wad wad;
    InsertStatus status = openPwadForUpdate(path, &wad, why, whySize);
    if (status != INSERT_OK)
        return status;
    int index = findLump(&wad, lump.name);
    if (index >= 0)
        status = replaceLump(&wad, index, data, size, why, whySize);
    else
        status = addLump(&wad, lump.name, data, size, why, whySize);
    closeWad(&wad);
    return status;
}

InsertStatus removePwadLump(const char *path, const char *name, char *why, size_t whySize)
{
    char stored[LUMP_NAME_SIZE];
    if (!validLumpName(name, stored)) {
        snprintf(why, whySize, "%s", LUMP_NAME_RULE);
        return INSERT_BAD_USAGE;
    }
    if (!somethingAt(path) && errno == ENOENT)
        return INSERT_OK;
    Wad wad;
    InsertStatus status = openPwadForUpdate(path, &wad, why, whySize);
    // The name is looked up afresh after each removal, so duplicates all go and no index from
    // before a removal is reused. The first failure ends the loop, and its status is returned.
    for (int index; status == INSERT_OK && (index = findLump(&wad, stored)) >= 0;)
        status = removeLump(&wad, index, why, whySize);
    closeWad(&wad);
    return status;
}

// Either WAD may be null and then counts as lacking the lump. The IWAD is searched only after the
// PWAD has failed to give an index.
LumpSource findEngineLump(const Wad *pwad, const Wad *iwad, const char *name, int *index)
{
    *index = pwad ? findLump(pwad, name) : -1;
    if (*index >= 0)
        return LUMP_IN_PWAD;
    *index = iwad ? findLump(iwad, name) : -1;
    return *index >= 0 ? LUMP_IN_IWAD : LUMP_NOWHERE;
}
