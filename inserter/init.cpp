// --init DIR: a Tonekiln home made in one step (see home.h for what it
// holds): everything read and checked, every file staged under a temporary
// name, then all renamed into place, wavlist.dat last.
#include "inserter/modes.h"
#include "inserter/run_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "inserter/home.h"

static TrustedFile homeSounds[SOUND_COUNT];  // the 61 DSxxxx.WAV, staged

// The files of a new home besides the 61 sounds, in the order they take
// their places: wavlist.dat last, so a directory holds a wavlist.dat only
// once it is a whole home (and a run cut short can simply be repeated).
enum HomeFile { HOME_SOUNDS_DAT, HOME_WAV_BAK, HOME_LINK, HOME_WAVLIST, HOME_FILE_COUNT };

static const int HOME_DATA_INDEX[HOME_FILE_COUNT] = { 0, 2, -1, DATA_WAVLIST };

// A directory entry about to be replaced must be a file (for the link: a
// file or a link). *exists tells whether there is one. False (reported)
// when something else is in the way.
static InsertStatus checkPlace(const char *dir, const char *name, bool linkToo, bool *exists, bool *isLink)
{
    char path[HOST_PATH_SIZE];
    if (!joinPath(dir, name, path, sizeof path))
        return fail(INSERT_WRITE_FAILED, "%s: path too long", dir);
    struct stat st;
    *exists = lstat(path, &st) == 0;
    *isLink = *exists && S_ISLNK(st.st_mode);
    if (*exists && !S_ISREG(st.st_mode) && !(linkToo && *isLink))
        return fail(INSERT_WRITE_FAILED, "%s: in the way (not a file); nothing changed", path);
    return INSERT_OK;
}

// The data directories tried, for the message when none has the files.
static void listDataDirectories(const char dirs[][HOST_PATH_SIZE], int count, char *text, size_t size)
{
    text[0] = '\0';
    size_t used = 0;
    for (int i = 0; i < count; i++) {
        if (!dirs[i][0])
            continue;
        int n = snprintf(text + used, size - used, "%s%s", used ? ", " : "", dirs[i]);
        if (n < 0 || (size_t)n >= size - used)
            break;
        used += (size_t)n;
    }
}

// What a new home is made of, all read and checked before anything is
// written.
struct HomeSource {
    char program[HOST_PATH_SIZE];          // this program's real path, the link's target
    char dataDir[HOST_PATH_SIZE];          // where the data files come from
    unsigned char *data[DATA_FILE_COUNT];  // sounds.dat, wavlist.dat, wav.bak (malloc'd)
    size_t dataSizes[DATA_FILE_COUNT];
    unsigned char *wavs[SOUND_COUNT];  // the WAD's 61 sounds as marked WAVs (malloc'd)
    size_t wavSizes[SOUND_COUNT];
    bool keepProgram;                // the home holds a program file named tkins: it stays
    HomeWadAction wadAction;         // what the home's DOOM.WAD becomes
    char wadTarget[HOST_PATH_SIZE];  // the WAD's real path
    unsigned char *wadCopy;          // its bytes for --copy (malloc'd)
    size_t wadCopySize;
};

static void freeHomeSource(HomeSource *src)
{
    for (unsigned char *d : src->data)
        free(d);
    free(src->wadCopy);
    freeDefaults(src->wavs);
}

