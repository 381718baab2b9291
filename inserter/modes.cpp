// The modes of tkins but --init (init.cpp), and what they share; see
// modes.h and run_support.h.
#include "inserter/modes.h"
#include "inserter/run_support.h"

#include <errno.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "inserter/audio.h"
#include "inserter/dmx.h"
#include "inserter/files.h"
#include "inserter/play.h"
#include "inserter/pwad.h"
#include "inserter/record.h"
#include "inserter/sounds.h"
#include "inserter/wad.h"
#include "platform/dos.h"

// ---- Messages ------------------------------------------------------------

static bool quietRun = false;  // -q

void setQuietReports(bool quiet) { quietRun = quiet; }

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

// ---- Paths -----------------------------------------------------------------

static bool looksLikeDosPath(const char *path)
{
    bool drive = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':';
    return drive || strchr(path, '\\') != nullptr;
}

// The host path for a path argument: a host path that exists is taken as
// it is; anything else is a DOS path as Tonekiln stores it (drive,
// backslashes, 8.3 aliases, any case, relative to the current directory),
// whose last component need not exist yet. False when it names a drive or
// directory that does not exist.
bool resolveArgument(const char *arg, char *host, size_t size)
{
    if (!arg[0])
        return false;
    struct stat st;
    if (!looksLikeDosPath(arg) && stat(arg, &st) == 0) {
        int n = snprintf(host, size, "%s", arg);
        return n >= 0 && (size_t)n < size;
    }
    return dosPathToHost(arg, host, size);
}

// The WAD of this run: --wad, else DOOM.WAD (any case) in the current
// directory, then along PATH.
InsertStatus locateWad(const Options *o, char *path, size_t size)
{
    const char *given = o->value[OPT_WAD];
    if (given) {
        if (!resolveArgument(given, path, size))
            return fail(INSERT_BAD_WAD, "%s: no such file or directory", given);
        return INSERT_OK;
    }
    if (!searchOnPath("DOOM.WAD", path, size))
        return fail(INSERT_BAD_WAD,
                    "DOOM.WAD not found in the current directory or along PATH "
                    "(--wad PATH names it)");
    return INSERT_OK;
}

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

InsertStatus openRunWad(const Options *o, char *wadPath, size_t size, Wad *wad)
{
    InsertStatus status = locateWad(o, wadPath, size);
    if (status != INSERT_OK)
        return status;
    return openWadOrFail(wadPath, false, wad);
}

InsertStatus writeOutputFile(const char *out, const char *outArg, const void *data, size_t size)
{
    char why[WHY_SIZE];
    TrustedFile staged;
    if (!stageFile(out, data, size, &staged, why, sizeof why) || !commitStaged(&staged, why, sizeof why))
        return fail(INSERT_WRITE_FAILED, "%s: %s", outArg, why);
    syncDirectoryOf(out);
    return INSERT_OK;
}

// ---- Reading sounds from the WAD ----------------------------------------

// The lump named lump of the WAD at wadPath now: its index and bytes.
// Reported on failure.
static InsertStatus readTargetLump(const Wad *wad, const char *wadPath, const char *lump, int *index,
                                   unsigned char **data, uint32_t *size)
{
    *index = findLump(wad, lump);
    if (*index < 0)
        return fail(INSERT_BAD_WAD, "%s: no lump %s", wadPath, lump);
    if (!readLump(wad, *index, data, size))
        return fail(INSERT_BAD_WAD, "%s: cannot read lump %s", wadPath, lump);
    return INSERT_OK;
}

// The marked WAV of the lump named lump: malloc'd bytes. INSERT_BAD_WAD
// (reported) when the WAD lacks it or it is not a DMX sound.
static InsertStatus extractWav(const Wad *wad, const char *wadPath, const char *lump, unsigned char **wav,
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
    info->trailing = nullptr;
    free(data);
    return status;
}

