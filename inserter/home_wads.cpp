// The WADs of a home that keeps its IWAD: found from the home record, the
// engine's lump looked up PWAD first, a sound put into SOUNDS.WAD or taken
// out of it. See home_wads.h.
#include "inserter/home_wads.h"
#include "inserter/run_support.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "inserter/pwad.h"
#include "inserter/wad.h"
#include "platform/home_record.h"

// The directory --wad names as a home: the directory itself, or the one
// holding the tkhome.ini it names. False when it names neither.
static bool homeOfWadArgument(const char *given, char *dir, size_t size)
{
    char path[HOST_PATH_SIZE];
    struct stat st;
    // A path that cannot be resolved or does not exist counts as "not a home" rather than an
    // error, so the caller goes on to treat the argument as an ordinary WAD.
    if (!resolveArgument(given, path, sizeof path) || stat(path, &st) != 0)
        return false;
    // snprintf returns the length the whole path needs, so a cut path gives false: 10 characters
    // need a size of at least 11.
    if (S_ISDIR(st.st_mode))
        return snprintf(dir, size, "%s", path) < (int)size;
    const char *slash = strrchr(path, '/');
    const char *name = slash ? slash + 1 : path;
    if (strcmp(name, HOME_RECORD_NAME) != 0)
        return false;
    return directoryOf(path, dir, size);
}

// INSERT_OK alone does not mean a home was found: keepsIwad tells that. Without --wad the current
// directory is tried. Once a record is read, keepsIwad stays true even if a later check fails, so
// callers must test the status first.
InsertStatus locateHome(const Options *o, HomeWadPaths *home)
{
    home->keepsIwad = false;
    home->home[0] = home->iwad[0] = home->pwad[0] = '\0';
    char dir[HOST_PATH_SIZE];
    const char *given = o->value[OPT_WAD];
    if (given) {
        if (!homeOfWadArgument(given, dir, sizeof dir))
            return INSERT_OK;
    } else if (!getcwd(dir, sizeof dir)) {
        return INSERT_OK;  // the WAD is looked for as ever, and that says what is wrong
    }
    HomeRecord record;
    char why[WHY_SIZE];
    switch (readHomeRecord(dir, &record, why, sizeof why)) {
    case HOME_RECORD_NONE:
        return INSERT_OK;
    // A damaged record stops the run; falling back to the ordinary WAD search could work on a
    // different WAD than the home's.
    case HOME_RECORD_BAD:
        return fail(INSERT_BAD_WAD, "%s: %s", dir, why);
    case HOME_RECORD_READ:
        break;
    }
    home->keepsIwad = true;
    snprintf(home->home, sizeof home->home, "%s", dir);
    snprintf(home->iwad, sizeof home->iwad, "%s", record.iwad);
    if (!joinPath(dir, HOME_PWAD_NAME, home->pwad, sizeof home->pwad))
        return fail(INSERT_BAD_WAD, "%s: path too long", dir);
    struct stat st;
    // Checked here so that a missing IWAD is reported with the record that names it, before any
    // mode starts work.
    if (stat(home->iwad, &st) != 0)
        return fail(INSERT_BAD_WAD,
                    "the IWAD this home keeps is gone: %s (%s); put it back, or name another in "
                    "%s/" HOME_RECORD_NAME,
                    home->iwad, strerror(errno), dir);
    return INSERT_OK;
}

// True means the run is over and *status is its result, which covers a home that could not be read
// as well as inHome's own failure. False leaves *status at INSERT_OK and nothing done.
bool ranInIwadHome(const Options *o, HomeMode inHome, InsertStatus *status)
{
    HomeWadPaths home;
    *status = locateHome(o, &home);
    if (*status != INSERT_OK)
        return true;
    if (!home.keepsIwad)
        return false;
    *status = inHome(o, &home);
    return true;
}

// True hands the caller an open wad to close. False means there is nothing left to do but return
// *status, which is INSERT_OK when inHome did the whole job.
bool openWadOutsideHome(const Options *o, HomeMode inHome, char *wadPath, size_t size, Wad *wad,
                        InsertStatus *status)
{
    if (ranInIwadHome(o, inHome, status))
        return false;
    *status = openRunWad(o, wadPath, size, wad);
    return *status == INSERT_OK;
}

// Open SOUNDS.WAD for reading when it is there. *open tells whether it
// is. Reported on failure.
static InsertStatus openHomePwad(const HomeWadPaths *home, Wad *pwad, bool *open)
{
    *open = false;
    struct stat st;
    // Only a name that does not exist counts as "no PWAD yet". lstat does not follow links, so a
    // dangling link goes on to the open below and its failure is reported instead of being passed
    // over.
    if (lstat(home->pwad, &st) != 0 && errno == ENOENT)
        return INSERT_OK;
    InsertStatus status = openWadOrFail(home->pwad, false, pwad);
    if (status != INSERT_OK)
        return status;
    if (strcmp(pwad->type, "PWAD") != 0) {
        closeWad(pwad);
        return fail(INSERT_BAD_WAD, "%s: an IWAD, not a PWAD: left as it is", home->pwad);
    }
    *open = true;
    return INSERT_OK;
}

