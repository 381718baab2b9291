// What the modes of tkins share (see run_support.h): their messages, the
// paths of the command line, the run's WAD and its lumps, the outputs they
// write and the default sounds.
#include "inserter/run_support.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "inserter/dmx.h"
#include "inserter/files.h"
#include "inserter/home_wads.h"
#include "inserter/sounds.h"
#include "inserter/wad.h"
#include "platform/doom_names.h"
#include "platform/dos.h"
#include "platform/host_files.h"

// ---- Messages --------------------------------------------------------------

static bool quietRun = false;  // -q

void setQuietReports(bool quiet) { quietRun = quiet; }

bool quietReports() { return quietRun; }

// Messages go to stdout as one "tkins: " line each and are dropped under -q. Failures belong in
// fail(), which -q does not silence.
void report(const char *format, ...)
{
    if (quietRun)
        return;
    va_list ap;
    va_start(ap, format);
    fputs("tkins: ", stdout);
    vfprintf(stdout, format, ap);
    fputc('\n', stdout);
    va_end(ap);
}

// Printed directly and not through report(), so the notice appears even under -q. A waitMs of
// 10000 prints as 10 s.
void tellLockWait(int waitMs)
{
    printf("tkins: the WAD is " WAD_IN_USE ": waiting for it (up to %d s while it does not change)\n",
           waitMs / 1000);
    // Flushed at once because stdout is fully buffered when it is a pipe or a file, and the notice
    // would otherwise surface only after the wait it announces.
    fflush(stdout);
}

// Prints the reason on stderr and hands status back, so a caller can report and return in one
// statement. Callers further up pass the status on without printing again, or the user would see
// two messages for one failure.
InsertStatus fail(InsertStatus status, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    fputs("tkins: ", stderr);
    vfprintf(stderr, format, ap);
    fputc('\n', stderr);
    va_end(ap);
    return status;
}

// ---- Paths and the run's WAD -----------------------------------------------

// Whether path has a drive letter or a backslash: a path as Tonekiln
// stores it, never taken as a host path.
static bool looksLikeDosPath(const char *path)
{
    // The second character is read only once the first is known to be a letter, so an empty path
    // is not read past its end. A relative host name such as "a:b" counts as a drive path.
    bool drive = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':';
    return drive || strchr(path, '\\') != nullptr;
}

// Turns a command-line path into a host path. An existing host path wins and is copied as typed; a
// DOS-looking one, or one that does not exist yet, goes to dosPathToHost. False for an empty
// argument or for a path that does not fit in size.
bool resolveArgument(const char *arg, char *host, size_t size)
{
    if (!arg[0])
        return false;
    struct stat st;
    if (!looksLikeDosPath(arg) && stat(arg, &st) == 0) {
        int n = snprintf(host, size, "%s", arg);
        // snprintf returns the length it wanted to write, so a result equal to size already means
        // the last character was cut off.
        return n >= 0 && (size_t)n < size;
    }
    return dosPathToHost(arg, host, size);
}

InsertStatus locateWad(const Options *o, char *path, size_t size)
{
    // A home that keeps its IWAD reads the IWAD it names.
    HomeWadPaths home;
    InsertStatus status = locateHome(o, &home);
    if (status != INSERT_OK)
        return status;
    return locateWadOfHome(o, &home, path, size);
}

// Picks the WAD in a fixed order: the IWAD a home keeps, then --wad, then DOOM_WAD_NAME in the
// current directory or along PATH. A --wad that does not resolve is an error and does not fall
// through to the search.
InsertStatus locateWadOfHome(const Options *o, const HomeWadPaths *home, char *path, size_t size)
{
    if (home->keepsIwad) {
        if (snprintf(path, size, "%s", home->iwad) >= (int)size)
            return fail(INSERT_BAD_WAD, "%s: path too long", home->iwad);
        return INSERT_OK;
    }
    const char *given = o->value[OPT_WAD];
    if (given) {
        if (!resolveArgument(given, path, size))
            return fail(INSERT_BAD_WAD, "%s: no such file or directory", given);
        return INSERT_OK;
    }
    if (!searchOnPath(DOOM_WAD_NAME, path, size))
        return fail(INSERT_BAD_WAD, DOOM_WAD_NAME
                    " not found in the current directory or along PATH "
                    "(--wad PATH names it)");
    return INSERT_OK;
}

