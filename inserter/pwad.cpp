// The PWAD of the changed sounds; see pwad.h.
#include "inserter/pwad.h"

#include "inserter/bytes.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

bool collectChangedSounds(const Wad *wad, PwadLump **lumps, int *count, char *why, size_t whySize)
{
    *lumps = nullptr;
    *count = 0;
    PwadLump *found = nullptr;
    int n = 0;
    bool ok = true;
    for (int i = 0; i < wad->lumpCount && ok; i++) {
        const WadLump *lump = &wad->lumps[i];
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
        bool differs = !had || originalSize != size || memcmp(original, data, size) != 0;
        free(original);
        if (!differs) {
            free(data);
            continue;
        }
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
        freePwadLumps(found, n);
        return false;
    }
    *lumps = found;
    *count = n;
    return true;
}

void freePwadLumps(PwadLump *lumps, int count)
{
    for (int i = 0; i < count; i++)
        free(lumps[i].data);
    free(lumps);
}

unsigned char *buildPwad(const PwadLump *lumps, int count, size_t *size)
{
    uint64_t dataEnd = WAD_HEADER_SIZE;
    for (int i = 0; i < count; i++)
        dataEnd += lumps[i].size;
    uint64_t total = dataEnd + (uint64_t)WAD_ENTRY_SIZE * (uint64_t)count;
    if (count < 0 || total > UINT32_MAX || (uint64_t)(size_t)total != total)
        return nullptr;
    unsigned char *file = (unsigned char *)calloc(1, (size_t)total);
    if (!file)
        return nullptr;
    memcpy(file, "PWAD", 4);
    putLe32(file + 4, (uint32_t)count);
    putLe32(file + 8, (uint32_t)dataEnd);
    uint32_t offset = WAD_HEADER_SIZE;
    for (int i = 0; i < count; i++) {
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
