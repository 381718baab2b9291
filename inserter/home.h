// A Tonekiln home directory as `tkins --init` makes it: the three data
// files a home starts with (copied from tkins's data directory), a link
// "tkins" to the program, and the 61 default sounds DSxxxx.WAV.
//
// The data directory is the first of: the one the build installs to, the
// one beside the running program (../share/games/tonekiln from the
// directory of its real path, so an installed tree may be moved), the
// source tree's data/.
#ifndef TK_INSERTER_HOME_H
#define TK_INSERTER_HOME_H

#include <stddef.h>

#include "inserter/files.h"

const int DATA_FILE_COUNT = 3;
// sounds.dat, wavlist.dat, wav.bak: the names a home holds them under.
extern const char *const DATA_FILE_NAMES[DATA_FILE_COUNT];
const int DATA_WAVLIST = 1;                // index of wavlist.dat in DATA_FILE_NAMES
const char HOME_INSERTER_NAME[] = "tkins"; // the link to the program in a home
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

#endif
