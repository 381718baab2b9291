// Start-up data: the home directory, the slots of sounds.dat (their
// lines, the sound numbers tkins knows them by) and the wav database.
//
// sounds.dat holds a line a slot: the first 61 are the sounds 01-61 by
// their place, whatever they hold. A line after them is a slot when it
// starts with a sound number above 61 that no line before it has, a point
// and a blank, and ends in the sound's lump name ("62. Super shotgun ...
// DSDSHTGN"); the first line that is not (an empty one, the end of the
// file) ends the slots, and nothing after it is read.
#ifndef TK_DB_DATA_FILES_H
#define TK_DB_DATA_FILES_H

#include "db/slots.h"

const int SOUND_NAME_SIZE = 56;  // 55 characters and a NUL
// A sounds.dat line starts with its sound number, a point and a blank
// ("01. Pistol    DSPISTOL", "100. ..."); the name follows. A line of the
// first 61 without that start is taken as if it had it, four characters.
const int SOUND_NUMBER_PREFIX = 4;
const int SLOT_LUMP_SIZE = 9;  // the lump name a line ends with: 8 characters and a NUL
const int HOME_DIR_SIZE = 80;

extern char homeDir[HOME_DIR_SIZE];  // e.g. "C:\GAMES\SND\", always one closing '\'
extern char soundNames[MAX_SLOT_COUNT][SOUND_NAME_SIZE];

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
// and wavlist.dat can be opened and read the sound names: slotCount is
// the slots sounds.dat has. The database is read by loadWavList after it.
// Nothing is shown: the caller tells.
DataFilesLoad loadDataFiles();

// The sound number tkins knows slot's sound by: slot + 1 for the first 61,
// the number its line starts with for the others.
int slotSoundNumber(int slot);
// The slot of the sound numbered number (see slotSoundNumber); -1 when
// the home has none.
int findSlotOfSound(int number);
// The name of slot's default file, its lump name and ".WAV"
// ("DSDSHTGN.WAV"), into name (MARK_NAME_SIZE bytes): the lump its line
// ends with. Empty for a slot of the first 61, whose block every list has.
void slotDefaultName(int slot, char *name);
// How many characters of a sounds.dat line its number takes, the point
// and the blank included ("01. " 4, "100. " 5); SOUND_NUMBER_PREFIX for a
// line without that start.
int soundNumberPrefix(const char *line);

#endif