// ---- The modes -------------------------------------------------------------

static void describeSound(const Options *o, char *text, size_t size)
{
    if (o->sound >= 0)
        snprintf(text, size, "%s (%02d %s)", o->lump, SOUNDS[o->sound].number, SOUNDS[o->sound].name);
    else
        snprintf(text, size, "%s", o->lump);
}

// What a conversion said beyond the lump: the clipped samples and the peak.
struct LumpNotes {
    uint32_t clipped;
    uint32_t count;
    double peak;
};

// Make the lump for the sound file at host path source: the original
// lump again for a WAV that tkins extracted and nobody changed since, else
// the converted sound. A marked WAV that was changed since gives its
// samples without the pads it was extracted with (the lump gets new ones).
static InsertStatus makeLump(const Options *o, const char *sourceArg, const char *source,
                             unsigned char **lump, uint32_t *lumpSize, char *how, size_t howSize,
                             LumpNotes *notes)
{
    char why[WHY_SIZE];
    memset(notes, 0, sizeof *notes);
    SoundInput input;
    if (!openSoundInput(source, &input, why, sizeof why))
        return fail(INSERT_BAD_SOUND, "%s: %s", sourceArg, why);
    DmxWavResult marked = DMX_WAV_NONE;
    unsigned markRate = 0;
    uint64_t markOffset = 0;
    uint32_t markSize = 0;
    if (findWavChunk(&input, DMX_MARK_CHUNK, &markOffset, &markSize)) {
        unsigned char *file = nullptr;
        size_t fileSize = 0;
        if (!readWholeInput(&input, &file, &fileSize, why, sizeof why)) {
            closeSoundInput(&input);
            return fail(INSERT_BAD_SOUND, "%s: %s", sourceArg, why);
        }
        marked = readDmxWav(file, fileSize, lump, lumpSize);
        if (marked == DMX_WAV_CHANGED)
            markRate = dmxWavMarkRate(file, fileSize);
        free(file);
    }
    bool levelChanged = o->gainDb != 0.0 || o->normalize || o->trim || o->match;
    if (marked == DMX_WAV_EXACT) {
        DmxSound s;
        decodeDmx(*lump, *lumpSize, &s, why, sizeof why);
        if ((o->rate == 0 || o->rate == s.rate) && !levelChanged) {
            snprintf(how, howSize, "restored exactly from a sound extracted by tkins");
            closeSoundInput(&input);
            return INSERT_OK;
        }
        free(*lump);
        *lump = nullptr;
        markRate = s.rate;  // converted anew: its pads go as an edited one's do
    }
    ConvertedSound sound;
    char shaped[WHY_SIZE];
    InsertStatus converted = convertForLump(o, sourceArg, &input, &sound, shaped, sizeof shaped);
    closeSoundInput(&input);
    if (converted != INSERT_OK)
        return converted;
    const unsigned char *body = sound.samples;
    uint32_t count = sound.count;
    // A trimmed sound has lost the pads with the silence around it.
    if (markRate > 0 && !o->trim) {
        uint32_t pad = (uint32_t)lround((double)DMX_PAD * sound.rate / markRate);
        if (count > 2 * pad) {
            body += pad;
            count -= 2 * pad;
        }
    }
    *lump = encodeDmx(sound.rate, body, count, lumpSize);
    if (!*lump) {
        freeConvertedSound(&sound);
        return fail(INSERT_BAD_SOUND, "%s: cannot make a sound lump of it", sourceArg);
    }
    snprintf(how, howSize, "%s from %s, %u Hz, %d channel%s%s%.300s", sound.copied ? "copied" : "converted",
             sound.source.format, sound.source.rate, sound.source.channels,
             sound.source.channels == 1 ? "" : "s",
             marked == DMX_WAV_CHANGED ? " (extracted by tkins, changed since)" : "", shaped);
    notes->clipped = sound.clipped;
    notes->count = sound.count;
    notes->peak = sound.peak;
    freeConvertedSound(&sound);
    return INSERT_OK;
}

