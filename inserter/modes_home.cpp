// The modes in a home that keeps its IWAD (home_wads.h): -l and -e of the
// sounds the engine plays, --pwad of the sounds SOUNDS.WAD holds, --revert
// (nothing to do); and --keep-iwad DIR, which turns a home whose sounds
// went into its IWAD into one that keeps it. See modes.h.
#include "inserter/home_wads.h"
#include "inserter/modes.h"
#include "inserter/run_support.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "inserter/dmx.h"
#include "inserter/files.h"
#include "inserter/home.h"
#include "inserter/pwad.h"
#include "inserter/sounds.h"
#include "inserter/wad.h"
#include "inserter/wad_update.h"
#include "platform/home_record.h"

// ---- -l, -e, --pwad, --revert -----------------------------------------------

// See home_wads.h.
InsertStatus openHomeWads(const HomeWadPaths *home, Wad *iwad, Wad *pwad, bool *pwadOpen)
{
    *pwadOpen = false;
    InsertStatus status = openWadOrFail(home->iwad, false, iwad);
    if (status != INSERT_OK)
        return status;
    struct stat st;
    if (lstat(home->pwad, &st) != 0 && errno == ENOENT)
        return INSERT_OK;
    status = openWadOrFail(home->pwad, false, pwad);
    if (status == INSERT_OK && strcmp(pwad->type, "PWAD") != 0) {
        closeWad(pwad);
        status = fail(INSERT_BAD_WAD, "%s: an IWAD, not a PWAD: left as it is", home->pwad);
    }
    if (status != INSERT_OK) {
        closeWad(iwad);
        return status;
    }
    *pwadOpen = true;
    return INSERT_OK;
}

// The list's line of the lump named lump as the engine finds it (pwad may
// be null): number ("--" for one that is none of the table's), name, rate,
// samples, seconds, where it comes from and, last, its state.
static void listHomeSound(const Wad *iwad, const Wad *pwad, const char *number, const char *name,
                          const char *lump)
{
    const char *from = "-";
    const char *state = "missing";
    SoundColumns c = { "-", "-", "-" };
    int index = -1;
    LumpSource source = findEngineLump(pwad, iwad, lump, &index);
    const Wad *wad = source == LUMP_IN_PWAD ? pwad : iwad;
    unsigned char *data = nullptr;
    uint32_t size = 0;
    if (source != LUMP_NOWHERE) {
        from = source == LUMP_IN_PWAD ? HOME_PWAD_NAME : "IWAD";
        // Against DOOM's own sound, as the IWAD was before tkins ever
        // changed it: the same word as -l gives in a home whose sounds go
        // into the WAD. No sound at all says so instead.
        if (!readLump(wad, index, &data, &size))
            state = "unreadable";
        else if (!fillSoundColumns(data, size, &c))
            state = "not a sound";
        else
            state = stateAgainstOriginal(iwad, lump, data, size);
    }
    printf("%-3s  %-22s %-8s %6s %8s %8s  %-10s  %s\n", number, name, lump, c.rate, c.count, c.seconds, from,
           state);
    free(data);
}