// This program's path, the data files from the first data directory that
// has all three, and the WAD's 61 sounds. Reported on failure.
static InsertStatus readHomeSource(const char *wadPath, HomeSource *src)
{
    memset(src, 0, sizeof *src);
    char why[WHY_SIZE];
    if (!runningProgramPath(src->program, sizeof src->program, why, sizeof why))
        return fail(INSERT_WRITE_FAILED, "%s", why);
    char dataDirs[DATA_DIR_CANDIDATES][HOST_PATH_SIZE];
    dataDirectoryCandidates(TK_DATA_DIR_INSTALLED, src->program, TK_DATA_DIR_SOURCE, dataDirs);
    int found = findDataDirectory(dataDirs, DATA_DIR_CANDIDATES);
    if (found < 0) {
        char tried[WHY_SIZE];
        listDataDirectories(dataDirs, DATA_DIR_CANDIDATES, tried, sizeof tried);
        return fail(INSERT_BAD_WAD,
                    "no data directory holds sounds.dat, wavlist.dat and wav.bak "
                    "(looked in %s): Tonekiln is not completely installed",
                    tried);
    }
    snprintf(src->dataDir, sizeof src->dataDir, "%s", dataDirs[found]);
    for (int i = 0; i < DATA_FILE_COUNT; i++) {
        char path[HOST_PATH_SIZE];
        if (!joinPath(src->dataDir, DATA_FILE_NAMES[i], path, sizeof path))
            return fail(INSERT_BAD_WAD, "%s: path too long", src->dataDir);
        if (!readWholeFile(path, &src->data[i], &src->dataSizes[i], why, sizeof why))
            return fail(INSERT_BAD_WAD, "%s: %s", path, why);
    }
    return extractDefaults(wadPath, src->wavs, src->wavSizes);
}

// An existing dir must be a directory whose entries of the home's names are
// files (the link's also a link). Sets src->keepProgram. Reported on failure.
static InsertStatus checkHomePlaces(const char *dir, const char *dirArg, HomeSource *src)
{
    struct stat st;
    if (stat(dir, &st) != 0)
        return INSERT_OK;  // made anew
    if (!S_ISDIR(st.st_mode))
        return fail(INSERT_WRITE_FAILED, "%s: not a directory", dirArg);
    bool exists = false;
    bool isLink = false;
    InsertStatus status = INSERT_OK;
    for (int i = 0; i < DATA_FILE_COUNT && status == INSERT_OK; i++)
        status = checkPlace(dir, DATA_FILE_NAMES[i], false, &exists, &isLink);
    for (int i = 0; i < SOUND_COUNT && status == INSERT_OK; i++) {
        char name[LUMP_NAME_SIZE + 4];
        snprintf(name, sizeof name, "%s.WAV", SOUNDS[i].lump);
        status = checkPlace(dir, name, false, &exists, &isLink);
    }
    if (status == INSERT_OK)
        status = checkPlace(dir, HOME_INSERTER_NAME, true, &exists, &isLink);
    src->keepProgram = exists && !isLink;
    return status;
}

static TrustedFile stagedHome[HOME_FILE_COUNT];
static TrustedFile stagedWad;  // the home's DOOM.WAD, a link or a copy

// Every file of the home under a temporary name in dir. On failure
// (reported) whatever was staged is discarded.
static InsertStatus stageHome(const char *dir, const char *dirArg, HomeSource *src)
{
    for (TrustedFile &s : stagedHome)
        s.temp[0] = '\0';
    InsertStatus status = stageDefaults(dir, src->wavs, src->wavSizes, homeSounds);
    char why[WHY_SIZE];
    for (int f = 0; f < HOME_FILE_COUNT && status == INSERT_OK; f++) {
        if (f == HOME_LINK && src->keepProgram)
            continue;
        const char *name = f == HOME_LINK ? HOME_INSERTER_NAME : DATA_FILE_NAMES[HOME_DATA_INDEX[f]];
        char path[HOST_PATH_SIZE];
        bool staged = false;
        if (!joinPath(dir, name, path, sizeof path)) {
            status = fail(INSERT_WRITE_FAILED, "%s: path too long", dirArg);
            break;
        }
        if (f == HOME_LINK)
            staged = stageLink(path, src->program, &stagedHome[f], why, sizeof why);
        else
            staged = stageFile(path, src->data[HOME_DATA_INDEX[f]], src->dataSizes[HOME_DATA_INDEX[f]],
                               &stagedHome[f], why, sizeof why);
        if (!staged)
            status = fail(INSERT_WRITE_FAILED, "%s: %s", path, why);
    }
    stagedWad.temp[0] = '\0';
    if (status == INSERT_OK && src->wadAction != HOME_WAD_PRESENT) {
        char path[HOST_PATH_SIZE];
        bool staged = joinPath(dir, HOME_WAD_NAME, path, sizeof path);
        if (staged && src->wadAction == HOME_WAD_LINK)
            staged = stageLink(path, src->wadTarget, &stagedWad, why, sizeof why);
        else if (staged)
            staged = stageFile(path, src->wadCopy, src->wadCopySize, &stagedWad, why, sizeof why);
        else
            snprintf(why, sizeof why, "path too long");
        if (!staged)
            status = fail(INSERT_WRITE_FAILED, "%s: %s", path, why);
    }
    if (status != INSERT_OK) {
        rollbackTrustedFile(&stagedWad);
        for (TrustedFile &s : homeSounds)
            rollbackTrustedFile(&s);
        for (TrustedFile &s : stagedHome)
            rollbackTrustedFile(&s);
    }
    return status;
}