// More clipped samples than this are worth a word.
static const uint32_t CLIP_TOLD = 8;

// One line when the sound clips: how many samples, the peak and the cure.
static void reportClipping(const Options *o, const LumpNotes *notes)
{
    if (notes->clipped <= CLIP_TOLD || notes->peak <= 0.0)
        return;
    double db = 20.0 * log10(notes->peak);
    char cure[64] = "--normalize without --gain";  // a normalized sound clips only when raised
    if (!o->normalize) {
        // The gain in place of the one given that brings the peak under
        // full scale, rounded down to a tenth of a dB.
        double over = ceil((db - 20.0 * log10(AUDIO_NORMALIZED_PEAK)) * 10.0 - 1e-6) / 10.0;
        snprintf(cure, sizeof cure, "--gain %.1f or --normalize", o->gainDb - over + 0.0);
    }
    report("warning: %u of %u samples clip (peak %+.1f dBFS): %s avoids it", (unsigned)notes->clipped,
           (unsigned)notes->count, db, cure);
}

// Told once when the WAD's lock is long in coming.
static void lockNotice(int waitMs)
{
    report("the WAD is in use by another program: waiting for it (up to %d s)", waitMs / 1000);
    fflush(stdout);
}

// Open the WAD at wadPath (for update or not) and read lump there (see
// readTargetLump). Reported on failure; the WAD may be left open.
static InsertStatus openAtLump(const char *wadPath, bool forUpdate, const char *lump, Wad *wad, int *index,
                               unsigned char **data, uint32_t *size)
{
    InsertStatus status = openWadOrFail(wadPath, forUpdate, wad);
    if (status == INSERT_OK)
        status = readTargetLump(wad, wadPath, lump, index, data, size);
    return status;
}

// The sound is converted before the WAD is opened, so a slow conversion
// holds no lock; the WAD is first read (nothing to write needs no write
// access), then opened for update and its directory read again under the
// lock.
static InsertStatus playMadeLump(const Options *o, const unsigned char *lump, uint32_t size, const char *how);
static InsertStatus runPlaySource(const Options *o);

InsertStatus runInsert(const Options *o)
{
    if (o->play && !o->write)
        return runPlaySource(o);
    char wadPath[HOST_PATH_SIZE];
    InsertStatus status = locateWad(o, wadPath, sizeof wadPath);
    if (status != INSERT_OK)
        return status;
    char source[HOST_PATH_SIZE];
    const char *sourceArg = o->value[OPT_SOURCE];
    if (!resolveArgument(sourceArg, source, sizeof source))
        return fail(INSERT_BAD_SOUND, "%s: cannot open: no such file or directory", sourceArg);
    unsigned char *lump = nullptr;
    unsigned char *old = nullptr;
    uint32_t lumpSize = 0;
    uint32_t oldSize = 0;
    int index = -1;
    char how[WHY_SIZE];
    char what[WHY_SIZE];
    char why[WHY_SIZE];
    DmxSound made;
    LumpNotes notes;
    Wad wad;
    memset(&wad, 0, sizeof wad);
    wad.fd = -1;
    describeSound(o, what, sizeof what);
    status = makeLump(o, sourceArg, source, &lump, &lumpSize, how, sizeof how, &notes);
    if (status != INSERT_OK)
        goto done;
    decodeDmx(lump, lumpSize, &made, why, sizeof why);
    setWadLockNotice(lockNotice);
    status = openAtLump(wadPath, false, o->lump, &wad, &index, &old, &oldSize);
    if (status != INSERT_OK)
        goto done;
    if (oldSize == lumpSize && memcmp(old, lump, lumpSize) == 0) {
        report("%s already holds this sound in %s: nothing to write", what, wadPath);
        goto done;
    }
    reportClipping(o, &notes);
    if (!o->write) {
        report("would write %s into %s: %u Hz, %u samples, %.2f s, %u bytes; %s", what, wadPath, made.rate,
               (unsigned)made.count, (double)made.count / made.rate, (unsigned)lumpSize, how);
        report("dry run: nothing written (-x writes it)");
        goto done;
    }
    closeWad(&wad);
    free(old);
    old = nullptr;
    status = openAtLump(wadPath, true, o->lump, &wad, &index, &old, &oldSize);
    if (status != INSERT_OK)
        goto done;
    status = replaceLump(&wad, index, lump, lumpSize, why, sizeof why);
    if (status != INSERT_OK) {
        fail(status, "%s: %s", wadPath, why);
        goto done;
    }
    report("wrote %s into %s: %u Hz, %u samples, %.2f s, %u bytes; %s", what, wadPath, made.rate,
           (unsigned)made.count, (double)made.count / made.rate, (unsigned)lumpSize, how);
done:
    closeWad(&wad);
    if (status == INSERT_OK && o->play)
        status = playMadeLump(o, lump, lumpSize, how);
    free(lump);
    free(old);
    return status;
}