// The WAD is located first, so when both paths are bad the user hears about the WAD. The output
// need not exist yet; out is only resolved here, and checkOutput judges what is there.
InsertStatus locateWadAndOutput(const Options *o, OptionId opt, char *wadPath, size_t wadSize, char *out,
                                size_t outSize)
{
    InsertStatus status = locateWad(o, wadPath, wadSize);
    if (status != INSERT_OK)
        return status;
    const char *outArg = o->value[opt];
    if (!resolveArgument(outArg, out, outSize))
        return fail(INSERT_WRITE_FAILED, "%s: no such directory", outArg);
    return INSERT_OK;
}

InsertStatus openWadOrFail(const char *path, bool forUpdate, Wad *wad)
{
    char why[WHY_SIZE];
    InsertStatus status = openWad(path, forUpdate, wad, why, sizeof why);
    if (status != INSERT_OK)
        return fail(status, "%s: %s", path, why);
    return INSERT_OK;
}

// Opens the WAD for reading only. On success the caller owns wad and must close it; wadPath stays
// filled for use in messages.
InsertStatus openRunWad(const Options *o, char *wadPath, size_t size, Wad *wad)
{
    InsertStatus status = locateWad(o, wadPath, size);
    if (status != INSERT_OK)
        return status;
    return openWadOrFail(wadPath, false, wad);
}

// Everything that can refuse the output runs before the WAD is opened, so no failure path here has
// a WAD to close. On success the caller has a resolved output path and an open, read-only WAD.
InsertStatus openRunWadForOutput(const Options *o, OptionId opt, const char *selfRefusal, char *wadPath,
                                 size_t wadSize, char *out, size_t outSize, Wad *wad)
{
    InsertStatus status = locateWadAndOutput(o, opt, wadPath, wadSize, out, outSize);
    if (status != INSERT_OK)
        return status;
    const char *outArg = o->value[opt];
    // Tested ahead of checkOutput, which would refuse the same case, so that the message can carry
    // the mode's own selfRefusal text.
    if (sameFile(out, wadPath))
        return fail(INSERT_BAD_USAGE, "%s is the WAD itself: %s", outArg, selfRefusal);
    status = checkOutput(out, outArg, wadPath);
    if (status != INSERT_OK)
        return status;
    // Old temporary files are cleared only after the output has passed its checks, so a refused
    // run leaves the directory as it was.
    removeStaleTempsBeside(out);
    return openWadOrFail(wadPath, false, wad);
}

InsertStatus locateSource(const Options *o, char *source, size_t size)
{
    const char *sourceArg = o->value[OPT_SOURCE];
    if (!resolveArgument(sourceArg, source, size))
        return fail(INSERT_BAD_SOUND, "%s: cannot open: no such file or directory", sourceArg);
    return INSERT_OK;
}

// ---- Outputs ---------------------------------------------------------------

InsertStatus writeOutputFile(const char *out, const char *outArg, const void *data, size_t size)
{
    char why[WHY_SIZE];
    TrustedFile staged;
    // The data is staged under a temporary name first and put in place only when that worked. The
    // || stops at the first failure, so why holds the reason of the step that failed.
    if (!stageFile(out, data, size, &staged, why, sizeof why) || !commitStaged(&staged, why, sizeof why))
        return fail(INSERT_WRITE_FAILED, "%s: %s", outArg, why);
    syncDirectoryOf(out);
    return INSERT_OK;
}

// Refuses an output that is the WAD or anything but a regular file, and writes nothing itself.
// stat follows symbolic links, so a link to a regular file passes and a link to the WAD can still
// be recognised.
InsertStatus checkOutput(const char *out, const char *outArg, const char *wadPath)
{
    struct stat st;
    if (stat(out, &st) != 0)
        return INSERT_OK;  // made anew
    if (sameFile(out, wadPath))
        return fail(INSERT_BAD_USAGE, "%s is the WAD itself: nothing written", outArg);
    if (!S_ISREG(st.st_mode))
        return fail(INSERT_WRITE_FAILED, "%s: in the way (not a file); nothing written", outArg);
    return INSERT_OK;
}

// Builds the whole PWAD in memory, then writes it through writeOutputFile. *size is the built
// file's length, and the buffer is freed on both paths; free accepts the null of a failed build.
InsertStatus writePwadFile(const char *out, const char *outArg, const PwadLump *lumps, int count,
                           size_t *size)
{
    *size = 0;
    unsigned char *file = buildPwad(lumps, count, size);
    InsertStatus status = INSERT_OK;
    if (!file)
        status = fail(INSERT_WRITE_FAILED, "%s: too large for a WAD or out of memory", outArg);
    else
        status = writeOutputFile(out, outArg, file, *size);
    free(file);
    return status;
}

