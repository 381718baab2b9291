// --extend DIR: a home made for the 61 sounds of the first DOOM release
// (or for a WAD with fewer sounds) gets a slot for each other sound of the
// table that its WAD holds: a line of sounds.dat, a block of wavlist.dat
// and of wav.bak with the default file's entry, and the default file
// DSxxxx.WAV from the WAD's original sounds. The lines and blocks already
// there are kept byte for byte (see home_lists.h); a home that has every
// slot is left as it is.
//
// The files change one at a time, each written beside and renamed over
// the old one, in an order in which every home between is one Tonekiln
// reads with nothing lost: the new default files, wav.bak, sounds.dat
// (Tonekiln gives the slots a list lacks wav.bak's blocks), wavlist.dat.
#include "inserter/modes.h"
#include "inserter/run_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "inserter/home.h"
#include "inserter/home_lists.h"

// The home's data files, as --extend reads and rewrites them.
struct HomeFiles {
    char path[DATA_FILE_COUNT][HOST_PATH_SIZE];  // where each is ("" for a missing wav.bak)
    unsigned char *data[DATA_FILE_COUNT];        // its bytes (malloc'd; nothing for a missing one)
    size_t size[DATA_FILE_COUNT];
};

static void freeHomeFiles(HomeFiles *files)
{
    for (unsigned char *d : files->data)
        free(d);
}

// Read the home's three data files from dir, their names in any case as
// Tonekiln opens them: sounds.dat and wavlist.dat must be there, a missing
// wav.bak reads as empty. Reported on failure.
static InsertStatus readHomeFiles(const char *dir, const char *dirArg, HomeFiles *files)
{
    memset(files, 0, sizeof *files);
    for (int f = 0; f < DATA_FILE_COUNT; f++) {
        char found[HOST_PATH_SIZE];
        char why[WHY_SIZE];
        if (!findNameInAnyCase(dir, DATA_FILE_NAMES[f], found, sizeof found)) {
            if (f == DATA_BACKUP)
                continue;  // wav.bak: Tonekiln needs it only for a rejected list
            return fail(INSERT_BAD_USAGE, "%s holds no Tonekiln home (no %s): tkins --init %s makes one",
                        dirArg, DATA_FILE_NAMES[f], dirArg);
        }
        if (!joinPath(dir, found, files->path[f], sizeof files->path[f]))
            return fail(INSERT_WRITE_FAILED, "%s: path too long", dirArg);
        if (!readWholeFile(files->path[f], &files->data[f], &files->size[f], why, sizeof why))
            return fail(INSERT_BAD_WAD, "%s: %s", files->path[f], why);
    }
    return INSERT_OK;
}

// The WAD of the home: --wad, else the home's DOOM.WAD (any case).
// Reported on failure.
static InsertStatus locateHomeWad(const Options *o, const char *dir, const char *dirArg, char *wadPath,
                                  size_t size)
{
    if (o->value[OPT_WAD])
        return locateWad(o, wadPath, size);
    char found[HOST_PATH_SIZE];
    if (!findNameInAnyCase(dir, HOME_WAD_NAME, found, sizeof found))
        return fail(INSERT_BAD_WAD, "%s holds no %s (--wad PATH names the WAD)", dirArg, HOME_WAD_NAME);
    if (!joinPath(dir, found, wadPath, size))
        return fail(INSERT_WRITE_FAILED, "%s: path too long", dirArg);
    return INSERT_OK;
}

static TrustedFile stagedSounds[SOUND_COUNT];

// The default files of the new slots (isNew) as DIR/DSxxxx.WAV, each put
// only where nothing of its name is; one that is there already with these
// bytes is kept. On failure (reported) the files put here are removed
// again. *placed counts them.
static InsertStatus placeNewDefaults(const char *dir, const char *dirArg, const bool isNew[SOUND_COUNT],
                                     unsigned char *wavs[SOUND_COUNT], const size_t sizes[SOUND_COUNT],
                                     bool placed[SOUND_COUNT])
{
    char why[WHY_SIZE];
    InsertStatus status = INSERT_OK;
    for (int i = 0; i < SOUND_COUNT; i++) {
        placed[i] = false;
        stagedSounds[i].temp[0] = '\0';
    }
    for (int i = 0; i < SOUND_COUNT && status == INSERT_OK; i++) {
        if (!isNew[i])
            continue;
        char name[LUMP_NAME_SIZE + 4];
        char found[HOST_PATH_SIZE];
        char path[HOST_PATH_SIZE];
        defaultSoundName(i, name, sizeof name);
        if (findNameInAnyCase(dir, name, found, sizeof found)) {
            unsigned char *bytes = nullptr;
            size_t size = 0;
            bool same = joinPath(dir, found, path, sizeof path) &&
                        readWholeFile(path, &bytes, &size, why, sizeof why) && size == sizes[i] &&
                        memcmp(bytes, wavs[i], size) == 0;
            free(bytes);
            if (!same)
                status =
                    fail(INSERT_BAD_USAGE,
                         "%s already holds %s, and --extend writes no file over one that exists: nothing "
                         "changed (move it away)",
                         dirArg, found);
            continue;
        }
        bool existed = false;
        if (!joinPath(dir, name, path, sizeof path))
            status = fail(INSERT_WRITE_FAILED, "%s: path too long", dirArg);
        else if (!stageFile(path, wavs[i], sizes[i], &stagedSounds[i], why, sizeof why))
            status = fail(INSERT_WRITE_FAILED, "%s: %s", path, why);
        else if (!commitStagedNew(&stagedSounds[i], &existed, why, sizeof why))
            status =
                fail(existed ? INSERT_BAD_USAGE : INSERT_WRITE_FAILED, "%s: %s: nothing changed", path, why);
        else
            placed[i] = true;
    }
    if (status != INSERT_OK) {
        for (int i = 0; i < SOUND_COUNT; i++) {
            char name[LUMP_NAME_SIZE + 4];
            char path[HOST_PATH_SIZE];
            defaultSoundName(i, name, sizeof name);
            if (placed[i] && joinPath(dir, name, path, sizeof path))
                unlink(path);
            placed[i] = false;
        }
    }
    syncDirectory(dir);
    return status;
}

