// Start-up data: the home directory, the 61 sound names of sounds.dat and
// the wav database.
#ifndef TK_DB_DATA_FILES_H
#define TK_DB_DATA_FILES_H

#include "db/slots.h"

const int SOUND_NAME_SIZE = 56;  // 55 characters and a NUL
const int HOME_DIR_SIZE = 80;

extern char homeDir[HOME_DIR_SIZE];  // e.g. "C:\GAMES\SND\", always one closing '\'
extern char soundNames[SLOT_COUNT][SOUND_NAME_SIZE];

// Record homeDir (the long form of the current path), check sounds.dat
// and wavlist.dat, read the names and the database. 1 when loaded; -400
// (message on stderr) when a file is missing or is a directory, -401 when
// the current path with its closing backslash does not fit homeDir.
int loadDataFiles();

#endif
