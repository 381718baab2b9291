// Start-up data: the home directory, the SLOT_COUNT sound names of
// sounds.dat and the wav database.
#ifndef TK_DB_DATA_FILES_H
#define TK_DB_DATA_FILES_H

#include "db/slots.h"

const int SOUND_NAME_SIZE = 56;  // 55 characters and a NUL
// A sounds.dat line starts with its two-digit sound number, a point and a
// blank ("01. Pistol    DSPISTOL"); the name follows.
const int SOUND_NUMBER_PREFIX = 4;
const int HOME_DIR_SIZE = 80;

extern char homeDir[HOME_DIR_SIZE];  // e.g. "C:\GAMES\SND\", always one closing '\'
extern char soundNames[SLOT_COUNT][SOUND_NAME_SIZE];

// What loadDataFiles found.
enum DataFilesLoad {
    DATA_FILES_LOADED,               // homeDir and the names set; the wav list is next
    DATA_FILES_NO_SOUNDS,            // sounds.dat missing (or a directory)
    DATA_FILES_NO_WAV_LIST,          // wavlist.dat missing (or a directory)
    DATA_FILES_HOME_TOO_LONG,        // the path and its closing backslash do not fit homeDir
    DATA_FILES_SOUNDS_NOT_A_FILE,    // sounds.dat a FIFO, a device or a socket
    DATA_FILES_WAV_LIST_NOT_A_FILE,  // wavlist.dat a FIFO, a device or a socket
};

// Record homeDir (the long form of the current path), check that sounds.dat
// and wavlist.dat can be opened and read the sound names. The database is
// read by loadWavList after it. Nothing is shown: the caller tells.
DataFilesLoad loadDataFiles();

#endif