// On success the caller frees *data. The IWAD is opened first and closed on each path after that;
// the PWAD is optional, and a null pointer stands for it in the lookup.
InsertStatus readEngineLump(const HomeWadPaths *home, const char *lump, unsigned char **data, uint32_t *size,
                            bool *fromPwad)
{
    *data = nullptr;
    *size = 0;
    *fromPwad = false;
    Wad iwad;
    InsertStatus status = openWadOrFail(home->iwad, false, &iwad);
    if (status != INSERT_OK)
        return status;
    Wad pwad;
    bool pwadOpen = false;
    status = openHomePwad(home, &pwad, &pwadOpen);
    if (status == INSERT_OK) {
        int index = -1;
        LumpSource source = findEngineLump(pwadOpen ? &pwad : nullptr, &iwad, lump, &index);
        const Wad *from = source == LUMP_IN_PWAD ? &pwad : &iwad;
        const char *fromPath = source == LUMP_IN_PWAD ? home->pwad : home->iwad;
        if (source == LUMP_NOWHERE)
            status = fail(INSERT_BAD_WAD, "%s: no lump %s (nor in %s)", home->iwad, lump, HOME_PWAD_NAME);
        else if (!readLump(from, index, data, size))
            status = fail(INSERT_BAD_WAD, "%s: cannot read lump %s", fromPath, lump);
        *fromPwad = source == LUMP_IN_PWAD;
    }
    // pwadOpen is set only after the type check passed; openHomePwad has already closed a file it
    // refused, so this cannot close it twice.
    if (pwadOpen)
        closeWad(&pwad);
    closeWad(&iwad);
    return status;
}

static bool sameBytes(const unsigned char *a, uint32_t aSize, const unsigned char *b, uint32_t bSize)
{
    // The sizes are compared before memcmp, which would otherwise read past the shorter buffer. A
    // null buffer matches nothing.
    return a && b && aSize == bSize && memcmp(a, b, aSize) == 0;
}

InsertStatus writeHomeSound(const Options *o, const HomeWadPaths *home, const unsigned char *lump,
                            uint32_t size, const char *what, const char *facts, const char *how)
{
    // The IWAD's own sound: the lump must be one the IWAD has, as in a
    // home whose sounds go into the IWAD.
    Wad iwad;
    InsertStatus status = openWadOrFail(home->iwad, false, &iwad);
    if (status != INSERT_OK)
        return status;
    int index = -1;
    unsigned char *own = nullptr;
    uint32_t ownSize = 0;
    // Besides checking that the lump exists, this fetches the IWAD's own bytes, needed below to
    // tell a restore from a replacement.
    status = readTargetLump(&iwad, home->iwad, o->lump, &index, &own, &ownSize);
    closeWad(&iwad);
    unsigned char *current = nullptr;
    uint32_t currentSize = 0;
    bool inPwad = false;
    if (status == INSERT_OK)
        status = readEngineLump(home, o->lump, &current, &currentSize, &inPwad);
    if (status != INSERT_OK) {
        free(own);
        free(current);
        return status;
    }
    // Both comparisons are made before the dry-run branch, so a dry run announces the same action
    // that -x would take.
    bool isOwn = sameBytes(lump, size, own, ownSize);
    free(own);
    bool already = sameBytes(lump, size, current, currentSize);
    free(current);
    char why[WHY_SIZE];
    // Tested before isOwn: if the IWAD's own sound is wanted and already plays, there is no
    // replacement to take out.
    if (already) {
        report("%s already plays this sound (%s): nothing to write", what, inPwad ? home->pwad : home->iwad);
        return INSERT_OK;
    }
    if (!o->write) {
        if (isOwn)
            report("would take %s out of %s: the IWAD's own sound", what, home->pwad);
        else
            report("would write %s into %s: %s; %s", what, home->pwad, facts, how);
        report("dry run: nothing written (-x writes it); the IWAD stays as it is");
        return INSERT_OK;
    }
    // Writing the IWAD's own sound means deleting the PWAD's replacement, not storing a second
    // copy: the lookup then falls through to the IWAD.
    if (isOwn) {
        status = removePwadLump(home->pwad, o->lump, why, sizeof why);
        if (status != INSERT_OK)
            return fail(status, "%s: %s", home->pwad, why);
        report("took %s out of %s: the IWAD's own sound plays again (the IWAD stays as it is)", what,
               home->pwad);
        return INSERT_OK;
    }
    status = putPwadLump(home->pwad, o->lump, lump, size, why, sizeof why);
    if (status != INSERT_OK)
        return fail(status, "%s: %s", home->pwad, why);
    report("wrote %s into %s (the IWAD stays as it is): %s; %s", what, home->pwad, facts, how);
    return INSERT_OK;
}