// An output about to be replaced must not be the WAD (by any name: the
// same file) nor anything but a regular file. Reported on failure.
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

InsertStatus runExtract(const Options *o)
{
    char wadPath[HOST_PATH_SIZE];
    char out[HOST_PATH_SIZE];
    InsertStatus status = locateWadAndOutput(o, OPT_EXTRACT, wadPath, sizeof wadPath, out, sizeof out);
    if (status != INSERT_OK)
        return status;
    const char *outArg = o->value[OPT_EXTRACT];
    status = checkOutput(out, outArg, wadPath);
    if (status != INSERT_OK)
        return status;
    removeStaleTempsBeside(out);
    Wad wad;
    status = openWadOrFail(wadPath, false, &wad);
    if (status != INSERT_OK)
        return status;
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

// ---- Playing -----------------------------------------------------------------

// Play a lump made or read for sound o->lump; from says where it came from.
static InsertStatus playMadeLump(const Options *o, const unsigned char *lump, uint32_t size, const char *from)
{
    char what[WHY_SIZE];
    char why[WHY_SIZE];
    describeSound(o, what, sizeof what);
    DmxSound s;
    if (!decodeDmx(lump, size, &s, why, sizeof why))
        return fail(INSERT_BAD_WAD, "%s is not a DMX sound: %s", o->lump, why);
    bool noDevice = false;
    if (!playLump(lump, size, &noDevice, why, sizeof why))
        return fail(noDevice ? INSERT_NO_AUDIO : INSERT_BAD_WAD, "%s", why);
    report("played %s: %u Hz, %.2f s; %s", what, s.rate, (double)s.count / s.rate, from);
    return INSERT_OK;
}

// -s FILE -p: the sound as -x would write it; the WAD is not needed.
static InsertStatus runPlaySource(const Options *o)
{
    char source[HOST_PATH_SIZE];
    const char *sourceArg = o->value[OPT_SOURCE];
    if (!resolveArgument(sourceArg, source, sizeof source))
        return fail(INSERT_BAD_SOUND, "%s: cannot open: no such file or directory", sourceArg);
    unsigned char *lump = nullptr;
    uint32_t lumpSize = 0;
    char how[WHY_SIZE];
    LumpNotes notes;
    InsertStatus status = makeLump(o, sourceArg, source, &lump, &lumpSize, how, sizeof how, &notes);
    if (status == INSERT_OK) {
        reportClipping(o, &notes);
        status = playMadeLump(o, lump, lumpSize, how);
    }
    free(lump);
    return status;
}

// NN -p: what the WAD holds now for the sound.
InsertStatus runPlayWad(const Options *o)
{
    char wadPath[HOST_PATH_SIZE];
    Wad wad;
    InsertStatus status = openRunWad(o, wadPath, sizeof wadPath, &wad);
    if (status != INSERT_OK)
        return status;
    int index = -1;
    unsigned char *lump = nullptr;
    uint32_t size = 0;
    status = readTargetLump(&wad, wadPath, o->lump, &index, &lump, &size);
    closeWad(&wad);
    if (status == INSERT_OK) {
        char from[WHY_SIZE];
        snprintf(from, sizeof from, "as %.400s holds it", wadPath);
        status = playMadeLump(o, lump, size, from);
    }
    free(lump);
    return status;
}

// ---- The 61 default sounds, a home directory, a PWAD ------------------------

// The marked WAVs of the 61 sounds of the WAD at wadPath, every one read
// and checked. On failure (reported: INSERT_BAD_WAD or the open's status)
// nothing is left allocated.
InsertStatus extractDefaults(const char *wadPath, unsigned char *wavs[SOUND_COUNT], size_t sizes[SOUND_COUNT])
{
    for (int i = 0; i < SOUND_COUNT; i++) {
        wavs[i] = nullptr;
        sizes[i] = 0;
    }
    Wad wad;
    InsertStatus status = openWadOrFail(wadPath, false, &wad);
    if (status != INSERT_OK)
        return status;
    for (int i = 0; i < SOUND_COUNT && status == INSERT_OK; i++) {
        DmxSound info;
        status = extractWav(&wad, wadPath, SOUNDS[i].lump, &wavs[i], &sizes[i], &info);
    }
    closeWad(&wad);
    if (status != INSERT_OK) {
        for (int i = 0; i < SOUND_COUNT; i++) {
            free(wavs[i]);
            wavs[i] = nullptr;
        }
    }
    return status;
}

void freeDefaults(unsigned char *wavs[SOUND_COUNT])
{
    for (int i = 0; i < SOUND_COUNT; i++)
        free(wavs[i]);
}

// The path DIR/DSxxxx.WAV of sound i. False when it is too long.
static bool defaultSoundPath(const char *dir, int i, char *path, size_t size)
{
    char name[LUMP_NAME_SIZE + 4];
    snprintf(name, sizeof name, "%s.WAV", SOUNDS[i].lump);
    return joinPath(dir, name, path, size);
}

// Every DIR/DSxxxx.WAV that exists is a regular file and not the WAD.
// Reported on failure.
InsertStatus checkDefaultsPlaces(const char *dir, const char *wadPath)
{
    InsertStatus status = INSERT_OK;
    for (int i = 0; i < SOUND_COUNT && status == INSERT_OK; i++) {
        char path[HOST_PATH_SIZE];
        if (!defaultSoundPath(dir, i, path, sizeof path))
            return fail(INSERT_WRITE_FAILED, "%s: path too long", dir);
        status = checkOutput(path, path, wadPath);
    }
    return status;
}

// The 61 sounds as DIR/DSxxxx.WAV, staged under temporary names. On
// failure (reported, INSERT_WRITE_FAILED) none is left.
InsertStatus stageDefaults(const char *dir, unsigned char *wavs[SOUND_COUNT], const size_t sizes[SOUND_COUNT],
                           TrustedFile staged[SOUND_COUNT])
{
    char why[WHY_SIZE];
    InsertStatus status = INSERT_OK;
    int stagedCount = 0;
    for (int i = 0; i < SOUND_COUNT && status == INSERT_OK; i++) {
        char path[HOST_PATH_SIZE];
        if (!defaultSoundPath(dir, i, path, sizeof path))
            status = fail(INSERT_WRITE_FAILED, "%s: path too long", dir);
        else if (!stageFile(path, wavs[i], sizes[i], &staged[i], why, sizeof why))
            status = fail(INSERT_WRITE_FAILED, "%s: %s", path, why);
        else
            stagedCount = i + 1;
    }
    if (status != INSERT_OK) {
        for (int i = 0; i < stagedCount; i++)
            rollbackTrustedFile(&staged[i]);
    }
    return status;
}

// Rename count staged files into place, in order (those with nothing
// staged are skipped); after a failure (reported) the rest are discarded.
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

static TrustedFile stagedSounds[SOUND_COUNT];

InsertStatus prepareDirectory(const char *dir, const char *dirArg, bool *made)
{
    char why[WHY_SIZE];
    *made = false;
    if (!ensureDirectory(dir, made, why, sizeof why))
        return fail(INSERT_WRITE_FAILED, "%s: %s", dirArg, why);
    removeStaleTemps(dir, TEMP_FORM_TKINS, nullptr);
    return INSERT_OK;
}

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
    status = checkDefaultsPlaces(dir, wadPath);
    bool made = false;
    if (status == INSERT_OK)
        status = prepareDirectory(dir, dirArg, &made);
    if (status == INSERT_OK)
        status = stageDefaults(dir, wavs, sizes, stagedSounds);
    // All 61 are on disk under temporary names; now they take their places.
    if (status == INSERT_OK)
        status = commitAll(stagedSounds, SOUND_COUNT);
    freeDefaults(wavs);
    if (status != INSERT_OK && made)
        rmdir(dir);  // empty again: every staged sound was removed
    if (status != INSERT_OK)
        return status;
    syncDirectory(dir);
    report("wrote the %d sounds of %s into %s", SOUND_COUNT, wadPath, dirArg);
    return INSERT_OK;
}