// The staged home takes its places, wavlist.dat last and only where none
// has appeared meanwhile. Reported on failure; what is left staged is
// discarded.
static InsertStatus commitHome(const char *dir)
{
    InsertStatus status = commitAll(homeSounds, SOUND_COUNT);
    if (status == INSERT_OK)
        status = commitAll(stagedHome, HOME_WAVLIST);
    if (status == INSERT_OK && stagedWad.temp[0])
        status = commitAll(&stagedWad, 1);
    if (status != INSERT_OK) {
        rollbackTrustedFile(&stagedHome[HOME_WAVLIST]);
        return status;
    }
    syncDirectory(dir);
    char why[WHY_SIZE];
    bool existed = false;
    if (!commitStagedNew(&stagedHome[HOME_WAVLIST], &existed, why, sizeof why))
        return fail(existed ? INSERT_BAD_USAGE : INSERT_WRITE_FAILED, "%s: %s", stagedHome[HOME_WAVLIST].path,
                    why);
    syncDirectory(dir);
    return INSERT_OK;
}

// The home's DOS path must leave room for its files' paths, which Tonekiln
// builds in 79 characters. Reported on failure.
static InsertStatus checkHomeWhere(const char *dir, const char *dirArg)
{
    char dosPath[HOST_PATH_SIZE];
    char why[WHY_SIZE];
    if (!homeDosPath(dir, dosPath, sizeof dosPath, why, sizeof why))
        return fail(INSERT_WRITE_FAILED, "%s: %s", dirArg, why);
    int limit = homeDosPathLimit();
    if ((int)strlen(dosPath) > limit)
        return fail(INSERT_BAD_USAGE,
                    "%s: its DOS path %s has %d characters, a home's may have "
                    "at most %d (Tonekiln names its files in 79): choose a shorter one; "
                    "nothing written",
                    dirArg, dosPath, (int)strlen(dosPath), limit);
    return INSERT_OK;
}

// Files under /usr are the system's, kept by its packages (an upgrade
// overwrites them, a checksum check flags them), so even root may not
// have the sounds written into one. realPath has its links resolved.
static bool systemFile(const char *realPath) { return strncmp(realPath, "/usr/", 5) == 0; }