// Makes sure dir exists and sets *made when this call created it, which lets a caller tell its own
// new directory from one that was already there.
InsertStatus prepareDirectory(const char *dir, const char *dirArg, bool *made)
{
    char why[WHY_SIZE];
    *made = false;
    if (!ensureDirectory(dir, made, why, sizeof why))
        return fail(INSERT_WRITE_FAILED, "%s: %s", dirArg, why);
    removeStaleTemps(dir, TEMP_FORM_TKINS, nullptr);
    return INSERT_OK;
}

// ---- The sounds of the WAD -------------------------------------------------

void describeSound(const Options *o, char *text, size_t size)
{
    // A negative o->sound means the lump is not in the SOUNDS table, so only its name can be
    // shown. Numbers are padded to two digits: 7 prints as 07.
    if (o->sound >= 0)
        snprintf(text, size, "%s (%02d %s)", o->lump, SOUNDS[o->sound].number, SOUNDS[o->sound].name);
    else
        snprintf(text, size, "%s", o->lump);
}

// Finds the lump and reads its bytes, reporting a missing lump and an unreadable one separately.
// On success the caller frees *data.
InsertStatus readTargetLump(const Wad *wad, const char *wadPath, const char *lump, int *index,
                            unsigned char **data, uint32_t *size)
{
    *index = findLump(wad, lump);
    if (*index < 0)
        return fail(INSERT_BAD_WAD, "%s: no lump %s", wadPath, lump);
    if (!readLump(wad, *index, data, size))
        return fail(INSERT_BAD_WAD, "%s: cannot read lump %s", wadPath, lump);
    return INSERT_OK;
}

// Fills the text columns of a listing from a DMX lump. A lump that does not decode gives false
// without a message and leaves columns untouched. For example, 5512 samples at 11025 Hz last
// 0.49995 s and show as 0.50.
bool fillSoundColumns(const unsigned char *lump, uint32_t size, SoundColumns *columns)
{
    DmxSound s;
    char why[WHY_SIZE];
    if (!decodeDmx(lump, size, &s, why, sizeof why))
        return false;
    snprintf(columns->rate, sizeof columns->rate, "%u", s.rate);
    snprintf(columns->count, sizeof columns->count, "%u", (unsigned)s.count);
    snprintf(columns->seconds, sizeof columns->seconds, "%.2f", (double)s.count / s.rate);
    return true;
}

// Compares a lump's present bytes with the original ones. Returns a string literal, which the
// caller must not free: "new" when no original can be read, else "original" or "changed".
const char *stateAgainstOriginal(const Wad *wad, const char *lump, const unsigned char *data, uint32_t size)
{
    unsigned char *own = nullptr;
    uint32_t ownSize = 0;
    if (!readOriginalLump(wad, lump, &own, &ownSize))
        return "new";
    // Sizes are compared first, so memcmp runs only when both buffers hold size bytes.
    bool same = ownSize == size && memcmp(own, data, size) == 0;
    free(own);
    return same ? "original" : "changed";
}

// Reads a lump, decodes it as DMX and builds a WAV that the caller frees. A lump that is not DMX
// is an error here, unlike in makeDefaultWav.
InsertStatus extractWav(const Wad *wad, const char *wadPath, const char *lump, unsigned char **wav,
                        size_t *wavSize, DmxSound *info)
{
    int index = -1;
    unsigned char *data = nullptr;
    uint32_t size = 0;
    InsertStatus status = readTargetLump(wad, wadPath, lump, &index, &data, &size);
    if (status != INSERT_OK)
        return status;
    char why[WHY_SIZE];
    DmxSound sound;
    if (!decodeDmx(data, size, &sound, why, sizeof why))
        status = fail(INSERT_BAD_WAD, "%s: %s is not a DMX sound: %s", wadPath, lump, why);
    else if (!makeDmxWav(&sound, wav, wavSize))
        status = fail(INSERT_BAD_WAD, "%s: %s is too large for a WAV", wadPath, lump);
    else
        *info = sound;
    // The caller only uses the counts and the rate of info, not its bytes.
    info->samples = nullptr;
    // Both pointers are cleared before data is freed, so that nothing left in info can refer to
    // the lump's buffer.
    info->trailing = nullptr;
    free(data);
    return status;
}

// ---- The default sounds ----------------------------------------------------

bool wadHoldsSound(const Wad *wad, int i)
{
    // The first ORIGINAL_SOUND_COUNT sounds are taken as present without a look. If one is
    // missing, the later read reports an error, whereas an absent sound beyond them is quietly
    // skipped.
    return i < ORIGINAL_SOUND_COUNT || findLump(wad, SOUNDS[i].lump) >= 0;
}

