// A Tonekiln home directory as `tkins --init` makes it: the three data
// files a home starts with (copied from tkins's data directory), a link
// "tkins" to the program, and a default sound DSxxxx.WAV for each slot.
//
// The data directory is the first of: the one the build installs to, the
// one beside the running program (../share/games/tonekiln from the
// directory of its real path, so an installed tree may be moved), the
// source tree's data/.
#ifndef TK_INSERTER_HOME_H
#define TK_INSERTER_HOME_H

#include <stddef.h>

#include "inserter/files.h"
#include "platform/doom_names.h"

// How many data files a home holds.
const int DATA_FILE_COUNT = 3;
// sounds.dat, wavlist.dat, wav.bak: the names a home holds them under.
extern const char *const DATA_FILE_NAMES[DATA_FILE_COUNT];
const int DATA_SOUNDS = 0;                  // index of sounds.dat in DATA_FILE_NAMES
const int DATA_WAVLIST = 1;                 // index of wavlist.dat in DATA_FILE_NAMES
const int DATA_BACKUP = 2;                  // index of wav.bak in DATA_FILE_NAMES
const char HOME_INSERTER_NAME[] = "tkins";  // the link to the program in a home
const char DATA_DIR_BESIDE_PROGRAM[] = "../share/games/tonekiln";
const int DATA_DIR_CANDIDATES = 3;

// The directories the data files are looked for in, in order: installed,
// then the one beside programPath (a real, absolute path), then source.
// An empty or missing input gives an empty entry.
void dataDirectoryCandidates(const char *installed, const char *programPath, const char *source,
                             char dirs[DATA_DIR_CANDIDATES][HOST_PATH_SIZE]);

// Index of the first directory that holds all three data files as regular
// files; -1 when none does (empty entries are skipped).
int findDataDirectory(const char dirs[][HOST_PATH_SIZE], int count);

// The real absolute path of the running program (from /proc/self/exe).
// False with a reason in why.
bool runningProgramPath(char *path, size_t size, char *why, size_t whySize);

// ---- Where the home stands and which WAD it works on ----------------------

// The name Tonekiln looks for in its home; --init puts the home's WAD there.
const char HOME_WAD_NAME[] = DOOM_WAD_NAME;

// The longest name a home holds a data file or default sound under
// ("DSPISTOL.WAV"): Tonekiln builds every such path as its home directory's
// DOS path, a backslash and the name, in a field of 79 characters.
int longestHomeFileName();

// The DOS path of dir as Tonekiln started there names it: C: is the root,
// each directory by its long name in code page 437 (a name CP437 cannot
// show keeps its bytes), so its length is the one Tonekiln counts. dir is
// made absolute from the current directory; it need not exist yet, its
// parent must. False with a reason in why when it cannot be told or does
// not fit size.
bool homeDosPath(const char *dir, char *dosPath, size_t size, char *why, size_t whySize);

// The most characters a home's DOS path may have (79 less the backslash and
// the longest file name).
int homeDosPathLimit();

// Whether the user may write the WAD at path: decided by opening it for
// writing (and closing it at once, nothing written), so that a read-only
// mount or an immutable file counts as well as permission bits. False with
// the reason (strerror) in why.
bool wadWritable(const char *path, char *why, size_t whySize);

// What the home's DOOM.WAD becomes.
enum HomeWadAction {
    HOME_WAD_PRESENT,  // the home's DOOM.WAD already is that WAD: nothing to do
    HOME_WAD_LINK,     // a symbolic link DOOM.WAD to the WAD's real path
    HOME_WAD_COPY,     // a copy of the WAD as DOOM.WAD (--copy)
    HOME_WAD_CLASH,    // the home holds another DOOM.WAD (any case): refused
};

// Decide what DOOM.WAD in dir (existing or not) becomes for the WAD at
// wadPath. target gets the WAD's real absolute path (the link's target or
// the copy's source); found the name of a DOOM.WAD already in dir.
HomeWadAction planHomeWad(const char *dir, const char *wadPath, bool copy, char *target, size_t targetSize,
                          char *found, size_t foundSize);

// A WAD that is a hard link to a file the system's packages hold (under
// /usr/share/games/doom, /usr/share/doom, /usr/local/share/games/doom, or a
// folder one level under /usr/share/games or /usr/local/share/games, where
// game-data packages keep their files): writing through it writes the packaged file,
// whatever the WAD's own path. Only a WAD with more than one link is
// looked up. True with the packaged file's path in packaged.
bool packagedWadLink(const char *wadPath, char *packaged, size_t size);

#endif