InsertStatus listHomeSounds(const Options *o, const HomeWadPaths *home)
{
    Wad iwad;
    Wad pwad;
    bool pwadOpen = false;
    InsertStatus status = openHomeWads(home, &iwad, &pwad, &pwadOpen);
    if (status != INSERT_OK)
        return status;
    const Wad *over = pwadOpen ? &pwad : nullptr;
    if (!o->quiet) {
        printf("IWAD %s (only read)\n", home->iwad);
        printf("PWAD %s%s\n", home->pwad, pwadOpen ? "" : " (none yet: every sound is the IWAD's)");
        printf("%-3s  %-22s %-8s %6s %8s %8s  %-10s  %s\n", "NN", "Sound", "Lump", "Rate", "Samples",
               "Seconds", "From", "State");
        // The table's sounds the IWAD holds (the first 61 always), then any
        // other sound lump either WAD holds, by name alone.
        for (int i = 0; i < SOUND_COUNT; i++) {
            if (!wadHoldsSound(&iwad, i) && !(over && findLump(over, SOUNDS[i].lump) >= 0))
                continue;
            char number[8];
            snprintf(number, sizeof number, "%02d", SOUNDS[i].number);
            listHomeSound(&iwad, over, number, SOUNDS[i].name, SOUNDS[i].lump);
        }
        const Wad *wads[2] = { &iwad, over };
        for (const Wad *wad : wads) {
            for (int l = 0; wad && l < wad->lumpCount; l++) {
                const char *lump = wad->lumps[l].name;
                bool listed = wad == over && findLump(&iwad, lump) >= 0;  // with the IWAD's
                if (strncasecmp(lump, "DS", 2) == 0 && findLump(wad, lump) == l &&
                    findSoundByLump(lump) < 0 && !listed)
                    listHomeSound(&iwad, over, "--", "", lump);
            }
        }
    }
    if (pwadOpen)
        closeWad(&pwad);
    closeWad(&iwad);
    fflush(stdout);
    if (ferror(stdout))
        return fail(INSERT_WRITE_FAILED, "cannot write the list: %s", strerror(errno));
    return INSERT_OK;
}

// The output option opt names, checked as -e and --pwad check theirs: not
// the IWAD, not SOUNDS.WAD, a regular file or nothing yet. Reported on
// failure.
static InsertStatus locateHomeOutput(const Options *o, OptionId opt, const HomeWadPaths *home, char *out,
                                     size_t outSize)
{
    const char *outArg = o->value[opt];
    if (!resolveArgument(outArg, out, outSize))
        return fail(INSERT_WRITE_FAILED, "%s: no such directory", outArg);
    if (sameFile(out, home->iwad))
        return fail(INSERT_BAD_USAGE, "%s is the IWAD itself, which this home only reads: nothing written",
                    outArg);
    if (sameFile(out, home->pwad))
        return fail(INSERT_BAD_USAGE, "%s is the home's " HOME_PWAD_NAME ": nothing written", outArg);
    InsertStatus status = checkOutput(out, outArg, home->iwad);
    if (status == INSERT_OK)
        removeStaleTempsBeside(out);
    return status;
}

InsertStatus extractHomeSound(const Options *o, const HomeWadPaths *home)
{
    char out[HOST_PATH_SIZE];
    InsertStatus status = locateHomeOutput(o, OPT_EXTRACT, home, out, sizeof out);
    if (status != INSERT_OK)
        return status;
    unsigned char *lump = nullptr;
    uint32_t size = 0;
    bool fromPwad = false;
    status = readEngineLump(home, o->lump, &lump, &size, &fromPwad);
    if (status != INSERT_OK)
        return status;
    const char *source = fromPwad ? home->pwad : home->iwad;
    char why[WHY_SIZE];
    DmxSound sound;
    unsigned char *wav = nullptr;
    size_t wavSize = 0;
    if (!decodeDmx(lump, size, &sound, why, sizeof why))
        status = fail(INSERT_BAD_WAD, "%s: %s is not a DMX sound: %s", source, o->lump, why);
    else if (!makeDmxWav(&sound, &wav, &wavSize))
        status = fail(INSERT_BAD_WAD, "%s: %s is too large for a WAV", source, o->lump);
    else
        status = writeOutputFile(out, o->value[OPT_EXTRACT], wav, wavSize);
    if (status == INSERT_OK) {
        char what[WHY_SIZE];
        describeSound(o, what, sizeof what);
        report("wrote %s: %s, %u Hz, %u samples, %.2f s, the sound the engine plays (from %s)",
               o->value[OPT_EXTRACT], what, sound.rate, (unsigned)sound.count,
               (double)sound.count / sound.rate, source);
    }
    free(wav);
    free(lump);
    return status;
}