// A lump that does not decode as DMX still gets a WAV, from makeStandInWav, so one odd lump does
// not stop the whole set. Only a failure to build the WAV is reported.
InsertStatus makeDefaultWav(const char *wadPath, const char *lump, const unsigned char *data, uint32_t size,
                            unsigned char **wav, size_t *wavSize)
{
    char why[WHY_SIZE];
    DmxSound sound;
    bool made = decodeDmx(data, size, &sound, why, sizeof why) ? makeDmxWav(&sound, wav, wavSize)
                                                               : makeStandInWav(data, size, wav, wavSize);
    if (!made)
        return fail(INSERT_BAD_WAD, "%s: %s is too large for a WAV", wadPath, lump);
    return INSERT_OK;
}

// The default files of the table's sounds the WAD at wadPath holds: made
// from its live lumps, or with original from the lumps as they were before
// tkins first changed it (see extractDefaults, readOriginalDefaults).
static InsertStatus readDefaults(const char *wadPath, bool original, unsigned char *wavs[SOUND_COUNT],
                                 size_t sizes[SOUND_COUNT])
{
    // Cleared before anything can fail, so wavs is valid for freeDefaults and countDefaults on
    // every return. A null entry later means that the WAD does not hold that sound.
    for (int i = 0; i < SOUND_COUNT; i++) {
        wavs[i] = nullptr;
        sizes[i] = 0;
    }
    Wad wad;
    InsertStatus status = openWadOrFail(wadPath, false, &wad);
    if (status != INSERT_OK)
        return status;
    // Refused only when the originals are wanted; the live lumps can still be read. The failed
    // status skips the loop below, and the WAD is closed on the common path.
    if (original && wad.foreignMarker)
        status = fail(INSERT_BAD_WAD,
                      "%s: holds a %s lump of tkins, but another program has rebuilt the file since: "
                      "its original sounds, a home's defaults, cannot be told; nothing written",
                      wadPath, WAD_MARKER_NAME);
    const char *whose = wad.hasOriginal ? "the original WAD (before tkins changed it)" : "the WAD";
    for (int i = 0; i < SOUND_COUNT && status == INSERT_OK; i++) {
        if (!wadHoldsSound(&wad, i))
            continue;
        const char *lump = SOUNDS[i].lump;
        int index = -1;
        unsigned char *data = nullptr;
        uint32_t size = 0;
        if (!original)
            status = readTargetLump(&wad, wadPath, lump, &index, &data, &size);
        // When the WAD was never changed, the original lump is the live one.
        else if (!readOriginalLump(&wad, lump, &data, &size))
            status = fail(INSERT_BAD_WAD, "%s: %s holds no lump %s (or it cannot be read): nothing written",
                          wadPath, whose, lump);
        if (status == INSERT_OK)
            status = makeDefaultWav(wadPath, lump, data, size, &wavs[i], &sizes[i]);
        // Reached after a failed read as well: data starts as null in each round, and free accepts
        // null.
        free(data);
    }
    closeWad(&wad);
    // All or nothing: after a failure the WAVs already made are freed and nulled, so a caller that
    // frees the array again does no harm.
    for (int i = 0; i < SOUND_COUNT && status != INSERT_OK; i++) {
        free(wavs[i]);
        wavs[i] = nullptr;
    }
    return status;
}

InsertStatus extractDefaults(const char *wadPath, unsigned char *wavs[SOUND_COUNT], size_t sizes[SOUND_COUNT])
{
    return readDefaults(wadPath, false, wavs, sizes);
}

void freeDefaults(unsigned char *wavs[SOUND_COUNT])
{
    for (int i = 0; i < SOUND_COUNT; i++)
        free(wavs[i]);
}

// Counts the sounds that have a WAV, since a null entry stands for a sound that was skipped.
int countDefaults(unsigned char *const wavs[SOUND_COUNT])
{
    int n = 0;
    for (int i = 0; i < SOUND_COUNT; i++)
        n += wavs[i] != nullptr;
    return n;
}

void defaultSoundName(int i, char *name, size_t size) { snprintf(name, size, "%s.WAV", SOUNDS[i].lump); }

InsertStatus readOriginalDefaults(const char *wadPath, unsigned char *wavs[SOUND_COUNT],
                                  size_t sizes[SOUND_COUNT])
{
    return readDefaults(wadPath, true, wavs, sizes);
}

// The path DIR/DSxxxx.WAV of sound i. False when it is too long.
static bool defaultSoundPath(const char *dir, int i, char *path, size_t size)
{
    char name[LUMP_NAME_SIZE + 4];
    defaultSoundName(i, name, sizeof name);
    return joinPath(dir, name, path, size);
}