// What the home's DOOM.WAD becomes: a link to a WAD the user can write, a
// copy with --copy; a WAD the user cannot write, or one whose real path is
// under /usr, is refused, never touched. Reported on failure.
static InsertStatus planInitWad(const char *dir, const char *dirArg, const char *wadPath, bool copy,
                                HomeSource *src)
{
    char found[HOST_PATH_SIZE];
    src->wadAction =
        planHomeWad(dir, wadPath, copy, src->wadTarget, sizeof src->wadTarget, found, sizeof found);
    char why[WHY_SIZE];
    switch (src->wadAction) {
    case HOME_WAD_CLASH:
        return fail(INSERT_BAD_USAGE, "%s already holds %s, another WAD than %s: nothing written", dirArg,
                    found, wadPath);
    case HOME_WAD_COPY:
        if (!readWholeFile(wadPath, &src->wadCopy, &src->wadCopySize, why, sizeof why))
            return fail(INSERT_BAD_WAD, "%s: %s", wadPath, why);
        return INSERT_OK;
    default:
        if (!wadWritable(wadPath, why, sizeof why))
            return fail(INSERT_WRITE_FAILED,
                        "%s cannot be written (%s), and Tonekiln writes the "
                        "sounds into it: nothing written; add --copy to work on a copy in %s",
                        wadPath, why, dirArg);
        if (systemFile(src->wadTarget)) {
            // Through a link, name the file it leads to.
            char where[HOST_PATH_SIZE + 8] = "lies";
            if (strcmp(src->wadTarget, wadPath) != 0)
                snprintf(where, sizeof where, "is %s,", src->wadTarget);
            return fail(INSERT_WRITE_FAILED,
                        "%s %s under /usr, which the system's packages own, and Tonekiln writes the "
                        "sounds into it: nothing written; add --copy to work on a copy in %s",
                        wadPath, where, dirArg);
        }
        return INSERT_OK;
    }
}

InsertStatus runInit(const Options *o)
{
    char wadPath[HOST_PATH_SIZE];
    char dir[HOST_PATH_SIZE];
    InsertStatus status = locateWadAndOutput(o, OPT_INIT, wadPath, sizeof wadPath, dir, sizeof dir);
    if (status != INSERT_OK)
        return status;
    const char *dirArg = o->value[OPT_INIT];
    // An existing home is never touched: Tonekiln opens wavlist.dat in any case.
    char found[HOST_PATH_SIZE];
    if (findNameInAnyCase(dir, DATA_FILE_NAMES[DATA_WAVLIST], found, sizeof found))
        return fail(INSERT_BAD_USAGE, "%s already holds a Tonekiln home (%s): nothing changed", dirArg,
                    found);
    status = checkHomeWhere(dir, dirArg);
    if (status != INSERT_OK)
        return status;
    HomeSource src;
    status = readHomeSource(wadPath, &src);
    if (status == INSERT_OK)
        status = planInitWad(dir, dirArg, wadPath, o->value[OPT_COPY] != nullptr, &src);
    if (status == INSERT_OK)
        status = checkHomePlaces(dir, dirArg, &src);
    if (status == INSERT_OK)
        status = checkDefaultsPlaces(dir, wadPath);
    for (int i = 0; i < DATA_FILE_COUNT && status == INSERT_OK; i++) {
        char path[HOST_PATH_SIZE];
        if (joinPath(dir, DATA_FILE_NAMES[i], path, sizeof path))
            status = checkOutput(path, path, wadPath);
    }
    bool made = false;
    if (status == INSERT_OK)
        status = prepareDirectory(dir, dirArg, &made);
    if (status == INSERT_OK)
        status = stageHome(dir, dirArg, &src);
    if (status == INSERT_OK)
        status = commitHome(dir);
    if (status != INSERT_OK && made)
        rmdir(dir);  // only when nothing got into it
    if (status == INSERT_OK) {
        report(
            "made a Tonekiln home in %s: sounds.dat, wavlist.dat and wav.bak from %s, %s, "
            "the %d sounds of %s, and %s",
            dirArg, src.dataDir,
            src.keepProgram ? "the tkins program kept as it was" : "a link tkins to this program",
            SOUND_COUNT, wadPath,
            src.wadAction == HOME_WAD_LINK   ? "DOOM.WAD, a link to it"
            : src.wadAction == HOME_WAD_COPY ? "DOOM.WAD, a copy of it"
                                             : "DOOM.WAD as it was");
        report("start Tonekiln there: cd %s && tonekiln", dirArg);
    }
    freeHomeSource(&src);
    return status;
}
