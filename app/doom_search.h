// The DOOM directory at start-up: the locator's questions put to the user
// (the path prompt, the question whether to try again) and what it
// answered shown.
#ifndef TK_APP_DOOM_SEARCH_H
#define TK_APP_DOOM_SEARCH_H

// Record the start drive and directory (startDir holds DOS_PATH_SIZE
// bytes), then make the DOOM directory current: the one tkl.ini names, or
// the one the user names in answer to the locator's questions. A tkl.ini
// that could not be written is told in a message box and the run goes on.
// False when the user gave up; the start directory is where to return.
bool enterDoomDirectory(short *startDrive, char *startDir);

// The dialog asking for the DOOM directory: its box over the screen, the
// first key read (*firstKey), then, unless it was Enter, the line typed
// into input (DOOM_PATH_SIZE + 2 bytes); the screen is put back after it.
// Returns the line ("~" standing for $HOME; a line too long for the field
// is refused with a message and asked again), "" after Enter, or null
// when Esc cancelled it.
const char *askDoomPath(int *firstKey, char *input);

// In a home that keeps its IWAD (the DOOM directory holds tkhome.ini): a
// message box when the IWAD it names is gone or the record cannot be used,
// since applies and F9 fail until it is mended. True when it was shown.
bool tellHomeIwadProblem();

#endif
