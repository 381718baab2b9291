// The modes that give the WAD's sounds out: -l (every sound of the WAD),
// NN -e OUT.WAV (one sound as a marked WAV) and --defaults DIR (the
// table's sounds the WAD holds as DSxxxx.WAV). They only read the WAD. See
// modes.h.
#include "inserter/modes.h"
#include "inserter/run_support.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include "inserter/dmx.h"
#include "inserter/files.h"
#include "inserter/home_wads.h"
#include "inserter/sounds.h"
#include "inserter/wad.h"

// The list's line of the lump named lump at index of the WAD: number (or
// "--" for a lump that is none of the table's), name, rate, samples,
// seconds and its state against the original WAD.
static void listSound(const Wad *wad, int index, const char *number, const char *name, const char *lump)
{
    const char *state = "missing";
    SoundColumns c = { "-", "-", "-" };
    unsigned char *data = nullptr;
    uint32_t size = 0;
    if (index >= 0 && !readLump(wad, index, &data, &size)) {
        state = "unreadable";
    } else if (index >= 0) {
        // A changed or new lump says so even when it is no sound.
        state = fillSoundColumns(data, size, &c) ? "original" : "not a sound";
        const char *against = stateAgainstOriginal(wad, lump, data, size);
        if (strcmp(against, "original") != 0)
            state = against;
    }
    printf("%-3s  %-22s %-8s %6s %8s %8s  %s\n", number, name, lump, c.rate, c.count, c.seconds, state);
    free(data);
}

InsertStatus runList(const Options *o)
{
    char wadPath[HOST_PATH_SIZE];
    Wad wad;
    InsertStatus status;
    if (!openWadOutsideHome(o, listHomeSounds, wadPath, sizeof wadPath, &wad, &status))
        return status;
    if (!o->quiet) {
        printf("%s\n", wadPath);
        printf("%-3s  %-22s %-8s %6s %8s %8s  %s\n", "NN", "Sound", "Lump", "Rate", "Samples", "Seconds",
               "State");
        // The table's sounds the WAD holds (the first 61 always, a missing
        // one said so), then any other sound lump it holds, by name alone.
        for (int i = 0; i < SOUND_COUNT; i++) {
            if (!wadHoldsSound(&wad, i))
                continue;
            char number[8];
            snprintf(number, sizeof number, "%02d", SOUNDS[i].number);
            listSound(&wad, findLump(&wad, SOUNDS[i].lump), number, SOUNDS[i].name, SOUNDS[i].lump);
        }
        for (int l = 0; l < wad.lumpCount; l++) {
            const char *lump = wad.lumps[l].name;
            if (strncasecmp(lump, "DS", 2) == 0 && findLump(&wad, lump) == l && findSoundByLump(lump) < 0)
                listSound(&wad, l, "--", "", lump);
        }
    }
    closeWad(&wad);
    fflush(stdout);
    if (ferror(stdout))
        return fail(INSERT_WRITE_FAILED, "cannot write the list: %s", strerror(errno));
    return INSERT_OK;
}

InsertStatus runExtract(const Options *o)
{
    InsertStatus inHome;
    if (ranInIwadHome(o, extractHomeSound, &inHome))
        return inHome;
    char wadPath[HOST_PATH_SIZE];
    char out[HOST_PATH_SIZE];
    Wad wad;
    InsertStatus status = openRunWadForOutput(o, OPT_EXTRACT, "nothing written", wadPath, sizeof wadPath, out,
                                              sizeof out, &wad);
    if (status != INSERT_OK)
        return status;
    const char *outArg = o->value[OPT_EXTRACT];
    unsigned char *wav = nullptr;
    size_t wavSize = 0;
    DmxSound info;
    status = extractWav(&wad, wadPath, o->lump, &wav, &wavSize, &info);
    closeWad(&wad);
    if (status != INSERT_OK)
        return status;
    status = writeOutputFile(out, outArg, wav, wavSize);
    free(wav);
    if (status != INSERT_OK)
        return status;
    char what[WHY_SIZE];
    describeSound(o, what, sizeof what);
    report("wrote %s: %s, %u Hz, %u samples, %.2f s", outArg, what, info.rate, (unsigned)info.count,
           (double)info.count / info.rate);
    return INSERT_OK;
}

static TrustedFile stagedSounds[SOUND_COUNT];

InsertStatus runDefaults(const Options *o)
{
    char wadPath[HOST_PATH_SIZE];
    char dir[HOST_PATH_SIZE];
    InsertStatus status = locateWadAndOutput(o, OPT_DEFAULTS, wadPath, sizeof wadPath, dir, sizeof dir);
    if (status != INSERT_OK)
        return status;
    const char *dirArg = o->value[OPT_DEFAULTS];
    // Every sound is read and checked before the first file is written.
    unsigned char *wavs[SOUND_COUNT];
    size_t sizes[SOUND_COUNT];
    status = extractDefaults(wadPath, wavs, sizes);
    if (status != INSERT_OK)
        return status;
    int count = countDefaults(wavs);
    status = checkDefaultsPlaces(dir, wadPath, wavs);
    bool made = false;
    if (status == INSERT_OK)
        status = prepareDirectory(dir, dirArg, &made);
    if (status == INSERT_OK)
        status = stageDefaults(dir, wavs, sizes, stagedSounds);
    // All of them are on disk under temporary names; now they take their places.
    if (status == INSERT_OK)
        status = commitAll(stagedSounds, SOUND_COUNT);
    freeDefaults(wavs);
    if (status != INSERT_OK && made)
        rmdir(dir);  // empty again: every staged sound was removed
    if (status != INSERT_OK)
        return status;
    syncDirectory(dir);
    report("wrote the %d sounds of %s into %s", count, wadPath, dirArg);
    return INSERT_OK;
}