// The sound lumps of the open SOUNDS.WAD (of several with one name, the
// last), read into lumps (room for pwad->lumpCount). False on a read error.
static bool readPwadSounds(const Wad *pwad, PwadLump *lumps, int *count)
{
    *count = 0;
    for (int i = 0; i < pwad->lumpCount; i++) {
        const WadLump *lump = &pwad->lumps[i];
        if (strncasecmp(lump->name, "DS", 2) != 0 || findLump(pwad, lump->name) != i)
            continue;
        PwadLump *out = &lumps[*count];
        snprintf(out->name, sizeof out->name, "%s", lump->name);
        if (!readLump(pwad, i, &out->data, &out->size))
            return false;
        (*count)++;
    }
    return true;
}

InsertStatus exportHomePwad(const Options *o, const HomeWadPaths *home)
{
    char out[HOST_PATH_SIZE];
    InsertStatus status = locateHomeOutput(o, OPT_PWAD, home, out, sizeof out);
    if (status != INSERT_OK)
        return status;
    Wad iwad;
    Wad pwad;
    bool pwadOpen = false;
    status = openHomeWads(home, &iwad, &pwad, &pwadOpen);
    if (status != INSERT_OK)
        return status;
    closeWad(&iwad);
    if (!pwadOpen) {
        report("this home has no %s yet: no sound differs from the IWAD's, nothing written", HOME_PWAD_NAME);
        return INSERT_OK;
    }
    const char *outArg = o->value[OPT_PWAD];
    PwadLump *lumps = (PwadLump *)calloc((size_t)pwad.lumpCount + 1, sizeof *lumps);
    int count = 0;
    if (!lumps)
        status = fail(INSERT_WRITE_FAILED, "out of memory");
    else if (!readPwadSounds(&pwad, lumps, &count))
        status = fail(INSERT_BAD_WAD, "%s: cannot read its lumps", home->pwad);
    closeWad(&pwad);
    if (status == INSERT_OK && count == 0)
        report("%s holds no sound: nothing written", home->pwad);
    if (status == INSERT_OK && count > 0) {
        size_t size = 0;
        status = writePwadFile(out, outArg, lumps, count, &size);
        if (status == INSERT_OK)
            report("wrote the %d sound%s of %s into %s (%u bytes)", count, count == 1 ? "" : "s", home->pwad,
                   outArg, (unsigned)size);
    }
    for (int i = 0; lumps && i < count; i++)
        free(lumps[i].data);
    free(lumps);
    return status;
}

InsertStatus revertInHome(const Options *o, const HomeWadPaths *home)
{
    (void)o;
    report("this home keeps its IWAD (%s/" HOME_RECORD_NAME
           "): %s was never changed, nothing to revert; "
           "its sounds are in %s",
           home->home, home->iwad, home->pwad);
    return INSERT_OK;
}

// ---- --keep-iwad DIR ------------------------------------------------------------

// A home that keeps its IWAD already: an IWAD that a --keep-iwad cut short
// left changed is given back (its sounds are in SOUNDS.WAD since before
// the record was written); else there is nothing to do.
static InsertStatus finishKeepIwad(const char *dirArg, const HomeRecord *record)
{
    Wad wad;
    InsertStatus status = openWadOrFail(record->iwad, false, &wad);
    if (status != INSERT_OK)
        return status;
    bool changed = wad.hasOriginal && !wad.foreignMarker;
    closeWad(&wad);
    if (!changed) {
        report("%s keeps its IWAD already (%s): nothing to do", dirArg, record->iwad);
        return INSERT_OK;
    }
    char why[WHY_SIZE];
    status = revertWad(record->iwad, why, sizeof why);
    if (status != INSERT_OK)
        return fail(status, "%s: %s", record->iwad, why);
    report("%s keeps its IWAD already; %s, left changed, is the original again", dirArg, record->iwad);
    return INSERT_OK;
}