// Checks each place that would be written before any file is staged, stopping at the first
// refusal. Sounds without a WAV are passed over, so whatever lies at their names does not matter.
InsertStatus checkDefaultsPlaces(const char *dir, const char *wadPath, unsigned char *const wavs[SOUND_COUNT])
{
    InsertStatus status = INSERT_OK;
    for (int i = 0; i < SOUND_COUNT && status == INSERT_OK; i++) {
        char path[HOST_PATH_SIZE];
        if (!wavs[i])
            continue;
        if (!defaultSoundPath(dir, i, path, sizeof path))
            return fail(INSERT_WRITE_FAILED, "%s: path too long", dir);
        status = checkOutput(path, path, wadPath);
    }
    return status;
}

// Writes the WAVs to temporary files and leaves the final names alone until commitAll. An empty
// temp marks an entry with nothing staged, and both functions rely on that mark.
InsertStatus stageDefaults(const char *dir, unsigned char *wavs[SOUND_COUNT], const size_t sizes[SOUND_COUNT],
                           TrustedFile staged[SOUND_COUNT])
{
    char why[WHY_SIZE];
    InsertStatus status = INSERT_OK;
    // The whole array is marked empty first, because the cleanup below visits every entry,
    // including those the staging loop did not reach.
    for (int i = 0; i < SOUND_COUNT; i++)
        staged[i].temp[0] = '\0';
    for (int i = 0; i < SOUND_COUNT && status == INSERT_OK; i++) {
        char path[HOST_PATH_SIZE];
        if (!wavs[i])
            continue;
        if (!defaultSoundPath(dir, i, path, sizeof path))
            status = fail(INSERT_WRITE_FAILED, "%s: path too long", dir);
        else if (!stageFile(path, wavs[i], sizes[i], &staged[i], why, sizeof why))
            status = fail(INSERT_WRITE_FAILED, "%s: %s", path, why);
    }
    // One failure undoes the whole set, so on an error the caller has nothing to commit or roll
    // back.
    if (status != INSERT_OK) {
        for (int i = 0; i < SOUND_COUNT; i++) {
            if (staged[i].temp[0])
                rollbackTrustedFile(&staged[i]);
        }
    }
    return status;
}

// Puts the staged files in place in order. After the first failure the remaining ones are rolled
// back, but those committed before it stay: if the third of five fails, the first two are in place
// and the last two are discarded.
InsertStatus commitAll(TrustedFile staged[], int count)
{
    char why[WHY_SIZE];
    InsertStatus status = INSERT_OK;
    for (int i = 0; i < count; i++) {
        if (!staged[i].temp[0])
            continue;
        if (status != INSERT_OK)
            rollbackTrustedFile(&staged[i]);
        else if (!commitStaged(&staged[i], why, sizeof why))
            status = fail(INSERT_WRITE_FAILED, "%s: %s", staged[i].path, why);
    }
    return status;
}

// ---- A home ---------------------------------------------------------------

// How long a run waits for another --init or --extend into the same directory.
static const int HOME_LOCK_WAIT_MS = 10000;

// Takes an exclusive flock on the directory itself, so no lock file is left behind. The lock lasts
// while *fd is open, so the caller keeps it open during the work and closes it afterwards. On
// failure *fd is negative. flock is advisory and holds off only programs that ask for it too.
InsertStatus lockHomeDirectory(const char *dir, const char *dirArg, int *fd)
{
    *fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (*fd < 0)
        return fail(INSERT_WRITE_FAILED, "%s: cannot open the directory: %s", dirArg, strerror(errno));
    // Polls without blocking, because a blocking flock has no time limit. waited adds up the 50 ms
    // pauses: 10000 / 50 gives 200 pauses, and the attempt after the last one is final.
    for (int waited = 0; flock(*fd, LOCK_EX | LOCK_NB) != 0; waited += 50) {
        // A lock held elsewhere or an interrupting signal is worth another try; any other error
        // ends the wait at once.
        if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= HOME_LOCK_WAIT_MS) {
            // Saved before close, which may overwrite errno, since both the choice of message and
            // strerror need the value flock left.
            int error = errno;
            close(*fd);
            *fd = -1;
            if (error == EWOULDBLOCK)
                return fail(INSERT_WRITE_FAILED,
                            "%s: another tkins --init or --extend has been working there for %d s: "
                            "nothing written",
                            dirArg, HOME_LOCK_WAIT_MS / 1000);
            return fail(INSERT_WRITE_FAILED, "%s: cannot lock the directory: %s", dirArg, strerror(error));
        }
        struct timespec pause = { 0, 50 * 1000 * 1000 };
        nanosleep(&pause, nullptr);
    }
    return INSERT_OK;
}
