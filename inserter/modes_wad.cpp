// The modes that set the whole WAD against its original: --pwad OUT.WAD
// (the changed sounds as a PWAD) and --revert (the original again, bit for
// bit). See modes.h.
#include "inserter/modes.h"
#include "inserter/run_support.h"

#include <stdio.h>
#include <stdlib.h>

#include "inserter/files.h"
#include "inserter/home_wads.h"
#include "inserter/pwad.h"
#include "inserter/wad.h"
#include "inserter/wad_update.h"

// Both modes first offer the run to a home handler, exportHomePwad or revertInHome, and go on with
// a WAD of their own only when that has not settled the status. The export copies the differing
// sounds into memory, closes the WAD, then writes them out as a PWAD. The revert opens the WAD
// just to learn its state, closes it, and leaves the change to revertWad, which works from the
// path.
InsertStatus runPwad(const Options *o)
{
    InsertStatus inHome;
    if (ranInIwadHome(o, exportHomePwad, &inHome))
        return inHome;
    char wadPath[HOST_PATH_SIZE];
    char out[HOST_PATH_SIZE];
    Wad wad;
    InsertStatus status = openRunWadForOutput(o, OPT_PWAD, "name a new file for the PWAD", wadPath,
                                              sizeof wadPath, out, sizeof out, &wad);
    if (status != INSERT_OK)
        return status;
    const char *outArg = o->value[OPT_PWAD];
    char why[WHY_SIZE];
    PwadLump *lumps = nullptr;
    int count = 0;
    bool collected = collectChangedSounds(&wad, &lumps, &count, why, sizeof why);
    // The collected lumps hold their own copies of the data, so the WAD can be closed before they
    // are written, and one close serves success and failure alike.
    closeWad(&wad);
    if (!collected)
        return fail(INSERT_BAD_WAD, "%s: %s", wadPath, why);
    // With no lumps the array is null, so this return has nothing to free.
    if (count == 0) {
        report("no sound of %s differs from the original: nothing written", wadPath);
        return INSERT_OK;
    }
    size_t size = 0;
    status = writePwadFile(out, outArg, lumps, count, &size);
    if (status == INSERT_OK) {
        char names[WHY_SIZE];
        size_t used = 0;
        names[0] = '\0';
        for (int i = 0; i < count; i++) {
            int n = snprintf(names + used, sizeof names - used, "%s%s", i ? " " : "", lumps[i].name);
            // A name is accepted only if at least five bytes stay free behind it, enough for "
            // ..." and its NUL. One that leaves less is overwritten from its own start by the
            // dots, and the list ends there.
            if (n < 0 || (size_t)n >= sizeof names - used - 4) {
                snprintf(names + used, sizeof names - used, " ...");
                break;
            }
            used += (size_t)n;
        }
        report("wrote the %d changed sound%s of %s into %s (%u bytes): %s", count, count == 1 ? "" : "s",
               wadPath, outArg, (unsigned)size, names);
    }
    freePwadLumps(lumps, count);
    return status;
}

InsertStatus runRevert(const Options *o)
{
    char wadPath[HOST_PATH_SIZE];
    Wad wad;
    InsertStatus status;
    if (!openWadOutsideHome(o, revertInHome, wadPath, sizeof wadPath, &wad, &status))
        return status;
    // Both flags are copied out before the close; updated also has to outlive revertWad, since it
    // picks the final message.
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