// The changed sounds into SOUNDS.WAD: a new one, or one that is there
// (an earlier run's) updated. *made says it was made here. Reported on
// failure.
static InsertStatus moveSoundsToPwad(const char *pwadPath, const PwadLump *lumps, int count, bool *made)
{
    char why[WHY_SIZE];
    *made = false;
    struct stat st;
    if (lstat(pwadPath, &st) != 0 && errno == ENOENT) {
        bool existed = false;
        InsertStatus status = createPwad(pwadPath, lumps, count, &existed, why, sizeof why);
        if (status == INSERT_OK) {
            *made = true;
            return INSERT_OK;
        }
        if (!existed)
            return fail(status, "%s: %s", pwadPath, why);
    }
    for (int i = 0; i < count; i++) {
        InsertStatus status =
            putPwadLump(pwadPath, lumps[i].name, lumps[i].data, lumps[i].size, why, sizeof why);
        if (status != INSERT_OK)
            return fail(status, "%s: %s", pwadPath, why);
    }
    return INSERT_OK;
}

// Write dir's tkhome.ini naming iwad, where none is. Reported on failure.
static InsertStatus writeRecord(const char *dir, const char *iwad)
{
    char text[HOST_PATH_SIZE + 512];
    char why[WHY_SIZE];
    char path[HOST_PATH_SIZE];
    if (!formatHomeRecord(iwad, text, sizeof text, why, sizeof why))
        return fail(INSERT_BAD_WAD, "%s", why);
    if (!joinPath(dir, HOME_RECORD_NAME, path, sizeof path))
        return fail(INSERT_WRITE_FAILED, "%s: path too long", dir);
    TrustedFile staged;
    bool existed = false;
    if (!stageFile(path, text, strlen(text), &staged, why, sizeof why) ||
        !commitStagedNew(&staged, &existed, why, sizeof why))
        return fail(INSERT_WRITE_FAILED, "%s: %s", path, existed ? "appeared meanwhile" : why);
    syncDirectory(dir);
    return INSERT_OK;
}

// What --keep-iwad found in the home and will change.
struct KeepPlan {
    char dir[HOST_PATH_SIZE];      // the home
    char wadName[HOST_PATH_SIZE];  // its DOOM.WAD's name (any case)
    char wadPath[HOST_PATH_SIZE];  // dir/wadName
    char iwad[HOST_PATH_SIZE];     // the WAD's real path: the IWAD the home keeps
    char pwad[HOST_PATH_SIZE];     // dir/SOUNDS.WAD
    bool wadIsLink;                // DOOM.WAD is a link (removed at the end), else a copy (kept as the IWAD)
    bool changed;                  // tkins changed the IWAD: it is reverted
};

// Read and check everything before anything is written: the home's WAD,
// that it can be reverted, the sounds that move. Reported on failure;
// *lumps (count) is malloc'd on success.
static InsertStatus planKeepIwad(const char *dirArg, KeepPlan *plan, PwadLump **lumps, int *count)
{
    *lumps = nullptr;
    *count = 0;
    if (!findNameInAnyCase(plan->dir, HOME_WAD_NAME, plan->wadName, sizeof plan->wadName))
        return fail(INSERT_BAD_USAGE, "%s holds no %s: not a home whose sounds go into its WAD", dirArg,
                    HOME_WAD_NAME);
    struct stat st;
    if (!joinPath(plan->dir, plan->wadName, plan->wadPath, sizeof plan->wadPath) ||
        !joinPath(plan->dir, HOME_PWAD_NAME, plan->pwad, sizeof plan->pwad) || lstat(plan->wadPath, &st) != 0)
        return fail(INSERT_BAD_WAD, "%s: path too long, or its %s is gone", dirArg, HOME_WAD_NAME);
    plan->wadIsLink = S_ISLNK(st.st_mode);
    char real[HOST_PATH_SIZE];
    if (!realpath(plan->wadPath, real))
        return fail(INSERT_BAD_WAD, "%s: %s", plan->wadPath, strerror(errno));
    snprintf(plan->iwad, sizeof plan->iwad, "%s", real);
    Wad wad;
    InsertStatus status = openWadOrFail(plan->iwad, false, &wad);
    if (status != INSERT_OK)
        return status;
    char why[WHY_SIZE];
    if (wad.foreignMarker)
        status = fail(INSERT_BAD_WAD,
                      "%s: holds a %s lump of tkins, but another program has rebuilt the file since: the "
                      "original cannot be given back, so the home cannot keep it; nothing changed",
                      plan->iwad, WAD_MARKER_NAME);
    else if (!collectChangedSounds(&wad, lumps, count, why, sizeof why))
        status = fail(INSERT_BAD_WAD, "%s: %s", plan->iwad, why);
    plan->changed = wad.hasOriginal;
    closeWad(&wad);
    if (status == INSERT_OK && plan->changed && !wadWritable(plan->iwad, why, sizeof why))
        status = fail(INSERT_WRITE_FAILED,
                      "%s cannot be written (%s), so it cannot be given back its original bytes: nothing "
                      "changed",
                      plan->iwad, why);
    if (status != INSERT_OK) {
        freePwadLumps(*lumps, *count);
        *lumps = nullptr;
        *count = 0;
    }
    return status;
}