InsertStatus runPwad(const Options *o)
{
    char wadPath[HOST_PATH_SIZE];
    char out[HOST_PATH_SIZE];
    InsertStatus status = locateWadAndOutput(o, OPT_PWAD, wadPath, sizeof wadPath, out, sizeof out);
    if (status != INSERT_OK)
        return status;
    const char *outArg = o->value[OPT_PWAD];
    if (sameFile(out, wadPath))
        return fail(INSERT_BAD_USAGE, "%s is the WAD itself: name a new file for the PWAD", outArg);
    status = checkOutput(out, outArg, wadPath);
    if (status != INSERT_OK)
        return status;
    removeStaleTempsBeside(out);
    Wad wad;
    status = openWadOrFail(wadPath, false, &wad);
    if (status != INSERT_OK)
        return status;
    char why[WHY_SIZE];
    PwadLump *lumps = nullptr;
    int count = 0;
    bool collected = collectChangedSounds(&wad, &lumps, &count, why, sizeof why);
    closeWad(&wad);
    if (!collected)
        return fail(INSERT_BAD_WAD, "%s: %s", wadPath, why);
    if (count == 0) {
        report("no sound of %s differs from the original: nothing written", wadPath);
        return INSERT_OK;
    }
    size_t size = 0;
    unsigned char *file = buildPwad(lumps, count, &size);
    if (!file)
        status = fail(INSERT_WRITE_FAILED, "%s: too large for a WAD or out of memory", outArg);
    else
        status = writeOutputFile(out, outArg, file, size);
    if (status == INSERT_OK) {
        char names[WHY_SIZE];
        size_t used = 0;
        names[0] = '\0';
        for (int i = 0; i < count; i++) {
            int n = snprintf(names + used, sizeof names - used, "%s%s", i ? " " : "", lumps[i].name);
            if (n < 0 || (size_t)n >= sizeof names - used - 4) {
                snprintf(names + used, sizeof names - used, " ...");
                break;
            }
            used += (size_t)n;
        }
        report("wrote the %d changed sound%s of %s into %s (%u bytes): %s", count, count == 1 ? "" : "s",
               wadPath, outArg, (unsigned)size, names);
    }
    free(file);
    freePwadLumps(lumps, count);
    return status;
}

