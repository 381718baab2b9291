// The WADs of a home that keeps its IWAD (platform/home_record.h): where
// the run finds them, the sound an engine plays with SOUNDS.WAD loaded over
// the IWAD, and a sound put into SOUNDS.WAD or taken out of it. The IWAD is
// only ever opened for reading; SOUNDS.WAD changes through the PWAD update
// (pwad.h), as crash-safe as the IWAD's updates. Every function that fails
// has told the user (one line on stderr) when it returns.
#ifndef TK_INSERTER_HOME_WADS_H
#define TK_INSERTER_HOME_WADS_H

#include <stddef.h>
#include <stdint.h>

#include "inserter/modes.h"
#include "inserter/wad.h"
#include "platform/host_files.h"

// Where a home that keeps its IWAD has its files.
struct HomeWadPaths {
    bool keepsIwad;             // the run works in such a home; the rest is empty when not
    char home[HOST_PATH_SIZE];  // the home directory
    char iwad[HOST_PATH_SIZE];  // the IWAD, as tkhome.ini names it
    char pwad[HOST_PATH_SIZE];  // home/SOUNDS.WAD, made by the first sound written
};

// The home of this run: without --wad, the current directory when it holds
// tkhome.ini; with --wad, the directory it names (or its tkhome.ini) when
// that holds one. A record that cannot be used, or an IWAD that is gone,
// is reported (INSERT_BAD_WAD). INSERT_OK with keepsIwad false when the run
// has no such home (the WAD is then found as ever).
InsertStatus locateHome(const Options *o, HomeWadPaths *home);

// The lump named lump as an engine plays it with the home's WADs: its bytes
// (malloc'd) and whether they are SOUNDS.WAD's (else the IWAD's).
// INSERT_BAD_WAD (reported) when neither holds it or it cannot be read.
InsertStatus readEngineLump(const HomeWadPaths *home, const char *lump, unsigned char **data, uint32_t *size,
                            bool *fromPwad);

// Make lump (size bytes) the sound o->lump plays in the home: into
// SOUNDS.WAD, which is made when missing; or, when it is the IWAD's own
// sound, taken out of SOUNDS.WAD, so that SOUNDS.WAD holds only sounds that
// differ. Without o->write it tells what -x would do. what, facts and how
// name the sound, the lump and its making for the report.
InsertStatus writeHomeSound(const Options *o, const HomeWadPaths *home, const unsigned char *lump,
                            uint32_t size, const char *what, const char *facts, const char *how);

// ---- The modes in such a home (modes_home.cpp) -----------------------------

// The home's IWAD, and SOUNDS.WAD when it is there (*pwadOpen), open for
// reading. Reported on failure (nothing is then open).
InsertStatus openHomeWads(const HomeWadPaths *home, Wad *iwad, Wad *pwad, bool *pwadOpen);

// -l: the 61 sounds as the engine plays them, each with where it comes from
// and, last as in every -l, its state against DOOM's own sound.
InsertStatus listHomeSounds(const Options *o, const HomeWadPaths *home);
// NN -e OUT.WAV: the sound the engine plays, as a marked WAV.
InsertStatus extractHomeSound(const Options *o, const HomeWadPaths *home);
// --pwad OUT.WAD: the sounds SOUNDS.WAD holds, as a PWAD of their own.
InsertStatus exportHomePwad(const Options *o, const HomeWadPaths *home);
// --revert: the IWAD was never changed; nothing to do (o is not looked at).
InsertStatus revertInHome(const Options *o, const HomeWadPaths *home);

// A mode as it runs in such a home; every one above has this form.
typedef InsertStatus (*HomeMode)(const Options *o, const HomeWadPaths *home);

// The start of the modes that run otherwise in a home that keeps its IWAD:
// true when the run is in such a home, inHome has run in it and *status
// is its answer, or when the home cannot be located (*status, reported);
// false when the mode goes on with the WAD itself.
bool ranInIwadHome(const Options *o, HomeMode inHome, InsertStatus *status);
// ranInIwadHome, then, when the mode goes on with the WAD, the WAD of the
// run open for reading (openRunWad in run_support.h): true with the WAD
// open; false when the run is over, with *status its answer (reported).
bool openWadOutsideHome(const Options *o, HomeMode inHome, char *wadPath, size_t size, Wad *wad,
                        InsertStatus *status);

#endif