InsertStatus runKeepIwad(const Options *o)
{
    const char *dirArg = o->value[OPT_KEEP_IWAD];
    KeepPlan plan;
    memset(&plan, 0, sizeof plan);
    struct stat st;
    if (!resolveArgument(dirArg, plan.dir, sizeof plan.dir) || stat(plan.dir, &st) != 0 ||
        !S_ISDIR(st.st_mode))
        return fail(INSERT_BAD_USAGE, "%s: not a directory", dirArg);
    HomeRecord record;
    char why[WHY_SIZE];
    switch (readHomeRecord(plan.dir, &record, why, sizeof why)) {
    case HOME_RECORD_READ:
        return finishKeepIwad(dirArg, &record);
    case HOME_RECORD_BAD:
        return fail(INSERT_BAD_WAD, "%s: %s", dirArg, why);
    case HOME_RECORD_NONE:
        break;
    }
    PwadLump *lumps = nullptr;
    int count = 0;
    InsertStatus status = planKeepIwad(dirArg, &plan, &lumps, &count);
    if (status != INSERT_OK)
        return status;
    removeStaleTempsBeside(plan.pwad);
    // The sounds first, then the record: from then on the home plays them
    // from SOUNDS.WAD, so the IWAD may be given back; a run cut short
    // before the end is finished by running it again.
    bool made = false;
    if (count > 0)
        status = moveSoundsToPwad(plan.pwad, lumps, count, &made);
    if (status == INSERT_OK)
        status = writeRecord(plan.dir, plan.iwad);
    if (status == INSERT_OK && plan.changed) {
        status = revertWad(plan.iwad, why, sizeof why);
        if (status != INSERT_OK) {
            fail(status, "%s: %s; the home is as it was", plan.iwad, why);
            char path[HOST_PATH_SIZE];
            if (joinPath(plan.dir, HOME_RECORD_NAME, path, sizeof path))
                unlink(path);
        }
    }
    if (status != INSERT_OK && made)
        unlink(plan.pwad);
    // The link would lead the next writer into the IWAD; a copy is the IWAD.
    if (status == INSERT_OK && plan.wadIsLink && unlink(plan.wadPath) != 0)
        report("warning: %s could not be removed (%s); the home uses %s", plan.wadPath, strerror(errno),
               HOME_RECORD_NAME);
    if (status == INSERT_OK)
        syncDirectory(plan.dir);
    if (status == INSERT_OK) {
        if (count > 0)
            report("moved the %d changed sound%s of %s into %s", count, count == 1 ? "" : "s", plan.iwad,
                   plan.pwad);
        report("%s %s; %s keeps it now (%s): applies and restores change only %s", plan.iwad,
               plan.changed ? "is the original again, bit for bit" : "was never changed", dirArg,
               HOME_RECORD_NAME, HOME_PWAD_NAME);
    }
    freePwadLumps(lumps, count);
    return status;
}