InsertStatus runList(const Options *o)
{
    char wadPath[HOST_PATH_SIZE];
    Wad wad;
    InsertStatus status = openRunWad(o, wadPath, sizeof wadPath, &wad);
    if (status != INSERT_OK)
        return status;
    if (!o->quiet) {
        printf("%s\n", wadPath);
        printf("%-2s  %-22s %-8s %6s %8s %8s  %s\n", "NN", "Sound", "Lump", "Rate", "Samples", "Seconds",
               "State");
    }
    for (int i = 0; i < SOUND_COUNT; i++) {
        const char *state = "original";
        char rate[16] = "-";
        char count[16] = "-";
        char seconds[16] = "-";
        int index = findLump(&wad, SOUNDS[i].lump);
        unsigned char *data = nullptr;
        unsigned char *original = nullptr;
        uint32_t size = 0;
        uint32_t originalSize = 0;
        DmxSound s;
        char why[WHY_SIZE];
        if (index < 0) {
            state = "missing";
        } else if (!readLump(&wad, index, &data, &size)) {
            state = "unreadable";
        } else {
            if (!decodeDmx(data, size, &s, why, sizeof why)) {
                state = "not a sound";
            } else {
                snprintf(rate, sizeof rate, "%u", s.rate);
                snprintf(count, sizeof count, "%u", (unsigned)s.count);
                snprintf(seconds, sizeof seconds, "%.2f", (double)s.count / s.rate);
            }
            if (!readOriginalLump(&wad, SOUNDS[i].lump, &original, &originalSize))
                state = "new";
            else if (originalSize != size || memcmp(original, data, size) != 0)
                state = "changed";
        }
        if (!o->quiet)
            printf("%02d  %-22s %-8s %6s %8s %8s  %s\n", SOUNDS[i].number, SOUNDS[i].name, SOUNDS[i].lump,
                   rate, count, seconds, state);
        free(data);
        free(original);
    }
    closeWad(&wad);
    fflush(stdout);
    if (ferror(stdout))
        return fail(INSERT_WRITE_FAILED, "cannot write the list: %s", strerror(errno));
    return INSERT_OK;
}