// Rewrite the changed data files in the order that keeps every home
// between readable: wav.bak, sounds.dat, wavlist.dat. Reported on failure,
// saying what was written already.
static InsertStatus rewriteHomeFiles(const char *dirArg, const HomeFiles *files,
                                     unsigned char *const lists[DATA_FILE_COUNT],
                                     const size_t listSizes[DATA_FILE_COUNT])
{
    static const int ORDER[DATA_FILE_COUNT] = { DATA_BACKUP, DATA_SOUNDS, DATA_WAVLIST };
    const char *done = nullptr;
    for (int f : ORDER) {
        if (!files->path[f][0] ||
            (listSizes[f] == files->size[f] && memcmp(lists[f], files->data[f], files->size[f]) == 0))
            continue;
        char why[WHY_SIZE];
        if (!replaceFileAtomically(files->path[f], lists[f], listSizes[f], why, sizeof why)) {
            if (!done)
                return fail(INSERT_WRITE_FAILED, "%s: %s: only the new default files were written",
                            files->path[f], why);
            return fail(INSERT_WRITE_FAILED,
                        "%s: %s: %s has its new slots already (Tonekiln reads the home as it is); run "
                        "tkins --extend %s again to finish",
                        files->path[f], why, done, dirArg);
        }
        done = DATA_FILE_NAMES[f];
    }
    return INSERT_OK;
}

InsertStatus runExtend(const Options *o)
{
    const char *dirArg = o->value[OPT_EXTEND];
    char dir[HOST_PATH_SIZE];
    struct stat st;
    if (!resolveArgument(dirArg, dir, sizeof dir) || stat(dir, &st) != 0 || !S_ISDIR(st.st_mode))
        return fail(INSERT_BAD_USAGE, "%s: no such directory", dirArg);
    char wadPath[HOST_PATH_SIZE];
    InsertStatus status = locateHomeWad(o, dir, dirArg, wadPath, sizeof wadPath);
    if (status != INSERT_OK)
        return status;
    int lockFd = -1;
    status = lockHomeDirectory(dir, dirArg, &lockFd);
    if (status != INSERT_OK)
        return status;

    HomeFiles files;
    unsigned char *wavs[SOUND_COUNT] = {};
    unsigned char *lists[DATA_FILE_COUNT] = {};
    size_t sizes[SOUND_COUNT];
    size_t listSizes[DATA_FILE_COUNT];
    bool wanted[SOUND_COUNT];
    bool isNew[SOUND_COUNT];
    bool placed[SOUND_COUNT];
    int slots = 0;
    int added = 0;
    bool backupKept = false;
    char why[WHY_SIZE];
    static SoundsDatLines lines;
    status = readHomeFiles(dir, dirArg, &files);
    if (status == INSERT_OK &&
        !splitSoundsDat(files.data[DATA_SOUNDS], files.size[DATA_SOUNDS], &lines, why, sizeof why))
        status = fail(INSERT_BAD_WAD, "%s: %s: nothing changed", dirArg, why);
    if (status == INSERT_OK)
        status = readOriginalDefaults(wadPath, wavs, sizes);
    if (status == INSERT_OK) {
        for (int i = 0; i < SOUND_COUNT; i++)
            wanted[i] = isNew[i] = wavs[i] != nullptr;
        for (int s = 0; s < lines.count; s++)
            isNew[lines.sound[s]] = false;
        if (!extendHomeLists(files.data, files.size, wanted, lists, listSizes, &slots, &added, &backupKept,
                             why, sizeof why))
            status = fail(INSERT_BAD_WAD, "%s: %s: nothing changed", dirArg, why);
    }
    bool same = status == INSERT_OK;
    for (int f = 0; f < DATA_FILE_COUNT && same; f++)
        same = listSizes[f] == files.size[f] && memcmp(lists[f], files.data[f], files.size[f]) == 0;
    if (status == INSERT_OK && same) {
        report("the home in %s has a slot for each of the %d sounds of %s it can have: nothing changed",
               dirArg, slots, wadPath);
    } else if (status == INSERT_OK) {
        status = placeNewDefaults(dir, dirArg, isNew, wavs, sizes, placed);
        if (status == INSERT_OK)
            status = rewriteHomeFiles(dirArg, &files, lists, listSizes);
        if (status == INSERT_OK) {
            report("gave the home in %s %d new slot%s with the default sounds of %s: %d slots in all", dirArg,
                   added, added == 1 ? "" : "s", wadPath, slots);
            if (backupKept && files.path[DATA_BACKUP][0])
                report("wav.bak is no list Tonekiln reads and stays as it was");
        }
    }
    for (unsigned char *l : lists)
        free(l);
    freeDefaults(wavs);
    freeHomeFiles(&files);
    close(lockFd);
    return status;
}