InsertStatus runRevert(const Options *o)
{
    char wadPath[HOST_PATH_SIZE];
    Wad wad;
    InsertStatus status = openRunWad(o, wadPath, sizeof wadPath, &wad);
    if (status != INSERT_OK)
        return status;
    bool updated = wad.hasOriginal;
    bool foreign = wad.foreignMarker;
    closeWad(&wad);
    if (foreign)
        return fail(INSERT_BAD_WAD,
                    "%s: holds a %s lump of tkins, but another program has rebuilt the "
                    "file since: the original cannot be given back; nothing changed",
                    wadPath, WAD_MARKER_NAME);
    char why[WHY_SIZE];
    status = revertWad(wadPath, why, sizeof why);
    if (status != INSERT_OK)
        return fail(status, "%s: %s", wadPath, why);
    if (updated)
        report("%s is the original again", wadPath);
    else
        report("%s is the original: nothing to revert", wadPath);
    return INSERT_OK;
}

void clearOptions(Options *o, Mode mode)
{
    memset(o, 0, sizeof *o);
    o->mode = mode;
    o->sound = -1;
}

InsertStatus runMode(const Options *o)
{
    setQuietReports(o->quiet);
    switch (o->mode) {
    case MODE_INSERT:
        return runInsert(o);
    case MODE_EXTRACT:
        return runExtract(o);
    case MODE_PLAY:
        return runPlayWad(o);
    case MODE_LIST:
        return runList(o);
    case MODE_DEFAULTS:
        return runDefaults(o);
    case MODE_INIT:
        return runInit(o);
    case MODE_PWAD:
        return runPwad(o);
    case MODE_REVERT:
        return runRevert(o);
    case MODE_RECORD:
        return runRecord(o);
    case MODE_NONE:
    case MODE_HELP:
    case MODE_VERSION:
        break;
    }
    return INSERT_BAD_USAGE;
}
